#pragma once
// Pointer and key input to a window on an X server through its test extension, as a user gives
// it: the events reach the program the same way as from a real pointer and keyboard. Used by the
// window checks under the virtual display.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_testkit {

class XInput {
public:
    // A connection to `display` that has the test extension, or nothing.
    static std::optional<XInput> open(const std::string& display);
    XInput(XInput&&) noexcept;
    XInput& operator=(XInput&&) noexcept;
    ~XInput();

    // Moves the pointer to (x, y) inside the window `window` (an X window id).
    void move(unsigned long window, int x, int y);
    // Moves the pointer by (dx, dy) from where it is, as a mouse does.
    void move_by(int dx, int dy);
    // Presses and releases pointer button `button` (1 primary) where the pointer is.
    void click(int button = 1);
    // Presses (or releases) pointer button `button` where the pointer is: a drag between the two.
    void button(int button, bool down);
    // Presses and releases the key named by the X keysym name ("Escape", "Down", "Return", "a"),
    // with Shift, Ctrl or Alt held when asked. False when the name is not a key of the server.
    bool key(std::string_view keysym, bool shift = false, bool ctrl = false, bool alt = false);
    // Presses (or releases) the key named by the X keysym name and leaves it so: a key held
    // between the two. False when the name is not a key of the server.
    bool hold_key(std::string_view keysym, bool down);
    // Sends what is queued and waits until the server has handled it.
    void sync();

private:
    struct Connection;
    explicit XInput(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> c_;
};

}  // namespace korvel_testkit

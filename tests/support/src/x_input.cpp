/*
 * Sends pointer and keyboard events to an X display through the XTest extension. open is the one
 * place where a missing display or extension is reported; the other methods use the connection
 * unchecked and so need an object that came from open and was not moved from. A method that sends
 * events ends with sync, so the server has processed them when it returns.
 */
#include "korvel_testkit/x_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

namespace korvel_testkit {

struct XInput::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

XInput::XInput(std::unique_ptr<Connection> connection) : c_(std::move(connection)) {}
// The moves and the destructor are defined after Connection is complete, because unique_ptr needs
// the full type to delete it.
XInput::XInput(XInput&&) noexcept = default;
XInput& XInput::operator=(XInput&&) noexcept = default;
XInput::~XInput() = default;

std::optional<XInput> XInput::open(const std::string& display) {
    auto c = std::make_unique<Connection>();
    c->display = XOpenDisplay(display.c_str());
    if (!c->display) return std::nullopt;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Returning here destroys c, which closes the display that was just opened.
    if (!XTestQueryExtension(c->display, &event_base, &error_base, &major, &minor)) return std::nullopt;
    return XInput(std::move(c));
}

void XInput::move(unsigned long window, int x, int y) {
    Display* d = c_->display;
    int root_x = x, root_y = y;
    Window child = 0;
    // XTest motion is absolute, so the window's coordinates are first turned into root ones: (10,
    // 5) in a window whose content starts at (100, 50) becomes (110, 55).
    XTranslateCoordinates(d, static_cast<Window>(window), DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime);
    sync();
}

void XInput::move_by(int dx, int dy) {
    XTestFakeRelativeMotionEvent(c_->display, dx, dy, CurrentTime);
    sync();
}

void XInput::click(int button) {
    Display* d = c_->display;
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
    sync();
}

// Sends one half of a click, which makes drags possible. The caller has to send the matching
// release.
void XInput::button(int button, bool down) {
    XTestFakeButtonEvent(c_->display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    sync();
}

// Takes X keysym names such as "Return". An unknown name, or one without a key in the current
// mapping, returns false before anything is sent.
bool XInput::key(std::string_view keysym, bool shift, bool ctrl, bool alt) {
    Display* d = c_->display;
    const KeySym sym = XStringToKeysym(std::string(keysym).c_str());
    if (sym == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) return false;
    std::vector<KeyCode> held;
    if (shift) held.push_back(XKeysymToKeycode(d, XK_Shift_L));
    if (ctrl) held.push_back(XKeysymToKeycode(d, XK_Control_L));
    if (alt) held.push_back(XKeysymToKeycode(d, XK_Alt_L));
    for (KeyCode k : held) XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    // The modifiers outlast the main key and are let go in reverse order: with shift and ctrl,
    // ctrl is released first.
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    sync();
    return true;
}

bool XInput::hold_key(std::string_view keysym, bool down) {
    Display* d = c_->display;
    const KeySym sym = XStringToKeysym(std::string(keysym).c_str());
    if (sym == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    sync();
    return true;
}

void XInput::sync() { XSync(c_->display, False); }

}  // namespace korvel_testkit

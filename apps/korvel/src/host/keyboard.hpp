#pragma once
// Keyboard input of the primary window, turned into the UI context's input events: text, key
// presses and releases with modifiers, and the clipboard commands copy, cut and paste.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace host::input {

// Physical key positions (named after the US layout).
enum class Code : std::uint16_t {
    Unidentified,
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM, KeyN, KeyO, KeyP, KeyQ, KeyR,
    KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
    NumpadEnter, NumpadAdd, NumpadSubtract, NumpadDecimal, NumpadDivide, NumpadMultiply,
    Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
    ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
    Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Backquote, Comma, Period, Slash,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23,
    F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
    ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight,
    CapsLock, ContextMenu,
};

// The key as the layout gives it: a named key, a character string, or nothing known.
struct NamedKey {
    std::optional<::ui::tk::Key> key;  // none for named keys the toolkit has no key for (Shift …)
    bool operator==(const NamedKey&) const = default;
};
using LogicalKey = std::variant<std::monostate, NamedKey, std::string>;

struct KeyMessage {
    std::uint32_t window = 0;
    Code code = Code::Unidentified;
    LogicalKey logical;
    bool pressed = true;
    bool repeat = false;
};

struct Modifiers {
    bool ctrl = false, alt = false, shift = false, command_like = false;
};

// The keys held down, kept from frame to frame.
class KeyboardState {
public:
    Modifiers modifiers() const;
    void clear() { held_.clear(); }
    const std::set<Code>& held() const { return held_; }

private:
    friend std::vector<::ui::tk::InputEvent> keyboard(KeyboardState&, std::uint32_t, bool, const std::vector<KeyMessage>&,
                                                    const std::function<std::optional<std::string>()>&);
    std::set<Code> held_;
};

std::optional<::ui::tk::Key> toolkit_key(Code code);

// One frame's keyboard messages for the primary window `window`. Unfocused, the held keys are
// forgotten and every message is passed over. `clipboard_text` reads the clipboard for Paste.
std::vector<::ui::tk::InputEvent> keyboard(KeyboardState& state, std::uint32_t window, bool focused,
                                         const std::vector<KeyMessage>& messages,
                                         const std::function<std::optional<std::string>()>& clipboard_text);

}  // namespace host::input

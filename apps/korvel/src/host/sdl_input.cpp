// The windowing layer's keyboard and pointer messages in the host's terms.
#include "host/sdl_input.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace host::sdl {

using input::Code;

// Maps the key's physical position, not its label: the key marked A on a French layout sits where
// SDL has Q and gives `KeyQ`. The ranges are mapped by offset, so `Code` must keep its letters,
// digits and function keys consecutive and in SDL's order; C is two past A and lands two past
// `KeyA`.
Code code_from_scancode(int scancode) {
    const auto s = static_cast<SDL_Scancode>(scancode);
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return static_cast<Code>(static_cast<int>(Code::KeyA) + (s - SDL_SCANCODE_A));
    // SDL places 0 after 9, so both zeros are left to the switch.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return static_cast<Code>(static_cast<int>(Code::Digit1) + (s - SDL_SCANCODE_1));
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return static_cast<Code>(static_cast<int>(Code::Numpad1) + (s - SDL_SCANCODE_KP_1));
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return static_cast<Code>(static_cast<int>(Code::F1) + (s - SDL_SCANCODE_F1));
    // SDL's F13 does not follow F12 directly, hence a second range.
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return static_cast<Code>(static_cast<int>(Code::F13) + (s - SDL_SCANCODE_F13));
    switch (s) {
    case SDL_SCANCODE_0: return Code::Digit0;
    case SDL_SCANCODE_KP_0: return Code::Numpad0;
    case SDL_SCANCODE_KP_ENTER: return Code::NumpadEnter;
    case SDL_SCANCODE_KP_PLUS: return Code::NumpadAdd;
    case SDL_SCANCODE_KP_MINUS: return Code::NumpadSubtract;
    case SDL_SCANCODE_KP_PERIOD: return Code::NumpadDecimal;
    case SDL_SCANCODE_KP_DIVIDE: return Code::NumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return Code::NumpadMultiply;
    case SDL_SCANCODE_ESCAPE: return Code::Escape;
    case SDL_SCANCODE_TAB: return Code::Tab;
    case SDL_SCANCODE_BACKSPACE: return Code::Backspace;
    case SDL_SCANCODE_RETURN: return Code::Enter;
    case SDL_SCANCODE_SPACE: return Code::Space;
    case SDL_SCANCODE_INSERT: return Code::Insert;
    case SDL_SCANCODE_DELETE: return Code::Delete;
    case SDL_SCANCODE_HOME: return Code::Home;
    case SDL_SCANCODE_END: return Code::End;
    case SDL_SCANCODE_PAGEUP: return Code::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Code::PageDown;
    case SDL_SCANCODE_LEFT: return Code::ArrowLeft;
    case SDL_SCANCODE_RIGHT: return Code::ArrowRight;
    case SDL_SCANCODE_UP: return Code::ArrowUp;
    case SDL_SCANCODE_DOWN: return Code::ArrowDown;
    case SDL_SCANCODE_MINUS: return Code::Minus;
    case SDL_SCANCODE_EQUALS: return Code::Equal;
    case SDL_SCANCODE_LEFTBRACKET: return Code::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return Code::BracketRight;
    case SDL_SCANCODE_BACKSLASH: return Code::Backslash;
    case SDL_SCANCODE_SEMICOLON: return Code::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return Code::Quote;
    case SDL_SCANCODE_GRAVE: return Code::Backquote;
    case SDL_SCANCODE_COMMA: return Code::Comma;
    case SDL_SCANCODE_PERIOD: return Code::Period;
    case SDL_SCANCODE_SLASH: return Code::Slash;
    case SDL_SCANCODE_LSHIFT: return Code::ShiftLeft;
    case SDL_SCANCODE_RSHIFT: return Code::ShiftRight;
    case SDL_SCANCODE_LCTRL: return Code::ControlLeft;
    case SDL_SCANCODE_RCTRL: return Code::ControlRight;
    case SDL_SCANCODE_LALT: return Code::AltLeft;
    case SDL_SCANCODE_RALT: return Code::AltRight;
    case SDL_SCANCODE_LGUI: return Code::SuperLeft;
    case SDL_SCANCODE_RGUI: return Code::SuperRight;
    case SDL_SCANCODE_CAPSLOCK: return Code::CapsLock;
    case SDL_SCANCODE_APPLICATION: return Code::ContextMenu;
    default: return Code::Unidentified;
    }
}

// SDL gives a character key its Unicode value and other keys their scancode with bit 0x40000000
// set. Characters are therefore tried first, and the rest, including control values such as Return
// (13) and Delete (0x7F), are named through `code`. Space is taken out beforehand because it is a
// named key here, not text.
input::LogicalKey logical_from_keycode(int keycode, Code code) {
    if (keycode == SDLK_SPACE) return input::NamedKey{ui::tk::Key::Space};
    // A key that types a character is named by it; the typed text, when the layout gives one,
    // replaces it (it carries Shift and AltGr).
    if (keycode >= 0x21 && keycode < 0x7F) return std::string(1, static_cast<char>(keycode));
    // Encodes the character as UTF-8 in two or three bytes: é (0xE9) becomes C3 A9 and € (0x20AC)
    // becomes E2 82 AC. The range starts at 0xA0 to leave out the control values from 0x80.
    if (keycode >= 0xA0 && keycode < 0x40000000) {
        std::string s;
        const auto c = static_cast<std::uint32_t>(keycode);
        if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        // Characters above 0xFFFF leave the string empty and fall back to the physical key.
        if (!s.empty()) return s;
    }
    if (code == Code::Unidentified) return std::monostate{};
    return input::NamedKey{input::toolkit_key(code)};
}

float pinch_factor(float spread_change) { return std::exp(4.0f * std::clamp(spread_change, -1.0f, 1.0f)); }

// Physical pixels per window unit, taken from the widths and used for both axes: 2560 pixels over
// 1280 units give 2. The result is never 0, which `move_pointer` relies on when it divides by it.
float ExplorePointer::scale_factor() const {
    int lw = 0, lh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &lw, &lh);
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    return lw > 0 && pw > 0 ? static_cast<float>(pw) / static_cast<float>(lw) : 1.0f;
}

std::optional<::ui::tk::Vec2> ExplorePointer::pointer_position() const {
    // SDL reports the mouse relative to the window that has mouse focus, so with another window
    // focused the coordinates below would not be this window's.
    if (SDL_GetMouseFocus() != window_) return std::nullopt;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetMouseState(&x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    // Checked in window units, before scaling; `w` and `h` themselves are already outside.
    if (x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
    const float scale = scale_factor();
    return ::ui::tk::Vec2{static_cast<float>(x) * scale, static_cast<float>(y) * scale};
}

// Nothing is reported back from here; whether the lock took hold is read with `pointer_locked`,
// which asks SDL instead of a remembered flag.
void ExplorePointer::lock_pointer() { SDL_SetRelativeMouseMode(SDL_TRUE); }

bool ExplorePointer::pointer_locked() const { return SDL_GetRelativeMouseMode() == SDL_TRUE; }

// Cursor visibility is SDL's state for the whole program, so it lasts until `release_pointer`
// turns it back on.
void ExplorePointer::hide_pointer() { SDL_ShowCursor(SDL_DISABLE); }

// Undoes both `lock_pointer` and `hide_pointer` and clears any window grab, whichever of them was
// in force.
void ExplorePointer::release_pointer() {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_SetWindowGrab(window_, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
}

// The reverse of `pointer_position`, rounded to whole window units: at scale 2, pixel 201 becomes
// unit 101, which reads back as 202.
void ExplorePointer::move_pointer(::ui::tk::Vec2 position) {
    const float scale = scale_factor();
    SDL_WarpMouseInWindow(window_, static_cast<int>(std::lround(position.x / scale)), static_cast<int>(std::lround(position.y / scale)));
}

}  // namespace host::sdl

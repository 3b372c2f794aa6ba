/*
 * Turns one frame's key messages into UI toolkit events while tracking which keys are down. Each
 * message for the given window first updates the held set, then yields its modifiers from that
 * set, so messages must arrive in the order they happened. A press may give text, then a clipboard
 * command, and last a key event, which releases give too. The held set lives in the caller's state
 * and carries over between frames.
 */
#include "host/keyboard.hpp"

namespace host::input {

using ui::tk::Key;

Modifiers KeyboardState::modifiers() const {
    auto held = [&](Code c) { return held_.contains(c); };
    Modifiers m;
    m.ctrl = held(Code::ControlLeft) || held(Code::ControlRight);
    m.alt = held(Code::AltLeft) || held(Code::AltRight);
    m.shift = held(Code::ShiftLeft) || held(Code::ShiftRight);
    // Super counts here but not in ctrl, so holding it suppresses text without triggering the
    // clipboard commands.
    m.command_like = m.ctrl || held(Code::SuperLeft) || held(Code::SuperRight);
    return m;
}

std::optional<Key> toolkit_key(Code c) {
    const auto n = static_cast<int>(c);
    // The offset arithmetic needs both enums to list the letters consecutively: KeyC is two past
    // KeyA, so it becomes Key::A + 2. The digit and function key ranges below rely on the same.
    if (c >= Code::KeyA && c <= Code::KeyZ) return static_cast<Key>(static_cast<int>(Key::A) + n - static_cast<int>(Code::KeyA));
    if (c >= Code::Digit0 && c <= Code::Digit9) return static_cast<Key>(static_cast<int>(Key::Num0) + n - static_cast<int>(Code::Digit0));
    if (c >= Code::Numpad0 && c <= Code::Numpad9)
        return static_cast<Key>(static_cast<int>(Key::Num0) + n - static_cast<int>(Code::Numpad0));
    if (c >= Code::F1 && c <= Code::F35) return static_cast<Key>(static_cast<int>(Key::F1) + n - static_cast<int>(Code::F1));
    switch (c) {
    case Code::Escape: return Key::Escape;
    case Code::Tab: return Key::Tab;
    case Code::Backspace: return Key::Backspace;
    case Code::Enter: case Code::NumpadEnter: return Key::Enter;
    case Code::Space: return Key::Space;
    case Code::Insert: return Key::Insert;
    case Code::Delete: return Key::Delete;
    case Code::Home: return Key::Home;
    case Code::End: return Key::End;
    case Code::PageUp: return Key::PageUp;
    case Code::PageDown: return Key::PageDown;
    case Code::ArrowLeft: return Key::ArrowLeft;
    case Code::ArrowRight: return Key::ArrowRight;
    case Code::ArrowUp: return Key::ArrowUp;
    case Code::ArrowDown: return Key::ArrowDown;
    case Code::Minus: case Code::NumpadSubtract: return Key::Minus;
    case Code::Equal: return Key::Equals;
    case Code::NumpadAdd: return Key::Plus;
    case Code::BracketLeft: return Key::OpenBracket;
    case Code::BracketRight: return Key::CloseBracket;
    case Code::Backslash: return Key::Backslash;
    case Code::Semicolon: return Key::Semicolon;
    case Code::Quote: return Key::Quote;
    case Code::Backquote: return Key::Backtick;
    case Code::Comma: return Key::Comma;
    case Code::Period: case Code::NumpadDecimal: return Key::Period;
    case Code::Slash: case Code::NumpadDivide: return Key::Slash;
    // Modifier keys, CapsLock and NumpadMultiply, among others, end here.
    default: return std::nullopt;
    }
}

namespace {

bool printable(const std::string& text) {
    // Every character at or above U+0020 and outside U+007F..U+009F.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = b;
        std::size_t len = 1;
        if (b >= 0xF0) { c = b & 0x07; len = 4; }
        else if (b >= 0xE0) { c = b & 0x0F; len = 3; }
        else if (b >= 0xC0) { c = b & 0x1F; len = 2; }
        // Each continuation byte adds six bits: C2 85 starts as 0x02 and becomes 0x85, a control
        // character that the next line rejects. The bound on i + k keeps a cut-off sequence from
        // reading past the end.
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        i += len;
    }
    return !text.empty();
}

}  // namespace

std::vector<ui::tk::InputEvent> keyboard(KeyboardState& state, std::uint32_t window, bool focused,
                                         const std::vector<KeyMessage>& messages,
                                         const std::function<std::optional<std::string>()>& clipboard_text) {
    std::vector<ui::tk::InputEvent> out;
    if (!focused) {
        // Keys released while another window had the focus would otherwise stay held.
        state.held_.clear();
        return out;
    }
    for (const KeyMessage& m : messages) {
        if (m.window != window) continue;
        if (m.pressed)
            state.held_.insert(m.code);
        else
            state.held_.erase(m.code);
        // Read after the update, so a Ctrl press already counts as ctrl in its own event, and the
        // release of the last held Ctrl does not.
        const Modifiers mods = state.modifiers();
        // Ctrl+Alt is AltGr on many layouts and types text.
        const bool text_allowed = !mods.command_like || (mods.ctrl && mods.alt);
        if (m.pressed && text_allowed) {
            // Space can arrive as a named key, which carries no string, so its text is supplied
            // here. Repeated presses type again.
            if (auto* named = std::get_if<NamedKey>(&m.logical); named && named->key == Key::Space)
                out.emplace_back(ui::tk::TextEvent{" "});
            else if (auto* text = std::get_if<std::string>(&m.logical); text && printable(*text))
                out.emplace_back(ui::tk::TextEvent{*text});
        }
        const std::optional<Key> physical = toolkit_key(m.code);
        std::optional<Key> logical;
        if (auto* named = std::get_if<NamedKey>(&m.logical)) logical = named->key;
        else if (auto* text = std::get_if<std::string>(&m.logical)) logical = ui::tk::key_from_name(*text);
        // The layout's key wins over the position; the event below still carries the position
        // separately.
        const std::optional<Key> key = logical ? logical : physical;
        // A Shift press typically stops here, having already changed the held set.
        if (!key) continue;
        // Ctrl without Alt, since Ctrl+Alt counts as typing.
        if (m.pressed && mods.ctrl && !text_allowed) {
            if (key == Key::C) out.emplace_back(ui::tk::CopyEvent{});
            else if (key == Key::X) out.emplace_back(ui::tk::CutEvent{});
            else if (key == Key::V) {
                // Without a reader or clipboard text no paste is sent, but the key event still
                // follows.
                if (auto text = clipboard_text ? clipboard_text() : std::nullopt) out.emplace_back(ui::tk::PasteEvent{*text});
            }
        }
        ui::tk::Modifiers tm;
        tm.alt = mods.alt;
        tm.ctrl = mods.ctrl;
        tm.shift = mods.shift;
        tm.command = mods.ctrl;
        tm.mac_cmd = false;
        out.emplace_back(ui::tk::KeyEvent{*key, physical, m.pressed, m.repeat, tm});
    }
    return out;
}

}  // namespace host::input

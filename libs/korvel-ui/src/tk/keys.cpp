// Key names: each key by its name, and the symbols that name punctuation keys.
#include <algorithm>
#include <array>
#include <string>

#include "korvel_ui/tk.hpp"

namespace ui::tk {

namespace {

// Converts keys to their names and back, and answers two questions about the input events. The
// names sit in the order of the key values, so a name is found by indexing and a key by its
// position. A second table adds other spellings that only the lookup by name reads, so a key is
// written under its name from the first table whichever spelling was read. The input methods at
// the end are separate from the tables: one takes chosen key events out of the queue, the other
// just looks.
constexpr std::string_view names[] = {
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp",
    "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
    "Copy", "Cut", "Paste",
    "Colon", "Comma", "Backslash", "Slash", "Pipe", "Questionmark", "OpenBracket", "CloseBracket", "Backtick",
    "Minus", "Period", "Plus", "Equals", "Semicolon", "Quote",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17",
    "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33",
    "F34", "F35",
};
// Catches a name added or removed without its key, but not two names swapped: the order must be
// kept by hand.
static_assert(std::size(names) == static_cast<std::size_t>(Key::F35) + 1);

struct Symbol {
    std::string_view text;
    Key key;
};
constexpr Symbol symbols[] = {
    {":", Key::Colon}, {",", Key::Comma}, {"\\", Key::Backslash}, {"/", Key::Slash}, {"|", Key::Pipe},
    {"?", Key::Questionmark}, {"[", Key::OpenBracket}, {"]", Key::CloseBracket}, {"`", Key::Backtick},
    {"-", Key::Minus}, {".", Key::Period}, {"+", Key::Plus}, {"=", Key::Equals}, {";", Key::Semicolon},
    {"'", Key::Quote}, {" ", Key::Space}, {"Esc", Key::Escape}, {"Return", Key::Enter}, {"Del", Key::Delete},
    {"Num0", Key::Num0}, {"Num1", Key::Num1}, {"Num2", Key::Num2}, {"Num3", Key::Num3}, {"Num4", Key::Num4},
    {"Num5", Key::Num5}, {"Num6", Key::Num6}, {"Num7", Key::Num7}, {"Num8", Key::Num8}, {"Num9", Key::Num9},
};

}  // namespace

std::string_view key_name(Key key) { return names[static_cast<std::size_t>(key)]; }

std::optional<Key> key_from_name(std::string_view name) {
    // A lone lower-case letter counts as its key: 'c' is 2 past 'a', so it gives Key::A + 2. This
    // needs A to Z to be consecutive in the enum. Longer names must match in case.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (name[0] - 'a'));
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (names[i] == name) return static_cast<Key>(i);
    for (const auto& s : symbols)
        if (s.text == name) return s.key;
    return std::nullopt;
}

}  // namespace ui::tk

namespace ui::tk {

// Events that are not keys, and keys that `which` refuses, stay queued; a taken key is gone for
// later readers of events_.
std::vector<KeyEvent> InputState::take_keys(const std::function<bool(const KeyEvent&)>& which) {
    std::vector<KeyEvent> taken;
    std::erase_if(events_, [&](const InputEvent& event) {
        const auto* key = std::get_if<KeyEvent>(&event);
        if (!key || !which(*key)) return false;
        taken.push_back(*key);
        return true;
    });
    return taken;
}

// Reads raw_, not events_, so keys taken from the queue make no difference here.
bool InputState::pointer_moved() const {
    return std::ranges::any_of(raw_, [](const InputEvent& e) { return std::holds_alternative<PointerMoved>(e); });
}

}  // namespace ui::tk

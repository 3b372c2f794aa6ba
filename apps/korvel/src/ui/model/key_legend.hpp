#pragma once
// The key legends of the model view: the outlined key cap, the key chip that names a key by a
// literal or a message, a slot with its note below, a row of keys with notes, and the explore
// help's groups built from them (the movement cluster, the pointer rows and the two columns).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::model {

// One key symbol: a literal text ("W", "+ / −"), a message id ("ui-key-space") or no key.
struct Key {
    enum Kind : std::uint8_t { Literal = 0, Message = 1, None = 2 };
    std::uint8_t kind = None;
    std::string_view text;
};
// A key with an optional note (a message id; empty for none).
struct LegendEntry {
    Key key;
    std::string_view note;
};

// A key cap: `text` at 12 points in the text colour, centred in a box max(22, text width + 12)
// by 22 points outlined in the border colour (1 point, corner radius 6, no fill).
tk::Rect key_cap(tk::Ui& ui, std::string_view text, const theme::Palette& palette);
// The key cap of `key` with its text resolved, in the theme's palette; nothing for no key.
tk::Rect key_chip(tk::Ui& ui, const Key& key);
// A slot: the key chip above its note (4 points between them), at least 74 points wide; nothing
// for no key or no note.
void key_slot(tk::Ui& ui, const LegendEntry& entry);
// Keys in one row, 4 points apart: 24 points before every noted entry after the first, the chip,
// then 4 points and the note at 12 points in the text colour.
void key_list(tk::Ui& ui, std::span<const LegendEntry> entries);
// A note's label: the message's text in the body format, in the muted text colour.
tk::Response note_text(tk::Ui& ui, std::string_view message_id);

}  // namespace ui::model

namespace ui::model::explore_help {

// How the user moves while exploring: walking (gravity on and a model to walk on), whether the
// arrow keys look around, and the gravity state (0 off, 1 on, 2 walking not possible here).
struct Modes {
    bool walking = false;
    bool arrows_look = true;
    std::uint8_t gravity = 0;
};

inline constexpr float slot_width = 74;
inline constexpr float column_gap = 48;

// The movement cluster: W over A S D in slots of 74 points, then Space and C centred below,
// as jump and crouch while walking, else rise and descend; 24 points between the rows.
void flight_keys(tk::Ui& ui, bool walking);
// The pointer rows, 8 points apart and at least 32 high: mouse look (with the arrow keys' note
// while they look around too), wheel speed, Shift to move faster and, unless walking is not
// possible, G for gravity.
void pointer_keys(tk::Ui& ui, const Modes& modes);
// Both groups side by side, 48 points apart with a line between them.
void key_columns(tk::Ui& ui, const Modes& modes);

}  // namespace ui::model::explore_help

namespace ui::pieces {

// The walking and flying help's row groups.
enum class HelpRows : std::uint8_t {
    Movement,  // W A S D, then Space and C (jump and crouch, or rise and descend)
    Pointer,   // mouse look, wheel speed, Shift to move faster, gravity
    Columns,   // both side by side
};
// One group for the container's modes, in `width` points when given, else in the available width.
void help_rows(tk::Ui& ui, HelpRows group, const model::explore_help::Modes& modes, std::optional<float> width = std::nullopt);

}  // namespace ui::pieces

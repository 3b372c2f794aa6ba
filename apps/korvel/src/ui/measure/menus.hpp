#pragma once
// The rows the measure panel is made of besides its buttons: the hint row that ends in the
// Shortcuts link, the scale menu with the calibration entry last, the units menu and the compact
// units choice that opens it. The panel prepares the entries (texts and values); the rows report
// the user's pick back and issue no commands themselves.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/sheet/measure.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/measure/precision.hpp"
#include "ui/model/measure_helpers.hpp"

namespace ui::measure::menus {

using korvel_app::sheet::measure::ScaleChoice;

inline constexpr std::string_view scale_menu_id = "measure-scale";
inline constexpr std::string_view units_menu_id = "measure-units";

// The scale menu's last entry, "Calibrate from a length…".
struct CalibrationEntry {
    bool operator==(const CalibrationEntry&) const = default;
};
using ScaleMenuValue = std::variant<ScaleChoice, CalibrationEntry>;

struct ScaleMenuEntry {
    std::string text;
    ScaleMenuValue value;
};

struct UnitMenuEntry {
    UnitChoice choice = UnitChoice::Regional;
    std::string text;
};

// What the panel knows of the current value: its text, when it has one, and the value.
template <class T>
struct MenuSelection {
    std::optional<std::string> text;
    T current;
};

// Two scales are one menu entry: paper with paper, a drawing scale with the same whole
// denominator, approximate and custom scales with the same real denominator bit for bit.
bool same_scale(const ScaleChoice& a, const ScaleChoice& b);

// The caption (muted, wrapped) in a column max(available − 96, 96) points wide, then the
// "Shortcuts" link; the link's response.
tk::Response shortcuts_row(tk::Ui& ui, const model::LabelText& caption);

// The heading "Scale" above the drop-down "measure-scale" `width` wide over the entries and
// "Calibrate from a length…"; the entry picked in this frame.
std::optional<ScaleMenuValue> scale_menu(tk::Ui& ui, float width, const std::vector<ScaleMenuEntry>& entries,
                                         const MenuSelection<ScaleChoice>& selection);

// The heading "Units" above the drop-down "measure-units" `width` wide: the first entry, a
// separator, the others; the unit picked in this frame.
std::optional<UnitChoice> units_menu(tk::Ui& ui, float width, const std::vector<UnitMenuEntry>& entries,
                                     const MenuSelection<UnitChoice>& selection);

// The compact units choice: a menu button `width` wide showing "Regional" for the regional
// choice (else the entry's text) whose pop-up holds the units menu; the unit picked there.
std::optional<UnitChoice> unit_choice(tk::Ui& ui, float width, const std::vector<UnitMenuEntry>& entries,
                                      UnitChoice current);

}  // namespace ui::measure::menus

namespace ui::measure {

// The hint row of the placing and drawing steps: true when its Shortcuts link was activated.
inline bool hint_row(tk::Ui& ui, std::string_view message) { return model::measure_helper_a(ui, message); }
// The hint of the other steps as a muted wrapped label.
inline void hint_label(tk::Ui& ui, std::string_view message) { model::measure_helper_b(ui, message); }

}  // namespace ui::measure

#pragma once
// The measure panel: while a sheet is shown and there is something to measure or edit on it, a
// floating panel over the viewer's top-left corner says what the current step is, offers the
// scale, units and magnifier choices, shows counts, totals and areas, and carries the buttons
// that finish, undo, delete and close, the custom scale row and the calibration from a known
// length. It never changes the measuring state itself: every action is one application command
// (a MeasureEdit, or the whole settings record), carried out before the next step of the frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/measure/values.hpp"

namespace ui::measure {

// The panel's step, computed afresh every frame.
struct MeasurePanelState {
    struct Placing {
        bool operator==(const Placing&) const = default;
    };
    struct Drawing {
        bool operator==(const Drawing&) const = default;
    };
    struct Selected {
        std::uint64_t measurement = 0;
        bool operator==(const Selected&) const = default;
    };
    struct PointSelected {
        std::uint64_t measurement = 0, point = 0;
        bool operator==(const PointSelected&) const = default;
    };
    struct MovingPoint {
        std::uint64_t measurement = 0;
        bool operator==(const MovingPoint&) const = default;
    };
    struct Calibrating {
        std::uint64_t points = 0;  // picked so far: 0, 1 or 2
        bool operator==(const Calibrating&) const = default;
    };
    using Value = std::variant<Placing, Drawing, Selected, PointSelected, MovingPoint, Calibrating>;
    Value value;

    template <class K>
        requires std::is_constructible_v<Value, K>
    MeasurePanelState(K kind) : value(kind) {}  // every step is a state
    bool operator==(const MeasurePanelState&) const = default;
};

// What the panel keeps between frames, one for the window (not per drawing): the custom scale
// field and the calibration's length entry.
struct MeasurePanelMemory {
    std::string custom_scale_text;
    bool synced = false;          // the text was last set from the scale in force
    double synced_value = 0;      // the denominator it was set from
    bool custom_scale_invalid = false;
    bool custom_scale_focus_request = false;
    bool custom_scale_active = false;  // the field has the keyboard focus, or lost it this frame
    std::string calibration_text;
    std::uint64_t calibration_step = 0;  // picked points seen in the previous frame
    bool calibration_invalid = false;
    bool calibration_focus_request = false;
    std::optional<CalibrationUnit> calibration_unit;  // none: the default of the unit setting
    bool operator==(const MeasurePanelMemory&) const = default;
};

// What the viewer hands the panel.
struct PanelContext {
    MeasurePanelMemory& memory;
    korvel_app::application::Application& app;
    // The viewer's panel rectangles of this frame; the panel adds its own.
    std::vector<tk::Rect>& panel_rects;
    // Sees every command before the application carries it out; may be empty.
    std::function<void(const korvel_app::application::Command&)> on_command;
};

namespace limits {
inline constexpr float min_width = 160;
inline constexpr float max_width = 500;
inline constexpr float offset = 16;     // from the viewer's top-left corner
inline constexpr float constrain = 8;   // the viewer's edge the panel stays inside
inline constexpr float custom_field_width = 140;
inline constexpr float length_field_width = 120;
inline constexpr float unit_field_width = 88;
inline constexpr float apply_min_width = 64;
inline constexpr float finish_min_width = 64;
}  // namespace limits

// The widget ids of the panel's area and fields.
inline constexpr std::string_view panel_id = "measure-panel";
inline constexpr std::string_view magnifier_id = "measure-magnifier";
inline constexpr std::string_view custom_scale_id = "measure-custom-scale";
inline constexpr std::string_view calibration_length_id = "measure-calibration-length";
inline constexpr std::string_view calibration_unit_id = "measure-calibration-unit";

// The panel's width for a viewer `viewer_width` points wide: max(min(w − 48, 500), 160).
float panel_width(float viewer_width);

// Runs the panel once per frame while a sheet is shown, over the viewer's rectangle; true when
// the Shortcuts link of the placing or drawing hint was clicked in this frame.
bool panel_host(tk::Ui& ui, tk::Rect viewer, PanelContext& context);

namespace panel {

// The step the measuring state is in, or none (no panel).
std::optional<MeasurePanelState> panel_state(const korvel_app::application::Application& app);

// The panel's content for the state; true as for `panel_host`.
bool show(PanelContext& context, tk::Ui& ui, const MeasurePanelState& state);

// The note under the panel's body for a refusal the core holds: "Measurement limit reached. …"
// for the limits on measurements and points, the core's own text for any other.
std::string refusal_note(const tk::Ui& ui, std::string_view refusal);

}  // namespace panel

}  // namespace ui::measure

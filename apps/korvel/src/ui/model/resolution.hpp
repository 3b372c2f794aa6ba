#pragma once
// The model view's own input and its first controls: pointer gestures and keys on the viewport,
// the floating navigation's Fit and Reset view, the Inspect prompt and the end of an inspection.
// Nothing here changes the application state itself: every action is one application command.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/model/explore_state.hpp"

namespace ui::model {

namespace sunlight_options {
struct SunlightPanelState;
}

// What the shell hands the model panels each frame.
struct ShellContext {
    korvel_app::application::Application& app;
    ExploreState& explore;
    // The renderer's latest report exists and presents the application's current model.
    bool presents_current = false;
    std::pair<std::uint32_t, std::uint32_t> target_size{1, 1};
    // Set while one of the shell's dialogs is open.
    bool explore_blocked = false;
    // The model viewport's widget as Enter last remembered it.
    std::optional<tk::Id>& viewer_focus;
    // The rectangles of this frame's floating controls (none: not recorded).
    std::vector<tk::Rect>* overlays = nullptr;
    // The Light & appearance panel's page, 0 Sunlight or 1 Appearance (none: not kept).
    std::uint8_t* light_tab = nullptr;
    // The host's clock (Explore's movement instants).
    const korvel_base::Clock* clock = nullptr;
    // The sunlight options' memory (none: not kept).
    sunlight_options::SunlightPanelState* sunlight = nullptr;
    // The drawing panel lists the drawings although one is placed (none: not kept).
    bool* choosing_drawing = nullptr;
    // The drawing style was changed without being saved yet (none: not kept).
    bool* drawing_style_pending = nullptr;
    // The compass's rectangle of this frame, when it is shown.
    std::optional<tk::Rect> compass;
};

// The target's width over its height; a height of 0 counts as 1.
float aspect_ratio(std::pair<std::uint32_t, std::uint32_t> target);
// While the reader places a drawing in the model: no pointer gestures, no Enter.
bool drawing_lock(const korvel_app::application::Application& app);
// Whether Explore can be started now.
bool explore_available(const ShellContext& context);
// The zoom factor of a frame's scroll (points) and pinch factor: exp(clamp(s, ±1000) / 200) × pinch.
float wheel_zoom(float scroll_y, float pinch);

// Whether the open model offers sunlight: its own sub-model's flag when it has one, else its own.
bool supports_sunlight(const korvel_app::application::Application& app);

// The header of the Light & appearance panel: the Sunlight and Appearance choice (or the
// Appearance heading for a model without sunlight) and the close button; true when the close
// button was activated.
bool tool_rail_section(ShellContext& context, tk::Ui& ui);

namespace resolution {

// Pointer gestures on the viewport and the E key; the viewport's keys while it holds the focus.
void viewport_input(ShellContext& context, tk::Ui& ui, const tk::Response& viewport);
// The keys of the focused viewport: Enter, the arrows, F, R, plus, equals and minus.
void view_keys(ShellContext& context, tk::Ui& ui, const tk::Response& viewport);
// The Fit and Reset view buttons of the floating navigation.
void view_buttons(ShellContext& context, tk::Ui& row);
// The floating "Inspect · click a model surface" prompt at the viewport's corner + (24, 24).
void inspection_prompt(ShellContext& context, tk::Context& ctx, tk::Vec2 viewport_corner);
// Steps back from an inspected element (with `step_back`), else closes the open panel and gives
// the remembered viewport the focus; true when the panel was closed.
bool end_inspection(ShellContext& context, tk::Context& ctx, bool step_back);

}  // namespace resolution

}  // namespace ui::model

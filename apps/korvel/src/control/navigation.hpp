#pragma once
// Moving the view as the viewer's own controls do: the model camera's fit, reset, pan, orbit,
// zoom and flight steps, the sheet view's fit, 1:1, pan and zooms, and framing a region of a
// sheet. Each checks its arguments against the application state, issues the application
// commands, and leaves a retained operation that the agent polls.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "control/control.hpp"
#include "korvel_app/sheet/view.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/navigation.hpp"

namespace korvel_app::application {
class Application;
}

namespace control::navigation {

namespace texts {
inline constexpr std::string_view needs_content = "Navigation requires active content";
inline constexpr std::string_view out_of_range = "Nonfinite/out-of-range navigation";
inline constexpr std::string_view sheet_only = "Pixel/anchored zoom are sheet-only";
inline constexpr std::string_view frame_elsewhere = "Frame is handled by the control layer";
inline constexpr std::string_view no_canvas = "No sheet canvas";
inline constexpr std::string_view needs_model = "Orbit/reset require a model";
inline constexpr std::string_view flight_needs_model = "Flight requires an active model";
inline constexpr std::string_view no_drawable_model = "No drawable model";
inline constexpr std::string_view flight_limits = "Flight exceeds camera travel limits; use Fit or Reset";
inline constexpr std::string_view bad_frame = "Frame needs a non-empty rectangle and a margin within 0..1";
inline constexpr std::string_view open_first = "Open a project first";
inline constexpr std::string_view show_sheet_first = "Show a sheet first, or name one with sheet";
}  // namespace texts

// What the sheet-view commands need to turn viewport units into sheet units: the displayed
// sheet's source size, the view area in logical points and pixels per point. None while the
// application has no sheet canvas.
using SheetCanvasGeometry = std::optional<korvel_app::sheet::view::Viewport>;

// The geometry of the sheet canvas now, from the host's view area.
SheetCanvasGeometry canvas_geometry(const korvel_app::application::Application& app, const HostRecord& host,
                                    float pixels_per_point);
// The view area's width over its height.
float viewport_aspect(const HostRecord& host);

// A content change is pending: an entry is being loaded or what is shown is being replaced.
bool change_pending(const korvel_app::application::Application& app);

// Every navigation but `frame`, in the fixed order of checks; nothing is issued when it fails.
std::expected<void, std::string> move_view(korvel_app::application::Application& app,
                                           const korvel_control::navigation::Navigation& navigation, float aspect,
                                           const SheetCanvasGeometry& geometry);

// One flight step of the shown model: turn by `look`, then travel (right, up, forward metres).
std::expected<void, std::string> fly(korvel_app::application::Application& app, std::array<float, 3> travel,
                                     std::array<float, 2> look, float aspect);

// `frame`: shows the region of a sheet (the displayed one unless `sheet` names another) and
// opens its retained operation.
std::expected<korvel_base::json::Value, std::string> apply(ControlState& control,
                                                           korvel_app::application::Application& app, UiPort& ui,
                                                           const HostRecord& host,
                                                           const korvel_control::navigation::Navigation::Frame& frame);

// The `navigate` arm: `frame` through `apply`, every other action through `move_view`, then the
// retained operation of the view change.
std::expected<korvel_base::json::Value, std::string> navigate(ControlState& control,
                                                              korvel_app::application::Application& app, UiPort& ui,
                                                              const HostRecord& host,
                                                              const korvel_control::navigation::Navigation& navigation);

}  // namespace control::navigation

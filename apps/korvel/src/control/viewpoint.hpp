#pragma once
// Keeping and restoring places: the exact view of `state` put back by `view_set`, the portable
// viewpoint that `viewpoint` reads and `viewpoint_set` restores into the same file in a later
// session (its camera independent of the window, with the model's look), and `viewport`, which
// asks the window for an exact physical size of the view area.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "control/control.hpp"
#include "korvel_app/application/command.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"
#include "korvel_control/view.hpp"
#include "korvel_control/viewpoint.hpp"

namespace korvel_app::application {
class Application;
}

namespace control::viewpoint {

namespace texts {
inline constexpr std::string_view no_view = "No active restorable view";
inline constexpr std::string_view view_mismatch = "View source/session/occurrence/viewport/schema mismatch";
inline constexpr std::string_view incompatible = "Incompatible view kind/projection";
inline constexpr std::string_view bad_sheet_view = "Nonfinite/out-of-range sheet view";
inline constexpr std::string_view bad_camera = "Nonfinite/out-of-range camera";
inline constexpr std::string_view nothing_to_read = "Nothing is shown to read a viewpoint from";
inline constexpr std::string_view home_models_only = "Only models have a Home view";
inline constexpr std::string_view no_model = "No active model";
inline constexpr std::string_view fingerprinting =
    "The open file is still being fingerprinted; call get_view, then try again";
inline constexpr std::string_view other_file =
    "This viewpoint belongs to another file, or the file changed since it was read";
inline constexpr std::string_view nothing_to_restore = "Nothing is shown to restore into";
inline constexpr std::string_view camera_mismatch = "The viewpoint's camera does not match its entry";
inline constexpr std::string_view sheet_region = "The viewpoint's sheet region is out of range";
inline constexpr std::string_view camera_range = "The viewpoint's camera is out of range";
inline constexpr std::string_view sheet_look = "Sheet viewpoints have no look";
inline constexpr std::string_view drawing_missing = "The viewpoint's drawing is not in this model";
}  // namespace texts

// The format of viewpoints and views this build reads and writes.
inline constexpr std::uint32_t format = 1;

// The application command that puts a camera into the view: the sheet view's new zoom, centre
// and fitted flag, or the model camera.
using CameraCommand =
    std::variant<korvel_app::application::commands::ChangeSheetView, korvel_app::application::commands::SetCamera>;

// The model camera from a view's or viewpoint's numbers when each lies within its limits: angles,
// target and zoom, then the optional fixed distance and the optional diagonal field of view.
std::optional<korvel_app::camera::OrbitView> model_camera(const korvel_control::view::ViewValue::Model& value);

// Checks a viewpoint's camera against the restorable view and gives the command that applies
// it, or the failure's text.
std::expected<CameraCommand, std::string> check(const korvel_control::viewpoint::Camera& camera,
                                                const korvel_control::view::View& view);

// The shown model's look: its background, its sun (the site instant while the geographic sun
// has one, else the fixed angles) and the drawing placed in it.
korvel_control::viewpoint::Look look(const korvel_app::application::Application& app);

// "sheet 3" or "model 3".
std::string entry_label(bool sheet, std::uint64_t index);

// A drawing placed in the model as its choice and mode (0 uncut, 1 cut, 2 none).
using Overlay = std::pair<std::uint64_t, std::uint8_t>;

// Applies a look to the shown model, then the viewpoint's camera. Every condition is checked
// before the first command is issued; a later command that still fails leaves the earlier ones
// in effect, and the state's next snapshot shows them. A look that places or removes a drawing
// reloads the model: the drawing is issued now, and the rest waits in the control state for the
// reloaded model. Gives that drawing, none when the model keeps its drawing as it was (no
// drawing asked for, none placed).
std::expected<std::optional<Overlay>, std::string> apply_look(ControlState& control,
                                                              korvel_app::application::Application& app,
                                                              const korvel_control::viewpoint::Look& look,
                                                              CameraCommand camera);

// The arms.
std::expected<korvel_base::json::Value, std::string> view_set(ControlState& control,
                                                              korvel_app::application::Application& app, UiPort& ui,
                                                              const HostRecord& host,
                                                              const korvel_control::view::View& view);
std::expected<korvel_base::json::Value, std::string> read(ControlState& control,
                                                          korvel_app::application::Application& app, UiPort& ui,
                                                          const HostRecord& host, bool home);
std::expected<korvel_base::json::Value, std::string> restore(ControlState& control,
                                                             korvel_app::application::Application& app, UiPort& ui,
                                                             const HostRecord& host,
                                                             const korvel_control::viewpoint::Viewpoint& viewpoint);
std::expected<korvel_base::json::Value, std::string> viewport(ControlState& control,
                                                              korvel_app::application::Application& app, UiPort& ui,
                                                              const HostRecord& host, std::array<std::uint32_t, 2> size);

}  // namespace control::viewpoint

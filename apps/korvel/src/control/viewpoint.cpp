/*
 * Reads the shown view as a viewpoint that can be stored, and puts views and viewpoints back.
 * Input is checked against a fresh `view::current` and turned into application commands, which are
 * issued once the checks have passed. A look that places or removes a drawing reloads the model,
 * so its remaining commands are parked in the control state as a deferred restore. Changes end in
 * an operation, whose acknowledgement is the reply.
 */
#include "control/viewpoint.hpp"

#include <bit>
#include <cmath>

#include "control/environment.hpp"
#include "control/json.hpp"
#include "control/operations.hpp"
#include "control/view.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_app/sheet/view.hpp"
#include "korvel_control/choices.hpp"
#include "runtime/launch/launch.hpp"

namespace control::viewpoint {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_control::view::View;
using korvel_control::view::ViewValue;
namespace vp = korvel_control::viewpoint;

// The placement bytes of the core's drawing command.
constexpr std::uint8_t without_cut = 0, with_cut = 1, cleared = 2;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// Does not compare whether both are sheets or both models; `view_set` tests that separately. The
// scales are compared by their bits, so even the smallest difference counts as another view.
bool same_identity(const View& given, const View& current) {
    return given.schema == format && given.session == current.session && given.fingerprint == current.fingerprint &&
           given.occurrence == current.occurrence && given.viewport == current.viewport &&
           std::bit_cast<std::uint32_t>(given.scale) == std::bit_cast<std::uint32_t>(current.scale);
}

bool is_sheet(const View& view) { return std::holds_alternative<ViewValue::Sheet>(view.value.value); }

commands::ChangeSheetView sheet_command(float zoom, std::array<float, 2> center, bool fitted) {
    return commands::ChangeSheetView{korvel_app::application::sheet_action::Set{zoom, center, fitted}};
}

// Taken by value so that the visited command can be moved into `execute`.
void issue_camera(Application& app, CameraCommand command) {
    std::visit([&](auto& c) { app.execute(std::move(c)); }, command);
}

// The open file's fingerprint, kept in the control state with its session once known; nothing
// while it is computed, or the failure's text.
std::expected<std::optional<std::string>, std::string> fingerprint(ControlState& control, const Application& app) {
    const auto answer = runtime::launch::fingerprint_open_file(control, app);
    if (const auto* failure = std::get_if<runtime::launch::FingerprintFailure>(&answer))
        return std::unexpected(failure->text);
    // Success with an empty optional means "not yet", so callers must test both levels: first the
    // expected, then the optional inside it.
    if (std::holds_alternative<runtime::launch::NotYetAvailable>(answer)) return std::optional<std::string>();
    return std::optional<std::string>(std::get<runtime::launch::Fingerprint>(answer).hex);
}

vp::Camera::Model camera_of(const korvel_app::camera::OrbitView& camera) {
    // The orbit camera's optional zoom is the fixed distance, its distance the zoom factor.
    return vp::Camera::Model{{camera.yaw, camera.pitch}, camera.target, camera.distance, camera.zoom, camera.diagonal_fov};
}

// The commands of a look, all checked before the first is issued.
struct LookPlan {
    environment::Change environment;
    std::optional<korvel_app::application::SunlightAction> instant;
    std::optional<korvel_app::application::SunlightAction> summer_time;
    // None when the look leaves the model as it is: no drawing asked for and none placed.
    std::optional<commands::PlaceDrawing> drawing;
};

// Changes nothing in the application. Each part of the look is checked against the state as it is
// now, and the first refusal drops the whole plan.
std::expected<LookPlan, std::string> plan_look(const Application& app, const vp::Look& look) {
    const auto& model = app.reading().resident_model;
    if (!model) return refuse(texts::no_model);
    LookPlan plan;
    // Removing a drawing that is not there would reload the model for nothing.
    const auto& reading = app.reading();
    // A placement that is pending or part of a running opening counts too, although the model does
    // not show it yet. Only when the kind is `cleared` and neither is under way does a look
    // without a drawing leave the plan's drawing empty.
    if (model->drawing.kind != cleared || reading.pending_drawing || (reading.opening && reading.opening->places_drawing))
        plan.drawing = commands::PlaceDrawing{0, cleared};
    // Replaces the removal planned above, even when the same drawing is already shown, so a look
    // with a drawing goes through the reload.
    if (look.drawing) {
        const auto* placements = model->scene ? &model->scene->drawings : nullptr;
        // A model without a scene has no placements and is refused like a bad index. With three
        // placements, choices 0 to 2 pass and 3 is refused.
        if (!placements || look.drawing->choice >= placements->size()) return refuse(texts::drawing_missing);
        const auto& placement = (*placements)[look.drawing->choice];
        if (!placement.available) return std::unexpected(placement.reason);
        plan.drawing = commands::PlaceDrawing{look.drawing->choice, look.drawing->cut ? with_cut : without_cut};
    }
    const auto background = korvel_control::choices::match_background(look.background);
    if (!background) return std::unexpected("Unknown background " + look.background);

    korvel_control::Command::Environment environment;
    environment.background = *background;
    // The sun is given either as fixed angles, which travel with the background in one environment
    // command, or as a site's instant. For a site the command's sun stays unset and the sunlight
    // checks below take over.
    const auto* site = std::get_if<vp::Sun::Site>(&look.sun.value);
    if (!site) environment.sun = std::get<vp::Sun::Fixed>(look.sun.value).degrees;
    auto change = environment::check(korvel_control::Command{environment}, app);
    if (!change) return std::unexpected(std::move(change.error()));
    plan.environment = std::move(*change);

    if (site) {
        korvel_control::Command::Sunlight instant;
        instant.instant = site->instant;
        auto action = sunlight::check(korvel_control::Command{instant}, app);
        if (!action) return std::unexpected(std::move(action.error()));
        plan.instant = *action;
        // Summer time is a command of its own. Without a value no second action is planned and the
        // application's setting is left alone.
        if (site->summer_time) {
            korvel_control::Command::Sunlight summer;
            summer.summer_time = *site->summer_time;
            auto shift = sunlight::check(korvel_control::Command{summer}, app);
            if (!shift) return std::unexpected(std::move(shift.error()));
            plan.summer_time = *shift;
        }
    }
    return plan;
}

}  // namespace

// Builds the orbit camera in three steps, each starting from the view the previous one accepted;
// the first value out of range ends it with nothing.
std::optional<korvel_app::camera::OrbitView> model_camera(const ViewValue::Model& value) {
    namespace camera = korvel_app::camera;
    // The names cross over here, undoing the mapping in `view::current`: `value.zoom` is the orbit
    // camera's distance, and `value.distance` is its optional zoom, set in the next step.
    auto view = camera::validate_orbit_view(value.angles[0], value.angles[1], value.target, value.zoom);
    if (!view) return std::nullopt;
    view = camera::set_zoom_factor(*view, value.distance);
    if (!view) return std::nullopt;
    return camera::set_field_of_view(*view, value.diagonal_fov);
}

// Only builds the command, so that `restore` can still refuse before anything changes. The
// camera's kind must match the kind of the view that is shown.
std::expected<CameraCommand, std::string> check(const vp::Camera& camera, const View& view) {
    if (const auto* sheet = std::get_if<vp::Camera::Sheet>(&camera.value)) {
        const auto* shown = std::get_if<ViewValue::Sheet>(&view.value.value);
        if (!shown) return refuse(texts::camera_mismatch);
        // Applies to a fitted camera too, although its width is not used for the zoom.
        if (!std::isfinite(sheet->width) || !(sheet->width > 0)) return refuse(texts::sheet_region);
        // The stored width is the extent of sheet across the viewport, so the zoom follows from
        // the present viewport: 1200 pixels over a width of 400 give zoom 3, while 600 pixels give
        // 1.5 and show the same width. A fitted camera keeps the zoom shown now.
        const float zoom = sheet->fitted ? shown->zoom : static_cast<float>(view.viewport[0]) / sheet->width;
        if (!korvel_app::sheet::view::is_valid(zoom, sheet->center)) return refuse(texts::sheet_region);
        return sheet_command(zoom, sheet->center, sheet->fitted);
    }
    const auto& model = std::get<vp::Camera::Model>(camera.value);
    if (is_sheet(view)) return refuse(texts::camera_mismatch);
    const auto validated =
        model_camera(ViewValue::Model{model.angles, model.distance, model.diagonal_fov, model.target, model.zoom});
    if (!validated) return refuse(texts::camera_range);
    return commands::SetCamera{*validated};
}

vp::Look look(const Application& app) {
    const auto summary = app.model_summary();
    vp::Look out;
    out.background = std::string(environment::background_name(summary.background));
    // A site is recorded only when the sun is geographic and has an instant; otherwise the angles
    // from the model summary are kept as a fixed sun.
    const auto& sun = app.sunlight;
    if (sun.geographic && sun.instant_utc)
        out.sun.value = vp::Sun::Site{*sun.instant_utc, sun.summer_time};
    else
        out.sun.value = vp::Sun::Fixed{{summary.sun_azimuth, summary.sun_altitude}};
    const auto& model = app.reading().resident_model;
    // Kind 1 becomes an overlay with the cut, kind 0 one without it, and kind 2 leaves the overlay
    // empty.
    if (model && model->drawing.kind != cleared) out.drawing = vp::DrawingOverlay{model->drawing.index, model->drawing.kind == with_cut};
    return out;
}

// Serves both as the comparison key and as wording in `restore`: a sheet at index 3 gives "sheet
// 3", which differs from "model 3".
std::string entry_label(bool sheet, std::uint64_t index) { return (sheet ? "sheet " : "model ") + std::to_string(index); }

// Returns the overlay to wait for when the model reloads, or an empty optional when the look and
// camera were issued at once. The caller needs this to decide whether its operation must wait.
std::expected<std::optional<Overlay>, std::string> apply_look(ControlState& control, Application& app,
                                                              const vp::Look& look, CameraCommand camera) {
    auto plan = plan_look(app, look);
    if (!plan) return std::unexpected(std::move(plan.error()));
    // Copied out before the plan is moved into the closure below, because the placement decides
    // when that closure runs.
    const std::optional<commands::PlaceDrawing> placement = plan->drawing;
    // The look and the camera, issued in this order; the sun's data can still fail at the
    // instant itself, when what was set before stays and the next upkeep advances the revision
    // so that the state shows it.
    auto rest = [control = &control, plan = std::move(*plan), camera = std::move(camera)](
                    Application& to) mutable -> std::expected<void, std::string> {
        environment::issue(std::move(plan.environment), to);
        // The instant goes before summer time. An issue after either one returns early, so the
        // camera command is then not issued.
        for (const auto* action : {&plan.instant, &plan.summer_time}) {
            if (!*action) continue;
            to.execute(commands::Sunlight{**action});
            if (const auto& issue = to.sunlight.issue) {
                control->last_snapshot = Value(nullptr);
                return std::unexpected(issue->fmt());
            }
        }
        issue_camera(to, std::move(camera));
        return {};
    };
    // With no reload ahead, everything runs now and a sun failure reaches the caller directly.
    if (!placement) {
        if (auto done = rest(app); !done) return std::unexpected(std::move(done.error()));
        return std::optional<Overlay>();
    }
    // Placing or removing a drawing reloads the model, which takes the drawing's camera and the
    // published lighting: the rest waits for the reloaded model.
    const Overlay overlay{placement->drawing, placement->placement};
    app.execute(*placement);
    // The closure keeps a pointer to this control state, so the state must stay at its address
    // while the restore is pending. The leading 0 holds the place of the operation number, which
    // `restore` fills in once the operation is open.
    control.deferred_restore = ControlState::DeferredRestore{
        0, overlay, [rest = std::move(rest)](Application& to) mutable { (void)rest(to); }};
    return std::optional<Overlay>(overlay);
}

std::expected<Value, std::string> view_set(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                                           const View& view) {
    const float scale = ui.pixels_per_point();
    // Taken anew for this call, so a view captured before a change of document, occurrence,
    // viewport or scale is refused below.
    const auto current = control::view::current(control, app, host, scale);
    if (!current) return refuse(texts::no_view);
    if (!same_identity(view, *current)) return refuse(texts::view_mismatch);
    if (const auto* sheet = std::get_if<ViewValue::Sheet>(&view.value.value)) {
        // The identity check does not cover the kind, and the commands for sheets and models
        // differ, so it is tested before any command is built.
        if (!is_sheet(*current)) return refuse(texts::incompatible);
        if (!korvel_app::sheet::view::is_valid(sheet->zoom, sheet->center)) return refuse(texts::bad_sheet_view);
        app.execute(sheet_command(sheet->zoom, sheet->center, sheet->fitted));
    } else {
        if (is_sheet(*current)) return refuse(texts::incompatible);
        const auto camera = model_camera(std::get<ViewValue::Model>(view.value.value));
        if (!camera) return refuse(texts::bad_camera);
        app.execute(commands::SetCamera{*camera});
    }
    return finish_view_change(control, app, ui, host);
}

std::expected<Value, std::string> read(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                                       bool home) {
    const float scale = ui.pixels_per_point();
    auto known = fingerprint(control, app);
    if (!known) return std::unexpected(std::move(known.error()));
    // A fingerprint still being computed gives a loading reply here, not an error; `restore`
    // refuses in the same situation.
    if (!*known) return control::json::loading_reply();
    const auto current = control::view::current(control, app, host, scale);
    if (!current) return refuse(texts::nothing_to_read);

    vp::Viewpoint out;
    out.schema = format;
    out.fingerprint = **known;
    out.entry.index = current->occurrence;
    Value published_home(nullptr);
    if (const auto* sheet = std::get_if<ViewValue::Sheet>(&current->value.value)) {
        if (home) return refuse(texts::home_models_only);
        out.entry.kind = korvel_control::view::Target::Kind::Sheet;
        // The inverse of the zoom computed in `check`: 1200 pixels at zoom 3 are stored as width
        // 400, which no longer depends on the size of this viewport.
        out.camera.value = vp::Camera::Sheet{sheet->fitted, sheet->center, static_cast<float>(current->viewport[0]) / sheet->zoom};
    } else {
        const auto& model = app.reading().resident_model;
        if (!model) return refuse(texts::no_model);
        out.entry.kind = korvel_control::view::Target::Kind::Model;
        // Home means the model's published camera, or the default view when it has none. The look
        // added below is the current one in both cases.
        const korvel_app::camera::OrbitView camera =
            home ? (model->published_camera ? *model->published_camera : korvel_app::camera::default_view()) : app.camera;
        out.camera.value = camera_of(camera);
        out.look = look(app);
        // Stays null unless home was asked for; then it tells whether the chosen camera carries a
        // fixed zoom.
        if (home) published_home = Value(camera.zoom.has_value());
    }
    Object reply;
    reply.reserve(2);
    reply.insert_or_assign("published_home", std::move(published_home));
    reply.insert_or_assign("viewpoint", korvel_control::viewpoint::to_json(out));
    return Value(std::move(reply));
}

std::expected<Value, std::string> restore(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                                          const vp::Viewpoint& viewpoint) {
    const float scale = ui.pixels_per_point();
    // Checked first, since the other fields are to be read only in a known format.
    if (viewpoint.schema != format)
        return std::unexpected("Viewpoint format " + std::to_string(viewpoint.schema) +
                               " is not supported; this Tavlix reads format " + std::to_string(format));
    auto known = fingerprint(control, app);
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return refuse(texts::fingerprinting);
    if (viewpoint.fingerprint != **known) return refuse(texts::other_file);
    const auto current = control::view::current(control, app, host, scale);
    if (!current) return refuse(texts::nothing_to_restore);
    const bool sheet = is_sheet(*current);
    const std::string wanted =
        entry_label(viewpoint.entry.kind == korvel_control::view::Target::Kind::Sheet, viewpoint.entry.index);
    // Restoring does not switch entries: the sheet or model of the viewpoint must already be the
    // one shown.
    if (entry_label(sheet, current->occurrence) != wanted)
        return std::unexpected("The viewpoint belongs to " + wanted + "; activate it first");
    // Validated before the look is applied, so a bad camera leaves the look untouched as well.
    auto command = check(viewpoint.camera, *current);
    if (!command) return std::unexpected(std::move(command.error()));

    std::optional<Overlay> overlay;
    if (viewpoint.look) {
        if (sheet) return refuse(texts::sheet_look);
        // The camera travels with the look because it has to be issued after it, and after the
        // reload if there is one.
        auto applied = apply_look(control, app, *viewpoint.look, std::move(*command));
        if (!applied) return std::unexpected(std::move(applied.error()));
        overlay = *applied;
    } else {
        issue_camera(app, std::move(*command));
    }

    Expectation expectation;
    // A drawing placed or removed reloads the model: the operation waits for it.
    expectation.awaiting = overlay.has_value();
    expectation.expects_session = true;
    // `current` was captured before the commands ran, so the operation expects the session and
    // occurrence the viewpoint was checked against.
    expectation.session = current->session;
    expectation.kind = sheet ? 1 : 0;
    expectation.occurrence = current->occurrence;
    expectation.overlay = overlay;
    Value ack = open_operation(control, app, ui, host, expectation);
    // Possible only now, because `open_operation` sets the number. The overlay test limits this to
    // a restore parked by this call; one left from an earlier call keeps its own number.
    if (control.deferred_restore && overlay) control.deferred_restore->operation = control.last_operation;
    return ack;
}

std::expected<Value, std::string> viewport(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                                           std::array<std::uint32_t, 2> size) {
    // A refused size returns before an operation is opened, so nothing is left pending.
    if (auto resized = ui.set_viewport(host, size[0], size[1]); !resized) return std::unexpected(std::move(resized.error()));
    Value ack = finish_view_change(control, app, ui, host);
    // Relies on `finish_view_change` having just recorded the operation that `last_operation`
    // names.
    auto& record = control.operations.at(control.last_operation);
    // The new size shows only in a later frame, so the record is marked as pending and keeps the
    // size that was asked for.
    record.viewport_pending = true;
    record.requested_viewport = size;
    return ack;
}

}  // namespace control::viewpoint

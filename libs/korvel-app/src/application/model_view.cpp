// The model view's commands: the inspect tool, the camera, the navigation help, lighting and
// room volumes; the explore help and the gravity switch.

#include <cmath>
#include <limits>

#include "application/handlers.hpp"
#include "korvel_app/application/environment.hpp"
#include "korvel_app/application/model_view.hpp"

namespace korvel_app::application {

namespace {

// Replaces whatever pick was stored or running with a new one. The model is dereferenced without a
// test, so callers must have passed ready() first. The request is taken by value because its parts
// go to three places before it is stored.
void record_pick(Application& app, PickRequest request, std::optional<reader::ElementKey> highlight) {
    auto& insp = app.inspection;
    insp.pick.reset();
    // The running pick is cancelled before the new request is stored, so the cancel cannot hit the
    // new one.
    if (app.services) app.services->cancel_pick(app);
    const auto& model = app.reading().resident_model;
    insp.inspected_model = ModelKey{request.revision, model->identity};
    insp.inspected = model;
    insp.result = inspection_result::Picked{request, highlight};
    insp.highlighted = highlight;
    insp.mode = 1;
    // The move comes last: the lines above still read the revision and copy the whole request into
    // the result.
    insp.pick = std::move(request);
}

// Takes a snapshot of what the user sees now, so later camera or visibility changes do not alter
// the pick. Point, aspect and highlight are left for the caller. Needs a resident model, which
// ready() guarantees.
PickRequest pick_request(const Application& app) {
    PickRequest request;
    request.camera = app.camera;
    request.room_volumes = app.room_volumes;
    request.visible_elements = model_view::visible_elements(app, *app.reading().resident_model);
    request.revision = app.reading().document_revision;
    request.model = app.reading().resident_model;
    return request;
}

}  // namespace

namespace inspect {

bool ready(const Application& app) {
    const auto& reading = app.reading();
    return app.model_shown && !reading.load_pending() && reading.document_open() && reading.resident_model;
}

void at_point(Application& app, float aspect, std::array<float, 2> point) {
    if (!ready(app)) return;
    PickRequest request = pick_request(app);
    request.point = point;
    request.aspect = aspect;
    // No element is known yet for a point, so any earlier highlight is dropped here.
    record_pick(app, std::move(request), std::nullopt);
}

// Unlike at_point, the element is already known, so it goes both into the request and straight
// into the highlight.
void element(Application& app, const reader::ElementKey& key) {
    if (!ready(app)) return;
    PickRequest request = pick_request(app);
    request.highlight = key;
    record_pick(app, std::move(request), key);
}

// Drops pick, result and highlight, then falls back by mode. Mode 1 becomes 0 and the current
// model is attached again with nothing picked; modes 2 and up, 255 included, keep their value and
// stay without a model.
void clear(Application& app) {
    auto& insp = app.inspection;
    insp.pick.reset();
    if (app.services) app.services->cancel_pick(app);
    insp.inspected_model.reset();
    insp.inspected.reset();
    insp.result = inspection_result::Nothing{};
    insp.highlighted.reset();
    if (insp.mode >= 2) return;
    insp.mode = 0;
    const auto& reading = app.reading();
    if (reading.document_open() && reading.resident_model) {
        insp.inspected_model = ModelKey{reading.document_revision, reading.resident_model->identity};
        insp.inspected = reading.resident_model;
    }
}

void set_tool(Application& app, std::uint8_t mode) {
    auto& insp = app.inspection;
    // 255 is stored when no model is on view, whichever tool was asked for.
    insp.mode = app.model_shown && model_resident(app) ? mode : 255;
    // This tests the requested mode, not the stored one. Asking for 2 with a model on view stores
    // 2, and clear() then leaves it at 2; asking for 1 without a model stores 255 and skips both
    // branches.
    if (mode > 1) {
        clear(app);
        return;
    }
    const auto& reading = app.reading();
    // The model is attached only when none is, so switching between modes 0 and 1 keeps an
    // existing pick result.
    if (insp.mode != 255 && !insp.inspected_model && reading.document_open() && reading.resident_model) {
        insp.inspected_model = ModelKey{reading.document_revision, reading.resident_model->identity};
        insp.inspected = reading.resident_model;
    }
}

}  // namespace inspect

namespace model_view {

// Stops the sunlight from driving the sun, so that angles set by hand or taken from the model are
// not overwritten. The other sunlight state stays; reset_sunlight goes through the full reset
// instead.
void release_sun(Application& app) {
    app.sunlight.playback.reset();
    app.sunlight.following = false;
    app.sunlight.geographic = false;
}

void reset_sunlight(Application& app) { sunlight::reset(app.sunlight); }

Lighting published_lighting(const reader::ResidentModel* model) { return environment::published_lighting(model); }

void move_camera(Application& app, float aspect, const camera::Operation& operation, bool reset) {
    if (!app.model_shown) return;
    const auto& reading = app.reading();
    const bool placing = reading.opening && reading.opening->places_drawing;
    // Any opening blocks the camera, with one exception: a reset is let through while a drawing is
    // being placed.
    if (reading.opening && !(reset && placing)) return;
    const auto& model = reading.resident_model;
    // A model without navigation data can be moved only while its drawing kind is something other
    // than 2.
    if (!model || !(model->navigation_data || model->drawing.kind != 2)) return;
    const camera::OrbitView before = app.camera;
    if (reset) {
        // With a drawing placed or on its way, a reset asks the reader for kind 2 instead of
        // writing the camera here.
        if (placing || model->drawing.kind != 2)
            app.reader->place_drawing(model->drawing.index, 2, 5);
        else
            app.camera = model->published_camera ? *model->published_camera : camera::default_view();
    } else {
        camera::navigate(app.camera, operation, aspect);
    }
    // A command that left the camera where it was, such as a zoom already at its limit, earns no
    // help progress.
    if (app.camera == before) return;
    auto& progress = app.navigation_help.progress;
    // Moves count only while progress[3] is 1 and the help has not ended, which progress[0] == 2
    // marks. Slots 0, 1 and 2 then stand for orbit, zoom and pan.
    if (progress[0] == 2 || progress[3] != 1) return;
    if (std::holds_alternative<camera::Orbit>(operation)) progress[0] = 1;
    else if (std::holds_alternative<camera::Pan>(operation)) progress[2] = 1;
    else if (std::holds_alternative<camera::Zoom>(operation)) progress[1] = 1;
}

void navigation_help(Application& app, std::uint8_t action) {
    auto& progress = app.navigation_help.progress;
    switch (action) {
    case 0:
    case 1: {
        // The setting is changed on a copy and dispatched, so app.settings is not written directly
        // here.
        auto changed = app.settings;
        changed.navigation_help_automatic = action == 1;
        dispatch_with_state(app, changed);
        break;
    }
    case 2:
        if (app.model_shown) progress = {0, 0, 0, 2};
        break;
    case 3:
        // Counting starts only from a state that is neither ended nor restarted by action 2, which
        // leaves progress[3] at 2.
        if (progress[0] != 2 && progress[3] != 2) progress[3] = 1;
        break;
    case 4: progress[0] = 2; break;
    default: break;
    }
}

void set_lighting(Application& app, const Lighting& lighting) {
    // Invalid lighting is refused as a whole: the notice is posted and no field changes.
    if (!environment::lighting_valid(lighting)) {
        post_notice(app, notice::EnvironmentInvalid{});
        return;
    }
    // The comparison has to come before the assignment below. Changing only the ambient light, for
    // instance, leaves sunlight playback running.
    if (lighting.sun_azimuth != app.lighting.sun_azimuth || lighting.sun_altitude != app.lighting.sun_altitude)
        release_sun(app);
    app.lighting = lighting;
}

void reset_lighting(Application& app) {
    release_sun(app);
    app.lighting = published_lighting(app.reading().resident_model.get());
}

void show_room_volumes(Application& app, bool shown) {
    if (!inspect::ready(app)) return;
    const auto& model = *app.reading().resident_model;
    // Room volumes hold 0 for hidden, 1 for shown and 2 for the model's own default. With 2 and a
    // default of shown, asking for shown returns below and the value stays 2.
    const bool current = app.room_volumes == 2 ? model.room_volumes_shown_by_default : app.room_volumes == 1;
    if (shown == current || model.room_volumes.empty()) return;
    // The highlighted element is itself a room volume about to vanish, so the inspection must go
    // with it.
    if (!shown && app.inspection.highlighted && model.room_volumes.contains(*app.inspection.highlighted)) {
        app.room_volumes = 0;
        inspect::clear(app);
        return;
    }
    app.room_volumes = shown ? 1 : 0;
    // A pick request carries the visibility it was made with, so a stored or running one no longer
    // matches the view.
    if (app.inspection.pick || (app.services && app.services->pick_running(app))) inspect::clear(app);
}

}  // namespace model_view

namespace environment {

namespace {
// Both ends count as inside, so an azimuth of 0 and one of 360 pass; NaN and infinities fail.
bool in_range(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }
}  // namespace

bool lighting_valid(const Lighting& lighting) {
    // Background 5 shows the environment image and so needs one to be set.
    if (lighting.background == 5 && !lighting.environment_image_set) return false;
    return in_range(lighting.sun_azimuth, 0, 360) && in_range(lighting.sun_altitude, -90, 90) &&
           in_range(lighting.illuminance, 0, 100000) && in_range(lighting.ambient, 0, 2000);
}

// Starts from default lighting and takes over only usable published values; a null model gives the
// plain defaults.
Lighting published_lighting(const reader::ResidentModel* model) {
    Lighting lighting;
    if (!model) return lighting;
    const auto& published = model->lighting;
    // The index must lie below the image count: index 3 of 3 images is ignored.
    if (published.environment_image && *published.environment_image < published.environment_images) {
        lighting.environment_image_set = true;
        lighting.environment_image = *published.environment_image;
    }
    lighting.background = published.background;
    // Runs after the image check, because background 5 may stay only when an image was accepted.
    // The result therefore meets the background rule in lighting_valid.
    if (lighting.background == 255 || (lighting.background == 5 && !lighting.environment_image_set))
        lighting.background = 0;
    if (published.sun) {
        lighting.sun_azimuth = (*published.sun)[0];
        lighting.sun_altitude = (*published.sun)[1];
    }
    return lighting;
}

}  // namespace environment

namespace explore {

void help(Application& app, std::uint8_t action) {
    auto& state = app.explore_help;
    const auto next = app.next_explore_step();
    switch (action) {
    case 0:
    case 1:
    case 2:
    case 3:
        // A step counts only when it is the one currently asked for; doing step 2 while step 1 is
        // open changes nothing.
        if (next && next->step == action) state.step_done[action] = true;
        break;
    case 4:
        state.help_shown = true;
        state.help_paused = false;
        break;
    case 5: {
        // Pausing makes next_explore_step return nothing, so it is lifted before the step is
        // looked up again; hiding the help would do the same and waits until the end.
        state.help_paused = false;
        const auto last = app.next_explore_step();
        // Only closing at step 5 marks the user as coached. Closing earlier just hides the help,
        // and action 4 later resumes at the first step not done.
        if (last && last->step == 5) {
            auto changed = app.settings;
            changed.explore_coached = true;
            dispatch_with_state(app, changed);
        }
        state.help_shown = false;
        break;
    }
    case 7: state.help_paused = state.help_shown; break;
    case 8: state.help_paused = false; break;
    default: break;
    }
}

void set_gravity(Application& app, bool gravity) {
    app.walking.clear_walker();
    app.walking.notice_timer = 0;
    auto changed = app.settings;
    changed.explore_gravity = gravity;
    dispatch_with_state(app, changed);
    // Gravity is step 4, which exists only while walking is available. The setting is dispatched
    // in either case.
    if (const auto next = app.next_explore_step(); next && next->step == 4) app.explore_help.step_done[4] = true;
}

}  // namespace explore

bool Application::walking_available() const {
    const auto& state = reading();
    if (!model_shown || !state.document_open() || !state.resident_model || !state.resident_model->geometry) return false;
    // The weak reference is locked for the comparison, so the address cannot meanwhile be reused
    // by another publication. An expired one no longer blocks walking.
    const auto failed = walking.failed_for.lock();
    return !(failed && failed.get() == publication_of(*state.resident_model));
}

// Returns the position, the total and the step number of the first step not done. With steps 0 to
// 3 done this is 5 of 6, step 4, when walking is available, and 5 of 5, step 5, when it is not.
std::optional<ExploreStep> Application::next_explore_step() const {
    if (!explore_help.help_shown || explore_help.help_paused || settings.explore_coached) return std::nullopt;
    const bool walking = walking_available();
    std::vector<std::uint8_t> steps;
    for (std::uint8_t s = 0; s < 6; ++s)
        if (s != 4 || walking) steps.push_back(s);
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (!explore_help.step_done[steps[i]]) return ExploreStep{i + 1, steps.size(), steps[i]};
    return std::nullopt;
}

GravityStatus Application::gravity_status() const {
    if (!walking_available()) return GravityStatus{false, true, 2};
    const bool g = settings.explore_gravity;
    // The middle flag is false only when gravity is on and the arrow keys walk; gravity alone
    // gives {true, true, 1}.
    return GravityStatus{g, !(g && settings.arrow_keys_walk), static_cast<std::uint8_t>(g ? 1 : 0)};
}

// Reports the lighting in force now, with the user's changes, rather than what the model
// published.
LightingSummary Application::model_summary() const {
    LightingSummary summary;
    summary.environment_image_set = lighting.environment_image_set;
    summary.environment_image = lighting.environment_image;
    summary.sun_azimuth = lighting.sun_azimuth;
    summary.sun_altitude = lighting.sun_altitude;
    summary.illuminance = lighting.illuminance;
    summary.ambient = lighting.ambient;
    summary.background = lighting.background;
    // Shadows switched off in the settings leave the lighting's own quality in force.
    summary.quality_from_settings = settings.shadows.has_value();
    summary.shadow_quality =
        settings.shadows ? static_cast<std::uint8_t>(*settings.shadows) : lighting.quality;
    summary.enhanced_shading = settings.enhanced_shading;
    return summary;
}

}  // namespace korvel_app::application

/*
 * Takes the model renderer's report into the host's record and steers the adaptive render scale by
 * the camera's motion. report_fields copies a report, apply_model_report settles the opening model
 * and stores the rest, and report_state compares the generation kept there with the application's
 * current one. The scale path is separate: RenderScale::start sets up a record, and
 * update_render_scale measures motion against the camera its previous call left in it.
 */
#include "host/services/model_view.hpp"

#include <cmath>
#include <utility>

#include "host/graphics.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/failure.hpp"

namespace host::services {

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
namespace bridge = korvel_render::model::bridge;

// Floats compared exactly (a NaN never equals anything, so it always counts as a move).
bool same(float a, float b) { return a == b; }

// Two absent values are equal, while one present and one absent differ, so a camera that gains or
// loses its zoom counts as moved. Past the first test both have the same presence, which makes the
// dereference valid.
bool same(const std::optional<float>& a, const std::optional<float>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same(*a, *b);
}

}  // namespace

ReportFields report_fields(const bridge::ModelReport& report) {
    ReportFields fields;
    fields.status = report.diagnostics;
    // For example, a ready drawing with residency allowed but parts of the model left out gives 1
    // | 4 = 5.
    fields.flags = static_cast<std::uint8_t>((report.drawing_ready ? report_flags::drawing_ready : 0) |
                                             (report.whole_model_presented ? report_flags::whole_model_presented : 0) |
                                             (report.resident_allowed ? report_flags::resident_allowed : 0));
    fields.value = report.upload_counter;
    fields.object = report.presented_scene;
    return fields;
}

void apply_model_report(ModelViewState& state, korvel_app::application::Application& app, ReportFields fields,
                        bridge::HandOver pending, ViewportTextures viewport,
                        const korvel_render::completion::GpuCompletion& clock) {
    const auto& reading = app.reading();
    // Read once, so that every step below judges and queues against the same load.
    const std::uint64_t generation = reading.load_generation;
    bool dropped = false;
    // 1. A failed render pipeline fails the model that is opening.
    if (reading.model_load_phase && *reading.model_load_phase <= 2 && clock.pipeline_failure_text) {
        std::optional<std::string> text;
        // The exchange empties the cell, so one failure text is reported once. Without a guard the
        // text stays there for a later step.
        if (auto guard = clock.pipeline_failure_text->lock()) text = std::exchange(guard->get(), std::nullopt);
        if (text) {
            korvel_app::application::queue_command_if_current(app, generation,
                                                              Failure::with_detail(UserFailure::ViewerFailed, *text));
            // Skips step 2, so a presentation handed over in the same call cannot finish the
            // opening that has just failed; presented_generation keeps its old value too.
            dropped = true;
        }
    }
    // 2. The pending outcome of the current generation; another generation's is dropped.
    if (!dropped) {
        if (const auto* failed = std::get_if<bridge::ReportedFailure>(&pending)) {
            if (failed->generation == generation)
                korvel_app::application::queue_command_if_current(
                    app, generation, Failure::with_detail(UserFailure::ViewerFailed, failed->text));
        } else if (const auto* presented = std::get_if<bridge::ReportedPresentation>(&pending)) {
            // Recorded even for another generation, because report_state does its own comparison:
            // with 7 presented while 8 is loading it returns state 0 and generation 7.
            state.presented_generation = presented->generation;
            // No failure in the command means success. Once the application is no longer loading,
            // a further presentation queues nothing.
            if (presented->generation == generation && reading.model_loading() && reading.loading_model)
                korvel_app::application::queue_command_if_current(app, generation, std::nullopt);
        }
    }
    // 3. The report's fields, the texture pair and fresh handles of the clock.
    state.report = std::move(fields);
    state.viewport = std::move(viewport);
    state.clock = clock;
}

ReportState report_state(const ModelViewState& state, const korvel_app::application::Application& app) {
    const std::uint64_t generation = app.reading().load_generation;
    const bool ready = state.presented_generation && *state.presented_generation == generation;
    // Before the first presentation both numbers are 0, so the generation means something only
    // together with the state.
    return ReportState{static_cast<std::uint8_t>(ready ? 1 : 0), state.presented_generation.value_or(0)};
}

RenderScale RenderScale::start(std::uint8_t adapter_class, korvel_base::Instant now) {
    RenderScale scale;
    scale.adaptive = korvel_app::model::adaptive_scale::AdaptiveScale(start_scale(adapter_class));
    scale.made = now;
    scale.adapter_class = adapter_class;
    // The class's start scale sits in `adaptive` only; `current` takes the adaptive value at the
    // first update_render_scale, which counts as a move because `previous` is still empty.
    scale.current = 1.0f;
    return scale;
}

bool camera_moved(const std::optional<korvel_app::camera::OrbitView>& previous, const korvel_app::camera::OrbitView& next) {
    if (!previous) return true;
    const auto& p = *previous;
    return !same(p.zoom, next.zoom) || !same(p.diagonal_fov, next.diagonal_fov) || !same(p.yaw, next.yaw) ||
           !same(p.pitch, next.pitch) || !same(p.target[0], next.target[0]) || !same(p.target[1], next.target[1]) ||
           !same(p.target[2], next.target[2]) || !same(p.distance, next.distance);
}

std::optional<korvel_base::Duration> update_render_scale(RenderScale& scale, const korvel_app::camera::OrbitView& camera,
                                                         korvel_base::Instant now) {
    // Compare before replacing `previous`; the other way round the camera would be compared with
    // itself and real motion would go unseen. The delay is asked for last, so it reflects the
    // state this step has advanced.
    const bool moved = camera_moved(scale.previous, camera);
    scale.previous = camera;
    scale.current = korvel_app::model::adaptive_scale::update(scale.adaptive, now, moved);
    return korvel_app::model::adaptive_scale::full_resolution_delay(scale.adaptive, now);
}

}  // namespace host::services

/*
 * Carries the model view's state between the bridge, its report and the render target. setup
 * reserves the first shadow lease and the handle of the target image, then queues the sun and the
 * cameras. The two reset functions give the report fresh values. resident::sync publishes what is
 * to be drawn through ModelTarget and notes a scene as presented once the completion clock has
 * passed the marker of its frame. record_status adds the figures that depend on this, so it has to
 * follow reset_status, which replaces the diagnostics, and it sees a new presentation only if
 * resident::sync ran before it.
 */
#include "korvel_render/model/target.hpp"

#include <bit>

namespace korvel_render::model::target {

namespace json = korvel_base::json;
using korvel_content::reservation::ResourceLifetime;

json::Value memory_figures(std::uint64_t host, std::uint64_t device) {
    json::Object figures;
    figures.insert_or_assign("cpu", host);
    figures.insert_or_assign("gpu", device);
    return figures;
}

void reset_redraw(bridge::ModelReport& report, const bridge::ModelBridge& bridge) {
    report.redraw_after.reset();
    // Without a scene the field is emptied, so the token of a scene that has gone does not linger
    // in the report.
    report.scene_token = bridge.scene ? std::optional<std::uint64_t>(bridge.token) : std::nullopt;
}

void reset_status(const bridge::ModelBridge& bridge, bridge::ModelReport& report) {
    json::Value memory;
    // If the snapshot fails, memory stays a default Value and the rest of the status is still
    // filled in.
    if (auto s = bridge.ledger.snapshot(false)) {
        json::Object figures;
        auto stage = [&](ResourceLifetime l) { return memory_figures(s->lifetime(l).host, s->lifetime(l).device); };
        // "committed" is the ledger's total use, while the next three entries split use by
        // lifetime. A lease of the fixed memory moves between them: advance_if_ready takes it to
        // Retained and FixedMemory::retire to PendingRelease, so its bytes shift from "resident"
        // to "retiring" before they leave the total.
        figures.insert_or_assign("committed", memory_figures(s->host_used, s->device_used));
        figures.insert_or_assign("reserved", stage(ResourceLifetime::Working));
        figures.insert_or_assign("resident", stage(ResourceLifetime::Retained));
        figures.insert_or_assign("retiring", stage(ResourceLifetime::PendingRelease));
        figures.insert_or_assign("peak", memory_figures(s->peak_host, s->peak_device));
        figures.insert_or_assign("limit", memory_figures(s->effective_host_budget, s->effective_device_budget));
        figures.insert_or_assign("shared", s->shared_without_host_constraint);
        memory = std::move(figures);
    }
    // The value for scenes without instance bounds; record_status replaces it when the scene has
    // them.
    report.whole_model_presented = true;
    json::Object optimizations;
    optimizations.insert_or_assign("instancing", bridge.instancing);
    optimizations.insert_or_assign("frustum_culling", bridge.frustum_culling);
    optimizations.insert_or_assign("mipmaps", bridge.mipmaps);
    json::Object status;
    status.insert_or_assign("optimizations", std::move(optimizations));
    // A pipeline failure hides an ordinary one: with both set, only the pipeline text reaches
    // "error".
    const auto& error = report.pipeline_failure ? report.pipeline_failure : report.failure;
    status.insert_or_assign("error", error ? json::Value(*error) : json::Value());
    status.insert_or_assign("requested_texture_skip", bridge.texture_detail);
    status.insert_or_assign("native_bc", bridge.bc_compression);
    status.insert_or_assign("memory", std::move(memory));
    report.diagnostics = std::move(status);
}

// Completes a report that reset_status has already filled and decides whether the model's
// resources count as released.
void record_status(const bridge::ModelBridge& bridge, bridge::ModelReport& report, const UploadView& upload,
                   const fixed_memory::FixedMemory& memory, const completion::GpuCompletion& clock) {
    if (bridge.scene && bridge.scene->instance_bounds) {
        // Compares the scene itself, so an image presented for an earlier scene does not count for
        // the present one.
        report.whole_model_presented = report.presented_scene == bridge.scene;
        auto summary = upload.whole_model(*bridge.scene);
        // The entry is added in place and needs diagnostics to hold an object, as reset_status
        // leaves it; with any other kind of value the summary is dropped.
        if (auto* status = report.diagnostics.if_object()) status->insert_or_assign("whole_model", std::move(summary));
    }
    report.upload_counter = upload.counter();
    // A shadow lease may remain as long as its form is disabled, because the release path of
    // fixed_memory::sync swaps the map for that form instead of emptying the slot. Leases in the
    // retiring queue still count as held.
    const bool fixed_back = !memory.target && !memory.preview && !memory.detail &&
                            !(memory.shadow && memory.shadow->held.enabled) && memory.retiring.empty();
    // The wake mark is raised by FixedMemory::retire, so release is reported only after the clock
    // has also reached the point set for the last retired lease.
    const bool released = !bridge.scene && bridge.release_requested && !upload.in_flight() && fixed_back && clock.wake_reached();
    report.released = released ? std::optional<std::uint64_t>(bridge.token) : std::nullopt;
}

namespace resident {

namespace {

// Compares bits, not values. A NaN then equals itself, where == would make the request look new on
// each call and replace the resident state before its frame could count as presented. The price is
// that 0.0 and -0.0 differ, which costs one rebuild.
bool same_float(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_float(const std::optional<float>& a, const std::optional<float>& b) {
    return a.has_value() == b.has_value() && (!a || same_float(*a, *b));
}
bool same_view(const korvel_app::camera::OrbitView& a, const korvel_app::camera::OrbitView& b) {
    return same_float(a.zoom, b.zoom) && same_float(a.diagonal_fov, b.diagonal_fov) && same_float(a.yaw, b.yaw) &&
           same_float(a.pitch, b.pitch) && same_float(a.target[0], b.target[0]) && same_float(a.target[1], b.target[1]) &&
           same_float(a.target[2], b.target[2]) && same_float(a.distance, b.distance);
}

}  // namespace

// Decides whether the resident state can stay. A field added to ResidentRequest must be compared
// here too, or a change in it would leave the old state in use.
bool same_request(const ResidentRequest& a, const ResidentRequest& b) {
    return same_view(a.view, b.view) && a.resident_hint == b.resident_hint && a.reduced_effects == b.reduced_effects &&
           a.texture_detail == b.texture_detail && a.options == b.options && a.viewport == b.viewport &&
           a.granted == b.granted && a.shadows == b.shadows;
}

// Each early return drops the resident state, so whatever is left in target.resident belongs to a
// scene with bounds, a finished upload and a report without pause or pipeline failure. The
// pipeline failure is copied from the clock before the test that reads it, so a new failure takes
// effect in the same call.
void sync(const bridge::ModelBridge& bridge, bridge::ModelReport& report, ModelTarget& target, const UploadView& upload,
          const fixed_memory::FixedMemory& memory, const completion::GpuCompletion& clock,
          std::optional<ResidentRequest>& last) {
    // last goes together with the state it describes, so the next call that passes the checks
    // builds a new one even for an equal request.
    auto without_resident = [&] {
        target.resident.reset();
        last.reset();
    };
    // 1.
    if (!bridge.scene || !bridge.scene->instance_bounds) return without_resident();
    // 2. That scene's still image is already presented.
    if (report.presented_scene == bridge.scene && !bridge.view_active) return without_resident();
    // 3.
    if (auto failure = clock.pipeline_failure()) report.pipeline_failure = std::move(failure);
    // 4.
    if (report.pause || report.pipeline_failure || !report.resident_allowed) return without_resident();
    // 5.
    if (!upload.complete_and_current(*bridge.scene, bridge.token)) return without_resident();
    // 6.
    ResidentRequest request{bridge.camera,
                            bridge.resident_hint,
                            bridge.reduced_effects,
                            bridge.texture_detail,
                            {bridge.instancing, bridge.frustum_culling, bridge.occlusion_culling, bridge.mipmaps},
                            bridge.viewport,
                            memory.target ? std::optional(memory.target->config) : std::nullopt,
                            memory.shadow_request};
    if (!last || !same_request(*last, request) || !target.resident) {
        // A new object is made instead of changing the old one, which others may still share. It
        // has its own serial, so a marker stored for the old request cannot pass as proof that the
        // new one was drawn.
        auto state = std::make_shared<ResidentState>();
        state->images = upload.image_identities();
        state->materials = upload.material_identities();
        target.resident = std::move(state);
        last = std::move(request);
    }
    // 7. Presented once the GPU has passed the frame that drew it. The scene's generation is
    // reported too, so that the application's hand-over learns of the presentation.
    const std::uint64_t marker = target.resident->serial.load(std::memory_order_acquire);
    // Zero means that no frame has been noted for this state yet; without that test a clock at its
    // start could report a picture nobody drew.
    if (marker != 0 && clock.released(marker)) {
        report.presented_scene = bridge.scene;
        report.presented_generation = bridge.generation;
        // Without an active view only the scene and its generation are noted. The next call then
        // finds the still image presented and drops the resident state.
        if (bridge.view_active) report.presented_token = bridge.token;
        report.image = target.image;
    }
}

}  // namespace resident

}  // namespace korvel_render::model::target

#include "korvel_render/engine/device.hpp"
#include "korvel_render/model/plugin.hpp"

namespace korvel_render::model::target {

// Needs FixedMemory, ModelBridge, PointLightShadowMap and the image assets to be in the app
// already. A refused shadow lease ends it before the target is inserted or an entity is spawned.
engine::Result setup(engine::App& app) {
    auto& memory = app.get<fixed_memory::FixedMemory>();
    const auto& bridge = app.get<bridge::ModelBridge>();
    // 1.
    app.mark_changed<fixed_memory::FixedMemory>();
    // Takes the disabled form, so the shadow slot is filled before the first per-frame sync and
    // before any real map is asked for.
    if (auto reserved = fixed_memory::reserve_initial_shadows(memory, bridge.ledger); !reserved)
        return std::unexpected(reserved.error());
    // 2. The planar reflections keep their state in `Reflection`, already in place.
    // 3. The model view uses no point-light shadows.
    app.get<engine::PointLightShadowMap>().size = 1;
    // 4.
    ModelTarget target;
    // Only the handle is reserved. camera::sync puts an image behind it when the camera becomes
    // active, and can remove and insert that image again while holders keep the same handle.
    target.image = app.get<engine::Assets<engine::Image>>().reserve_handle();
    app.insert(std::move(target));
    auto& commands = app.world().commands();
    // 5. The sun.
    const engine::Entity sun = commands.spawn();
    commands.insert(sun, environment::ModelSun{});
    commands.insert(sun, engine::SunDisk{0.0349066f, 54.4f});
    commands.insert(sun, engine::CascadeShadows{});
    commands.insert(sun, engine::DirectionalLight{{1, 1, 1, 1}, 10'000.0f, true, 0.02f, 1.8f});
    commands.insert(sun, engine::look_at({4, 6, 4}, {0, 0, 0}, {0, 1, 0}));
    commands.insert(sun, engine::RenderLayers::layer(0));
    // 6. The model camera; the camera systems give it its target, samples and view.
    const engine::Entity camera = commands.spawn();
    // The constants are sRGB encoded, so each channel is decoded before it becomes the camera's
    // clear colour.
    const engine::Colour clear{engine::device::decode_srgb(clear_srgb[0]), engine::device::decode_srgb(clear_srgb[1]),
                               engine::device::decode_srgb(clear_srgb[2]), 1.0f};
    commands.insert(camera, ModelCamera{});
    // Starts inactive and without an image, as no target memory has been admitted yet;
    // camera::sync switches it on.
    commands.insert(camera, engine::Camera{false, -1, engine::RenderTarget{}, clear});
    commands.insert(camera, engine::Projection{});
    commands.insert(camera, engine::AmbientLight{{1, 1, 1, 1}, 350.0f});
    commands.insert(camera, engine::Msaa{1});
    commands.insert(camera, engine::RenderLayers::layer(2));
    commands.insert(camera, engine::look_at({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
    // 7. The mirror camera and its sun.
    reflection::spawn(commands);
    return {};
}

}  // namespace korvel_render::model::target

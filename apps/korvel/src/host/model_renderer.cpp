#include "host/model_renderer.hpp"

#include <chrono>

#include "host/record.hpp"
#include "host/services.hpp"
#include "host/settings.hpp"
#include "korvel_app/application/model_view.hpp"
#include "korvel_app/application/sunlight.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"
#include "render/model/register.hpp"
#include "ui/shell/opening_progress.hpp"

namespace host {

namespace {

namespace engine = korvel_render::engine;
namespace bridge = korvel_render::model::bridge;
using framework::App;

// The render world's model device, for the registration's texture.
struct ModelDeviceHandle {
    std::shared_ptr<engine::device::Device> device;
};

// The model opening whose first frame's target and shadow maps were made ahead, until it ends.
struct MadeAhead {
    std::optional<std::uint64_t> generation;
    bool open = false;
};

// The registration's texture registry over the host's device.
struct ViewTextures {
    std::shared_ptr<render::model::DeviceTextures> textures;
};

// The status object of the report as the UI reads it.
class ReportDiagnostics final : public ::ui::opening_progress::RendererDiagnostics {
public:
    explicit ReportDiagnostics(korvel_base::json::Value status) : status_(std::move(status)) {}
    std::optional<korvel_base::json::Value> value(std::string_view name) const override {
        if (const auto* object = status_.if_object())
            if (const auto* v = object->find(name)) return *v;
        return std::nullopt;
    }

private:
    korvel_base::json::Value status_;
};

void show_model_view(App& app, std::shared_ptr<const render::model::Shown> shown) {
    if (auto* host_ui = app.find<HostUi>())
        host_ui->bodies.model_view = [shown = std::move(shown)](::ui::tk::Ui& ui, HostUi& host) {
            render::model::model_view_body(shown, ui, host);
        };
}

engine::Result register_model_view(App& app) {
    app.mark_changed<render::model::ModelViewport>();
    app.mark_changed<ViewTextures>();
    auto& report = app.get<bridge::ModelReport>();
    auto& viewport = app.get<render::model::ModelViewport>();
    std::optional<engine::device::NativeTexture> native;
    if (const auto* d = app.find<ModelDeviceHandle>(); d && d->device) native = d->device->colour_texture();
    const render::model::Shown before = *viewport.shown;
    render::model::register_view(report, viewport, *app.get<ViewTextures>().textures, native);
    // The UI drew this frame's view before the renderer presented: what it shows changed, so one
    // more frame shows it (the redraw request is only ever lowered).
    const render::model::Shown& after = *viewport.shown;
    if (before.texture != after.texture || before.size != after.size || before.text != after.text) {
        report.redraw_after = std::chrono::nanoseconds{0};
        app.mark_changed<bridge::ModelReport>();
    }
    return {};
}

// While a model is read the frame thread mostly waits; the target, HDR picture and shadow maps
// that its first frame draws into (fresh storage the driver zeroes as it first touches it, a
// tenth of a second on the software rasteriser) are made then, once an opening, by the view's
// size and samples and the shadow quality as the renderer will ask for them. An opening that ends
// without a frame lets them go.
void make_ahead(App& app, const korvel_app::application::ModelViewReport& view, const bridge::BridgeUpdate& update,
                const bridge::ModelBridge& model_bridge, bool reader_running) {
    const auto* handle = app.find<ModelDeviceHandle>();
    auto* ahead = app.find<MadeAhead>();
    if (!handle || !handle->device || !ahead) return;
    // Once the reader runs, not in the frame that asks for the opening, which the reader would
    // otherwise wait for: the frame after it starts the reader.
    if (view.loading && !view.model && reader_running && ahead->generation != view.load_generation &&
        update.viewport.width > 0 && update.viewport.height > 0) {
        ahead->generation = view.load_generation;
        ahead->open = true;
        engine::device::Device::Ahead made;
        const std::uint32_t samples = update.samples;
        made.target = {update.viewport.width, update.viewport.height, samples == 2 || samples == 4 || samples == 8 ? samples : 1};
        if (update.lighting == bridge::Lighting::Lit && update.environment.shadows && update.environment.altitude > 0.0f) {
            const auto quality = std::min<std::uint8_t>(update.environment.quality, 5);
            made.shadow_size = korvel_app::application::sunlight::shadow_map_size(
                static_cast<korvel_app::settings::ShadowQuality>(quality), model_bridge.max_texture_side);
            made.shadow_layers = static_cast<std::uint32_t>(korvel_render::model::target::fixed_memory::shadow_cascades(quality));
        }
        // Only what the ledger has room for now: the renderer's own fit may choose a smaller
        // target, which it then makes itself.
        const std::uint64_t pixels = std::uint64_t{made.target.width} * made.target.height;
        const std::uint64_t bytes = pixels * 8u * made.target.samples + pixels * 8u * (made.target.samples + 1u) +
                                    std::uint64_t{made.shadow_size} * made.shadow_size * 4u * made.shadow_layers;
        const auto room = model_bridge.ledger.snapshot(false);
        if (!room || room->device_used + bytes > room->effective_device_budget) return;
        korvel_base::trace::debug("korvel::host", "Model target made ahead",
                                  {{"width", std::uint64_t{made.target.width}}, {"height", std::uint64_t{made.target.height}},
                                   {"samples", std::uint64_t{made.target.samples}}, {"shadow_size", std::uint64_t{made.shadow_size}}});
        handle->device->make_ahead(made);
    } else if (ahead->open && !view.loading) {
        ahead->open = false;
        handle->device->make_ahead(std::nullopt);
    }
}

}  // namespace

void FenceQueue::on_submitted_work_done(std::function<void()> done) {
    sheet_images::DeviceQueue(*device_, *pending_).on_submitted_work_done(std::move(done));
}

void FenceQueue::poll() { sheet_images::DeviceQueue(*device_, *pending_).poll(); }

std::expected<void, std::string> install_model_renderer(App& app, gpu::Device& device, sheet_images::DeviceQueue::Pending& pending,
                                                        ModelRendererInputs inputs) {
    engine::add_asset_plugins(app);
    auto model_device = device.model_device();
    if (!model_device) {
        korvel_base::trace::warn("korvel::host", "Model view unavailable", {{"reason", model_device.error()}});
        app.insert(ModelViewUnavailable{model_device.error()});
        show_model_view(app, std::make_shared<const render::model::Shown>(
                                 render::model::Shown{std::nullopt, {0, 0}, "Model view unavailable: " + model_device.error()}));
        return {};
    }
    engine::add_render_plugins(app, *model_device);
    // The angles a model environment's picture is read by are kept beside the filtered maps of its
    // light (the device keeps those), so that no opening's first conversion makes them again. The
    // renderer keeps a lighting state placed before it is installed.
    if (auto folder = settings::cache_folder(); folder && !app.contains<korvel_render::model::environment::State>()) {
        korvel_render::model::environment::State lighting;
        lighting.background.angles_folder = *folder / "environment";
        app.insert(std::move(lighting));
    }
    if (auto installed = korvel_render::host::plugin_build(app, {inputs.ledger, inputs.clock, inputs.wake}); !installed)
        return installed;
    app.render_app()->insert(korvel_render::host::RenderQueue{std::make_shared<FenceQueue>(device, pending)});
    // The device's facts, which the renderer's device step reads once at start-up.
    const auto compression = device.block_compression();
    app.insert(korvel_render::host::DeviceFacts{
        compression.bc ? korvel_render::gpu::features::texture_compression_bc : korvel_render::gpu::FeatureBits{0},
        device.limits().max_texture_dimension_2d, (*model_device)->gpu_culling()});
    app.insert(ModelDeviceHandle{*model_device});
    app.insert(MadeAhead{});
    app.insert(ViewTextures{std::make_shared<render::model::DeviceTextures>(device)});
    const auto& viewport = app.insert(render::model::ModelViewport{});
    show_model_view(app, viewport.shown);
    app.add_after(framework::Schedule::PostUpdate, korvel_render::model::presentation,
                  engine::system("korvel::render::model::register", register_model_view));
    return {};
}

services::ReportState take_model_report(App& app, HostUi& host_ui) {
    if (!host_ui.app) return {};
    HostApp& record = *host_ui.app;
    const auto& clock = app.get<korvel_render::completion::GpuCompletion>();
    if (auto* report = app.find<bridge::ModelReport>()) {
        auto pending = bridge::host_flag_b(*report);
        services::ViewportTextures viewport;
        if (const auto* shown = app.find<render::model::ModelViewport>()) viewport = {shown->texture, shown->native};
        services::apply_model_report(record, services::report_fields(*report), std::move(pending), std::move(viewport), clock);
    } else {
        // No renderer will ever present the model: the opening fails with the reason.
        bridge::HandOver pending;
        const auto& reading = record.app.reading();
        if (const auto* unavailable = app.find<ModelViewUnavailable>();
            unavailable && reading.model_loading() && reading.loading_model)
            pending = bridge::ReportedFailure{"Model view unavailable: " + unavailable->reason, reading.load_generation};
        services::apply_model_report(record, {}, std::move(pending), {}, clock);
    }
    return services::report_state(record.model_view, record.app);
}

void follow_model_target(App& app) {
    const auto* handle = app.find<ModelDeviceHandle>();
    auto* viewport = app.find<render::model::ModelViewport>();
    const auto* textures = app.find<ViewTextures>();
    if (!handle || !handle->device || !viewport || !textures) return;
    render::model::follow_target(*viewport, *textures->textures, handle->device->colour_texture());
}

void write_model_bridge(App& app, HostUi& host_ui) {
    if (!host_ui.app) return;
    HostApp& record = *host_ui.app;
    auto* model_bridge = app.find<bridge::ModelBridge>();
    if (model_bridge) {
        app.mark_changed<bridge::ModelBridge>();
        const auto view = korvel_app::application::poll_renderer_report(record.app);
        bridge::BridgeUpdate update;
        update.camera = view.camera;
        update.generation = view.load_generation;
        update.token = view.load_generation;
        if (view.model) update.scene = view.model->scene;
        update.hidden_sources = view.visible_elements;
        update.zone_visibility = view.room_volumes;
        if (view.highlighted) update.regional_highlight = view.highlighted->guid;
        update.fill_style = {static_cast<std::uint8_t>(view.section_fill.rainbow ? 1 : 0), view.section_fill.color.red,
                             view.section_fill.color.green, view.section_fill.color.blue};
        update.lighting = view.unlit ? bridge::Lighting::Unlit : bridge::Lighting::Lit;
        update.instancing = view.instancing;
        update.frustum_culling = view.frustum_culling;
        update.occlusion_culling = view.occlusion_culling;
        update.mipmaps = view.mipmaps;
        update.glass_reflections = view.glass_reflections;
        update.transparency = view.drawing_transparency;
        // The model view's lighting as the application keeps it: the published one while a model
        // opens, then what the user and agents set (sun, light, background, picture).
        update.environment.background = view.lighting.background;
        update.environment.azimuth = view.lighting.sun_azimuth;
        update.environment.altitude = view.lighting.sun_altitude;
        update.environment.illuminance = view.lighting.illuminance;
        update.environment.ambient = view.lighting.ambient;
        update.environment.shadows = view.lighting.shadows;
        if (view.lighting.environment_image_set) update.environment.image = view.lighting.environment_image;
        update.environment.enhanced_shading = view.enhanced_shading;
        update.environment.quality = view.shadow_quality;
        const auto [w, h] = host_ui.shell.render_target_size;
        update.viewport = bridge::Viewport{w, h};
        update.samples = services::multisample_count(record.app.settings.edge_smoothing, record.sample_support);
        update.edge_smoothing = static_cast<std::uint8_t>(record.app.settings.edge_smoothing);
        // While a model opens its view is live too: its opening ends once the renderer presents it.
        update.view_active = record.app.model_shown || (view.loading && view.model);
        const auto& reading = record.app.reading();
        make_ahead(app, view, update, *model_bridge, reading.running_job && !reading.queued_request);
        bridge::host_flag_a(*model_bridge, std::move(update));
    }
    if (const auto* report = app.find<bridge::ModelReport>())
        host_ui.renderer_diagnostics = std::make_shared<ReportDiagnostics>(report->diagnostics);
}

}  // namespace host

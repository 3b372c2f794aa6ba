// The model renderer's systems in their schedules.
#include "korvel_render/model/plugin.hpp"

#include <array>

#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/atmosphere.hpp"
#include "korvel_render/model/authored_light.hpp"
#include "korvel_render/model/effects.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/gpu_culling.hpp"
#include "korvel_render/model/highlight.hpp"
#include "korvel_render/model/optimization_controls.hpp"
#include "korvel_render/model/section/count.hpp"
#include "korvel_render/model/section/count_draws.hpp"
#include "korvel_render/model/section/fill.hpp"
#include "korvel_render/model/section/material.hpp"
#include "korvel_render/model/section/sky.hpp"
#include "korvel_render/model/section/upload.hpp"
#include "korvel_render/model/sky.hpp"
#include "korvel_render/model/sky_render.hpp"
#include "korvel_render/model/temporal_aa.hpp"
#include "korvel_render/model/upload_highlight.hpp"
#include "korvel_render/resource_memory.hpp"
#include "korvel_render/upload_receipt.hpp"

namespace korvel_render::model {

namespace drawing::prepare {
// Serves as the condition of two gates in plugin_build. It reads the report at the moment the gate
// is reached, so drawing_prepare, which is handed the same report, has to come earlier in the
// list.
bool ready(const bridge::ModelReport& report) { return report.drawing_ready; }
}  // namespace drawing::prepare

namespace {

using engine::App;
using engine::Node;
using engine::Phase;
using engine::Result;
using engine::Schedule;

// Every placed system has its work now.
constexpr std::array<std::string_view, 0> pending_names{};

Node run(std::string_view name, engine::System body) { return engine::system(std::string(name), std::move(body)); }

// ---- Bodies over the framework's resources ----

Result reset_redraw(App& app) {
    target::reset_redraw(app.get<bridge::ModelReport>(), app.get<bridge::ModelBridge>());
    return {};
}

Result reset_status(App& app) {
    target::reset_status(app.get<bridge::ModelBridge>(), app.get<bridge::ModelReport>());
    return {};
}

Result fixed_memory_sync(App& app) {
    // Culling is passed as on only when it is both supported and enabled by the host; either one
    // alone gives false.
    target::fixed_memory::sync(app.get<target::fixed_memory::FixedMemory>(), app.get<bridge::ModelBridge>(),
                               app.get<bridge::ModelReport>(), app.get<completion::GpuCompletion>(),
                               app.get<gpu_culling::GpuCulling>().supported && app.get<gpu_culling::GpuCulling>().host_enabled,
                               app.get<effects::Capabilities>());
    return {};
}

Result camera_sync(App& app) {
    // The result of the sync is returned as it is, so a camera failure becomes this system's
    // error, where the neighbouring adapters report success.
    return target::camera::sync(app.get<bridge::ModelReport>(), app.get<target::ModelTarget>(),
                                app.get<engine::Assets<engine::Image>>(), app.get<bridge::ModelBridge>(),
                                app.get<target::fixed_memory::FixedMemory>(), app.world());
}

Result resident_sync(App& app) {
    // ResidentLast is a resource, not a local, so that what the sync leaves in last is still there
    // in the next frame.
    target::resident::sync(app.get<bridge::ModelBridge>(), app.get<bridge::ModelReport>(), app.get<target::ModelTarget>(),
                           app.get<upload::Upload>(), app.get<target::fixed_memory::FixedMemory>(),
                           app.get<completion::GpuCompletion>(), app.get<ResidentLast>().last);
    return {};
}

Result record_status(App& app) {
    target::record_status(app.get<bridge::ModelBridge>(), app.get<bridge::ModelReport>(), app.get<upload::Upload>(),
                          app.get<target::fixed_memory::FixedMemory>(), app.get<completion::GpuCompletion>());
    return {};
}

Result publish(App& app) {
    instance_memory::publish(app.get<instance_memory::ModelPublication>(), app.get<completion::GpuCompletion>());
    app.mark_changed<instance_memory::ModelPublication>();
    return {};
}

Result release_uploads(App& app) {
    auto& uploads = app.get<resource_memory_publication::MeshUploads>();
    const std::size_t before = uploads.uploads.size();
    resource_memory_publication::release(uploads, app.get<completion::GpuCompletion>());
    // release only removes records and never adds one, so comparing sizes is enough to tell
    // whether any were dropped. Frames that drop none leave the resource unmarked.
    if (uploads.uploads.size() != before) app.mark_changed<resource_memory_publication::MeshUploads>();
    return {};
}

Result reconcile(App& render) {
    resource_memory::reconcile(render.get<resource_memory::MeshMemory>(), render.get<engine::MeshAllocator>(),
                               render.get<completion::GpuCompletion>());
    return {};
}

Result mark_ready(App& render) {
    // A failed fetch ends the system with its error before anything is marked. ModelTarget is
    // looked up with find, not get, and is handed on as find returned it, because it reaches the
    // render app by extraction.
    auto phases = target::ReadyPhases::fetch(render);
    if (!phases) return std::unexpected(phases.error());
    target::mark_ready(render.find<target::ModelTarget>(), render.get<engine::PreparedImages>(),
                       render.get<engine::PipelineCache>(), *phases);
    return {};
}

// ---- The highlights ----

Result regional_highlight_sync(App& app) {
    // The publisher works on the app's own resources and lives for this call only. Its two flags
    // remember what it touched, and they are the only sign afterwards that meshes or receipts were
    // queued, so they have to be checked before it goes out of scope.
    resource_memory_publication::MeshPublisher publisher{app.get<resource_memory_publication::MeshUploads>(),
                                                         app.get<upload_receipt::UploadReceipts>(),
                                                         app.get<engine::Assets<engine::Mesh>>(),
                                                         app.get<completion::GpuCompletion>()};
    auto& memory = app.get<instance_memory::InstanceMemory>();
    // InstanceMemory carries no changed flag, so its two values are copied here and compared after
    // the sync. The copies are needed because memory is a reference to the very object that the
    // sync may change.
    const auto before = std::pair{memory.capacity, memory.count};
    auto result = upload::regional_highlight::sync(app.world(), app.get<upload::Upload>(), app.get<bridge::ModelBridge>(),
                                                   app.get<completion::GpuCompletion>(), memory, publisher,
                                                   app.get<upload::regional_highlight::State>());
    if (before != std::pair{memory.capacity, memory.count}) app.mark_changed<instance_memory::InstanceMemory>();
    if (publisher.uploads_changed) app.mark_changed<resource_memory_publication::MeshUploads>();
    if (publisher.receipts_changed) app.mark_changed<upload_receipt::UploadReceipts>();
    // The result is returned after the marks, so a sync that fails halfway still reports the
    // meshes it had queued and the capacity it had committed.
    return result;
}

Result highlight_sync(App& app) {
    // The sync's true result is taken as a change to the report, the one resource marked here; a
    // false result leaves it unmarked.
    if (highlight::sync(app.get<bridge::ModelBridge>(), app.get<bridge::ModelReport>(),
                        app.get<engine::Assets<engine::StandardMaterial>>(), app.world(), app.get<highlight::State>()))
        app.mark_changed<bridge::ModelReport>();
    return {};
}

// ---- The section cut ----

Result section_upload_sync(App& app) {
    auto& world = app.world();
    section::upload::Stores stores{app.get<engine::Assets<engine::StandardMaterial>>(), app.get<section::SectionMaterials>(),
                                   app.get<engine::Assets<engine::Mesh>>()};
    // The count side is optional. Without a CountSide resource the sync gets a null pointer; with
    // one it borrows the raw pointer, while the resource's shared pointer keeps the object alive.
    auto* count = app.find<section::upload::CountSide>();
    section::upload::sync(app.get<bridge::ModelBridge>(), stores, world, app.get<section::upload::SectionUploadState>(),
                          count ? count->side.get() : nullptr, reflection::shown_mirror(app.get<reflection::Reflection>()));
    return {};
}

Result section_sky_sync(App& app) {
    // Works on the same SectionMaterials that section_upload_sync is given just before it in the
    // same gate, so both steps see one set of materials.
    section::sky::sync(app.get<bridge::ModelBridge>(), app.get<section::sky::VolumeImages>(),
                       app.get<section::SectionMaterials>(), app.get<section::sky::SectionSkyState>());
    return {};
}

// ---- The placed drawing ----

std::optional<drawing::ShownScene> requested_drawing(App& app) {
    // Both drawing_prepare and drawing_sync derive the drawing here, from the bridge's scene and
    // the overlay images, so the two can't follow different rules for what is shown. An empty
    // optional is passed on to them like any other answer.
    return drawing::shown_scene(app.get<bridge::ModelBridge>().scene, app.get<drawing::OverlayImages>());
}

Result drawing_prepare(App& app) {
    const auto& bridge = app.get<bridge::ModelBridge>();
    // The formats the model device samples; none without a render device.
    gpu::FeatureBits features = 0;
    if (App* render = app.render_app())
        if (const auto* device = render->find<engine::RenderDevice>(); device && device->device)
            features = device->device->sampled_features();
    // features stays 0 if the render app, its RenderDevice resource or the device inside it is
    // absent, and the preparation still runs with that value.
    drawing::prepare::prepare(requested_drawing(app), bridge.ledger, features, app.get<drawing::DrawingUpload>(),
                              app.get<drawing::prepare::DrawingReady>(), app.get<engine::Assets<drawing::StreamImage>>(),
                              app.get<bridge::ModelReport>(), app.get<completion::GpuCompletion>());
    // The mark is set on every run without any comparison. DrawingReady is also registered for
    // extraction in plugin_build, and drawing_mark_ready reads it in the render app.
    app.mark_changed<drawing::prepare::DrawingReady>();
    return {};
}

Result drawing_sync(App& app) {
    const auto& bridge = app.get<bridge::ModelBridge>();
    resource_memory_publication::MeshPublisher publisher{app.get<resource_memory_publication::MeshUploads>(),
                                                         app.get<upload_receipt::UploadReceipts>(),
                                                         app.get<engine::Assets<engine::Mesh>>(),
                                                         app.get<completion::GpuCompletion>()};
    // The sheet gets the same publisher, so a mesh queued through it shows in the flags tested
    // after the sync. A second publisher here would keep its own flags, and those marks would be
    // lost.
    drawing::SheetAssets sheet{app.world(), publisher, app.get<engine::Assets<drawing::StreamImage>>(),
                               app.get<engine::Assets<drawing::Material>>()};
    drawing::sync(requested_drawing(app), bridge.transition_trace, bridge.transparency, bridge.ledger,
                  app.get<bridge::ModelReport>(), app.get<drawing::DrawingUpload>(), app.get<drawing::prepare::DrawingReady>(),
                  sheet, app.get<completion::GpuCompletion>());
    app.mark_changed<drawing::prepare::DrawingReady>();
    if (publisher.uploads_changed) app.mark_changed<resource_memory_publication::MeshUploads>();
    if (publisher.receipts_changed) app.mark_changed<upload_receipt::UploadReceipts>();
    return {};
}

Result drawing_mark_ready(App& render) {
    // DrawingReady reaches the render app by extraction and may not be there yet, so it is looked
    // up with a check. PreparedDrawings is inserted into the render app by plugin_build and can be
    // fetched directly.
    if (const auto* ready = render.find<drawing::prepare::DrawingReady>())
        drawing::prepare::mark_ready(*ready, render.get<drawing::render::PreparedDrawings>());
    return {};
}

Result acknowledge(App& render) {
    // While a receipt is alive and its acknowledged serial is still 0, its slot stays taken and
    // its mesh record is kept. If this step stopped running, the slots would fill and
    // MeshPublisher::can_queue would turn false.
    upload_receipt::acknowledge(render.get<upload_receipt::UploadReceipts>(), render.get<engine::PreparedMeshes>(),
                                render.get<engine::PreparedImages>(), render.get<engine::MeshAllocator>(),
                                render.get<engine::PipelineCache>(), render.get<completion::GpuCompletion>());
    return {};
}

}  // namespace

std::span<const std::string_view> pending_systems() { return pending_names; }

// Needs a render app already attached, since the pointer is dereferenced at once. ModelBridge,
// ModelReport and GpuCompletion are read by the systems but not inserted in this body, so they
// have to be in place by the time those systems run. A state a host wants to supply itself must be
// placed before this call, and only the ones guarded by contains are kept.
void plugin_build(App& app) {
    App& render = *app.render_app();
    // 1–3. Effects, temporal anti-aliasing and the sky's render step.
    render.add_system(Phase::Cleanup, "korvel_render::model::effects::release_bloom_textures",
                      effects::release_bloom_textures);
    temporal_aa::install(app);
    // The states of the lighting, effects and temporal anti-aliasing; one placed before the
    // installation (with its own preview pictures) stays.
    if (!app.contains<environment::State>()) app.insert(environment::State{});
    app.insert(effects::State{});
    app.insert(temporal_aa::State{});
    // The atmosphere, the authored light and the sky; a sky state placed before the installation
    // (with its own clock or files) stays.
    if (!app.contains<engine::Assets<engine::ScatteringMedium>>()) app.insert(engine::Assets<engine::ScatteringMedium>{});
    app.insert(atmosphere::State{});
    app.insert(authored_light::State{});
    if (!app.contains<sky::State>()) app.insert(sky::State{});
    sky::render::install(app);
    // 4.
    app.insert(reflection::Reflection{});
    app.add_extractor([](App& main, App& render_world) {
        reflection::ExtractedMirrorCameras extracted;
        // Only while it renders a capture: between captures the render world holds nothing of it.
        for (engine::Entity e : main.world().query<reflection::MirrorCamera, engine::Camera>())
            if (main.world().get<engine::Camera>(e)->active)
                extracted.cameras.emplace_back(e, *main.world().get<reflection::MirrorCamera>(e));
        // The list is inserted even when it is empty. That way it replaces the one of the frame
        // before, and a mirror camera that is no longer active disappears from the render world.
        render_world.insert(std::move(extracted));
    });
    // 5. GPU culling: after the presentation, before the visibility check.
    app.insert(gpu_culling::GpuCulling{});
    app.add_before(Schedule::PostUpdate, engine::steps::check_visibility,
                   run("korvel_render::model::gpu_culling::sync", gpu_culling::sync_system));
    app.add_before(Schedule::PostUpdate, engine::steps::check_visibility,
                   run("korvel_render::model::gpu_culling::sync_camera", gpu_culling::sync_camera_system));
    // 6. Upload receipts.
    app.insert(upload_receipt::UploadReceipts{});
    // acknowledge runs in the render app and fetches the receipts there, so they have to be
    // extracted. The receipts are shared objects behind weak pointers, which lets a serial stored
    // on that side be seen by slot_free and wait_serial on this one.
    app.extract_resource<upload_receipt::UploadReceipts>();
    // 7.
    app.insert(resource_memory_publication::MeshUploads{});
    // Placed in Last and outside the gated presentation, so leases are still given back in frames
    // where the presentation is skipped because the GPU lags behind.
    app.add(Schedule::Last, run("korvel_render::resource_memory_publication::release", release_uploads));
    // 8. Mesh memory: counted once the allocator has placed and freed this frame's meshes.
    app.insert(resource_memory::MeshMemory{});
    // reconcile fetches MeshMemory from the render app, next to the MeshAllocator, so the resource
    // inserted above has to be carried over.
    app.extract_resource<resource_memory::MeshMemory>();
    render.add_after(Phase::PrepareAssets, engine::steps::allocate_meshes, run("korvel_render::resource_memory::reconcile", reconcile));
    render.add_before(Phase::PrepareResources, engine::steps::prepare_view_uniforms,
                      run("korvel_render::model::section::count::copy_jitter", section::count::copy_jitter_system));
    // 9.
    app.insert(instance_memory::InstanceMemory{});
    app.insert(instance_memory::ModelPublication{});
    // 11–13.
    app.extract_resource<target::ModelTarget>();
    app.extract_resource<drawing::prepare::DrawingReady>();
    app.insert(upload::Upload{});
    app.insert(target::fixed_memory::FixedMemory{});
    app.insert(drawing::DrawingUpload{});
    app.insert(drawing::prepare::DrawingReady{});
    app.insert(drawing::OverlayImages{});
    if (!app.contains<engine::Assets<drawing::StreamImage>>()) app.insert(engine::Assets<drawing::StreamImage>{});
    if (!app.contains<engine::Assets<drawing::Material>>()) app.insert(engine::Assets<drawing::Material>{});
    // This one goes into the render app directly and isn't extracted: the drawing's render steps
    // and drawing_mark_ready work on it there, and it has to persist between frames.
    render.insert(drawing::render::PreparedDrawings{});
    app.add_extractor(drawing::render::extract);
    render.add_after(Phase::PrepareAssets, engine::steps::prepare_assets,
                     run("korvel_render::model::drawing::render::prepare_assets", drawing::render::prepare_assets));
    render.add_after(Phase::PrepareResources, engine::steps::queue_phases,
                     run("korvel_render::model::drawing::render::queue", drawing::render::queue));
    app.insert(effects::Capabilities{});
    app.insert(ResidentLast{});
    app.insert(upload::regional_highlight::State{});
    // The element highlight's state; one placed before the installation (with its own clock) stays.
    if (!app.contains<highlight::State>()) app.insert(highlight::State{});
    section::register_shaders(app);
    app.insert(section::upload::SectionUploadState{});
    section::sky::install(app);
    app.insert(section::sky::SectionSkyState{});
    // 14.
    app.add_system(Schedule::Startup, "korvel_render::model::target::setup", target::setup);
    section::count::install(app);
    // The section upload hands the cut elements' batches to the winding count's draws.
    app.insert(section::upload::CountSide{std::make_shared<section::count::draws::CutCountDraws>(app)});
    section::fill::install(app);
    render.add_system(Phase::PrepareBindGroups, "korvel_render::model::section::fill::render::prepare",
                      section::fill::render::prepare_system);
    app.add(Schedule::Startup, run("korvel_render::model::section::count::setup", section::count::setup));
    app.add(Schedule::Startup, run("korvel_render::model::effects::configure", effects::configure));

    // 10 and 15. The presentation, before the engine's own post-update steps.
    auto drawing_ready = [](App& a) { return drawing::prepare::ready(a.get<bridge::ModelReport>()); };
    // The order of this list matters. Drawing preparation comes first because the gates below test
    // its report, the steps that fill the scene stand in the middle, and publish closes the list.
    std::vector<Node> primary;
    primary.push_back(run("korvel_render::model::drawing::prepare::prepare", drawing_prepare));
    primary.push_back(run("korvel_render::model::target::reset_status", reset_status));
    primary.push_back(run("korvel_render::model::upload::sync", upload::sync));
    primary.push_back(run("korvel_render::model::optimization_controls::sync", optimization_controls::sync_system));
    primary.push_back(run("korvel_render::model::upload::regional_highlight::sync", regional_highlight_sync));
    // Only the element highlight waits for the drawing. The regional highlight before it and the
    // drawing sync after it sit outside the gate and run either way.
    primary.push_back(engine::gated("", "model::drawing::prepare::ready", drawing_ready,
                                    {run("korvel_render::model::highlight::sync", highlight_sync)}));
    primary.push_back(run("korvel_render::model::drawing::sync", drawing_sync));
    primary.push_back(run("korvel_render::model::target::fixed_memory::sync", fixed_memory_sync));
    primary.push_back(run("korvel_render::model::environment::sync", environment::sync));
    primary.push_back(run("korvel_render::model::target::camera::sync", camera_sync));
    primary.push_back(engine::chain("", {run("korvel_render::model::atmosphere::sync", atmosphere::sync),
                                         run("korvel_render::model::authored_light::sync", authored_light::sync)}));
    primary.push_back(engine::chain("", {run("korvel_render::model::sky::sync", sky::sync),
                                         run("korvel_render::model::sky::sync_disk", sky::sync_disk)}));
    primary.push_back(engine::chain("", {run("korvel_render::model::effects::sync", effects::sync),
                                         run("korvel_render::model::temporal_aa::sync", temporal_aa::sync)}));
    primary.push_back(run("korvel_render::model::reflection::sync", reflection::sync));
    primary.push_back(run("korvel_render::model::section::count::sync", section::count::sync_system));
    // Both section steps share one gate, so they run together or not at all, while the section
    // count before them and the fill after them aren't held back by the drawing.
    primary.push_back(engine::gated("", "model::drawing::prepare::ready", drawing_ready,
                                    {run("korvel_render::model::section::upload::sync", section_upload_sync),
                                     run("korvel_render::model::section::sky::sync", section_sky_sync)}));
    primary.push_back(run("korvel_render::model::section::fill::sync", section::fill::sync_system));
    primary.push_back(run("korvel_render::model::target::resident::sync", resident_sync));
    primary.push_back(run("korvel_render::model::target::record_status", record_status));
    // Stands last so that the stamp covers what the steps above prepared. With 7 submitted it sets
    // serial 8, and the outer gate then keeps the next presentation back until the GPU has
    // completed 8.
    primary.push_back(run("korvel_render::model::instance_memory::publish", publish));

    std::vector<Node> set;
    set.push_back(run("korvel_render::model::target::reset_redraw", reset_redraw));
    set.push_back(run("korvel_render::model::reflection::priority::prepare", reflection::priority::prepare));
    // The inner gate holds back only the primary steps; reset_redraw and the reflection's prepare
    // run whenever the outer gate is open. Since publish is one of the primary steps, a frame that
    // stops here leaves the serial as it was, and the outer gate doesn't close because of it.
    set.push_back(engine::gated("", "model::reflection::priority::primary_ready",
                                [](App& a) { return reflection::priority::primary_ready(a.get<reflection::Reflection>()); },
                                std::move(primary)));
    // The whole set is skipped while the last publication is unfinished, so nothing in it changes
    // the scene during that time. Its place before transform propagation lets the entities it
    // moves or creates get their transforms in the same frame.
    app.add_before(Schedule::PostUpdate, engine::steps::propagate_transforms,
                   engine::gated(std::string(presentation), "model::instance_memory::publication_ready",
                                 [](App& a) {
                                     const auto& publication = a.get<instance_memory::ModelPublication>();
                                     const auto& clock = a.get<completion::GpuCompletion>();
                                     // Work the GPU finished since the last frame's poll is observed before
                                     // the frame decides to wait for it: the poll right after a submission
                                     // rarely sees that submission done, and a frame that presents nothing
                                     // only to see it next time costs a frame of the presentation.
                                     if (clock.completed->load(std::memory_order_acquire) < publication.serial)
                                         if (App* render = a.render_app())
                                             if (auto* queue = render->find<host::RenderQueue>(); queue && queue->queue)
                                                 queue->queue->poll();
                                     // The completed serial is loaded again here, not reused from
                                     // the test above, so progress seen by the poll counts at
                                     // once: with serial 8, a completed value that goes from 7 to
                                     // 8 during the poll opens the gate in this frame. If it is
                                     // still 7, this call also raises wake_at to 8.
                                     return instance_memory::publication_ready(publication, clock);
                                 },
                                 std::move(set)));

    // 16. After the render phase.
    render.add(Phase::Render, run("korvel_render::model::target::mark_ready", mark_ready));
    render.add(Phase::Render, run("korvel_render::model::drawing::prepare::mark_ready", drawing_mark_ready));
    // This step and the two before it belong to the render app, so the resources they read must
    // have been extracted or inserted there by the lines above.
    render.add(Phase::Render, run("korvel_render::upload_receipt::acknowledge", acknowledge));
}

}  // namespace korvel_render::model

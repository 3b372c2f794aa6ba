// The model renderer's installation into the application framework.
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/plugin.hpp"

namespace korvel_render::host {

namespace {

using engine::App;
using engine::Phase;
using engine::Result;

// Runs at startup, and only when DeviceFacts is present. The bridge it fills in was inserted by
// plugin_build.
Result configure(App& app) {
    bool supported = false;
    configure_device(app.get<DeviceFacts>(), app.get<model::bridge::ModelBridge>(), supported);
    app.get<model::gpu_culling::GpuCulling>().supported = supported;
    return {};
}

Result submit(App& render) {
    auto* queue = render.find<RenderQueue>();
    // Either the resource or the pointer inside it may be null. Both cases end in an error before
    // complete_submissions can advance the submitted count.
    if (!queue || !queue->queue) return std::unexpected(std::string("The render world has no queue to submit to"));
    complete_submissions(render.get<completion::GpuCompletion>(), *queue->queue, render.get<Wake>(),
                         render.get<SubmissionState>().log);
    return {};
}

// pipelines_pending stays in the render world between runs, so that the run which first finds
// nothing waiting can still wake the host once.
Result watch_pipelines(App& render) {
    redraw_pipelines(render.get<engine::PipelineCache>(), render.get<Wake>(), render.get<SubmissionState>().pipelines_pending,
                     render.get<completion::GpuCompletion>());
    return {};
}

// Succeeds without touching the world; it fills the trace_render place ahead of the render step.
Result no_work_yet(App&) { return {}; }

}  // namespace

// Checks first and changes afterwards: an error return from steps 1 to 5 has inserted nothing and
// registered no system.
Result plugin_build(App& app, HostPlugin plugin) {
    // 1.
    if (app.has_plugin(engine::pipelined_rendering)) return std::unexpected(std::string(texts::pipelined));
    // 2.
    App* render = app.render_app();
    if (!render) return std::unexpected(std::string(texts::no_render_world));
    // 3.
    if (!app.contains<engine::Assets<engine::Shader>>() || !app.contains<engine::Assets<engine::Mesh>>() ||
        !app.contains<engine::Assets<engine::Image>>() || !app.contains<engine::Assets<engine::StandardMaterial>>() ||
        !render->contains<engine::AssetServer>())
        return std::unexpected(std::string(texts::no_assets));
    // 4.
    for (App* world : {&app, render})
        if (const auto* existing = world->find<completion::GpuCompletion>(); existing && !existing->same_cells(plugin.clock))
            return std::unexpected(std::string(texts::other_clock));
    // 5.
    if (app.contains<model::bridge::ModelBridge>()) return std::unexpected(std::string(texts::installed));
    // 6.
    app.insert(plugin.clock);
    // Inserted before the startup system that writes the device's limits into it, and also the
    // mark by which step 5 knows an earlier installation.
    app.insert(model::bridge::ModelBridge(plugin.ledger));
    app.insert(model::bridge::ModelReport{});
    // 7. Only with a render device: the host puts the device's facts in the main world.
    app.add(engine::Schedule::Startup,
            engine::gated("", "render device exists", [](App& a) { return a.contains<DeviceFacts>(); },
                          {engine::system("korvel_render::host::configure_device", configure)}));
    // 8.
    model::plugin_build(app);
    // 9.
    render->insert(plugin.clock);
    render->insert(plugin.wake);
    // submit and watch_pipelines share this state and fetch it without a presence check, so it has
    // to be in the render world before they run. One uses its log, the other pipelines_pending.
    render->insert(SubmissionState{});
    // 10.
    render->add_before(Phase::Render, engine::steps::render, engine::system("korvel_render::completion::trace_render", no_work_yet));
    render->add(Phase::Render, engine::system("korvel_render::host::redraw_pipelines", watch_pipelines));
    render->add(Phase::Cleanup, engine::system("korvel_render::host::complete_submissions", submit));
    return {};
}

}  // namespace korvel_render::host

#pragma once
// The model renderer installed on a test's own app, device and fake queue, as the host installs
// it (no wake-up callback), and one frame of it with the GPU finishing everything submitted.
#include <memory>

#include "fakes.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"

namespace korvel_render::testing {

// Adds the asset and render plugins over `device`, builds the host's plugin and runs the
// start-up; false when the host's plugin refuses, before the queue is handed over.
inline bool install_renderer(engine::App& app, std::shared_ptr<engine::device::Device> device,
                             const korvel_content::reservation::ResourceLedger& ledger,
                             const completion::GpuCompletion& clock, std::shared_ptr<fakes::FakeQueue> queue) {
    engine::add_asset_plugins(app);
    engine::add_render_plugins(app, std::move(device));
    if (!host::plugin_build(app, {ledger, clock, nullptr})) return false;
    app.render_app()->insert(host::RenderQueue{std::move(queue)});
    app.run_schedule(engine::Schedule::Startup);
    app.end_frame();
    return true;
}

// One frame: the main schedules, the render world, and every submission finished and called back.
inline void run_frame(engine::App& app, fakes::FakeQueue& queue) {
    for (auto s : {engine::Schedule::First, engine::Schedule::PostUpdate, engine::Schedule::Last}) app.run_schedule(s);
    app.run_render_world();
    app.finish_render_world();
    queue.finish_through(queue.registered());
    queue.run_finished();
    app.end_frame();
}

}  // namespace korvel_render::testing

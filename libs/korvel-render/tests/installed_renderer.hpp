#pragma once
// The model renderer installed on the fake device and the fake queue, as the host installs it:
// `frame` runs one frame and lets the GPU finish everything submitted; `show` publishes a scene
// the way the host's bridge update does.
#include <functional>
#include <memory>

#include "fakes.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/bridge.hpp"

namespace korvel_render::testing {

struct InstalledRenderer {
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    completion::GpuCompletion clock;
    std::shared_ptr<engine::device::FakeDevice> device = std::make_shared<engine::device::FakeDevice>();
    std::shared_ptr<fakes::FakeQueue> queue = std::make_shared<fakes::FakeQueue>();
    host::Wake wake = std::make_shared<const std::function<void()>>([] {});
    engine::App app;
    bool installed = false;

    // `before` runs on the app before the renderer is installed (a resource of the test's own,
    // such as a state with an injected clock).
    explicit InstalledRenderer(const std::function<void(engine::App&)>& before = {}) {
        if (before) before(app);
        engine::add_asset_plugins(app);
        engine::add_render_plugins(app, device);
        installed = static_cast<bool>(host::plugin_build(app, host::HostPlugin{ledger, clock, wake}));
        app.render_app()->insert(host::RenderQueue{queue});
        app.run_schedule(engine::Schedule::Startup);
        app.end_frame();
    }
    void frame() {
        app.run_frame();
        queue->finish_through(queue->registered());
        queue->run_finished();
    }
    void show(std::shared_ptr<const model::bridge::Scene> scene, std::uint64_t generation) {
        model::bridge::BridgeUpdate u;
        u.scene = std::move(scene);
        u.generation = generation;
        u.token = generation;
        u.view_active = true;
        u.viewport = {640, 480};
        model::bridge::host_flag_a(app.get<model::bridge::ModelBridge>(), std::move(u));
    }
};

}  // namespace korvel_render::testing

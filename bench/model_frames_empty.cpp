// Frames of the installed model renderer with a scene shown and nothing uploaded, on the fake
// device: `InstalledFrame` runs the whole frame through the framework (the gated presentation
// chain, the render world's extraction and phases, the record of executed systems);
// `PlainLoop` calls the same system bodies one after another with the same data, and the device
// with the same camera. The difference is the framework's overhead per frame; each reports its
// share of a 60 Hz frame as "frame_share".
#include <benchmark/benchmark.h>

#include <chrono>

#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/plugin.hpp"

namespace {

namespace engine = korvel_render::engine;
namespace model = korvel_render::model;
namespace target = korvel_render::model::target;
using korvel_content::reservation::ResourceLedger;

constexpr double frame_ns = 1e9 / 60.0;

// Submissions finish at once.
struct Queue final : korvel_render::gpu::Queue {
    std::vector<std::function<void()>> pending;
    void on_submitted_work_done(std::function<void()> done) override { pending.push_back(std::move(done)); }
    void poll() override {
        auto due = std::move(pending);
        pending.clear();
        for (auto& f : due) f();
    }
};

struct Installed {
    ResourceLedger ledger = ResourceLedger::unbounded();
    korvel_render::completion::GpuCompletion clock;
    std::shared_ptr<engine::device::FakeDevice> device = std::make_shared<engine::device::FakeDevice>();
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    engine::App app;

    Installed() {
        engine::add_asset_plugins(app);
        engine::add_render_plugins(app, device);
        (void)korvel_render::host::plugin_build(app, {ledger, clock, nullptr});
        app.render_app()->insert(korvel_render::host::RenderQueue{queue});
        app.run_schedule(engine::Schedule::Startup);
        app.end_frame();
        auto& b = app.get<model::bridge::ModelBridge>();
        b.scene = std::make_shared<model::bridge::Scene>();
        b.view_active = true;
        b.viewport = {1280, 720};
    }
    void frame() {
        app.run_schedule(engine::Schedule::PostUpdate);
        app.run_schedule(engine::Schedule::Last);
        app.run_render_world();
        app.finish_render_world();
        app.end_frame();
    }
};

template <class F>
void timed(benchmark::State& state, F&& body) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double per = state.iterations() == 0 ? 0 : 1e9 * seconds / static_cast<double>(state.iterations());
    state.counters["frame_share"] = per / frame_ns;
}

void BM_InstalledFrame(benchmark::State& state) {
    Installed s;
    for (int i = 0; i < 4; ++i) s.frame();  // the target exists, the state has settled
    timed(state, [&] { s.frame(); });
}
BENCHMARK(BM_InstalledFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state) {
    Installed s;
    for (int i = 0; i < 4; ++i) s.frame();
    auto& app = s.app;
    auto& render = *app.render_app();
    auto& b = app.get<model::bridge::ModelBridge>();
    auto& report = app.get<model::bridge::ModelReport>();
    auto& t = app.get<target::ModelTarget>();
    auto& memory = app.get<target::fixed_memory::FixedMemory>();
    auto& images = app.get<engine::Assets<engine::Image>>();
    auto& upload = app.get<model::upload::Upload>();
    auto& last = app.get<model::ResidentLast>().last;
    auto& cache = render.get<engine::PipelineCache>();
    auto& prepared = render.get<engine::PreparedImages>();
    const auto phases = *target::ReadyPhases::fetch(render);
    korvel_render::host::SubmissionLog log;
    bool pending = false;
    const korvel_render::host::Wake wake;
    std::vector<engine::device::CameraPass> passes(1);
    passes[0].clear = engine::Colour{engine::device::decode_srgb(target::clear_srgb[0]),
                                     engine::device::decode_srgb(target::clear_srgb[1]),
                                     engine::device::decode_srgb(target::clear_srgb[2]), 1};
    timed(state, [&] {
        target::reset_redraw(report, b);
        target::reset_status(b, report);
        target::fixed_memory::sync(memory, b, report, s.clock, false, {});
        (void)target::camera::sync(report, t, images, b, memory, app.world());
        target::resident::sync(b, report, t, upload, memory, s.clock, last);
        target::record_status(b, report, upload, memory, s.clock);
        (void)s.device->render(passes);
        target::mark_ready(&t, prepared, cache, phases);
        korvel_render::host::redraw_pipelines(cache, wake, pending, s.clock);
        korvel_render::host::complete_submissions(s.clock, *s.queue, wake, log);
        benchmark::DoNotOptimize(report.image);
    });
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

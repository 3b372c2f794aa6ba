// CPU time per frame of the model tool panels, each against the empty shell frame (a UI pass
// with nothing in it) measured in turn in the same run, as bench_shell_frames measures it, meshes
// built as for a window but no GPU:
//   - SunlightPage: the Light & appearance panel on its sunlight page (date, time, minute slider,
//     status and location) over a model whose publication gives a site;
//   - DrawingList200: the Drawing & section panel listing 200 placeable drawings (100 plans and
//     100 sections on four sheets, the repeated ones numbered).
// Each reports both medians (seconds) and their ratio; the thread's CPU time is measured.
//   build/bench/bench_model_panels --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <time.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "in_turn.hpp"
#include "host/gpu.hpp"
#include "host/record.hpp"
#include "host/services.hpp"
#include "application_support.hpp"
#include "korvel_app/application/work.hpp"
#include "render/model/register.hpp"
#include "scripted_reader.hpp"
#include "korvel_app/application/sunlight.hpp"
#include "korvel_app/model/scene.hpp"
#include "ui/shell/shell.hpp"

namespace {

namespace cmd = korvel_app::application::commands;
using namespace ui::tk;

constexpr int frames_per_sample = 20;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The whole shell over the scripted reader with a model on view that the renderer presents.
struct ModelShell {
    host::HostUi host;
    korvel_app::testing::ScriptedReader* reader = nullptr;
    std::shared_ptr<render::model::Shown> shown = std::make_shared<render::model::Shown>();
    double time = 1;
    bool ready = false;

    explicit ModelShell(std::vector<korvel_app::model::drawing::PlaceableDrawing> drawings = {}) {
        host.ui = Context::create();
        host.ui->set_renderer(true);
        auto owned = std::make_unique<korvel_app::testing::ScriptedReader>();
        reader = owned.get();
        reader->name = "Tower";
        auto built = host::ui::build(*host.ui, 8192, korvel_app::application::Application::create(std::move(owned)), {});
        if (!built) return;
        host.app = std::move(built->app);
        host.localization = std::move(built->localization);
        shown->texture = TextureId{host::gpu::user_texture_base};
        shown->size = {1280, 700};
        host.bodies.model_view = [this](Ui& ui, host::HostUi& h) { render::model::model_view_body(shown, ui, h); };
        auto& app = host.app->app;
        app.execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
        auto catalog = korvel_app::testing::sheets(4);
        catalog.insert(catalog.begin(), korvel_app::testing::model_entry("Tower"));
        reader->finish_open(std::move(catalog));
        auto scene = std::make_shared<korvel_app::model::scene::Scene>();
        scene->drawings = std::move(drawings);
        auto model = std::make_shared<korvel_app::reader::ResidentModel>();
        model->geometry = true;
        model->navigation_data = true;
        model->scene = scene;
        model->lighting.sun = std::array<float, 2>{120, 45};
        model->site.sun.enabled = true;
        model->site.sun.location = korvel_app::settings::SiteLocation{47.37, 8.54};
        model->site.sun.utc_offset_minutes = 60;
        reader->finish_model(model);
        app.execute(cmd::ModelLoaded{});
        app.execute(cmd::NavigationHelp{4});
        host.app->model_view.presented_generation = app.reading().load_generation;
        korvel_app::application::sunlight::rebuild_for_shown_model(app);
        app.sunlight.frame_local_time = korvel_app::reader::LocalDateTime{2026, 6, 21, 10, 0, 0};
        ready = true;
    }
    korvel_app::application::Application& app() { return host.app->app; }
    void frame(bool shell) {
        RawInput raw;
        raw.screen_rect = {{0, 0}, {1280, 800}};
        raw.time = time += 1.0 / 60;
        host.ui->begin_frame(std::move(raw));
        if (shell) host::services::update_memory_and_history(host, *host.ui, 1, app().reading().load_generation);
        host.ui->root("korvel-root", [&](Ui& root) {
            if (shell) ui::shell::window_frame(host, root);
        });
        if (shell) host::services::release_and_pace(host, *host.ui);
        benchmark::DoNotOptimize(host.ui->end_frame());
    }
    double seconds(bool shell) {
        const double start = thread_cpu_seconds();
        for (int i = 0; i < frames_per_sample; ++i) frame(shell);
        return (thread_cpu_seconds() - start) / frames_per_sample;
    }
};

bool shows(ModelShell& shell, std::string_view text) {
    for (const auto& s : shell.host.ui->shapes())
        if (s.kind == Shape::Text && s.text.find(text) != std::string::npos) return true;
    return false;
}

// `expected`: texts the measured frame must show (else the run is refused).
void run(benchmark::State& state, const std::function<void(ModelShell&)>& set_up, std::initializer_list<std::string_view> expected,
         std::vector<korvel_app::model::drawing::PlaceableDrawing> drawings = {}) {
    ModelShell shell(std::move(drawings));
    if (!shell.ready) {
        state.SkipWithError("the shell could not be built");
        return;
    }
    set_up(shell);
    // The first frames build the glyph atlas and size the floating areas; they are not measured.
    for (int i = 0; i < 5; ++i) shell.frame(true);
    for (const std::string_view text : expected)
        if (!shows(shell, text)) {
            state.SkipWithError(("the frame does not show " + std::string(text)).c_str());
            return;
        }
    const auto medians = korvel_bench::medians_in_turn(state, [&] { return shell.seconds(true); }, [&] { return shell.seconds(false); });
    if (!medians) {
        state.SkipWithError("a measure failed");
        return;
    }
    state.counters["frame_cpu_s"] = medians->first;
    state.counters["empty_cpu_s"] = medians->second;
    state.counters["difference_s"] = medians->first - medians->second;
    state.counters["ratio"] = medians->first / medians->second;
}

void BM_SunlightPage(benchmark::State& state) {
    run(state, [](ModelShell& shell) { shell.app().execute(cmd::SetInspectTool{2}); }, {"Date", "Time", "local study time"});
}
BENCHMARK(BM_SunlightPage)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DrawingList200(benchmark::State& state) {
    std::vector<korvel_app::model::drawing::PlaceableDrawing> drawings;
    for (int i = 0; i < 200; ++i) {
        korvel_app::model::drawing::PlaceableDrawing d;
        d.label = "Sheet / Drawing " + std::to_string(i % 150);
        d.sheet = 1 + static_cast<std::uint64_t>(i % 4);
        d.plane.normal = {0, 0, i % 2 ? 1.0 : 0.0};
        drawings.push_back(std::move(d));
    }
    run(state, [](ModelShell& shell) { shell.app().execute(cmd::SetInspectTool{3}); }, {"Plans", "Sections & elevations"}, std::move(drawings));
}
BENCHMARK(BM_DrawingList200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

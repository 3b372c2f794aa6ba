// CPU time per frame of the model view's floating controls, each against the empty shell frame
// (a UI pass with nothing in it) measured in turn in the same run, meshes built as for a window
// but no GPU:
//   - ElementCard: the model view with an inspected element's card (the prompt, the tool rail,
//     the floating navigation, no help and no compass);
//   - CompassHelpCoaching: the same view while exploring, with the viewing compass, the model
//     help's getting-around card and the explore coaching card;
//   - PausedDialog: the paused dialog over the view while Explore is paused.
// Each reports both medians (seconds) and their ratio; the thread's CPU time is measured.
//   build/bench/bench_model_view_frames --benchmark_repetitions=5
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

    ModelShell() {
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
        reader->finish_open({korvel_app::testing::model_entry("Tower")});
        auto model = std::make_shared<korvel_app::reader::ResidentModel>();
        model->geometry = true;
        model->navigation_data = true;
        reader->finish_model(model);
        app.execute(cmd::ModelLoaded{});
        host.app->model_view.presented_generation = app.reading().load_generation;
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
        if (s.kind == Shape::Text && s.text == text) return true;
    return false;
}

// `expected`: texts the measured frame must show (else the run is refused).
void run(benchmark::State& state, const std::function<void(ModelShell&)>& set_up, std::initializer_list<std::string_view> expected) {
    ModelShell shell;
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

void BM_ElementCard(benchmark::State& state) {
    run(state, [](ModelShell& shell) {
        auto record = std::make_shared<korvel_app::element_links::ElementRecord>();
        record->name = "D-12";
        record->groups = {{"", {{"Type", "Door", ""}, {"Library Part Name", "Door 90", ""}}}, {"Sizes", {{"Width", "0.9", "m"}}}};
        auto& app = shell.app();
        app.execute(cmd::NavigationHelp{4});
        app.inspection.mode = 1;
        app.inspection.result =
            korvel_app::application::inspection_result::Reply{korvel_app::element_links::reply::Found{record}, std::nullopt};
    }, {"Door 90", "Inspect · click a model surface"});
}
BENCHMARK(BM_ElementCard)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CompassHelpCoaching(benchmark::State& state) {
    run(state, [](ModelShell& shell) {
        auto& app = shell.app();
        app.sunlight.site.north_known = true;
        app.sunlight.site.north_source_degrees = 30;
        auto settings = app.settings;
        settings.compass_dock = korvel_app::settings::CompassDock::UpperLeft;
        app.execute(cmd::ApplySettings{settings});
        shell.host.shell.explore.state = ui::model::explore::exploring;
    }, {"Getting around in 3D", "Move", "N"});
}
BENCHMARK(BM_CompassHelpCoaching)->UseManualTime()->Unit(benchmark::kMillisecond);

// The paused dialog over the view, with the compass and the help behind it.
void BM_PausedDialog(benchmark::State& state) {
    run(state, [](ModelShell& shell) {
        auto& app = shell.app();
        app.sunlight.site.north_known = true;
        shell.host.shell.explore.state = ui::model::explore::paused;
    }, {"Exploring · Paused", "Forward"});
}
BENCHMARK(BM_PausedDialog)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

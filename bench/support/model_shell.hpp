#pragma once
// The whole shell over the scripted reader with a model on view that the renderer presents,
// meshes built as for a window but no GPU, for the benchmarks of the model view's panels and
// floating controls; and their measure: the CPU time of a frame against the empty shell frame (a
// UI pass with nothing in it), in turn in the same run.
#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application_support.hpp"
#include "host/gpu.hpp"
#include "host/record.hpp"
#include "host/services.hpp"
#include "in_turn.hpp"
#include "korvel_app/application/sunlight.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/model/scene.hpp"
#include "render/model/register.hpp"
#include "scripted_reader.hpp"
#include "ui/shell/shell.hpp"

namespace korvel_bench {

struct ModelShellOptions {
    // The drawings the scene offers for placing.
    std::vector<korvel_app::model::drawing::PlaceableDrawing> drawings;
    // Sheet entries after the model in the catalogue.
    int sheets = 0;
    // A model whose publication gives a site (Zürich, UTC+1) with the sun on, a scene with the
    // drawings, the model help's automatic card, and a study time of 21 June 2026, 10:00.
    bool sunlit_site = false;
};

class ModelShell {
public:
    static constexpr int frames_per_sample = 20;

    explicit ModelShell(ModelShellOptions options = {}) {
        namespace cmd = korvel_app::application::commands;
        host.ui = ui::tk::Context::create();
        host.ui->set_renderer(true);
        auto owned = std::make_unique<korvel_app::testing::ScriptedReader>();
        reader = owned.get();
        reader->name = "Tower";
        auto built = host::ui::build(*host.ui, 8192, korvel_app::application::Application::create(std::move(owned)), {});
        if (!built) return;
        host.app = std::move(built->app);
        host.localization = std::move(built->localization);
        shown->texture = ui::tk::TextureId{host::gpu::user_texture_base};
        shown->size = {1280, 700};
        host.bodies.model_view = [this](ui::tk::Ui& ui, host::HostUi& h) { render::model::model_view_body(shown, ui, h); };
        auto& app = host.app->app;
        app.execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
        auto catalog = korvel_app::testing::sheets(options.sheets);
        catalog.insert(catalog.begin(), korvel_app::testing::model_entry("Tower"));
        reader->finish_open(std::move(catalog));
        auto model = std::make_shared<korvel_app::reader::ResidentModel>();
        model->geometry = true;
        model->navigation_data = true;
        if (options.sunlit_site) {
            auto scene = std::make_shared<korvel_app::model::scene::Scene>();
            scene->drawings = std::move(options.drawings);
            model->scene = scene;
            model->lighting.sun = std::array<float, 2>{120, 45};
            model->site.sun.enabled = true;
            model->site.sun.location = korvel_app::settings::SiteLocation{47.37, 8.54};
            model->site.sun.utc_offset_minutes = 60;
        }
        reader->finish_model(model);
        app.execute(cmd::ModelLoaded{});
        if (options.sunlit_site) app.execute(cmd::NavigationHelp{4});
        host.app->model_view.presented_generation = app.reading().load_generation;
        if (options.sunlit_site) {
            korvel_app::application::sunlight::rebuild_for_shown_model(app);
            app.sunlight.frame_local_time = korvel_app::reader::LocalDateTime{2026, 6, 21, 10, 0, 0};
        }
        ready = true;
    }

    korvel_app::application::Application& app() { return host.app->app; }

    // One frame at 60 frames a second: the shell's, or with `shell` false an empty one.
    void frame(bool shell) {
        ui::tk::RawInput raw;
        raw.screen_rect = {{0, 0}, {1280, 800}};
        raw.time = time += 1.0 / 60;
        host.ui->begin_frame(std::move(raw));
        if (shell) host::services::update_memory_and_history(host, *host.ui, 1, app().reading().load_generation);
        host.ui->root("korvel-root", [&](ui::tk::Ui& root) {
            if (shell) ui::shell::window_frame(host, root);
        });
        if (shell) host::services::release_and_pace(host, *host.ui);
        benchmark::DoNotOptimize(host.ui->end_frame());
    }

    // The mean CPU seconds of a frame over one sample.
    double seconds(bool shell) {
        const double start = thread_cpu_seconds();
        for (int i = 0; i < frames_per_sample; ++i) frame(shell);
        return (thread_cpu_seconds() - start) / frames_per_sample;
    }

    enum class Match { Exact, Contains };
    // Whether the last frame painted the text (exactly, or within a longer one).
    bool shows(std::string_view text, Match match) const {
        for (const auto& s : host.ui->shapes())
            if (s.kind == ui::tk::Shape::Text && (match == Match::Exact ? s.text == text : s.text.find(text) != std::string::npos))
                return true;
        return false;
    }

    host::HostUi host;
    korvel_app::testing::ScriptedReader* reader = nullptr;
    std::shared_ptr<render::model::Shown> shown = std::make_shared<render::model::Shown>();
    double time = 1;
    bool ready = false;
};

// The shell with `set_up` applied, its frame against the empty frame in turn; `expected`: texts
// the measured frame must show (else the run is refused). Counters: frame_cpu_s, empty_cpu_s,
// difference_s and ratio.
inline void shell_frame_against_empty(benchmark::State& state, ModelShellOptions options,
                                      const std::function<void(ModelShell&)>& set_up,
                                      std::initializer_list<std::string_view> expected, ModelShell::Match match) {
    ModelShell shell(std::move(options));
    if (!shell.ready) {
        state.SkipWithError("the shell could not be built");
        return;
    }
    set_up(shell);
    // The first frames build the glyph atlas and size the floating areas; they are not measured.
    for (int i = 0; i < 5; ++i) shell.frame(true);
    for (const std::string_view text : expected)
        if (!shell.shows(text, match)) {
            state.SkipWithError(("the frame does not show " + std::string(text)).c_str());
            return;
        }
    const auto medians = medians_in_turn(state, [&] { return shell.seconds(true); }, [&] { return shell.seconds(false); });
    if (!medians) {
        state.SkipWithError("a measure failed");
        return;
    }
    state.counters["frame_cpu_s"] = medians->first;
    state.counters["empty_cpu_s"] = medians->second;
    state.counters["difference_s"] = medians->first - medians->second;
    state.counters["ratio"] = medians->first / medians->second;
}

}  // namespace korvel_bench

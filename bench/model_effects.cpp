// The model view's effects, each on in turn, against the same frame without them, at 1,280 × 800
// under Xvfb (`xvfb-run -a build/bench/bench_model_effects`), in one hidden window with a 4.5
// core context and the program's GL device, one run.
//
// The scene is the generated one of bench_model_frames (20,000 distinct boxes of 108 triangles in
// rows on the ground, about 2.2 million triangles), over the sky background, the model renderer
// installed as the window installs it. Once the scene is presented, each configuration runs a few
// frames to settle (its reservation admitted, its programs built, the atmosphere's maps made)
// and then measured frames; every frame moves the camera by a thousandth of a radian, so that
// each one is drawn anew, and waits for the GPU (glFinish).
//
// The configurations, all with enhanced shading on and edge smoothing off unless said:
// - "plain": no effects: the effect capabilities the device probe found are withdrawn, so that
//   the reservation admits neither ambient occlusion nor physical daylight and there is no bloom;
// - "occlusion": the ambient occlusion capability given back, the reservation admits it and the
//   effects decisions put the camera's ambient occlusion (Ultra, radius 0.75, thickness 0.35) on;
// - "bloom": as plain, with the bloom the effects decisions give a physical view (max mip
//   dimension 256) placed on the model view after extraction (the decisions give bloom only
//   together with physical daylight);
// - "smaa": edge smoothing "smaa";
// - "taa": edge smoothing "taa" (the jittered projection and the history resolve);
// - "atmosphere": the atmosphere capability given back (physical daylight: the atmosphere over
//   the background and the model, its probe cube and the filtered environment light), the packed
//   float target withheld so that bloom stays off.
// Each configuration's "shading" record is checked to show what it asks for.
//
// Counters (medians over the measured frames, milliseconds): "plain_ms" and "<effect>_ms", and
// each effect's frame over the plain one, "<effect>_ratio"; "plain_again_ms" is the plain frame
// measured once more at the end, which shows the drift of the run; "presented_frames".
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_window.hpp"
#include "host/gpu.hpp"
#include "host/gpu_completion.hpp"
#include "host/model_renderer.hpp"
#include "host/sheet_images.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/effects.hpp"
#include "scene_boxes.hpp"

namespace {

namespace bridge = korvel_render::model::bridge;
namespace effects = korvel_render::model::effects;
namespace engine = korvel_render::engine;

using namespace bench_model::generated_frames;

constexpr int settle_frames = 6;
constexpr int measured_frames = 9;
constexpr std::uint8_t sky_background = 3;
constexpr std::uint32_t model_layer = 1u << 2;

using bench_model::median;
using bench_model::Window;

// One hidden window, its context and the program's device for the whole run.
Window& window() {
    static Window w = bench_model::open_window("model effects", view_width, view_height);
    return w;
}

// The generated scene of bench_model_frames: the boxes in rows on the ground (z up), each placed
// once.
std::shared_ptr<const bridge::Scene> generated() {
    return bench_model::generated(rows);
}

struct Configuration {
    const char* name;
    effects::Capabilities capabilities;
    std::uint8_t edge_smoothing;
    bool bloom;
    // What the "shading" record must show.
    bool ambient_occlusion;
    bool physical_daylight;
    const char* antialiasing;
};

constexpr std::uint8_t edge_off = static_cast<std::uint8_t>(effects::EdgeSmoothing::Off);
constexpr std::uint8_t edge_smaa = static_cast<std::uint8_t>(effects::EdgeSmoothing::Smaa);
constexpr std::uint8_t edge_taa = static_cast<std::uint8_t>(effects::EdgeSmoothing::Taa);

// The bloom of a physical view of the target's height, as the effects decisions give it.
engine::device::Bloom decided_bloom() {
    return {0.07f, 0.35f, 0.95f, 1.0f, 0.0f, 0.0f, true, effects::bloom_mip(true, true, view_height), {1, 1}};
}

std::string text_of(const korvel_base::json::Value* v) {
    if (!v) return "none";
    if (const bool* b = v->if_bool()) return *b ? "true" : "false";
    if (const std::string* s = v->if_string()) return *s;
    return "?";
}

void BM_Effects(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto scene = generated();
    for (auto _ : state) {
        engine::App app;
        host::sheet_images::DeviceQueue::Pending pending;
        if (auto installed = bench_model::install_renderer(app, *w.device, pending); !installed)
            return state.SkipWithError(installed.error().c_str());
        auto* render = app.render_app();
        if (!render) return state.SkipWithError("the renderer has no render world");

        // Bloom on the model view after extraction, while the configuration asks for it.
        bool bloom_wanted = false;
        render->add_before(engine::Phase::Render, engine::steps::render,
                           engine::system("bench_model_effects::bloom", [&bloom_wanted](engine::App& r) -> engine::Result {
                               if (!bloom_wanted) return {};
                               if (auto* views = r.find<engine::ExtractedViews>())
                                   for (auto& view : views->views)
                                       if (view.layers & model_layer && view.hdr) view.bloom = decided_bloom();
                               return {};
                           }));

        bridge::BridgeUpdate update = bench_model::first_update(scene, view_width, view_height);
        update.environment.enhanced_shading = true;
        update.environment.background = sky_background;
        update.edge_smoothing = edge_off;
        const float yaw = scene->home_camera.yaw;

        std::string failure;
        auto frame = [&] { return bench_model::frame(app, update, failure); };

        app.run_schedule(engine::Schedule::Startup);
        const effects::Capabilities probed = app.get<effects::Capabilities>();
        if (!probed.ambient_occlusion || !probed.atmosphere || !probed.rg11b10_renderable)
            return state.SkipWithError("the device probe does not grant ambient occlusion, the atmosphere and bloom");
        const auto frames = bench_model::present(app, update, frame_limit, time_limit);
        if (!frames) return state.SkipWithError(frames.error().c_str());
        state.counters["presented_frames"] = *frames;

        const effects::Capabilities none{};
        effects::Capabilities occlusion = none, atmosphere = none;
        occlusion.ambient_occlusion = true;
        atmosphere.atmosphere = true;
        const std::vector<Configuration> configurations{
            {"plain", none, edge_off, false, false, false, "off"},
            {"occlusion", occlusion, edge_off, false, true, false, "off"},
            {"bloom", none, edge_off, true, false, false, "off"},
            {"smaa", none, edge_smaa, false, false, false, "smaa"},
            {"taa", none, edge_taa, false, false, false, "taa"},
            {"atmosphere", atmosphere, edge_off, false, false, true, "off"},
            {"plain_again", none, edge_off, false, false, false, "off"},
        };

        auto measure = [&](const Configuration& c) -> std::optional<double> {
            app.get<effects::Capabilities>() = c.capabilities;
            app.mark_changed<effects::Capabilities>();
            update.edge_smoothing = c.edge_smoothing;
            bloom_wanted = c.bloom;
            std::vector<double> wall;
            for (int i = 0; i < settle_frames + measured_frames; ++i) {
                update.camera.yaw = yaw + (i % 2 ? 0.001f : 0.0f);
                glFinish();
                const auto start = std::chrono::steady_clock::now();
                if (!frame()) return std::nullopt;
                glFinish();
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (i >= settle_frames) wall.push_back(seconds);
            }
            // The frame drew what the configuration asks for.
            const auto* diagnostics = app.get<bridge::ModelReport>().diagnostics.if_object();
            const auto* shading = diagnostics ? diagnostics->find("shading") : nullptr;
            if (!shading) return failure = std::string(c.name) + ": no shading record", std::nullopt;
            auto expect = [&](const char* key, const std::string& wanted) {
                const std::string got = text_of(shading->get(key));
                if (got != wanted && failure.empty())
                    failure = std::string(c.name) + ": \"" + key + "\" is " + got + ", not " + wanted;
            };
            expect("enhanced", "true");
            expect("ambient_occlusion", c.ambient_occlusion ? "true" : "false");
            expect("physical_daylight", c.physical_daylight ? "true" : "false");
            expect("antialiasing", c.antialiasing);
            if (!failure.empty()) return std::nullopt;
            bool bloomed = false;
            if (const auto* views = render->find<engine::ExtractedViews>())
                for (const auto& view : views->views)
                    if (view.layers & model_layer) bloomed = view.bloom.has_value();
            if (bloomed != c.bloom) return failure = std::string(c.name) + ": the view's bloom is not as asked", std::nullopt;
            return 1e3 * median(wall);
        };

        double plain_ms = 0, total_ms = 0;
        for (const auto& c : configurations) {
            const auto ms = measure(c);
            if (!ms) return state.SkipWithError(failure.c_str());
            const std::string name = c.name;
            state.counters[name + "_ms"] = *ms;
            if (name == "plain") plain_ms = *ms;
            else if (name != "plain_again") state.counters[name + "_ratio"] = *ms / plain_ms;
            total_ms += *ms;
        }
        if (glGetError() != GL_NO_ERROR) return state.SkipWithError("the driver reported an error");
        state.SetIterationTime(total_ms / 1e3);
    }
}
BENCHMARK(BM_Effects)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

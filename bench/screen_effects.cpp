// The model device's screen-space effects at 1,280 × 800 under Xvfb
// (`xvfb-run -a build/bench/bench_screen_effects`), in one hidden window with a 4.5 core context:
// an HDR camera draws a floor, a wall and a row of 200 boxes with the forward program (depth
// prepass, opaque pass, finish), and each iteration draws the same frame three times in turn:
// without effects, with the ambient occlusion the model camera is given (Ultra, radius 0.75,
// thickness 0.35) and with its bloom (max mip dimension 256), each waiting for the GPU (glFinish).
// Counters (medians over the iterations, milliseconds): "plain_ms", "occlusion_ms", "bloom_ms",
// and each effect's frame over the plain one, "occlusion_ratio" and "bloom_ratio".
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "model_device_window.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/device.hpp"

namespace {

namespace ed = korvel_render::engine::device;
namespace gl = korvel_render::gl;
namespace engine = korvel_render::engine;

constexpr std::uint32_t width = 1280, height = 800;

void box(ed::MeshData& m, std::array<float, 3> lo, std::array<float, 3> hi) {
    auto quad = [&](std::array<std::array<float, 3>, 4> c, std::array<float, 3> n) {
        for (int i : {0, 1, 2, 0, 2, 3}) {
            m.positions.insert(m.positions.end(), c[static_cast<std::size_t>(i)].begin(), c[static_cast<std::size_t>(i)].end());
            m.normals.insert(m.normals.end(), n.begin(), n.end());
        }
    };
    const auto [x0, y0, z0] = lo;
    const auto [x1, y1, z1] = hi;
    quad({{{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}}, {0, 1, 0});
    quad({{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, {0, 0, 1});
    quad({{{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}}, {0, 0, -1});
    quad({{{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}}, {1, 0, 0});
    quad({{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}}, {-1, 0, 0});
}

struct Scene {
    SDL_Window* window = nullptr;
    std::shared_ptr<gl::ModelDevice> device;
    ed::PipelineId pipeline = 0;
    ed::MeshId mesh = 0;
    ed::MaterialId material = 0;
    std::string why;
};

Scene& scene() {
    static Scene s = [] {
        Scene made;
        auto opened = bench_gl::open_device_window("screen effects", true);
        if (!opened.device) return made.why = opened.why, made;
        made.window = opened.window;
        made.device = std::move(opened.device);
        if (!made.device->ensure_target({width, height, 1})) return made.why = "no target", made;
        auto pipeline = made.device->create_pipeline(engine::shading::forward_pipeline());
        if (!pipeline) return made.why = pipeline.error(), made;
        while (made.device->pipeline_state(*pipeline).state == ed::PipelineState::Creating) SDL_Delay(1);
        made.pipeline = *pipeline;
        ed::MeshData m;
        box(m, {-20, -0.1f, -20}, {20, 0, 20});
        box(m, {-20, 0, -4}, {20, 6, -3.8f});
        for (int i = 0; i < 200; ++i) {
            const float x = static_cast<float>(i % 20) - 10, z = static_cast<float>(i / 20) * 0.8f - 3.5f;
            box(m, {x, 0, z}, {x + 0.5f, 0.3f + 0.05f * static_cast<float>(i % 7), z + 0.5f});
        }
        made.mesh = made.device->upload_mesh(m).value_or(0);
        ed::MaterialData grey;
        grey.base_colour = {0.7f, 0.7f, 0.7f, 1};
        made.material = made.device->upload_material(grey).value_or(0);
        if (!made.mesh || !made.material) return made.why = "no mesh or material", made;
        return made;
    }();
    return s;
}

double frame_ms(Scene& s, bool occlusion, bool bloom) {
    ed::CameraPass pass;
    pass.view = engine::affine_inverse(engine::look_at({0, 3, 6}, {0, 0, -2}, {0, 1, 0}).matrix);
    pass.projection = engine::projection_matrix({0.9f, 0.1f}, static_cast<float>(width) / height);
    pass.clear = ed::Colour{0.2f, 0.3f, 0.5f, 1};
    pass.lighting.lit = true;
    pass.lighting.towards_sun = {0.3f, 0.9f, 0.3f};
    pass.lighting.sun = {2, 2, 2};
    pass.lighting.ambient = {0.4f, 0.4f, 0.4f};
    pass.lighting.eye = {0, 3, 6};
    pass.finish = ed::Finish{ed::ToneMap::KhronosPbrNeutral, {}, true};
    pass.items.push_back({ed::Pass::Depth, s.pipeline, s.mesh, s.material});
    pass.items.push_back({ed::Pass::Opaque, s.pipeline, s.mesh, s.material});
    if (occlusion) pass.ambient_occlusion = ed::AmbientOcclusion{ed::OcclusionQuality::Ultra, 0.75f, 0.35f};
    if (bloom) pass.bloom = ed::Bloom{0.07f, 0.35f, 0.95f, 1.0f, 0.0f, 0.0f, true, 256, {1, 1}};
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    (void)s.device->render({pass});
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void EffectsFrames(benchmark::State& state) {
    Scene& s = scene();
    if (!s.device) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    // The programs are built on first use: one frame of each before measuring.
    frame_ms(s, true, true);
    std::vector<double> plain, occlusion, bloom;
    for (auto _ : state) {
        plain.push_back(frame_ms(s, false, false));
        occlusion.push_back(frame_ms(s, true, false));
        bloom.push_back(frame_ms(s, false, true));
    }
    state.counters["plain_ms"] = median(plain);
    state.counters["occlusion_ms"] = median(occlusion);
    state.counters["bloom_ms"] = median(bloom);
    state.counters["occlusion_ratio"] = median(occlusion) / median(plain);
    state.counters["bloom_ratio"] = median(bloom) / median(plain);
}
BENCHMARK(EffectsFrames)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

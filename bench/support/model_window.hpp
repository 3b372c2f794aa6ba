#pragma once
// What the model renderer benchmarks share: the hidden window with the program's GL device, the
// generated scene of distinct boxes in rows, the renderer installed as the window installs it,
// and frames run as `model-probe show` runs them until the scene is presented.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl_window.hpp"
#include "host/gpu.hpp"
#include "host/gpu_completion.hpp"
#include "host/model_renderer.hpp"
#include "host/sheet_images.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"
#include "scene_boxes.hpp"

namespace bench_model {

struct Window {
    SDL_Window* window = nullptr;
    std::shared_ptr<host::gpu::Device> device;  // none when `why` says why not
    std::string why;
};

// The hidden window, its context and the program's device with its model device made.
inline Window open_window(const char* title, std::uint32_t width, std::uint32_t height) {
    Window made;
    auto opened = bench_gl::open_window(title, static_cast<int>(width), static_cast<int>(height));
    if (!opened.window) return made.why = opened.why, made;
    made.window = opened.window;
    auto device = host::gpu::make_gl_device(false);
    if (!device) return made.why = device.error(), made;
    if (auto model = (*device)->model_device(); !model) return made.why = model.error(), made;
    made.device = std::move(*device);
    return made;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Rows {
    std::size_t mesh_count;
    std::size_t grid;  // quads along each edge of a box face
    std::size_t row;   // boxes along x
    float spacing;
    bool rows_along_z;  // the rows go along z (the boxes lifted along y); along y otherwise
};

// The boxes in rows on the ground, each its own size and placed once.
inline std::shared_ptr<korvel_render::model::bridge::Scene> generated(const Rows& rows) {
    namespace scene_ns = korvel_app::model::scene;
    std::vector<scene_ns::SceneBatch> batches;
    batches.reserve(rows.mesh_count);
    const float across = static_cast<float>(rows.row - 1) * rows.spacing / 2;
    const float deep = static_cast<float>((rows.mesh_count + rows.row - 1) / rows.row - 1) * rows.spacing / 2;
    for (std::size_t k = 0; k < rows.mesh_count; ++k) {
        scene_ns::SceneBatch b;
        const float f = static_cast<float>(k % 97) / 97.0f;
        const float g = static_cast<float>(k % 89) / 89.0f;
        b.mesh = bench_boxes::box({0.5f + 0.4f * f, 0.5f + 0.4f * g, 0.9f - 0.3f * f}, rows.grid);
        const auto n = static_cast<std::uint32_t>(k);
        b.definition_identity = bench_boxes::guid(n, 1);
        b.element_identity = bench_boxes::guid(n, 2);
        b.part_identity = bench_boxes::guid(n, 3).bytes;
        const float x = static_cast<float>(k % rows.row) * rows.spacing - across;
        const float along = static_cast<float>(k / rows.row) * rows.spacing - deep;
        if (rows.rows_along_z) b.transform = {1, 0, 0, x, 0, 1, 0, 1.0f, 0, 0, 1, along};
        else b.transform = {1, 0, 0, x, 0, 1, 0, along, 0, 0, 1, 1.0f};
        batches.push_back(std::move(b));
    }
    auto scene = std::make_shared<korvel_render::model::bridge::Scene>();
    scene->name = "Generated boxes";
    scene->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
    scene->appearance = std::make_shared<const korvel_vuve::model::ModelAppearance>();
    scene->bounds = {{-across - 1, -deep - 1, 0}, {across + 1, deep + 1, 2}};
    scene->scale = std::sqrt(across * across + deep * deep + 1);
    scene->home_camera = korvel_app::camera::default_view();
    return scene;
}

// The generated scene's frames of bench_model_frames and bench_model_effects: 20,000 boxes of 108
// triangles in rows along y, at 1,280 × 800, presented within these limits.
namespace generated_frames {
inline constexpr std::uint32_t view_width = 1280;
inline constexpr std::uint32_t view_height = 800;
inline constexpr Rows rows{20'000, 3, 142, 3.0f, false};
inline constexpr int frame_limit = 20'000;
inline constexpr auto time_limit = std::chrono::seconds(900);
}  // namespace generated_frames

// The model renderer installed in `app` as the window installs it, with the GPU completion, an
// unbounded ledger and a wake that does nothing; `pending` must outlive the app's frames.
inline std::expected<void, std::string> install_renderer(korvel_render::engine::App& app, host::gpu::Device& device,
                                                         host::sheet_images::DeviceQueue::Pending& pending) {
    app.insert(host::gpu_completion());
    const auto wake = std::make_shared<const std::function<void()>>([] {});
    if (auto installed = host::install_model_renderer(
            app, device, pending,
            {korvel_content::reservation::ResourceLedger::unbounded(), app.get<korvel_render::completion::GpuCompletion>(), wake});
        !installed)
        return std::unexpected(installed.error());
    if (const auto* unavailable = app.find<host::ModelViewUnavailable>())
        return std::unexpected("Model view unavailable: " + unavailable->reason);
    return {};
}

// The first update of `scene`: generation and token 1, seen from its home camera, one sample.
inline korvel_render::model::bridge::BridgeUpdate first_update(const std::shared_ptr<const korvel_render::model::bridge::Scene>& scene,
                                                               std::uint32_t width, std::uint32_t height) {
    namespace bridge = korvel_render::model::bridge;
    bridge::BridgeUpdate update;
    update.camera = scene->home_camera;
    update.generation = 1;
    update.token = 1;
    update.scene = scene;
    update.viewport = bridge::Viewport{width, height};
    update.samples = 1;
    update.view_active = true;
    return update;
}

// One frame: the window's events drained, `update` handed to the bridge and the frame run.
inline void step(korvel_render::engine::App& app, const korvel_render::model::bridge::BridgeUpdate& update) {
    namespace bridge = korvel_render::model::bridge;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    bridge::host_flag_a(app.get<bridge::ModelBridge>(), update);
    app.mark_changed<bridge::ModelBridge>();
    app.run_frame();
}

// One frame, whose pipeline or renderer failure, if any, is left in `failure`; whether it
// succeeded.
inline bool frame(korvel_render::engine::App& app, const korvel_render::model::bridge::BridgeUpdate& update, std::string& failure) {
    step(app, update);
    const auto& r = app.get<korvel_render::model::bridge::ModelReport>();
    if (r.pipeline_failure) failure = *r.pipeline_failure;
    else if (r.failure) failure = *r.failure;
    return failure.empty();
}

// Frames until the first generation is presented, within the limits; how many it took.
template <class Rep, class Period>
std::expected<int, std::string> present(korvel_render::engine::App& app, const korvel_render::model::bridge::BridgeUpdate& update,
                                        int frame_limit, std::chrono::duration<Rep, Period> time_limit) {
    std::string failure;
    const auto started = std::chrono::steady_clock::now();
    int frames = 0;
    bool presented = false;
    while (!presented && frames < frame_limit && std::chrono::steady_clock::now() - started < time_limit) {
        ++frames;
        if (!frame(app, update, failure)) return std::unexpected(failure);
        presented = app.get<korvel_render::model::bridge::ModelReport>().presented_generation == 1;
        if (!presented) SDL_Delay(1);
    }
    if (!presented) return std::unexpected("not presented within " + std::to_string(frames) + " frames");
    return frames;
}

}  // namespace bench_model

// Model frames of the installed renderer against a bare GL program drawing the same triangles, at
// 1,280 × 800 under Xvfb (`xvfb-run -a build/bench/bench_model_frames`), in one hidden window with
// a 4.5 core context and the program's GL device, one run each.
//
// `GeneratedScene` is a scene of 20,000 distinct meshes (boxes of 108 triangles, each face a 3 × 3
// grid, every box its own size: about 2.2 million triangles); `House` is skp-012-2house.skp of the
// shared real fixtures loaded as the program loads it (skipped with a message when absent). Each
// installs the model renderer as the window installs it, runs frames until the scene is
// presented, then measures frames with enhanced shading on and then off. Each frame asks for the
// camera turned by a part of a thousandth of a radian that no frame before asked for, so that each
// frame the device draws is drawn anew; each frame waits for the GPU (glFinish). The presentation takes up a new camera once the
// GPU has finished the frame before, and in the frames between the device draws nothing (its
// target holds their picture): those are counted ("kept_on", "kept_off") but not measured. In
// the same context, in turn with each frame the device draws, the bare program draws
// every triangle of the scene in world space from one buffer with one flat shader and the depth
// test, with the matrix the renderer drew with, into a target of the same size, and waits too.
//
// Counters (medians over the measured frames, milliseconds): "on_ms" and "off_ms" (the renderer's
// frame with enhanced shading on and off), "bare_ms" (the bare program's), "ratio_on" and
// "ratio_off" (the renderer's frame over the bare one), "chain_cpu_on_ms" and "chain_cpu_off_ms"
// (the calling thread's CPU time in the renderer's frame chain, the wait for the GPU left out),
// "bare_cpu_ms" (the same for the bare program), "core_on_ms", "core_off_ms" and "bare_core_ms"
// (the processor time of every thread of the process over the same frames, the rasteriser's
// threads and the wait for them included: steadier than the wall time on a loaded machine),
// "faults_on" (the process's minor page faults a drawn frame while the frames with enhanced
// shading on are measured, the bare ones between them included: memory the driver maps afresh
// each frame shows here), "bare_covered" (the share of the bare target's
// pixels its last frame drew, which must not be 0), "triangles" and "presented_frames". On the
// software rasteriser the draw calls shade their vertices on the calling thread, so both CPU
// times hold the driver's vertex work as well as the frame's own.
//
// The process's heap is set up as the program's window sets its own (`cli::bound_window_heap_arenas`),
// before any thread starts.
//
// After the measured frames, a few more of each kind are drawn with the device timing its passes
// (waiting for the GPU at the end of each, so these frames are not the measured ones), and each
// scene prints its table of passes: the medians in milliseconds with enhanced shading on and off.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/heap.hpp"
#include "model_window.hpp"
#include "pass_laps.hpp"
#include "scene_boxes.hpp"
#include "host/drawing_support.hpp"
#include "host/gpu.hpp"
#include "host/gpu_completion.hpp"
#include "host/model_renderer.hpp"
#include "host/sheet_images.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/model_loading.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_testkit/testkit.hpp"
#include "runtime/catalog.hpp"

namespace {

namespace bridge = korvel_render::model::bridge;
namespace engine = korvel_render::engine;
namespace reader = korvel_app::reader;
namespace scene_ns = korvel_app::model::scene;

using namespace bench_model::generated_frames;

constexpr int warm_frames = 3;
constexpr int measured_frames = 11;
constexpr int timed_frames = 5;
const char* const house = "skp-012-2house.skp";

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double thread_cpu_seconds() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }
// Every thread's, the rasteriser's own included: the steadier figure on a loaded machine.
double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

using bench_model::median;
using bench_model::Window;

// One hidden window, its context and the program's device for the whole run.
Window& window() {
    static Window w = bench_model::open_window("model frames", view_width, view_height);
    return w;
}

// The generated scene: the boxes in rows on the ground (z up, as the bounds say), each one
// placed once.
std::shared_ptr<const bridge::Scene> generated() {
    return bench_model::generated(rows);
}

// The house's first model occurrence as the program loads it for this device.
std::expected<std::shared_ptr<const bridge::Scene>, std::string> house_scene(const host::gpu::Device& device,
                                                                              const std::string& path) {
    auto document = runtime::open_catalog(path);
    if (!document) return std::unexpected(document.error().fmt());
    const auto support = host::services::drawing_support(device);
    const std::uint8_t encodings = support.flags.preferred;
    const reader::ModelSteps steps = reader::default_model_steps();
    const std::atomic<bool> cancel{false};
    const reader::loading::ProgressHandle progress{reader::loading::make_progress_state(), 0};
    const reader::ModelOptions options{korvel_content::resident::model_option_for_block_format(encodings), encodings};
    auto prepared = reader::loading::prepare_model_in_session(*document, 0, cancel, progress, options, steps);
    if (!prepared) return std::unexpected(prepared.error().fmt());
    auto scene = reader::loading::load_model_steps(std::move(*prepared), cancel, progress, steps);
    if (!scene) return std::unexpected(scene.error().fmt());
    return std::shared_ptr<const bridge::Scene>(*scene);
}

// The bare program: every triangle of the scene in world space in one buffer, one flat shader,
// the depth test, into its own colour and depth target of the view's size.
class Bare {
public:
    static std::expected<Bare, std::string> make(const bridge::Scene& scene) {
        std::vector<float> positions;
        std::uint64_t total = 0;
        if (scene.instances)
            for (const auto& batch : *scene.instances) total += scene_ns::triangle_count(batch);
        if (total > 64'000'000) return std::unexpected(std::string("too many triangles for the bare program"));
        positions.reserve(total * 9);
        if (scene.instances)
            for (const auto& batch : *scene.instances) {
                const std::uint64_t count = scene_ns::triangle_count(batch);
                for (std::uint64_t n = 0; n < count; ++n)
                    if (const auto t = scene_ns::world_triangle(batch, n))
                        for (const auto& p : *t) positions.insert(positions.end(), p.begin(), p.end());
            }
        Bare bare;
        bare.vertices_ = static_cast<GLsizei>(positions.size() / 3);
        glCreateBuffers(1, &bare.buffer_);
        glNamedBufferStorage(bare.buffer_, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data(), 0);
        glCreateVertexArrays(1, &bare.vao_);
        glVertexArrayVertexBuffer(bare.vao_, 0, bare.buffer_, 0, 12);
        glEnableVertexArrayAttrib(bare.vao_, 0);
        glVertexArrayAttribFormat(bare.vao_, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(bare.vao_, 0, 0);
        glCreateTextures(GL_TEXTURE_2D, 1, &bare.colour_);
        glTextureStorage2D(bare.colour_, 1, GL_SRGB8_ALPHA8, view_width, view_height);
        glCreateTextures(GL_TEXTURE_2D, 1, &bare.depth_);
        glTextureStorage2D(bare.depth_, 1, GL_DEPTH_COMPONENT32F, view_width, view_height);
        glCreateFramebuffers(1, &bare.framebuffer_);
        glNamedFramebufferTexture(bare.framebuffer_, GL_COLOR_ATTACHMENT0, bare.colour_, 0);
        glNamedFramebufferTexture(bare.framebuffer_, GL_DEPTH_ATTACHMENT, bare.depth_, 0);
        if (glCheckNamedFramebufferStatus(bare.framebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return std::unexpected(std::string("the bare target is incomplete"));
        const char* vertex = "#version 450 core\n"
                             "layout(location = 0) in vec3 position;\n"
                             "layout(location = 0) uniform mat4 view_projection;\n"
                             "void main() { gl_Position = view_projection * vec4(position, 1.0); }\n";
        const char* fragment = "#version 450 core\n"
                               "out vec4 colour;\n"
                               "void main() { colour = vec4(0.7, 0.7, 0.7, 1.0); }\n";
        bare.program_ = glCreateProgram();
        for (auto [kind, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(bare.program_, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(bare.program_);
        GLint linked = 0;
        glGetProgramiv(bare.program_, GL_LINK_STATUS, &linked);
        if (!linked) return std::unexpected(std::string("the bare program does not link"));
        if (glGetError() != GL_NO_ERROR) return std::unexpected(std::string("the driver refused the bare program"));
        return bare;
    }
    Bare() = default;
    Bare(Bare&& o) noexcept { swap(o); }
    Bare& operator=(Bare&& o) noexcept { return swap(o), *this; }
    ~Bare() {
        if (program_) glDeleteProgram(program_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &colour_);
        glDeleteTextures(1, &depth_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteBuffers(1, &buffer_);
    }
    std::uint64_t triangles() const { return static_cast<std::uint64_t>(vertices_) / 3; }

    // The share of the target's pixels that the last frame covered (not the clear colour's).
    double covered() const {
        std::vector<std::uint8_t> pixels(std::size_t{view_width} * view_height * 4);
        glGetTextureImage(colour_, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()), pixels.data());
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) drawn += pixels[i] == pixels[i + 2] && pixels[i] > 150;
        return static_cast<double>(drawn) / static_cast<double>(std::size_t{view_width} * view_height);
    }

    // One frame with the renderer's matrix (reverse depth, as the renderer draws), the GPU's
    // work finished.
    void frame(const engine::device::Matrix& view_projection) const {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, static_cast<GLsizei>(view_width), static_cast<GLsizei>(view_height));
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_GEQUAL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const GLfloat clear[4] = {0.24f, 0.28f, 0.33f, 1.0f};
        const GLfloat far_depth = 0.0f;
        glClearBufferfv(GL_COLOR, 0, clear);
        glClearBufferfv(GL_DEPTH, 0, &far_depth);
        glUseProgram(program_);
        glUniformMatrix4fv(0, 1, GL_FALSE, view_projection.data());
        glBindVertexArray(vao_);
        glDrawArrays(GL_TRIANGLES, 0, vertices_);
        glBindVertexArray(0);
        glUseProgram(0);
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glDepthFunc(GL_LESS);
        glDisable(GL_DEPTH_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

private:
    void swap(Bare& o) noexcept {
        std::swap(buffer_, o.buffer_);
        std::swap(vao_, o.vao_);
        std::swap(colour_, o.colour_);
        std::swap(depth_, o.depth_);
        std::swap(framebuffer_, o.framebuffer_);
        std::swap(program_, o.program_);
        std::swap(vertices_, o.vertices_);
    }
    GLuint buffer_ = 0, vao_ = 0, colour_ = 0, depth_ = 0, framebuffer_ = 0, program_ = 0;
    GLsizei vertices_ = 0;
};

// The model camera's matrix of the last extracted frame: the first view that sees the model's
// layer.
std::optional<engine::device::Matrix> model_matrix(engine::App& app) {
    if (auto* render = app.render_app())
        if (const auto* views = render->find<engine::ExtractedViews>())
            for (const auto& view : views->views)
                if (view.layers & (1u << 2)) return engine::device::multiply(view.projection, view.view);
    return std::nullopt;
}

struct Figures {
    double frame_ms = 0, chain_cpu_ms = 0, bare_ms = 0, bare_cpu_ms = 0, core_ms = 0, bare_core_ms = 0;
};

// The median time of each pass over frames drawn with the device timing its passes, in the order
// the passes first came.
using PassTable = std::vector<std::pair<std::string, double>>;

void print_passes(const char* scene, const PassTable& on, const PassTable& off) {
    std::vector<std::string> names;
    for (const auto* table : {&on, &off})
        for (const auto& [name, ms] : *table)
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    auto find = [](const PassTable& t, const std::string& name) -> std::optional<double> {
        for (const auto& [n, ms] : t)
            if (n == name) return ms;
        return std::nullopt;
    };
    std::printf("%s: passes (median ms, each pass waited for)\n  %-18s %9s %9s\n", scene, "pass", "on", "off");
    double sum_on = 0, sum_off = 0;
    for (const auto& name : names) {
        const auto a = find(on, name), b = find(off, name);
        sum_on += a.value_or(0), sum_off += b.value_or(0);
        std::printf("  %-18s %9s %9s\n", name.c_str(), a ? std::to_string(*a).substr(0, 7).c_str() : "-",
                    b ? std::to_string(*b).substr(0, 7).c_str() : "-");
    }
    std::printf("  %-18s %9.3f %9.3f\n", "sum", sum_on, sum_off);
    std::fflush(stdout);
}

// The renderer installed as the window installs it, the scene presented, then frames measured
// with enhanced shading on and off, each in turn with a bare frame.
void run(benchmark::State& state, const char* name, const std::shared_ptr<const bridge::Scene>& scene) {
    Window& w = window();
    auto model_device = w.device->model_device();
    if (!model_device) return state.SkipWithError(model_device.error().c_str());
    auto* device = dynamic_cast<korvel_render::gl::ModelDevice*>(model_device->get());
    if (!device) return state.SkipWithError("the window's model device is not the OpenGL one");
    auto bare = Bare::make(*scene);
    if (!bare) return state.SkipWithError(bare.error().c_str());
    if (bare->triangles() == 0) return state.SkipWithError("the scene has no triangles");
    for (auto _ : state) {
        engine::App app;
        host::sheet_images::DeviceQueue::Pending pending;
        if (auto installed = bench_model::install_renderer(app, *w.device, pending); !installed)
            return state.SkipWithError(installed.error().c_str());

        bridge::BridgeUpdate update = bench_model::first_update(scene, view_width, view_height);
        const float yaw = scene->home_camera.yaw;

        std::string failure;
        auto frame = [&] { return bench_model::frame(app, update, failure); };

        app.run_schedule(engine::Schedule::Startup);
        const auto frames = bench_model::present(app, update, frame_limit, time_limit);
        if (!frames) return state.SkipWithError(frames.error().c_str());
        state.counters["presented_frames"] = *frames;

        // Each step's camera turned by a part of a thousandth of a radian that no step before had
        // (the golden ratio's multiples, modulo 1), since the frame a step draws may show the
        // camera of an earlier step.
        int turns = 0;
        auto turn = [&](float from) { return from + 0.001f * std::fmod(static_cast<float>(++turns) * 0.618034f, 1.0f); };
        auto measure = [&](bool enhanced, double& kept) -> std::optional<Figures> {
            update.environment.enhanced_shading = enhanced;
            std::vector<double> wall, cpu, bare_wall, bare_cpu, core, bare_core;
            int drawn = 0, steps = 0;
            kept = 0;
            while (drawn < warm_frames + measured_frames) {
                if (++steps > 20 * (warm_frames + measured_frames))
                    return failure = "the device drew too few frames of a turning camera", std::nullopt;
                update.camera.yaw = turn(yaw);
                const std::uint64_t frames_before = device->frames();
                glFinish();
                const auto start = std::chrono::steady_clock::now();
                const double core_start = process_cpu_seconds();
                const double cpu_start = thread_cpu_seconds();
                if (!frame()) return std::nullopt;
                const double cpu_end = thread_cpu_seconds();
                glFinish();
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double core_end = process_cpu_seconds();
                if (device->frames() == frames_before) {
                    ++kept;
                    continue;
                }
                const auto matrix = model_matrix(app);
                if (!matrix) return failure = "no model view was drawn", std::nullopt;

                const auto bare_start = std::chrono::steady_clock::now();
                const double bare_core_start = process_cpu_seconds();
                const double bare_cpu_start = thread_cpu_seconds();
                bare->frame(*matrix);
                const double bare_cpu_end = thread_cpu_seconds();
                glFinish();
                const double bare_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - bare_start).count();
                const double bare_core_end = process_cpu_seconds();
                if (drawn++ < warm_frames) continue;
                wall.push_back(seconds);
                cpu.push_back(cpu_end - cpu_start);
                bare_wall.push_back(bare_seconds);
                bare_cpu.push_back(bare_cpu_end - bare_cpu_start);
                core.push_back(core_end - core_start);
                bare_core.push_back(bare_core_end - bare_core_start);
            }
            return Figures{1e3 * median(wall),      1e3 * median(cpu),  1e3 * median(bare_wall),
                           1e3 * median(bare_cpu), 1e3 * median(core), 1e3 * median(bare_core)};
        };
        // The passes of a few frames, each pass waited for.
        auto passes = [&](bool enhanced) -> std::optional<PassTable> {
            update.environment.enhanced_shading = enhanced;
            korvel_bench::PassLaps laps;
            device->time_passes(true);
            for (int i = 0; i < 2 + timed_frames; ++i) {
                update.camera.yaw = turn(yaw);
                if (!frame()) return device->time_passes(false), std::nullopt;
                glFinish();
                if (i < 2) continue;
                korvel_bench::add_pass_times(laps, *device);
            }
            device->time_passes(false);
            PassTable table;
            for (auto& [pass, ms] : laps) table.emplace_back(pass, median(ms));
            return table;
        };
        double kept_on = 0, kept_off = 0;
        const long faults_before = minor_faults();
        const auto on = measure(true, kept_on);
        if (!on) return state.SkipWithError(failure.c_str());
        const double faults_on = static_cast<double>(minor_faults() - faults_before) / (warm_frames + measured_frames);
        const auto passes_on = passes(true);
        if (!passes_on) return state.SkipWithError(failure.c_str());
        const auto off = measure(false, kept_off);
        if (!off) return state.SkipWithError(failure.c_str());
        const auto passes_off = passes(false);
        if (!passes_off) return state.SkipWithError(failure.c_str());
        print_passes(name, *passes_on, *passes_off);
        if (glGetError() != GL_NO_ERROR) return state.SkipWithError("the driver reported an error");
        // The bare frames must have drawn the scene where the renderer's camera sees it.
        const double covered = bare->covered();
        if (covered == 0) return state.SkipWithError("the bare program drew nothing in the renderer's view");
        state.counters["bare_covered"] = covered;
        const double bare_ms = (on->bare_ms + off->bare_ms) / 2;
        state.SetIterationTime((on->frame_ms + off->frame_ms) / 2e3);
        state.counters["on_ms"] = on->frame_ms;
        state.counters["off_ms"] = off->frame_ms;
        state.counters["bare_ms"] = bare_ms;
        state.counters["ratio_on"] = on->frame_ms / on->bare_ms;
        state.counters["ratio_off"] = off->frame_ms / off->bare_ms;
        state.counters["chain_cpu_on_ms"] = on->chain_cpu_ms;
        state.counters["chain_cpu_off_ms"] = off->chain_cpu_ms;
        state.counters["bare_cpu_ms"] = (on->bare_cpu_ms + off->bare_cpu_ms) / 2;
        state.counters["core_on_ms"] = on->core_ms;
        state.counters["core_off_ms"] = off->core_ms;
        state.counters["bare_core_ms"] = (on->bare_core_ms + off->bare_core_ms) / 2;
        state.counters["triangles"] = static_cast<double>(bare->triangles());
        state.counters["kept_on"] = kept_on;
        state.counters["kept_off"] = kept_off;
        state.counters["faults_on"] = faults_on;
    }
}

void BM_GeneratedScene(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    run(state, "generated scene", generated());
}
BENCHMARK(BM_GeneratedScene)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_House(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto root = korvel_testkit::real_fixtures();
    const auto path = root ? *root / "skp" / house : std::filesystem::path("skp") / house;
    std::error_code ec;
    if (!root || !std::filesystem::is_regular_file(path, ec))
        return state.SkipWithError((std::string(house) + " is absent: " + path.string()).c_str());
    auto scene = house_scene(*w.device, path.string());
    if (!scene) return state.SkipWithError(scene.error().c_str());
    run(state, house, *scene);
}
BENCHMARK(BM_House)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cli::bound_window_heap_arenas();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

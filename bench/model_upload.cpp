// A generated scene of 20,000 distinct meshes (boxes of 300 triangles, each face a 5 × 5 grid,
// every box its own size, so that no two share a mesh) uploaded by the model renderer to
// presentation, against glBufferData of the same vertex and index bytes in the same context, under
// Xvfb (`xvfb-run -a build/bench/bench_model_upload`), in one hidden window with a 4.5 core
// context and the program's GL device, one run each.
//
// `ModelUploadToPresentation` installs the model renderer as the window installs it, hands the
// scene to it through the bridge and runs frames until the renderer reports the generation
// presented (a bounded batch a frame, every draw's GPU work finished, the frame that drew it
// passed). `BareBufferData` gives each mesh's bytes, laid out as the renderer lays them (16-bit
// indices, packed normals), to glNamedBufferData, one vertex and one index buffer per mesh, then
// waits for the GPU (glFinish). Counters: "frames" (the bare path's calls are one frame's work),
// "seconds" and "MB_per_s" (MiB of vertex and index bytes a second), the figures to compare; the
// renderer's run also gives the frame and time at which its last mesh was admitted
// ("admitted_frames", "admitted_seconds"), the rest being the wait for the GPU and presentation,
// and the minor page faults of the run ("page_faults"). A table after the run says where the time
// went, by kind of frame: frames that admitted a batch, frames of the upload that admitted none
// (the presentation group waiting for the GPU), and the frames after the last admission; a second
// table gives every frame: its time, its page faults, the units admitted by its end, whether the
// presentation group ran, the receipts still held, whether the device drew the model view and
// whether the target counted as presented. The bare run gives the ratio of the two ("ratio",
// also printed). `ModelUploadWithBoundsToPresentation`, after it, uploads the scene carrying its
// instances' bounds, as an opened file's scene does (its shadows are granted from the first frame,
// and the target presents it), with its own ratio to the bare run. `ModelUploadPasses`, last and
// not counted, uploads both once more with every pass waited for and timed, for a table of where
// the time of the frames that draw goes.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_window.hpp"
#include "pass_laps.hpp"
#include "scene_boxes.hpp"
#include "host/gpu.hpp"
#include "host/gpu_completion.hpp"
#include "host/model_renderer.hpp"
#include "host/sheet_images.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/upload.hpp"

namespace {

namespace bridge = korvel_render::model::bridge;
namespace engine = korvel_render::engine;
namespace upload = korvel_render::model::upload;
namespace scene_ns = korvel_app::model::scene;

constexpr std::size_t mesh_count = 20'000;
constexpr std::size_t grid = 5;              // quads along each edge of a box face
constexpr std::size_t row = 142;             // boxes along x; the rows go along z
constexpr float spacing = 3.0f;
constexpr std::uint32_t view_width = 640;
constexpr std::uint32_t view_height = 400;
constexpr int frame_limit = 20'000;
constexpr auto time_limit = std::chrono::seconds(600);
constexpr double mebibyte = 1024.0 * 1024.0;

using bench_model::Window;

// One hidden window, its context and the program's device for the whole run.
Window& window() {
    static Window w = bench_model::open_window("model upload", view_width, view_height);
    return w;
}

// The scene: the boxes in rows on the ground, each one placed once.
std::shared_ptr<const bridge::Scene> scenery() {
    static const std::shared_ptr<const bridge::Scene> made = bench_model::generated({mesh_count, grid, row, spacing, true});
    return made;
}

// The same scene carrying its instances' bounds, as an opened file's scene does: its shadows are
// granted from the start, and the target presents it once a frame of it has been drawn.
std::shared_ptr<const bridge::Scene> bounded_scenery() {
    static const std::shared_ptr<const bridge::Scene> made = [] {
        auto scene = std::make_shared<bridge::Scene>(*scenery());
        auto bounds = scene_ns::instance_bounds(*scene->instances, [] { return false; });
        if (!bounds) return std::shared_ptr<const bridge::Scene>();
        scene->instance_bounds = std::make_shared<const std::vector<scene_ns::InstanceBounds>>(std::move(*bounds));
        return std::shared_ptr<const bridge::Scene>(std::move(scene));
    }();
    return made;
}

// The vertex and index bytes of one mesh as the renderer lays them out.
struct MeshBytes {
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint8_t> indices;
};

template <class T>
void append(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
    const std::size_t at = out.size();
    out.resize(at + values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}

std::optional<std::vector<MeshBytes>> laid_out(const bridge::Scene& scene, double& total) {
    std::vector<MeshBytes> out;
    out.reserve(scene.instances->size());
    total = 0;
    for (const auto& b : *scene.instances) {
        const auto layout = upload::mesh_layout(*b.mesh);
        if (!layout) return std::nullopt;
        auto mesh = upload::build_mesh(*b.mesh, *layout);
        if (!mesh) return std::nullopt;
        MeshBytes bytes;
        append(bytes.vertices, mesh->data.positions);
        append(bytes.vertices, mesh->data.normals);
        append(bytes.vertices, mesh->data.packed_normals);
        append(bytes.vertices, mesh->data.uvs);
        append(bytes.indices, mesh->data.indices);
        append(bytes.indices, mesh->data.indices16);
        if (bytes.vertices.size() + bytes.indices.size() != layout->bytes) return std::nullopt;
        total += static_cast<double>(layout->bytes);
        out.push_back(std::move(bytes));
    }
    return out;
}

void report(benchmark::State& state, int frames, double seconds, double bytes) {
    state.SetIterationTime(seconds);
    state.counters["frames"] = frames;
    state.counters["seconds"] = seconds;
    state.counters["MB"] = bytes / mebibyte;
    state.counters["MB_per_s"] = bytes / mebibyte / seconds;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The renderer's frames by kind: how many, their wall time and their minor page faults; each
// frame after the last admission on its own (the first draws the whole scene, the last is the one
// whose upload step acknowledges the presentation).
struct Stages {
    struct Stage {
        int frames = 0;
        double ms = 0;
        long faults = 0;
    };
    Stage batching, waiting;
    std::vector<std::pair<double, long>> after;
    struct Frame {
        double ms = 0;
        long faults = 0;
        std::uint64_t admitted = 0;
        bool presentation = false;  // the presentation group ran
        std::size_t receipts = 0;
        bool drawn = false;  // the device drew the model view
        bool presented = false;
    };
    std::vector<Frame> frames;

    void add(const Frame& f, bool admitted_more, bool all_admitted_before) {
        frames.push_back(f);
        const double ms = f.ms;
        const long faults = f.faults;
        if (all_admitted_before) return after.emplace_back(ms, faults), void();
        Stage& s = admitted_more ? batching : waiting;
        ++s.frames;
        s.ms += ms;
        s.faults += faults;
    }
    void print() const {
        std::printf("renderer frames by kind (frames, wall ms, minor page faults)\n");
        std::printf("  %-36s %6d %9.1f %9ld\n", "admitting a batch", batching.frames, batching.ms, batching.faults);
        std::printf("  %-36s %6d %9.1f %9ld\n", "uploading, admitting none", waiting.frames, waiting.ms, waiting.faults);
        for (std::size_t i = 0; i < after.size(); ++i)
            std::printf("  %-36s %6zu %9.1f %9ld\n", "after the last admission, frame", i + 1, after[i].first, after[i].second);
        std::printf("renderer frames (frame, wall ms, minor page faults, admitted, presentation ran, receipts, drawn, presented)\n");
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            std::printf("  %4zu %9.1f %9ld %7llu %4s %3zu %4s %4s\n", i + 1, f.ms, f.faults, static_cast<unsigned long long>(f.admitted),
                        f.presentation ? "yes" : "no", f.receipts, f.drawn ? "yes" : "no", f.presented ? "yes" : "no");
        }
        std::fflush(stdout);
    }
};

// The renderer's time to presentation, for the ratio the bare run prints.
std::optional<double>& renderer_seconds() {
    static std::optional<double> seconds;
    return seconds;
}
std::optional<double>& bare_seconds() {
    static std::optional<double> seconds;
    return seconds;
}

// One upload of `scene` to presentation by a freshly installed renderer.
struct Run {
    int frames = 0;
    double seconds = 0;
    long faults = 0;
    std::optional<std::pair<int, double>> admitted;  // the frame that admitted the last mesh, and when
    Stages stages;
    // With the passes timed: each frame that drew, with its passes' times.
    std::vector<std::pair<int, korvel_bench::PassLaps>> passes;
};

std::expected<Run, std::string> upload_once(Window& w, const std::shared_ptr<const bridge::Scene>& scene, bool time_passes) {
    engine::App app;
    host::sheet_images::DeviceQueue::Pending pending;
    if (auto installed = bench_model::install_renderer(app, *w.device, pending); !installed) return std::unexpected(installed.error());
    bridge::BridgeUpdate update = bench_model::first_update(scene, view_width, view_height);
    auto model_device = w.device->model_device();
    auto* gl_device = model_device ? dynamic_cast<korvel_render::gl::ModelDevice*>(model_device->get()) : nullptr;
    if (time_passes && !gl_device) return std::unexpected(std::string("the model device is not the GL device"));
    app.run_schedule(engine::Schedule::Startup);
    glFinish();
    Run run;
    if (time_passes) gl_device->time_passes(true);
    const auto started = std::chrono::steady_clock::now();
    bool presented = false;
    std::uint64_t admitted_units = 0;
    const long faults = minor_faults();
    std::optional<std::string> failure;
    while (run.frames < frame_limit && std::chrono::steady_clock::now() - started < time_limit) {
        ++run.frames;
        const auto frame_started = std::chrono::steady_clock::now();
        const long frame_faults = minor_faults();
        const std::uint64_t drawn_before = gl_device ? gl_device->frames() : 0;
        bench_model::step(app, update);
        const auto* up = app.find<upload::Upload>();
        const std::uint64_t now_admitted = up ? up->admitted_draws : 0;
        Stages::Frame f;
        f.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frame_started).count();
        f.faults = minor_faults() - frame_faults;
        f.admitted = now_admitted;
        const auto& executed = app.last_executed();
        f.presentation = std::find(executed.begin(), executed.end(), "korvel_render::model::upload::sync") != executed.end();
        f.receipts = up ? up->receipts.size() : 0;
        f.drawn = gl_device && gl_device->frames() != drawn_before;
        f.presented = app.get<korvel_render::model::target::ModelTarget>().is_presented();
        const std::uint64_t units = up ? up->target_units(*scene) : mesh_count;
        run.stages.add(f, now_admitted > admitted_units, admitted_units >= units);
        if (f.drawn && time_passes) {
            korvel_bench::PassLaps laps;
            korvel_bench::add_pass_times(laps, *gl_device);
            run.passes.emplace_back(run.frames, std::move(laps));
        }
        admitted_units = now_admitted;
        if (up && !run.admitted && up->admitted_draws >= units)
            run.admitted = {{run.frames, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()}};
        const auto& r = app.get<bridge::ModelReport>();
        if (r.pipeline_failure) failure = *r.pipeline_failure;
        else if (r.failure) failure = *r.failure;
        if (failure) break;
        if (r.presented_generation == 1) {
            presented = true;
            break;
        }
        SDL_Delay(1);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.faults = minor_faults() - faults;
    if (time_passes) gl_device->time_passes(false);
    if (failure) return std::unexpected(*failure);
    if (!presented) return std::unexpected("not presented within " + std::to_string(run.frames) + " frames");
    return run;
}

// A counted run's figures: its frames, time and rate, its page faults and the frame that admitted
// the last mesh, and when, as counters; its table by kind of frame printed.
void report_run(benchmark::State& state, const Run& run, double bytes) {
    report(state, run.frames, run.seconds, bytes);
    state.counters["page_faults"] = static_cast<double>(run.faults);
    run.stages.print();
    if (!run.admitted) return;
    state.counters["admitted_frames"] = run.admitted->first;
    state.counters["admitted_seconds"] = run.admitted->second;
}

// The passes of the frames that drew, each pass waited for (so their sum is above the frame's
// own time). While its passes are timed the device draws every frame, even one that would show
// what the target already shows (the counted run's table says which frames drew); the last column
// is the frame that was presented.
void print_passes(const Run& timed) {
    const auto& drew = timed.passes;
    std::printf("passes of the frames that drew, each waited for (ms)\n  %-20s", "pass");
    for (const auto& [frame, laps] : drew) std::printf(" %9s", ("frame " + std::to_string(frame)).c_str());
    std::printf("\n");
    std::vector<std::string> names;
    for (const auto& [frame, laps] : drew)
        for (const auto& [pass, ms] : laps)
            if (std::find(names.begin(), names.end(), pass) == names.end()) names.push_back(pass);
    for (const auto& name : names) {
        std::printf("  %-20s", name.c_str());
        for (const auto& [frame, laps] : drew) {
            auto it = std::find_if(laps.begin(), laps.end(), [&](const auto& l) { return l.first == name; });
            if (it == laps.end()) std::printf(" %9s", "-");
            else std::printf(" %9.1f", it->second.front());
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

}  // namespace

// The scene handed to the renderer installed as the window installs it, frames run as
// `model-probe show` runs them until the generation is presented; then once more with every pass
// waited for and timed, for the table of where the drawing frames' time goes.
static void BM_ModelUploadToPresentation(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto scene = scenery();
    double bytes = 0;
    if (!laid_out(*scene, bytes)) return state.SkipWithError("a mesh has no layout");
    for (auto _ : state) {
        auto run = upload_once(w, scene, false);
        if (!run) return state.SkipWithError(run.error().c_str());
        report_run(state, *run, bytes);
        renderer_seconds() = run->seconds;
    }
}
BENCHMARK(BM_ModelUploadToPresentation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);


// The same bytes given to the driver directly: a vertex and an index buffer per mesh.
static void BM_BareBufferData(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    double bytes = 0;
    const auto meshes = laid_out(*scenery(), bytes);
    if (!meshes) return state.SkipWithError("a mesh has no layout");
    std::vector<GLuint> buffers(meshes->size() * 2);
    for (auto _ : state) {
        while (glGetError() != GL_NO_ERROR) {
        }
        glFinish();
        const auto started = std::chrono::steady_clock::now();
        glCreateBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        for (std::size_t i = 0; i < meshes->size(); ++i) {
            const auto& m = (*meshes)[i];
            glNamedBufferData(buffers[2 * i], static_cast<GLsizeiptr>(m.vertices.size()), m.vertices.data(), GL_STATIC_DRAW);
            glNamedBufferData(buffers[2 * i + 1], static_cast<GLsizeiptr>(m.indices.size()), m.indices.data(), GL_STATIC_DRAW);
        }
        glFinish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const bool failed = glGetError() != GL_NO_ERROR;
        glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        if (failed) return state.SkipWithError("the driver refused a buffer");
        report(state, 1, seconds, bytes);
        if (const auto renderer = renderer_seconds()) {
            state.counters["ratio"] = *renderer / seconds;
            std::printf("renderer to presentation %.3f s, bare uploads %.3f s: %.1fx\n", *renderer, seconds, *renderer / seconds);
            std::fflush(stdout);
        }
        bare_seconds() = seconds;
    }
}
BENCHMARK(BM_BareBufferData)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The scene with its instances' bounds, as an opened file carries it.
static void BM_ModelUploadWithBoundsToPresentation(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto scene = bounded_scenery();
    if (!scene) return state.SkipWithError("the instances have no bounds");
    double bytes = 0;
    if (!laid_out(*scene, bytes)) return state.SkipWithError("a mesh has no layout");
    for (auto _ : state) {
        auto run = upload_once(w, scene, false);
        if (!run) return state.SkipWithError(run.error().c_str());
        report_run(state, *run, bytes);
        if (const auto bare = bare_seconds()) {
            state.counters["ratio"] = run->seconds / *bare;
            std::printf("with the instances' bounds %.3f s: %.1fx the bare uploads\n", run->seconds, run->seconds / *bare);
            std::fflush(stdout);
        }
    }
}
BENCHMARK(BM_ModelUploadWithBoundsToPresentation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Each scene once more, not counted, with every pass waited for and timed: where the time of the
// frames that draw goes. Last, so that the figures above come from the same process state as
// before these runs existed.
static void BM_ModelUploadPasses(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    for (auto _ : state)
        for (const auto& [name, scene] : {std::pair{"the scene", scenery()}, std::pair{"with the instances' bounds", bounded_scenery()}}) {
            if (!scene) continue;
            std::printf("%s:\n", name);
            if (auto timed = upload_once(w, scene, true)) print_passes(*timed);
            else std::printf("passes not timed: %s\n", timed.error().c_str());
        }
}
BENCHMARK(BM_ModelUploadPasses)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

#pragma once
// The software rasteriser compiles a program's draw variant (its code for one set of pipeline
// states and target formats) at the first draw that needs it, on the thread that draws, and keeps
// what it compiled in its on-disk shader cache. A warm-up draws the passes that every model frame
// needs (the HDR picture's finish, its bloom under physical daylight, and the atmosphere with the
// sky inside it in each of the sky's programs) and the first lit frame
// of any model (a surface of the model's mesh layout with the sun's shadows and the environment's
// light), each on a context of its own on a thread of its own, at once, into a small target of
// the same formats and samples,
// while the program starts and the model is read: the frame thread then finds those variants in
// the driver's cache instead of compiling them. Nothing it draws is shown and
// nothing it does changes what the frame thread draws; a context that cannot be had, or one
// on another renderer than the frame thread's, only means that nothing is warmed.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_render/engine/device.hpp"

namespace korvel_render::gl {

class DrawWarmup {
public:
    // Starts the warm-up on two threads "korvel-warmup" (the finish, then the same frame with
    // bloom and then the atmosphere's frames on one, the lit frame and then the same frame of GPU-culled copies on the other) for the renderer named `renderer`
    // (the frame thread's GL_RENDERER text), with the
    // frame thread's folder of kept program binaries (`programs`) where it keeps them; nothing
    // when no thread can be started.
    static std::unique_ptr<DrawWarmup> start(std::string renderer, std::optional<std::filesystem::path> programs = std::nullopt);
    // Waits for the warm-up to end.
    ~DrawWarmup();
    DrawWarmup(const DrawWarmup&) = delete;
    DrawWarmup& operator=(const DrawWarmup&) = delete;

    // Waits for the warm-up to end; nothing when it warmed what it should, else why it did not
    // (no context of its own, another renderer, or a pass the device refused; the first such
    // reason of the threads).
    std::optional<std::string> wait();
    // What the warm-up drew, as a rehearsal tells draws apart (ModelDevice::draw_keys), once the
    // finish and the lit frame have ended (nothing before; none when either did not warm), with
    // the culled copies' draws when those have ended too; the function may outlive the warm-up.
    std::function<std::optional<std::vector<std::string>>()> drawn() const;

private:
    struct State;
    explicit DrawWarmup(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// What a worker of a rehearsal draws: steps of cameras (each step one frame of them, in order)
// into a target of `target`'s kind, and everything they name, by the names the cameras use. The
// meshes and images are stand-ins of the frame thread's, as small as their kind allows (the same
// layout, format, sampler and level count class, a power of two a side where the real one has
// one, and the same bounds).
struct RehearsedFrame {
    engine::device::TargetDesc target;
    std::vector<std::vector<engine::device::CameraPass>> steps;
    std::map<engine::device::PipelineId, engine::device::PipelineDesc> pipelines;
    std::map<engine::device::MeshId, engine::device::MeshData> meshes;
    std::map<engine::device::ImageId, engine::device::ImageData> images;
    std::map<engine::device::MaterialId, engine::device::MaterialData> materials;
};

// The draws a frame brings that no frame drew before each cost the software rasteriser a draw
// variant, compiled one after another on the frame thread (a first textured model frame brings a
// score of them, about a tenth of a second each). A rehearsal draws them first, shared out over
// workers on threads "korvel-warmup", each on a surfaceless context of its own, in parallel: the
// frame thread then finds their variants in the driver's cache. It never changes what the frame
// thread draws; a worker that cannot draw only means that the frame thread compiles what it
// would have warmed.
class DrawRehearsal {
public:
    // `workers` workers (at least one) for the renderer named `renderer`, with the frame thread's
    // folder of kept program binaries; their contexts are made at once, on their threads.
    DrawRehearsal(std::string renderer, std::optional<std::filesystem::path> programs, std::size_t workers);
    ~DrawRehearsal();
    DrawRehearsal(const DrawRehearsal&) = delete;
    DrawRehearsal& operator=(const DrawRehearsal&) = delete;

    std::size_t workers() const;
    // Starts drawing each frame on a worker of its own (at most `workers()` of them; the first
    // frame on the first worker, and so on), after any frames started before have ended.
    void start(std::vector<RehearsedFrame> frames);
    // Waits until worker `worker` has drawn the first `steps` steps of its frame, or has given up
    // on it.
    void wait(std::size_t worker, std::size_t steps);
    // Waits until every frame started is drawn; nothing when each was, else why the first that
    // was not failed.
    std::optional<std::string> finish();
    // Starts the frames and waits for them to end.
    std::optional<std::string> draw(std::vector<RehearsedFrame> frames);

private:
    struct Worker;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<RehearsedFrame> frames_;  // those started, until they end
};

}  // namespace korvel_render::gl

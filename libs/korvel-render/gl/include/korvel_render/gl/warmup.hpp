#pragma once
// The software rasteriser compiles a program's draw variant (its code for one set of pipeline
// states and target formats) at the first draw that needs it, on the thread that draws, and keeps
// what it compiled in its on-disk shader cache. A warm-up draws the passes that every model frame
// needs (the HDR picture's finish), then the first lit frame of any model (a surface of the
// model's mesh layout with the sun's shadows and the environment's light), on a context of its
// own on another thread, into a small target of the same formats and samples, while the program
// starts and the model is read: the frame thread then finds those variants in the driver's cache
// instead of compiling them. Nothing it draws is shown and
// nothing it does changes what the frame thread draws; a context that cannot be had, or one
// on another renderer than the frame thread's, only means that nothing is warmed.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvel_render::gl {

class DrawWarmup {
public:
    // Starts the warm-up on the thread "korvel-warmup" for the renderer named `renderer` (the
    // frame thread's GL_RENDERER text), with the frame thread's folder of kept program binaries
    // (`programs`) where it keeps them; nothing when no thread can be started.
    static std::unique_ptr<DrawWarmup> start(std::string renderer, std::optional<std::filesystem::path> programs = std::nullopt);
    // Waits for the warm-up to end.
    ~DrawWarmup();
    DrawWarmup(const DrawWarmup&) = delete;
    DrawWarmup& operator=(const DrawWarmup&) = delete;

    // Waits for the warm-up to end; nothing when it warmed what it should, else why it did not
    // (no context of its own, another renderer, or a pass the device refused).
    std::optional<std::string> wait();

private:
    struct State;
    explicit DrawWarmup(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace korvel_render::gl

#pragma once
// GPU programs and the cache that compiles them in the render world's prepare phase. Where the
// driver offers background compilation (GL_KHR_parallel_shader_compile) a program stays
// `Creating` until the driver says it is done, so no frame waits for a compile; elsewhere the
// first poll waits for it. A program that fails to compile or link is `Failed` with the
// driver's log; below OpenGL 4.5 every program fails with the model view's refusal.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gpu.hpp"

namespace korvel_render::gl {

enum class ProgramState : std::uint8_t { Queued, Creating, Ok, Failed };

// A vertex and a fragment stage, in GLSL.
struct ProgramSource {
    std::string label;  // names the program in its failure
    std::string vertex;
    std::string fragment;
};

class Program {
public:
    // Issues the compiles and the link without asking for their results.
    static Program start(const ProgramSource& source);
    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
    ~Program();

    // `Creating` while the driver still works on it (only with background compilation), then
    // `Ok` or `Failed`; asking a finished program again changes nothing.
    ProgramState poll(bool parallel);
    ProgramState state() const;
    // The failure text: which stage failed, with the driver's log.
    const std::string& error() const;
    // The GL name; 0 unless `Ok`.
    std::uint32_t id() const;

private:
    struct State;
    explicit Program(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The render world's programs by key. `queue` only records the source; `prepare` starts the
// queued programs and polls those being created.
class ProgramCache final : public korvel_render::gpu::PipelineCache {
public:
    explicit ProgramCache(const Capabilities& caps);
    ~ProgramCache() override;

    // Queues a program under `key`; a key already there keeps its program.
    void queue(std::uint64_t key, ProgramSource source);
    // The prepare phase's step.
    void prepare();
    std::optional<ProgramState> state(std::uint64_t key) const;
    // The GL name of an `Ok` program, else 0.
    std::uint32_t program(std::uint64_t key) const;

    // Programs queued or being created.
    std::uint64_t waiting() const override;
    // The error of the first failed program, by key order.
    std::optional<std::string> first_failure() const override;

private:
    struct Entry;
    bool parallel_;
    std::optional<std::string> refusal_;
    std::map<std::uint64_t, std::unique_ptr<Entry>> entries_;
};

}  // namespace korvel_render::gl

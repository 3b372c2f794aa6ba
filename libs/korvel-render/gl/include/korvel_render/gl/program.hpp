#pragma once
// GPU programs, started in the render world's prepare phase. Where the driver offers background
// compilation (GL_KHR_parallel_shader_compile) a program stays `Creating` until the driver says
// it is done, so no frame waits for a compile; elsewhere the first poll waits for it. A program
// that fails to compile or link is `Failed` with the driver's log.
#include <cstdint>
#include <memory>
#include <string>

namespace korvel_render::gl {

enum class ProgramState : std::uint8_t { Creating, Ok, Failed };

class ProgramBinaries;

// A vertex and a fragment stage, in GLSL.
struct ProgramSource {
    std::string label;  // names the program in its failure
    std::string vertex;
    std::string fragment;
};

class Program {
public:
    // Issues the compiles and the link without asking for their results; with `binaries`, a
    // program kept from an earlier run is made from its binary instead (already `Ok`), and one
    // that is compiled is kept once it links. `binaries` outlives the program.
    static Program start(const ProgramSource& source, ProgramBinaries* binaries = nullptr);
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

}  // namespace korvel_render::gl

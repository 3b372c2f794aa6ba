// Program compilation, in the background where the driver offers it.
#include "korvel_render/gl/program.hpp"

#include <algorithm>

#include "gl.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_render/gl/program_binaries.hpp"

namespace korvel_render::gl {

namespace {

// Links a vertex and a fragment shader into a program without making the caller wait where the
// driver can report completion. `Program::start` first tries the kept binaries; on a miss it
// issues the compiles and the link and returns without asking for their result. `Program::poll`
// must then be called until the state leaves `Creating`, and it is there that failures are read,
// the binary is stored and the shaders are let go. `id` gives 0 until the program is ready.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// The length GL reports includes the terminating zero, which `trimmed` removes together with
// trailing line ends.
std::string shader_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
    return trimmed(std::move(log));
}

std::string program_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
    return trimmed(std::move(log));
}

// The compile status is deliberately not queried here, since asking would wait for the compiler;
// `poll` reads it if the link fails.
detail::Shader compile(GLenum kind, const std::string& source) {
    detail::Shader shader(glCreateShader(kind));
    const char* text = source.c_str();
    const auto length = static_cast<GLint>(source.size());
    glShaderSource(shader.get(), 1, &text, &length);
    glCompileShader(shader.get());
    return shader;
}

}  // namespace

struct Program::State {
    std::string label;
    ProgramState state = ProgramState::Creating;
    detail::ProgramName program;
    // Kept until `poll` settles the outcome, because the error text comes from their logs.
    detail::Shader vertex, fragment;
    std::string error;
    // Stays null without usable binaries, and also when the program came from a kept one, which
    // needs no storing.
    ProgramBinaries* binaries = nullptr;  // keeps the program once it links
    std::string key;
};

Program::Program(std::unique_ptr<State> state) : state_(std::move(state)) {}
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
Program::~Program() = default;

// A kept binary is already linked, so that program is `Ok` on return and its sources are never
// compiled.
Program Program::start(const ProgramSource& source, ProgramBinaries* binaries) {
    auto s = std::make_unique<State>();
    s->label = source.label;
    if (binaries && binaries->usable()) {
        s->key = binaries->key(source);
        if (const GLuint kept = binaries->load(s->key)) {
            s->program = detail::ProgramName(kept);
            s->state = ProgramState::Ok;
            return Program(std::move(s));
        }
        s->binaries = binaries;
    }
    s->vertex = compile(GL_VERTEX_SHADER, source.vertex);
    s->fragment = compile(GL_FRAGMENT_SHADER, source.fragment);
    s->program = detail::ProgramName(glCreateProgram());
    glAttachShader(s->program.get(), s->vertex.get());
    glAttachShader(s->program.get(), s->fragment.get());
    // The hint only counts for links made after it, so it has to precede `glLinkProgram`.
    if (s->binaries) glProgramParameteri(s->program.get(), GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(s->program.get());
    return Program(std::move(s));
}

// Settles the program once; later calls just return the outcome. `parallel` says that the driver
// knows the completion query. Without it the link status is asked for directly, and that call
// blocks until the link is done.
ProgramState Program::poll(bool parallel) {
    State& s = *state_;
    if (s.state != ProgramState::Creating) return s.state;
    if (parallel) {
        GLint done = GL_FALSE;
        glGetProgramiv(s.program.get(), GL_COMPLETION_STATUS_KHR, &done);
        if (!done) return s.state;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(s.program.get(), GL_LINK_STATUS, &linked);
    // Stays 0 when nothing was stored or the driver would not take its own binary back; the
    // program linked from the sources is then kept.
    std::uint32_t remade = 0;
    if (linked) {
        s.state = ProgramState::Ok;
        // A binary not kept only means that the next start compiles this program again.
        if (s.binaries) {
            if (auto kept = s.binaries->store(s.program.get(), s.key); !kept)
                korvel_base::trace::debug("korvel_render::gl::program", "Program binary not kept",
                                          {{"program", s.label}, {"reason", kept.error()}});
            else
                remade = *kept;
        }
    } else {
        // The stage that failed says why; a link failure of compiled stages is the program's.
        GLint compiled = GL_FALSE;
        // The stages are asked before the link, as a stage that did not compile also makes the
        // link fail, and its own log names the cause.
        glGetShaderiv(s.vertex.get(), GL_COMPILE_STATUS, &compiled);
        if (!compiled) {
            s.error = s.label + " vertex stage does not compile: " + shader_log(s.vertex.get());
        } else {
            glGetShaderiv(s.fragment.get(), GL_COMPILE_STATUS, &compiled);
            s.error = compiled ? s.label + " does not link: " + program_log(s.program.get())
                               : s.label + " fragment stage does not compile: " + shader_log(s.fragment.get());
        }
        s.state = ProgramState::Failed;
        // Without a program the detaching below is skipped.
        s.program.reset();
    }
    if (s.program.get()) {
        // GL keeps a deleted shader alive while it is attached, so detaching lets the resets below
        // really free it.
        glDetachShader(s.program.get(), s.vertex.get());
        glDetachShader(s.program.get(), s.fragment.get());
    }
    s.vertex.reset();
    s.fragment.reset();
    // Drawn as the next start will draw it: made from the binary just kept.
    if (remade != 0) s.program = detail::ProgramName(remade);
    return s.state;
}

ProgramState Program::state() const { return state_->state; }
const std::string& Program::error() const { return state_->error; }
std::uint32_t Program::id() const { return state_->state == ProgramState::Ok ? state_->program.get() : 0; }

}  // namespace korvel_render::gl

#pragma once
// A fragment program run once per pixel of a width × height image of RGBA 32-bit floats, for the
// checks that compare shader functions with their processor twins: each pixel's gl_FragCoord at
// its centre, (x + 0.5, y + 0.5) with y counted in the order the image is read back, zero where
// the program discards. Needs a current context (gl_context.hpp).
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_render/gl/program.hpp"

namespace korvel_render::gl::testing {

// One full-view triangle from the vertex index, for programs without a vertex stage of their own.
inline constexpr const char* grid_vertex = R"(#version 450 core
void main() {
    vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

struct GridProgram {
    std::string label;
    std::string vertex;  // draws three vertices over the whole view
    std::string fragment;
};

// Runs the program with `block` (when not empty) at uniform binding 0, each (unit, texture) of
// `textures` bound and `uniforms` setting the rest; the image's values, none when the program
// does not build.
inline std::optional<std::vector<float>> run_grid(const GridProgram& grid, int width, int height,
                                                  const std::vector<std::uint8_t>& block,
                                                  const std::vector<std::pair<GLuint, GLuint>>& textures,
                                                  const std::function<void(GLuint)>& uniforms) {
    auto program = Program::start({grid.label, grid.vertex, grid.fragment});
    while (program.poll(true) == ProgramState::Creating) SDL_Delay(1);
    if (program.state() != ProgramState::Ok) {
        ADD_FAILURE() << program.error();
        return std::nullopt;
    }
    GLuint colour = 0, framebuffer = 0, vao = 0, buffer = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &colour);
    glTextureStorage2D(colour, 1, GL_RGBA32F, width, height);
    glClearTexImage(colour, 0, GL_RGBA, GL_FLOAT, nullptr);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
    glCreateVertexArrays(1, &vao);
    if (!block.empty()) {
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(block.size()), block.data(), 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffer);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(program.id());
    uniforms(program.id());
    for (const auto& [unit, texture] : textures) glBindTextureUnit(unit, texture);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<float> out(static_cast<std::size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out.data());
    glBindVertexArray(0);
    glUseProgram(0);
    for (const auto& [unit, texture] : textures) glBindTextureUnit(unit, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &colour);
    if (buffer) glDeleteBuffers(1, &buffer);
    return out;
}

}  // namespace korvel_render::gl::testing

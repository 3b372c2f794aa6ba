// The sky pass: one triangle over the whole picture at the far depth.
#include "skybox.hpp"

#include <cmath>

#include "gl.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

// Draws a cube image as a background: the vertex stage makes one triangle from gl_VertexID alone,
// and the fragment stage looks the cube up along the interpolated direction. SkyboxPass::draw
// starts the program on its first call, polls it on each call and draws only once it is ready. The
// triangle lies at depth 0, the far end in reverse-Z, so the caller's depth test decides which
// pixels take it, and the call belongs after the opaque geometry of the same pass.
constexpr const char* vertex_source = R"(#version 450 core
layout(location = 0) uniform mat4 clip_to_world;
layout(location = 0) out vec3 direction;
void main() {
    // The three corners (-1, -1), (3, -1) and (-1, 3) cover the picture.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    // The point under this corner on the near plane, relative to the eye, is its view direction.
    vec4 near_point = clip_to_world * vec4(p, 1.0, 1.0);
    direction = near_point.xyz / near_point.w;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

constexpr const char* fragment_source = R"(#version 450 core
layout(location = 1) uniform float brightness;
layout(binding = 0) uniform samplerCube sky;
layout(location = 0) in vec3 direction;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(texture(sky, normalize(direction)).rgb * brightness, 1.0); }
)";

}  // namespace

engine::device::PipelineDesc SkyboxPass::pipeline() { return {"the sky program", vertex_source, fragment_source}; }

std::expected<void, std::string> SkyboxPass::draw(std::uint32_t cube, const ed::Matrix& view, const ed::Matrix& projection,
                                                  float brightness) {
    if (!program_) {
        const auto desc = SkyboxPass::pipeline();
        program_ = Program::start({desc.label, desc.vertex, desc.fragment});
    }
    switch (program_->poll(false)) {
    // Not an error: frames drawn while the program is still being built simply have no sky.
    case ProgramState::Creating: return {};
    // program_ stays set after a failure, so later calls do not start the build again.
    case ProgramState::Failed: return std::unexpected(program_->error());
    case ProgramState::Ok: break;
    }
    // The view's rotation alone: the sky stays at infinity whatever the eye's position.
    ed::Matrix rotation = view;
    // The matrix is column-major, so elements 12 to 14 are its translation.
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    // Inverted before any GL state is touched, so a singular projection returns with the pass's
    // state as it was.
    const auto clip_to_world = ed::inverse(ed::multiply(projection, rotation));
    if (!clip_to_world) return std::unexpected(std::string("the camera's projection cannot be inverted for the sky"));
    const GLuint program = program_->id();
    glUseProgram(program);
    glProgramUniformMatrix4fv(program, 0, 1, GL_FALSE, clip_to_world->data());
    glProgramUniform1f(program, 1, brightness);
    glBindTextureUnit(0, cube);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The sky must leave the far depth in place for whatever reads or tests it later. Depth writes
    // stay off on return; Target::begin and Capture::begin turn them on again before they clear.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    detail::draw_full_view_triangle();
    glBindTextureUnit(0, 0);
    return {};
}

}  // namespace korvel_render::gl

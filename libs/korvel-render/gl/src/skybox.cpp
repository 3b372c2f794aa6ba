// The sky pass: one triangle over the whole picture at the far depth.
#include "skybox.hpp"

#include <cmath>

#include "gl.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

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

std::optional<ed::Matrix> inverse(const ed::Matrix& m) {
    // Cofactor expansion over 2 × 2 minors of the column-major matrix.
    const float a00 = m[0], a01 = m[4], a02 = m[8], a03 = m[12];
    const float a10 = m[1], a11 = m[5], a12 = m[9], a13 = m[13];
    const float a20 = m[2], a21 = m[6], a22 = m[10], a23 = m[14];
    const float a30 = m[3], a31 = m[7], a32 = m[11], a33 = m[15];
    const float s0 = a00 * a11 - a10 * a01, s1 = a00 * a12 - a10 * a02, s2 = a00 * a13 - a10 * a03;
    const float s3 = a01 * a12 - a11 * a02, s4 = a01 * a13 - a11 * a03, s5 = a02 * a13 - a12 * a03;
    const float c5 = a22 * a33 - a32 * a23, c4 = a21 * a33 - a31 * a23, c3 = a21 * a32 - a31 * a22;
    const float c2 = a20 * a33 - a30 * a23, c1 = a20 * a32 - a30 * a22, c0 = a20 * a31 - a30 * a21;
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0f || !std::isfinite(det)) return std::nullopt;
    const float k = 1.0f / det;
    ed::Matrix r{};
    // Row i, column j of the inverse at r[j * 4 + i].
    r[0] = (a11 * c5 - a12 * c4 + a13 * c3) * k;
    r[4] = (-a01 * c5 + a02 * c4 - a03 * c3) * k;
    r[8] = (a31 * s5 - a32 * s4 + a33 * s3) * k;
    r[12] = (-a21 * s5 + a22 * s4 - a23 * s3) * k;
    r[1] = (-a10 * c5 + a12 * c2 - a13 * c1) * k;
    r[5] = (a00 * c5 - a02 * c2 + a03 * c1) * k;
    r[9] = (-a30 * s5 + a32 * s2 - a33 * s1) * k;
    r[13] = (a20 * s5 - a22 * s2 + a23 * s1) * k;
    r[2] = (a10 * c4 - a11 * c2 + a13 * c0) * k;
    r[6] = (-a00 * c4 + a01 * c2 - a03 * c0) * k;
    r[10] = (a30 * s4 - a31 * s2 + a33 * s0) * k;
    r[14] = (-a20 * s4 + a21 * s2 - a23 * s0) * k;
    r[3] = (-a10 * c3 + a11 * c1 - a12 * c0) * k;
    r[7] = (a00 * c3 - a01 * c1 + a02 * c0) * k;
    r[11] = (-a30 * s3 + a31 * s1 - a32 * s0) * k;
    r[15] = (a20 * s3 - a21 * s1 + a22 * s0) * k;
    return r;
}

engine::device::PipelineDesc SkyboxPass::pipeline() { return {"the sky program", vertex_source, fragment_source}; }

std::expected<void, std::string> SkyboxPass::draw(std::uint32_t cube, const ed::Matrix& view, const ed::Matrix& projection,
                                                  float brightness) {
    if (!program_) {
        const auto desc = SkyboxPass::pipeline();
        program_ = Program::start({desc.label, desc.vertex, desc.fragment});
    }
    switch (program_->poll(false)) {
    case ProgramState::Creating: return {};
    case ProgramState::Failed: return std::unexpected(program_->error());
    case ProgramState::Ok: break;
    }
    // The view's rotation alone: the sky stays at infinity whatever the eye's position.
    ed::Matrix rotation = view;
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    const auto clip_to_world = inverse(ed::multiply(projection, rotation));
    if (!clip_to_world) return std::unexpected(std::string("the camera's projection cannot be inverted for the sky"));
    const GLuint program = program_->id();
    glUseProgram(program);
    glProgramUniformMatrix4fv(program, 0, 1, GL_FALSE, clip_to_world->data());
    glProgramUniform1f(program, 1, brightness);
    glBindTextureUnit(0, cube);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    detail::draw_full_view_triangle();
    glBindTextureUnit(0, 0);
    return {};
}

}  // namespace korvel_render::gl

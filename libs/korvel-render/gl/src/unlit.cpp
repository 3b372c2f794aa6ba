// The unlit program and its draw.
#include "korvel_render/gl/unlit.hpp"

#include <cmath>

#include "gl.hpp"

namespace korvel_render::gl::unlit {

namespace {

// Draws a mesh in one flat colour, with the reverse-Z projection and the column-major matrix
// product that its callers need to build clip_from_model.
const char* const vertex_source = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 0) uniform mat4 clip_from_model;
void main() {
    gl_Position = clip_from_model * vec4(position, 1.0);
}
)";

const char* const fragment_source = R"(#version 450 core
layout(location = 1) uniform vec4 base_colour;
layout(location = 0) out vec4 colour;
void main() {
    colour = base_colour;
}
)";

}  // namespace

ProgramSource source() { return {"the model's unlit program", vertex_source, fragment_source}; }

// Takes the angle in radians and has no far plane: with near = 0.1, a point at 0.1 has depth 1,
// one at 10 has 0.01, and depth tends to 0 with distance. This matches the targets' clear to 0 and
// greater-or-equal test.
Mat4 reverse_z_perspective(float fov_y, float aspect, float near) {
    const float f = 1.0f / std::tan(fov_y / 2.0f);
    Mat4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[11] = -1.0f;  // w = distance in front of the eye
    m[14] = near;   // z = near, so depth = near / distance
    return m;
}

// Gives a · b, which applies b first. Element (row r, column c) is at c * 4 + r, so the result
// goes to GL without a transpose.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[static_cast<std::size_t>(k * 4 + r)] * b[static_cast<std::size_t>(c * 4 + k)];
            out[static_cast<std::size_t>(c * 4 + r)] = sum;
        }
    return out;
}

// `program` must be linked from source(), whose uniform locations 0 and 1 are set here.
void draw(std::uint32_t program, const Mesh& mesh, const Mat4& clip_from_model, const LinearColour& base_colour) {
    glUseProgram(program);
    glProgramUniformMatrix4fv(program, 0, 1, GL_FALSE, clip_from_model.data());
    glProgramUniform4fv(program, 1, 1, base_colour.data());
    mesh.draw();
    glUseProgram(0);
}

}  // namespace korvel_render::gl::unlit

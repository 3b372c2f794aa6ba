#pragma once
// Items drawn unlit in their base colour: one program that places positions by a clip-from-model
// matrix and writes the colour, encoded to sRGB by the target on write.
#include <array>
#include <cstdint>

#include "korvel_render/gl/mesh.hpp"
#include "korvel_render/gl/program.hpp"
#include "korvel_render/gl/target.hpp"

namespace korvel_render::gl::unlit {

// Column-major, as GLSL takes it.
using Mat4 = std::array<float, 16>;

ProgramSource source();

// A perspective projection for reverse-Z depth with a 0-to-1 depth range and no far plane:
// depth is `near` / distance, 1 at the near plane and towards 0 far away. Right-handed view
// space, looking down −Z; `fov_y` in radians.
Mat4 reverse_z_perspective(float fov_y, float aspect, float near);
// a × b.
Mat4 multiply(const Mat4& a, const Mat4& b);

// Draws `mesh` with the unlit program `program` (an `Ok` program of `source()`), inside a
// target's pass.
void draw(std::uint32_t program, const Mesh& mesh, const Mat4& clip_from_model, const LinearColour& base_colour);

}  // namespace korvel_render::gl::unlit

// The sun's shadow filter of the standard material's programs (`sun_visibility` in the fragment
// library) against nine bilinear comparison lookups a texel apart, read from a shadow map of
// random depths at lookups spread over and between its texels, its edges included.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "korvel_render/engine/shading.hpp"
#include "gl_context.hpp"
#include "gl_grid.hpp"

namespace shadow_filter_test {
namespace {

namespace gl = korvel_render::gl;

// The library's inputs, written so that the program links; the filter reads none of them.
constexpr const char* vertex = R"(#version 450 core
layout(location = 0) out vec2 texture_uv;
layout(location = 1) out vec3 world_position;
layout(location = 2) out vec3 world_normal;
void main() {
    vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);
    texture_uv = vec2(0.0);
    world_position = vec3(0.0);
    world_normal = vec3(0.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// With the cascade's clip the identity and no biases, a world position's x and y in -1 to 1 are
// the lookup's place over the map and its z the depth compared. The lookups cover the map and a
// little beyond the texel centres nearest its edges, where the map's edge texels repeat.
std::string fragment(int width, int height) {
    return "#version 450 core\n" + korvel_render::engine::shading::fragment_library() + R"(
float nine_lookups(vec3 at, int cascade) {
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += texture(shadow_maps, vec4(at.xy + vec2(x, y) * shadow.w, float(cascade), at.z));
    return sum / 9.0;
}

void main() {
    vec2 at = gl_FragCoord.xy / vec2()" + std::to_string(width) + ", " + std::to_string(height) + R"();
    // The compared depth moves across the picture, so that lookups pass and fail alike.
    float depth = 0.25 + 0.5 * fract(at.x * 7.3 + at.y * 3.1);
    vec3 p = vec3(at * 2.0 - 1.0, depth);
    colour = vec4(sun_visibility(p, vec3(0.0)), nine_lookups(vec3(p.xy * 0.5 + 0.5, depth), 1), 0.0, 1.0);
}
)";
}

TEST(ShadowFilter, TheFilterWeighsTheTexelsAsNineBilinearLookups) {
    NEED_GL_CONTEXT(c, "shadow filter");
    // A map side that is a power of two, as the views ask for, and one that is not.
    for (const int size : {16, 23}) {
        SCOPED_TRACE("a map of " + std::to_string(size) + " texels a side");
        std::mt19937 random(static_cast<std::uint32_t>(size));
        std::uniform_real_distribution<float> depth(0.0f, 1.0f);
        std::vector<float> texels(static_cast<std::size_t>(size) * size * 2);
        for (float& t : texels) t = depth(random);
        GLuint map = 0;
        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &map);
        glTextureStorage3D(map, 1, GL_DEPTH_COMPONENT32F, size, size, 2);
        glTextureSubImage3D(map, 0, 0, 0, 0, size, size, 2, GL_DEPTH_COMPONENT, GL_FLOAT, texels.data());
        // As the device makes its shadow maps.
        glTextureParameteri(map, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(map, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(map, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(map, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTextureParameteri(map, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTextureParameteri(map, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
        // Several lookups between each pair of texel centres, at places that do not repeat.
        const int width = size * 7 + 3, height = size * 5 + 2;
        const auto grid = gl::testing::run_grid({"shadow filter", vertex, fragment(width, height)}, width, height, {}, {{6, map}},
                                                [&](GLuint program) {
                                                    // The second of two cascades, nearer than its far bound.
                                                    glProgramUniform4f(program, 20, 2.0f, 0.0f, 0.0f, 1.0f / static_cast<float>(size));
                                                    glProgramUniform4f(program, 21, -1.0f, 1.0f, 0.0f, 0.0f);
                                                    glProgramUniform4f(program, 22, 0.0f, 0.0f, 0.0f, 0.0f);
                                                    glProgramUniform4f(program, 23, 0.0f, 0.0f, 0.0f, 0.0f);
                                                    const std::vector<float> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                                                    glProgramUniformMatrix4fv(program, 24, 1, GL_FALSE, identity.data());
                                                    glProgramUniformMatrix4fv(program, 25, 1, GL_FALSE, identity.data());
                                                    glProgramUniform4f(program, 8, 0.0f, 0.0f, 1.0f, 1.0f);
                                                });
        glDeleteTextures(1, &map);
        ASSERT_TRUE(grid);
        int partial = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float* v = &(*grid)[(static_cast<std::size_t>(y) * width + x) * 4];
                // A filter that weighs the lookups' texels alike but drops their place between
                // centres errs by a ninth of a texel's share or more; a driver that weighs its
                // bilinear lookups in steps of 1/256 by at most half a step.
                ASSERT_NEAR(v[0], v[1], 0.002f) << "pixel " << x << ", " << y;
                partial += v[1] > 0.05f && v[1] < 0.95f;
            }
        // The lookups meet both outcomes, not only a lit or a shadowed map.
        EXPECT_GT(partial, width * height / 2);
    }
}

}  // namespace
}  // namespace shadow_filter_test

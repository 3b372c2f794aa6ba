// The sun's shadow maps and the depth-only program their casters draw with.
#include "shadow.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

constexpr const char* vertex_source = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 uv;
layout(location = 3) in mat4 instance_model;
layout(location = 0) uniform mat4 light_clip;
layout(location = 1) uniform mat4 model;
layout(location = 0) out vec2 texture_uv;
layout(location = 1) out vec3 world_position;
void main() {
    texture_uv = uv;
    vec4 world = model * instance_model * vec4(position, 1.0);
    world_position = world.xyz;
    gl_Position = light_clip * world;
}
)";

// Cut-out materials (cut at the cutoff or covering samples by their alpha) cut their shadow at the
// cutoff; others write depth only. A caster cut by a plane casts from its kept side only, a
// fragment in the plane kept, as the programs that draw it discard.
constexpr const char* fragment_source = R"(#version 450 core
layout(location = 2) uniform vec4 base_colour;
layout(location = 3) uniform int textured;
layout(location = 4) uniform int alpha_mode;
layout(location = 5) uniform float alpha_cutoff;
layout(location = 6) uniform vec4 cut_plane;
layout(binding = 0) uniform sampler2D base_colour_texture;
layout(location = 0) in vec2 texture_uv;
layout(location = 1) in vec3 world_position;
void main() {
    if (dot(cut_plane, vec4(world_position, 1.0)) < 0.0) discard;
    if (alpha_mode == 2 || alpha_mode == 3) {
        float a = base_colour.a;
        if (textured != 0) a *= texture(base_colour_texture, texture_uv).a;
        if (a < alpha_cutoff) discard;
    }
}
)";

// Casters that cut nothing away write their depth alone: the same vertex stage, so the same
// depth, and no fragment work.
constexpr const char* plain_fragment_source = R"(#version 450 core
void main() {}
)";

}  // namespace

std::expected<void, std::string> ShadowMaps::ensure(std::uint32_t size, std::uint32_t layers) {
    if (texture_.get() && size_ == size && layers_ == layers) return {};
    release();
    casters_.clear();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (size == 0 || layers == 0 || size > static_cast<std::uint32_t>(largest))
        return std::unexpected("the device cannot make shadow maps of " + std::to_string(size) + " texels");
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &name);
    detail::Texture texture(name);
    glTextureStorage3D(name, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(size), static_cast<GLsizei>(size),
                       static_cast<GLsizei>(layers));
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
        if (e == GL_OUT_OF_MEMORY) return std::unexpected(std::string("the device has no memory for the shadow maps"));
        return std::unexpected("the driver refuses the shadow maps (GL error " + std::to_string(e) + ")");
    }
    // Compared in the lookup: a texel passes where the fragment lies as near the sun as what it
    // holds or nearer (depth 1 is nearest, as in the cameras' passes), with the four texels
    // around the lookup filtered together.
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTextureParameteri(name, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
    GLuint fb = 0;
    glCreateFramebuffers(1, &fb);
    detail::Framebuffer framebuffer(fb);
    glNamedFramebufferDrawBuffer(fb, GL_NONE);
    glNamedFramebufferReadBuffer(fb, GL_NONE);
    texture_ = std::move(texture);
    framebuffer_ = std::move(framebuffer);
    size_ = size;
    layers_ = layers;
    return {};
}

std::expected<void, std::string> ShadowMaps::begin_layer(std::uint32_t layer, const ed::Matrix& light_clip) {
    if (!program_) program_ = Program::start({"the shadow program", vertex_source, fragment_source});
    if (program_->poll(false) != ProgramState::Ok) return std::unexpected(program_->error());
    if (!plain_) plain_ = Program::start({"the plain shadow program", vertex_source, plain_fragment_source});
    if (plain_->poll(false) != ProgramState::Ok) return std::unexpected(plain_->error());
    if (!texture_.get() || layer >= layers_) return std::unexpected(std::string("no shadow map layer to draw"));
    glNamedFramebufferTextureLayer(framebuffer_.get(), GL_DEPTH_ATTACHMENT, texture_.get(), 0, static_cast<GLint>(layer));
    if (glCheckNamedFramebufferStatus(framebuffer_.get(), GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return std::unexpected(std::string("the driver cannot draw into the shadow maps"));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    glViewport(0, 0, static_cast<GLsizei>(size_), static_cast<GLsizei>(size_));
    // Lower-left origin: a map's texel row follows its clip y upwards, as the lookup reads it.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    const GLfloat far_depth = 0.0f;
    glClearBufferfv(GL_DEPTH, 0, &far_depth);
    // Both faces cast: a model's shells are not always closed.
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glProgramUniformMatrix4fv(plain_->id(), 0, 1, GL_FALSE, light_clip.data());
    const GLuint program = program_->id();
    glUseProgram(program);
    glProgramUniformMatrix4fv(program, 0, 1, GL_FALSE, light_clip.data());
    return {};
}

bool ShadowMaps::plain(const ed::MaterialData& material) {
    return material.alpha_mode != ed::AlphaMode::Mask && material.alpha_mode != ed::AlphaMode::AlphaToCoverage &&
           !material.block_plane;
}

void ShadowMaps::cut_at(const ed::MaterialData& material) {
    if (!program_) return;
    // (0, 0, 0, 1) keeps everything.
    std::array<float, 4> plane{0, 0, 0, 1};
    if (material.block_plane && material.block.size() >= sizeof plane) std::memcpy(plane.data(), material.block.data(), sizeof plane);
    glProgramUniform4fv(program_->id(), 6, 1, plane.data());
}

void ShadowMaps::end() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(0);
}

void ShadowMaps::release() {
    framebuffer_.reset();
    texture_.reset();
    size_ = 0;
    layers_ = 0;
    held_.clear();
}

bool ShadowMaps::same_casters(const std::vector<ed::DrawItem>& casters) {
    auto same = [](const Caster& held, const ed::DrawItem& item) {
        return held.mesh == item.mesh && held.material == item.material && held.model == item.model && held.instances == item.instances;
    };
    if (casters_.size() == casters.size() && std::equal(casters_.begin(), casters_.end(), casters.begin(), same)) return true;
    casters_.clear();
    casters_.reserve(casters.size());
    for (const auto& item : casters) casters_.push_back({item.mesh, item.material, item.model, item.instances});
    held_.clear();
    return false;
}

bool ShadowMaps::holds(std::uint32_t layer, const ed::ShadowCascadeMap& cascade) const {
    return texture_.get() && layer < held_.size() && held_[layer] && held_[layer]->light_clip == cascade.light_clip &&
           held_[layer]->casters == cascade.casters;
}

void ShadowMaps::drawn(std::uint32_t layer, const ed::ShadowCascadeMap& cascade) {
    if (held_.size() <= layer) held_.resize(layer + 1);
    held_[layer] = Layer{cascade.light_clip, cascade.casters};
}

}  // namespace korvel_render::gl

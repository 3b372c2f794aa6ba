// The HDR picture's buffers and its finishing pass.
#include "hdr.hpp"

#include <array>

#include "korvel_render/engine/shading.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

// Rebuilds only when the size, the sample count or the depth buffer differs from those the stage
// was last built for. The depth buffer's name counts because the framebuffer holds the target's
// own depth as an attachment.
std::expected<void, std::string> HdrStage::ensure(const Target& target) {
    const std::uint32_t w = target.width(), h = target.height(), samples = target.samples(), depth = target.depth_buffer();
    if (picture_.get() && w == width_ && h == height_ && samples == samples_ && depth == depth_) return {};
    // The old buffers go before the new ones are made, so the two sets never take memory together;
    // a failure below leaves the stage empty, and the next call tries again.
    release();
    // Errors left by earlier calls are drained, so that the check below judges only the buffers
    // made here.
    while (glGetError() != GL_NO_ERROR) {
    }
    const auto gw = static_cast<GLsizei>(w), gh = static_cast<GLsizei>(h);
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    detail::Texture picture(name);
    glTextureStorage2D(name, 1, GL_RGBA16F, gw, gh);
    glCreateFramebuffers(1, &name);
    detail::Framebuffer framebuffer(name);
    detail::Renderbuffer ms_colour;
    detail::Framebuffer resolve;
    // With several samples the drawing goes to a renderbuffer, which no program can sample, so
    // `picture` is attached to a second framebuffer that `finish` resolves into.
    if (samples > 1) {
        glCreateRenderbuffers(1, &name);
        ms_colour = detail::Renderbuffer(name);
        glNamedRenderbufferStorageMultisample(name, static_cast<GLsizei>(samples), GL_RGBA16F, gw, gh);
        glNamedFramebufferRenderbuffer(framebuffer.get(), GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name);
        glCreateFramebuffers(1, &name);
        resolve = detail::Framebuffer(name);
        glNamedFramebufferTexture(name, GL_COLOR_ATTACHMENT0, picture.get(), 0);
    } else {
        glNamedFramebufferTexture(framebuffer.get(), GL_COLOR_ATTACHMENT0, picture.get(), 0);
    }
    // The depth must have as many samples as the colour, or the framebuffer is incomplete and
    // refused below.
    target.attach_depth(framebuffer.get());
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for the HDR picture"));
    else if (e != GL_NO_ERROR)
        return std::unexpected("the driver refuses the HDR picture (GL error " + std::to_string(e) + ")");
    if (glCheckNamedFramebufferStatus(framebuffer.get(), GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE ||
        (resolve.get() && glCheckNamedFramebufferStatus(resolve.get(), GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE))
        return std::unexpected(std::string("the driver cannot draw into the HDR picture"));
    // The members take over only once every check has passed; on an earlier return the locals
    // delete what they own.
    picture_ = std::move(picture);
    framebuffer_ = std::move(framebuffer);
    ms_colour_ = std::move(ms_colour);
    resolve_ = std::move(resolve);
    width_ = w;
    height_ = h;
    samples_ = samples;
    depth_ = depth;
    return {};
}

// Acts on whichever framebuffer is bound. The masks are opened first because a clear writes only
// what they let through.
void HdrStage::clear() const {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    const GLfloat empty[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, empty);
    // Depth is reversed, 0 being the farthest, to match GL_GEQUAL in `begin`: after a fragment at
    // 0.3, one at 0.2 fails and one at 0.5 passes.
    const GLfloat far_depth = 0.0f;
    glClearBufferfv(GL_DEPTH, 0, &far_depth);
}

// Needs a successful `ensure` first: without it the framebuffer's name is 0, which binds the
// default framebuffer.
void HdrStage::begin() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_GEQUAL);
    clear();
    if (samples_ > 1) glEnable(GL_MULTISAMPLE);
}

std::expected<void, std::string> HdrStage::finish(const Target& target, const ed::Finish& finish, const ed::Colour& background,
                                                  const std::function<std::optional<BloomSpread>(GLuint picture)>& resolved) {
    // The resolve comes before `resolved` runs, since both the callback and the finish read the
    // single-sampled texture.
    if (samples_ > 1) {
        const auto w = static_cast<GLint>(width_), h = static_cast<GLint>(height_);
        glBlitNamedFramebuffer(framebuffer_.get(), resolve_.get(), 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    std::optional<BloomSpread> spread;
    if (resolved) spread = resolved(picture_.get());
    const auto& g = finish.grading;
    const bool same = engine::shading::corrects_once(g);
    auto& finishing = programs_[same ? 1 : 0];
    if (!finishing)
        finishing = Program::start({same ? "the finishing program (equal sections)" : "the finishing program",
                                    engine::shading::finish_vertex_source(same), engine::shading::finish_fragment_source(same)});
    // A program that failed stays in its slot, so later calls report its error instead of building
    // it again.
    if (finishing->poll(false) != ProgramState::Ok) {
        target.end_written();
        return std::unexpected(finishing->error());
    }
    target.bind_resolved();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The program writes the target's sRGB colours already encoded.
    glDisable(GL_FRAMEBUFFER_SRGB);
    const GLuint program = finishing->id();
    glUseProgram(program);
    glProgramUniform4f(program, 1, g.post_saturation, g.midtones_range[0], g.midtones_range[1], static_cast<float>(finish.tone_map));
    glProgramUniform1i(program, 2, finish.deband ? 1 : 0);
    // Each section fills one vec4, the midtones taking values 4 to 7; the three occupy locations 3
    // to 5, and the lifts follow at 6.
    const std::array<const ed::GradingSection*, 3> sections{&g.shadows, &g.midtones, &g.highlights};
    std::array<float, 12> values{};
    for (std::size_t i = 0; i < 3; ++i) {
        values[i * 4 + 0] = sections[i]->saturation;
        values[i * 4 + 1] = sections[i]->contrast;
        values[i * 4 + 2] = sections[i]->gamma;
        values[i * 4 + 3] = sections[i]->gain;
    }
    glProgramUniform4fv(program, 3, 3, values.data());
    glProgramUniform3f(program, 6, g.shadows.lift, g.midtones.lift, g.highlights.lift);
    glProgramUniform4fv(program, 7, 1, background.data());
    const auto balance = engine::shading::balance(g);
    glProgramUniformMatrix3fv(program, 9, 1, GL_FALSE, balance.data());
    // The second component says whether there is a spread; without one, the picture's share is 1
    // and the level's size a harmless 1 × 1.
    if (spread)
        glProgramUniform4f(program, 8, spread->keep, 1.0f, static_cast<float>(spread->level[0]), static_cast<float>(spread->level[1]));
    else
        glProgramUniform4f(program, 8, 1.0f, 0.0f, 1.0f, 1.0f);
    glBindTextureUnit(0, picture_.get());
    glBindTextureUnit(1, spread ? spread->texture : 0);
    detail::draw_full_view_triangle();
    glBindTextureUnit(0, 0);
    glBindTextureUnit(1, 0);
    glUseProgram(0);
    glDepthMask(GL_TRUE);
    target.end_written();
    return {};
}

// Eight bytes a pixel, for the picture and for each sample: 1920 × 1080 with 4 samples gives
// 2,073,600 × 8 × 5 = 82,944,000. The depth belongs to the target and is not counted.
std::uint64_t HdrStage::device_bytes() const {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * height_;
    return pixels * 8u * (samples_ > 1 ? samples_ + 1u : 1u);
}

// The zeroed picture name makes the next `ensure` rebuild. The programs stay, as they do not
// depend on the size.
void HdrStage::release() {
    resolve_.reset();
    ms_colour_.reset();
    framebuffer_.reset();
    picture_.reset();
    width_ = height_ = samples_ = depth_ = 0;
}

}  // namespace korvel_render::gl

// The model target's framebuffers, its pass state and its resolve.
#include "korvel_render/gl/target.hpp"

#include <algorithm>
#include <cmath>

#include "gl.hpp"

namespace korvel_render::gl {

namespace {

// Makes the off-screen surfaces that models are drawn into: Target holds sRGB colour, multisampled
// or not, and Capture holds half-float colour with a depth buffer that can be dropped and made
// again. Both create functions check the size against the context's limits, allocate, and hand out
// an object only if GL raised no error and its framebuffers are complete. A pass runs between
// begin and end: begin binds the framebuffer and sets upper-left, zero-to-one clip space with
// reverse-Z depth, and end restores GL's default clip space and depth function. Each object
// reaches its GL names through a State pointer, so a moved-from one has nothing to draw with.
float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Binds the framebuffer only to ask for its status and leaves framebuffer 0 bound, so a caller's
// own binding is lost. `why` is written only on failure.
bool complete(GLuint framebuffer, std::string& why) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    why = "the driver refuses the model target's framebuffer (status " + std::to_string(status) + ")";
    return false;
}

}  // namespace

// Decodes the three colour channels; alpha is a coverage value, not a light level, and passes
// through unchanged. An sRGB 0.5 becomes about 0.214.
LinearColour linear_from_srgb(float r, float g, float b, float a) { return {linear(r), linear(g), linear(b), a}; }

// A single-sampled target fills colour, depth and resolved; a multisampled one fills colour,
// resolved and the last three members, and leaves depth empty. The accessors below pick between
// the two sets by `samples`.
struct Target::State {
    std::uint32_t width = 0, height = 0, samples = 1;
    detail::Texture colour;          // sampled by the UI; the resolve's destination
    detail::Texture depth;           // single-sampled targets
    detail::Framebuffer resolved;    // colour (+ depth when single-sampled)
    detail::Renderbuffer ms_colour;  // multisampled targets
    detail::Renderbuffer ms_depth;
    detail::Framebuffer multisampled;
};

Target::Target(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, after State is defined, because unique_ptr
// needs the complete type to delete it.
Target::Target(Target&&) noexcept = default;
Target& Target::operator=(Target&&) noexcept = default;
Target::~Target() = default;

std::expected<Target, std::string> Target::create(const Capabilities& caps, std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t samples) {
    if (auto refusal = model_view_refusal(caps)) return std::unexpected(*refusal);
    // The smaller of the renderer's own limit and the driver's, so a size that passes fits both.
    const std::uint32_t side = std::min(limits::target_side, caps.max_texture_side);
    if (width == 0 || height == 0 || width > side || height > side)
        return std::unexpected("model target of " + std::to_string(width) + " × " + std::to_string(height) +
                               " pixels is outside 1 to " + std::to_string(side));
    // One sample is accepted without a look at the list; any higher count must be in it.
    if (samples == 0 || (samples > 1 && std::find(caps.multisample_counts.begin(), caps.multisample_counts.end(), samples) ==
                                            caps.multisample_counts.end()))
        return std::unexpected("the context offers no " + std::to_string(samples) + "-sample model target");
    // Empties the queue of errors left by earlier GL calls, so that the check after the
    // allocations sees only errors raised here.
    while (glGetError() != GL_NO_ERROR) {
    }
    auto s = std::make_unique<State>();
    s->width = width;
    s->height = height;
    s->samples = samples;
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    s->colour = detail::clamped_texture(GL_SRGB8_ALPHA8, w, h, GL_LINEAR);
    GLuint name = 0;
    glCreateFramebuffers(1, &name);
    s->resolved = detail::Framebuffer(name);
    glNamedFramebufferTexture(name, GL_COLOR_ATTACHMENT0, s->colour.get(), 0);
    if (samples == 1) {
        // A texture rather than a renderbuffer, so that ambient occlusion reads the prepass's
        // depth where it lies; it is only ever fetched texel by texel.
        s->depth = detail::clamped_texture(GL_DEPTH_COMPONENT32F, w, h, GL_NEAREST);
        glTextureParameteri(s->depth.get(), GL_TEXTURE_COMPARE_MODE, GL_NONE);
        glNamedFramebufferTexture(s->resolved.get(), GL_DEPTH_ATTACHMENT, s->depth.get(), 0);
    } else {
        // The multisampled buffers are renderbuffers, since they are only drawn to and blitted
        // from; the UI samples `colour`, which end() fills.
        const auto n = static_cast<GLsizei>(samples);
        glCreateRenderbuffers(1, &name);
        s->ms_colour = detail::Renderbuffer(name);
        glNamedRenderbufferStorageMultisample(name, n, GL_SRGB8_ALPHA8, w, h);
        glCreateRenderbuffers(1, &name);
        s->ms_depth = detail::Renderbuffer(name);
        glNamedRenderbufferStorageMultisample(name, n, GL_DEPTH_COMPONENT32F, w, h);
        glCreateFramebuffers(1, &name);
        s->multisampled = detail::Framebuffer(name);
        glNamedFramebufferRenderbuffer(name, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->ms_colour.get());
        glNamedFramebufferRenderbuffer(name, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s->ms_depth.get());
    }
    // One check covers all the allocations above. It comes before the completeness checks so that
    // a lack of memory is reported as such and not as an incomplete framebuffer.
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for the model target"));
    else if (e != GL_NO_ERROR)
        return std::unexpected("the driver refuses the model target (GL error " + std::to_string(e) + ")");
    std::string why;
    if (!complete(s->resolved.get(), why)) return std::unexpected(why);
    if (samples > 1 && !complete(s->multisampled.get(), why)) return std::unexpected(why);
    return Target(std::move(s));
}

// Sets the whole pass state rather than trusting what the last pass left. The scissor test and the
// write masks come before the clears because glClearBufferfv obeys them: with depth writes still
// off, the old depth would survive.
void Target::begin(const LinearColour& clear) const {
    const State& s = *state_;
    glBindFramebuffer(GL_FRAMEBUFFER, s.samples > 1 ? s.multisampled.get() : s.resolved.get());
    glViewport(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // With this on, linear colours are encoded as they are written to the sRGB buffers, and the
    // clear colour is too, so `clear` must be linear.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // The upper-left origin puts row 0 at the top of the picture, which read_back relies on; the
    // zero-to-one depth range is what reverse-Z projections are made for.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // Nearer means greater in reverse-Z. Equality passes too, so a second pass over the same
    // positions, or a sky at depth 0, is still drawn.
    glDepthFunc(GL_GEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, clear.data());
    const GLfloat far_depth = 0.0f;
    glClearBufferfv(GL_DEPTH, 0, &far_depth);
    if (s.samples > 1) glEnable(GL_MULTISAMPLE);
}

// Ends the pass as end() does but without the resolve: on a multisampled target the colour texture
// keeps what it held, so this suits a pass whose result was written to the resolved framebuffer by
// other means.
void Target::end_written() const {
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Sets only the binding and the viewport; the rest of the state is the caller's. On a multisampled
// target this framebuffer has no depth attachment.
void Target::bind_resolved() const {
    const State& s = *state_;
    glBindFramebuffer(GL_FRAMEBUFFER, s.resolved.get());
    glViewport(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
}

// The name is a renderbuffer's or a texture's depending on the sample count, so read it together
// with depth_kind().
std::uint32_t Target::depth_buffer() const { return state_->samples > 1 ? state_->ms_depth.get() : state_->depth.get(); }
std::uint32_t Target::depth_kind() const { return state_->samples > 1 ? GL_RENDERBUFFER : GL_TEXTURE_2D; }

// Shares the target's depth with another framebuffer instead of copying it. That framebuffer's
// colour must have the target's sample count, or it will not be complete.
void Target::attach_depth(std::uint32_t framebuffer) const {
    if (state_->samples > 1)
        glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, state_->ms_depth.get());
    else
        glNamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, state_->depth.get(), 0);
}

void Target::end() const {
    const State& s = *state_;
    if (s.samples > 1) {
        // Averaging in linear light: the blit decodes and encodes the sRGB buffers.
        const auto w = static_cast<GLint>(s.width), h = static_cast<GLint>(s.height);
        // Must run while GL_FRAMEBUFFER_SRGB is still enabled, as the encoding on write depends on
        // it. Source and destination rectangles are equal, as a multisample resolve requires.
        glBlitNamedFramebuffer(s.multisampled.get(), s.resolved.get(), 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::uint32_t Target::width() const { return state_->width; }
std::uint32_t Target::height() const { return state_->height; }
std::uint32_t Target::samples() const { return state_->samples; }
std::uint32_t Target::texture() const { return state_->colour.get(); }

std::uint64_t Target::device_bytes() const {
    const std::uint64_t pixels = std::uint64_t{state_->width} * state_->height;
    // Colour and depth take four bytes each per sample.
    const std::uint64_t single = pixels * 4 * (state_->samples == 1 ? 2 : 1);
    // The resolved colour is counted in `single`, and here come colour and depth for each sample.
    // At 100 × 100, one sample gives 80,000 bytes, and four give 40,000 + 320,000 = 360,000.
    const std::uint64_t multi = state_->samples > 1 ? pixels * state_->samples * 8 : 0;
    return single + multi;
}

// Reads the resolved colour, so a multisampled target must have gone through end() first. The call
// waits for the GPU to finish the drawing it depends on.
std::vector<std::uint8_t> Target::read_back() const {
    const State& s = *state_;
    std::vector<std::uint8_t> rows(std::size_t{s.width} * s.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A texture query gives the bytes as stored: sRGB-encoded, row 0 the top of the picture.
    glGetTextureImage(s.colour.get(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rows.size()), rows.data());
    return rows;
}

struct Capture::State {
    std::uint32_t width = 0, height = 0;
    detail::Texture colour;
    detail::Renderbuffer depth;  // none between the passes that draw into the capture
    detail::Framebuffer framebuffer;
};

// Needs the size and the framebuffer already set in `s`. It checks nothing itself: both callers
// empty the error queue before it and read it afterwards.
void Capture::attach_depth(State& s) {
    GLuint name = 0;
    glCreateRenderbuffers(1, &name);
    s.depth = detail::Renderbuffer(name);
    glNamedRenderbufferStorage(name, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
    glNamedFramebufferRenderbuffer(s.framebuffer.get(), GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, name);
}

Capture::Capture(std::unique_ptr<State> state) : state_(std::move(state)) {}
Capture::Capture(Capture&&) noexcept = default;
Capture& Capture::operator=(Capture&&) noexcept = default;
Capture::~Capture() = default;

std::expected<Capture, std::string> Capture::create(const Capabilities& caps, std::uint32_t width, std::uint32_t height) {
    if (auto refusal = model_view_refusal(caps)) return std::unexpected(*refusal);
    const std::uint32_t side = std::min(limits::target_side, caps.max_texture_side);
    if (width == 0 || height == 0 || width > side || height > side)
        return std::unexpected("capture of " + std::to_string(width) + " × " + std::to_string(height) +
                               " pixels is outside 1 to " + std::to_string(side));
    while (glGetError() != GL_NO_ERROR) {
    }
    auto s = std::make_unique<State>();
    s->width = width;
    s->height = height;
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    s->colour = detail::clamped_texture(GL_RGBA16F, w, h, GL_LINEAR);
    const GLfloat zero[4] = {0, 0, 0, 0};
    // New texture storage has undefined contents, so it is cleared to transparent black; a first
    // pass that begins without a clear colour then starts from known pixels.
    glClearTexImage(s->colour.get(), 0, GL_RGBA, GL_FLOAT, zero);
    GLuint name = 0;
    glCreateFramebuffers(1, &name);
    s->framebuffer = detail::Framebuffer(name);
    glNamedFramebufferTexture(name, GL_COLOR_ATTACHMENT0, s->colour.get(), 0);
    attach_depth(*s);
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for the capture"));
    else if (e != GL_NO_ERROR)
        return std::unexpected("the driver refuses the capture (GL error " + std::to_string(e) + ")");
    std::string why;
    if (!complete(s->framebuffer.get(), why)) return std::unexpected(why);
    return Capture(std::move(s));
}

// Does nothing when the depth is already there. New depth has undefined contents, which begin()
// clears, so call this before begin().
std::expected<void, std::string> Capture::ensure_depth() {
    State& s = *state_;
    if (s.depth.get()) return {};
    while (glGetError() != GL_NO_ERROR) {
    }
    attach_depth(s);
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
        // Drops the half-made buffer, so that holds_depth() stays truthful and a later call can
        // try again.
        release_depth();
        if (e == GL_OUT_OF_MEMORY) return std::unexpected(std::string("the device has no memory for the capture's depth"));
        return std::unexpected("the driver refuses the capture's depth (GL error " + std::to_string(e) + ")");
    }
    return {};
}

// Without a clear colour the pass draws over what the capture already holds, while depth is
// cleared in either case. Call ensure_depth() first if the depth was released: with no depth
// attachment every fragment passes the depth test.
void Capture::begin(const std::optional<LinearColour>& clear) const {
    const State& s = *state_;
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer.get());
    glViewport(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // The half-float colour is stored as written, with no sRGB encoding.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_MULTISAMPLE);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_GEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (clear) glClearBufferfv(GL_COLOR, 0, clear->data());
    const GLfloat far_depth = 0.0f;
    glClearBufferfv(GL_DEPTH, 0, &far_depth);
}

void Capture::release_depth() {
    State& s = *state_;
    if (!s.depth.get()) return;
    // Detached before it is deleted: GL keeps a deleted renderbuffer's storage alive while a
    // framebuffer that is not bound still refers to it.
    glNamedFramebufferRenderbuffer(s.framebuffer.get(), GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    s.depth.reset();
}

bool Capture::holds_depth() const { return state_->depth.get() != 0; }

// Has no resolve, as the capture is single-sampled, and need not disable GL_FRAMEBUFFER_SRGB, as
// begin() already did. The depth is kept until release_depth().
void Capture::end() const {
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::uint32_t Capture::width() const { return state_->width; }
std::uint32_t Capture::height() const { return state_->height; }
std::uint32_t Capture::texture() const { return state_->colour.get(); }

std::vector<float> Capture::read_back() const {
    const State& s = *state_;
    std::vector<float> rows(std::size_t{s.width} * s.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The size limit is in bytes, hence the factor: 16 bytes a pixel. GL widens the stored half
    // floats to 32 bits.
    glGetTextureImage(s.colour.get(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(rows.size() * sizeof(float)), rows.data());
    return rows;
}

}  // namespace korvel_render::gl

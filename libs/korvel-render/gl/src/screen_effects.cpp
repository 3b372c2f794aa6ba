// The screen-space effects' compute passes: ambient occlusion from the depth, and bloom.
#include "screen_effects.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include "korvel_render/engine/bloom.hpp"
#include "korvel_render/engine/occlusion.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

// Drops the error flags that earlier GL calls left behind, so that the next `checked` answers only
// for the calls in between. A call of glGetError takes away one flag, and several may be set,
// hence the loop until none is left.
void clear_errors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Turns a pending GL error into a message that names `what`, as in "the device has no memory for
// the bloom's levels". It can't tell which call raised the error, so each user calls
// `clear_errors` before the calls it wants to answer for. Running out of memory has its own
// wording, apart from a refused call, which carries the error's number.
std::expected<void, std::string> checked(const char* what) {
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for ") + what);
    else if (e != GL_NO_ERROR)
        return std::unexpected(std::string("the driver refuses ") + what + " (GL error " + std::to_string(e) + ")");
    return {};
}

// Makes a texture with immutable storage: its size and level count stay fixed, so a new size needs
// a new texture. The name belongs to the caller, which wraps it in a `detail::Texture` at once.
// Errors are not looked at here; the caller finds them with `checked` after its last allocation.
GLuint texture_2d(GLenum format, std::uint32_t width, std::uint32_t height, std::uint32_t levels, GLenum min_filter,
                  GLenum mag_filter) {
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, static_cast<GLsizei>(levels), format, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter));
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag_filter));
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
}

// Image writes of one dispatch are seen by the fetches and image loads of the next.
void settle() { glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT); }

}  // namespace

// Compiles and links at the first call and keeps the outcome, good or bad. A later call returns
// the same program or the same message without looking at `label` or `source`, so a stage that
// needs two variants of a source holds two ComputePrograms. Keeping the failure spares each
// following frame another compile that would fail alike.
std::expected<GLuint, std::string> ComputeProgram::ensure(const char* label, const std::string& source) {
    if (program_.get()) return program_.get();
    if (!failure_.empty()) return std::unexpected(failure_);
    detail::Shader shader(glCreateShader(GL_COMPUTE_SHADER));
    const char* text = source.c_str();
    glShaderSource(shader.get(), 1, &text, nullptr);
    glCompileShader(shader.get());
    auto log_of = [](GLuint object, bool is_program) {
        GLint length = 0;
        if (is_program)
            glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        else
            glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        // At least one character, so that a reported length of zero still leaves a zero for the
        // cut below, which then gives an empty string. A length of 120 counts the terminator, so
        // at most 119 characters are returned.
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        if (is_program)
            glGetProgramInfoLog(object, length, nullptr, log.data());
        else
            glGetShaderInfoLog(object, length, nullptr, log.data());
        return log.substr(0, log.find('\0'));
    };
    GLint ok = 0;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
    if (!ok) {
        failure_ = std::string(label) + ": the compute stage does not compile: " + log_of(shader.get(), false);
        return std::unexpected(failure_);
    }
    detail::ProgramName program(glCreateProgram());
    glAttachShader(program.get(), shader.get());
    glLinkProgram(program.get());
    // Once linked, the program no longer needs the shader object. While attached, GL would only
    // mark a deleted shader and keep it alive with the program.
    glDetachShader(program.get(), shader.get());
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (!ok) {
        failure_ = std::string(label) + ": the program does not link: " + log_of(program.get(), true);
        return std::unexpected(failure_);
    }
    // Stored only after a successful link, so a name in `program_` is one that can be dispatched.
    program_ = std::move(program);
    return program_.get();
}

// Takes the extent in units of which a group covers 8 × 8, rounding up so that the last partial
// group runs: 1920 × 1080 gives 240 × 135 groups, and a side of 13 gives 2. Callers whose groups
// span more texels across divide the width before they call. `ensure` must have succeeded first,
// and the program stays in use afterwards.
void ComputeProgram::dispatch(std::uint32_t width, std::uint32_t height) const {
    glUseProgram(program_.get());
    glDispatchCompute((width + 7) / 8, (height + 7) / 8, 1);
    settle();
}

// Takes the three group counts from `buffer` at `offset`, which GL requires to be a multiple of
// four. Where a shader wrote those counts, the caller must have issued a command barrier before
// this call: `settle` comes after the dispatch and covers image writes, not indirect arguments.
void ComputeProgram::dispatch_indirect(GLuint buffer, std::uint32_t offset) const {
    glUseProgram(program_.get());
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffer);
    glDispatchComputeIndirect(static_cast<GLintptr>(offset));
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
    settle();
}

// ---- Ambient occlusion ----------------------------------------------------------------------

std::expected<void, std::string> OcclusionStage::ensure(std::uint32_t width, std::uint32_t height, std::uint32_t samples,
                                                        bool copies) {
    // A count of zero means one sample, so that it compares equal to a single-sampled stage below.
    samples = std::max(samples, 1u);
    // `half_depth_` stands for the whole set, since it is filled only once everything was made. A
    // change of size, sample count or way of reading the depth remakes the images; otherwise a
    // frame costs nothing here.
    if (half_depth_.get() && width == width_ && height == height_ && samples == samples_ && copies == copies_) return {};
    // The old images go before the new ones are made, so that the stage does not hold both sets at
    // once. With the sizes at zero, a failure further down leaves an empty stage: `device_bytes`
    // gives 0, the read-backs give nothing, and the next call tries again.
    depth_.reset();
    ms_depth_.reset();
    half_depth_.reset();
    raw_.reset();
    blurred_.reset();
    occlusion_framebuffer_.reset();
    occlusion_.reset();
    resolved_.reset();
    width_ = height_ = samples_ = 0;
    clear_errors();
    // Rounded up, so that the last column or row of an odd side still has a half-resolution texel:
    // 1919 × 1080 becomes 960 × 540.
    const std::uint32_t half_width = (width + 1) / 2, half_height = (height + 1) / 2;
    detail::Texture depth, ms_depth;
    GLuint name = 0;
    // A single-sampled renderbuffer needs a plain copy and a multisampled one a multisampled copy
    // with the same count. A single-sampled texture needs neither, as the passes fetch it in
    // place.
    if (samples == 1 && copies) {
        depth = detail::Texture(texture_2d(GL_DEPTH_COMPONENT32F, width, height, 1, GL_NEAREST, GL_NEAREST));
        glTextureParameteri(depth.get(), GL_TEXTURE_COMPARE_MODE, GL_NONE);
    } else if (samples > 1) {
        glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &name);
        ms_depth = detail::Texture(name);
        glTextureStorage2DMultisample(name, static_cast<GLsizei>(samples), GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(width),
                                      static_cast<GLsizei>(height), GL_TRUE);
    }
    detail::Texture half_depth(texture_2d(GL_R32F, half_width, half_height, 1, GL_LINEAR, GL_LINEAR));
    detail::Texture raw(texture_2d(GL_RGBA32F, half_width, half_height, 1, GL_NEAREST, GL_NEAREST));
    detail::Texture blurred(texture_2d(GL_RG32F, half_width, half_height, 1, GL_NEAREST, GL_NEAREST));
    if (!extent_.get()) {
        // Four ints, three dispatches of four uints, three origins of four ints, the last
        // upsample's part of four ints and the count of the halving's groups that have gathered.
        glCreateBuffers(1, &name);
        extent_ = detail::Buffer(name);
        // The parts lie at fixed offsets that `compute` uses: the covered part at 0, the three
        // dispatches at 16, 32 and 48, the three origins at 64, the last upsample's part at 112
        // and the count at 128, which makes 16 + 48 + 48 + 16 + 4 = 132 bytes.
        // GL_DYNAMIC_STORAGE_BIT is what allows glNamedBufferSubData to reset them each frame. The
        // size does not depend on the target, so the buffer outlives a resize.
        glNamedBufferStorage(name, 132, nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    if (!edge_sampler_.get()) {
        // A bound sampler object takes the place of the texture's own filter, wrap and compare
        // settings. The depth may be the caller's texture, and this reads it as plain nearest
        // values without changing its state. Multisampled textures take no sampler, so `compute`
        // binds it only for a single sample.
        glCreateSamplers(1, &name);
        edge_sampler_ = detail::Sampler(name);
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    }
    detail::Framebuffer resolved;
    if (copies) {
        glCreateFramebuffers(1, &name);
        resolved = detail::Framebuffer(name);
        glNamedFramebufferTexture(name, GL_DEPTH_ATTACHMENT, samples == 1 ? depth.get() : ms_depth.get(), 0);
        // The framebuffer has a depth attachment alone, so it names no colour buffer to draw to or
        // read from.
        glNamedFramebufferDrawBuffer(name, GL_NONE);
        glNamedFramebufferReadBuffer(name, GL_NONE);
    }
    // Only an empty shell, made once and kept over resizes: `compute` attaches the target's depth
    // to it for the length of one copy.
    if (copies && !source_.get()) {
        glCreateFramebuffers(1, &name);
        source_ = detail::Framebuffer(name);
        glNamedFramebufferDrawBuffer(name, GL_NONE);
        glNamedFramebufferReadBuffer(name, GL_NONE);
    }
    if (auto ok = checked("the ambient occlusion's images"); !ok) return ok;
    if (copies && glCheckNamedFramebufferStatus(resolved.get(), GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return std::unexpected(std::string("the driver cannot copy the depth for ambient occlusion"));
    // The new objects belong to local handles until both checks have passed, so an early return
    // above leaves no half-made set in the members.
    depth_ = std::move(depth);
    ms_depth_ = std::move(ms_depth);
    half_depth_ = std::move(half_depth);
    raw_ = std::move(raw);
    blurred_ = std::move(blurred);
    resolved_ = std::move(resolved);
    width_ = width;
    height_ = height;
    samples_ = samples;
    copies_ = copies;
    opened_ = false;
    return {};
}

// Makes the full-resolution occlusion at the size `ensure` last recorded, so it must run after it.
// The image exists only once a frame upsamples here, and `ensure` drops it when the stage is
// remade. Its framebuffer serves just to clear it, and `opened_` goes back to false because the
// new image holds nothing defined yet.
std::expected<void, std::string> OcclusionStage::ensure_full_image() {
    if (occlusion_.get()) return {};
    clear_errors();
    detail::Texture occlusion(texture_2d(GL_R16F, width_, height_, 1, GL_NEAREST, GL_NEAREST));
    GLuint name = 0;
    glCreateFramebuffers(1, &name);
    detail::Framebuffer occlusion_framebuffer(name);
    glNamedFramebufferTexture(name, GL_COLOR_ATTACHMENT0, occlusion.get(), 0);
    if (auto ok = checked("the ambient occlusion's image"); !ok) return ok;
    if (glCheckNamedFramebufferStatus(occlusion_framebuffer.get(), GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return std::unexpected(std::string("the driver cannot clear the ambient occlusion's image"));
    occlusion_ = std::move(occlusion);
    occlusion_framebuffer_ = std::move(occlusion_framebuffer);
    opened_ = false;
    return {};
}

// Runs depth halving, raw occlusion, blur and, where wanted, the upsample, each reading what the
// one before wrote. A `depth_kind` of GL_TEXTURE_2D has `depth` fetched in place; otherwise it is
// taken as a renderbuffer and copied first. On success texture unit 7 holds the result and
// `reading_` tells the reader how to sample it. A multisampled target is upsampled here even when
// the reader offers to do it.
std::expected<void, std::string> OcclusionStage::compute(GLuint depth, GLenum depth_kind, std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t samples, const ed::Matrix& projection,
                                                         const ed::AmbientOcclusion& settings, bool reader_upsamples) {
    // Refused before anything is allocated: a multisampled depth is read through the copy that
    // `ensure` makes, and that copy is filled from a renderbuffer only.
    if (depth_kind == GL_TEXTURE_2D && samples > 1)
        return std::unexpected(std::string("ambient occlusion reads a multisampled depth from its renderbuffer"));
    if (auto made = ensure(width, height, samples, depth_kind != GL_TEXTURE_2D); !made) return made;
    const bool multisampled = samples_ > 1;
    // Where the reader upsamples, the full image is neither written nor read, and is made only
    // once a frame upsamples here.
    const bool upsampled_here = !reader_upsamples || multisampled;
    if (upsampled_here)
        if (auto made = ensure_full_image(); !made) return made;
    // The programs are made before the first dispatch, so a shader that does not compile ends the
    // call with the depth neither copied nor read. The multisampled variants are objects of their
    // own because `ensure` keeps the first source it was given.
    auto halving = (multisampled ? ms_halving_program_ : halving_program_)
                       .ensure("the ambient occlusion's depth halving", engine::occlusion::depth_halving_source(multisampled));
    if (!halving) return std::unexpected(halving.error());
    auto raw_program = raw_program_.ensure("the ambient occlusion", engine::occlusion::raw_source());
    if (!raw_program) return std::unexpected(raw_program.error());
    auto blur_program = blur_program_.ensure("the ambient occlusion's blur", engine::occlusion::blur_source());
    if (!blur_program) return std::unexpected(blur_program.error());
    auto upsample_program = (multisampled ? ms_upsample_program_ : upsample_program_)
                                .ensure("the ambient occlusion's upsample", engine::occlusion::upsample_source(multisampled));
    if (!upsample_program) return std::unexpected(upsample_program.error());
    clear_errors();
    const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    const std::uint32_t half_width = (width + 1) / 2, half_height = (height + 1) / 2;
    if (copies_) {
        glNamedFramebufferRenderbuffer(source_.get(), GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (const GLenum status = glCheckNamedFramebufferStatus(source_.get(), GL_READ_FRAMEBUFFER); status != GL_FRAMEBUFFER_COMPLETE) {
            glNamedFramebufferRenderbuffer(source_.get(), GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            return std::unexpected("the driver cannot read the depth for ambient occlusion (status " + std::to_string(status) + ")");
        }
        // Source and destination rectangles are equal because a multisampled blit may not scale,
        // and a depth blit accepts only GL_NEAREST. GL also wants matching depth formats here; a
        // mismatch shows up as an error in the check below.
        glBlitNamedFramebuffer(source_.get(), resolved_.get(), 0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        // The target's depth stays the target's: the stage holds no reference to it between frames.
        glNamedFramebufferRenderbuffer(source_.get(), GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (auto ok = checked("the depth's copy for ambient occlusion"); !ok) return ok;
        read_ = multisampled ? ms_depth_.get() : depth_.get();
    } else {
        // Only fetched, while no draw writes it.
        read_ = depth;
    }
    // The half depth (and, from a multisampled depth, the full one of its first samples), with
    // the part of it the model covers, from which the dispatches after it are made.
    const std::array<GLint, 4> nothing_covered{std::numeric_limits<GLint>::max(), std::numeric_limits<GLint>::max(), -1, -1};
    // An empty part: its first two ints are the largest there are and its last two are -1. A
    // minimum and maximum taken from there accept the first texel they meet: with one at (5, 9)
    // they give 5, 9, 5, 9.
    glNamedBufferSubData(extent_.get(), 0, sizeof(nothing_covered), nothing_covered.data());
    const GLuint no_group = 0;
    // The halving's groups count themselves here as they finish, so the count must start from zero
    // in each frame.
    glNamedBufferSubData(extent_.get(), 128, sizeof(no_group), &no_group);
    // Before the image is cleared there is no last part for the upsample to cover.
    if (!opened_) glNamedBufferSubData(extent_.get(), 112, sizeof(nothing_covered), nothing_covered.data());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, extent_.get());
    glProgramUniform2i(*halving, 0, w, h);
    glBindTextureUnit(7, read_);
    if (!multisampled) glBindSampler(7, edge_sampler_.get());
    glBindImageTexture(0, half_depth_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    // The width is divided by `span` here and by 8 in `dispatch`, so a group makes 8 × `span`
    // half-resolution texels across and 8 down. Both divisions round up, so the right edge is
    // covered too.
    constexpr std::uint32_t span = engine::occlusion::halving_span;
    (multisampled ? ms_halving_program_ : halving_program_).dispatch((half_width + span - 1) / span, half_height);
    // Left bound, the sampler would override the settings of whatever texture is next put on unit
    // 7.
    if (!multisampled) glBindSampler(7, 0);
    // The halving writes the group counts and origins of the later passes into `extent_`. `settle`
    // covers images only, so without these two barriers the indirect dispatches could start from
    // the values of before.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
    // Outside the model's part the occlusion is 1, as the upsample writes for the far depth: the
    // image is cleared to 1 once, and then the upsample covers the last frame's part as well as
    // this one's (see `depth_halving_source`). Cleared as a drawing framebuffer, which the
    // rasteriser's threads fill, rather than as a texture, which the calling thread would fill
    // texel by texel.
    // Where the reader upsamples, the full image is neither written nor read: it is cleared
    // again before the upsample next writes it.
    if (!upsampled_here) opened_ = false;
    // A clear obeys the scissor test and the colour mask, so both are opened for it, or part of
    // the image could keep old values. The drawing framebuffer, mask and scissor are the
    // renderer's, and are put back as they were found. Only the draw binding changes; the read
    // binding is left alone.
    if (!opened_ && upsampled_here) {
        GLint drawing = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, occlusion_framebuffer_.get());
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_SCISSOR_TEST);
        const GLfloat open[4] = {1, 1, 1, 1};
        glClearBufferfv(GL_COLOR, 0, open);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawing));
        glColorMaski(0, mask[0], mask[1], mask[2], mask[3]);
        if (scissor) glEnable(GL_SCISSOR_TEST);
        opened_ = true;
    }
    // A projection without an inverse does not fail the frame: the passes then get a default-made
    // matrix.
    const ed::Matrix view_from_clip = ed::inverse(projection).value_or(ed::Matrix{});
    const float radius = std::max(settings.radius, 1e-6f);
    // Radius and thickness are kept above zero, so a setting of 0 or less becomes 0.000001. The
    // last value is two hundredths of the radius: a radius of 0.5 gives 0.01.
    const std::array<float, 4> params{radius, std::max(settings.object_thickness, 1e-6f),
                                      static_cast<float>(engine::occlusion::samples(settings.quality)), 0.02f * radius};
    // The uniforms are set on each program by name, so none has to be in use. Location 0 is the
    // size of the image the pass writes: the full one for the upsample, the half one for the other
    // two. The projection goes only to those two, as the upsample is given just its inverse.
    for (GLuint program : {*raw_program, *blur_program, *upsample_program}) {
        if (program == *upsample_program)
            glProgramUniform2i(program, 0, w, h);
        else
            glProgramUniform2i(program, 0, static_cast<GLint>(half_width), static_cast<GLint>(half_height));
        if (program != *upsample_program) glProgramUniformMatrix4fv(program, 1, 1, GL_FALSE, projection.data());
        glProgramUniformMatrix4fv(program, 2, 1, GL_FALSE, view_from_clip.data());
        glProgramUniform4fv(program, 3, 1, params.data());
    }
    // Unit 7 is the depth a pass reads and unit 8 the result of the pass before. The raw pass and
    // the blur read the half depth; the upsample puts the full depth and the blurred image in
    // their place.
    glBindTextureUnit(7, half_depth_.get());
    glBindImageTexture(0, raw_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
    // The group counts come from the halving, made from the part the model covers, so these passes
    // leave the rest of the images as it was. Offsets 16, 32 and 48 are the raw pass, the blur and
    // the upsample.
    raw_program_.dispatch_indirect(extent_.get(), 16);
    glBindTextureUnit(8, raw_.get());
    glBindImageTexture(1, blurred_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG32F);
    blur_program_.dispatch_indirect(extent_.get(), 32);
    if (upsampled_here) {
        glBindTextureUnit(7, read_);
        glBindTextureUnit(8, blurred_.get());
        glBindImageTexture(2, occlusion_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
        (multisampled ? ms_upsample_program_ : upsample_program_).dispatch_indirect(extent_.get(), 48);
    }
    for (GLuint unit : {0u, 1u, 2u}) glBindImageTexture(unit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R16F);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, 0);
    glBindTextureUnit(8, 0);
    // The result stays bound for the reader: the full image, or the blurred half-resolution one
    // where the reader upsamples.
    glBindTextureUnit(7, upsampled_here ? occlusion_.get() : blurred_.get());
    // The first value tells the two apart: 1 for a full image, 2 for one the reader must upsample.
    // In the second case it is followed by the clamped radius the passes used and the full size in
    // pixels.
    reading_ = upsampled_here ? std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}
                              : std::array<float, 4>{2.0f, radius, static_cast<float>(width), static_cast<float>(height)};
    auto done = checked("the ambient occlusion's passes");
    // A frame whose passes failed may have left the image anything: the next one clears it.
    if (!done) opened_ = false;
    return done;
}

// Gives one float a pixel, row after row, or nothing while no frame has upsampled here. After a
// frame whose reader upsampled, it still gives the image as it was last written, not that frame's
// occlusion.
std::vector<float> OcclusionStage::read_occlusion() const {
    if (!occlusion_.get()) return {};
    std::vector<float> out(static_cast<std::size_t>(width_) * height_);
    if (out.empty()) return out;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(occlusion_.get(), 0, GL_RED, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
    return out;
}

namespace {
// Reads the first channel alone, so of the blurred image the visibility comes back without the
// view depth stored beside it. An image that was never made, or a stage of size zero, gives an
// empty vector.
std::vector<float> read_half(GLuint texture, std::uint32_t width, std::uint32_t height) {
    std::vector<float> out(static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2));
    if (out.empty() || texture == 0) return {};
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(texture, 0, GL_RED, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
    return out;
}
}  // namespace

std::vector<float> OcclusionStage::read_half_depth() const { return read_half(half_depth_.get(), width_, height_); }

std::vector<float> OcclusionStage::read_blurred() const { return read_half(blurred_.get(), width_, height_); }

// Gives the depth the last `compute` read. Where it was fetched in place, `read_` is the caller's
// texture, which this stage does not own and which must still exist. The multisampled way compiles
// a program when first used, so the method is not const, and it leaves unit 7 and the program in
// use unbound. An empty vector also stands for a failure.
std::vector<float> OcclusionStage::read_depth() {
    std::vector<float> out(static_cast<std::size_t>(width_) * height_);
    if (out.empty()) return out;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (samples_ == 1) {
        if (read_ == 0) return {};
        glGetTextureImage(read_, 0, GL_DEPTH_COMPONENT, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
        return out;
    }
    // A multisampled depth cannot be read back as it is: its first samples, as the passes read
    // them, are copied to a texture made for the purpose.
    auto program = first_sample_program_.ensure("the ambient occlusion's depth read-back", engine::occlusion::first_sample_source());
    if (!program) return {};
    detail::Texture copy(texture_2d(GL_R32F, width_, height_, 1, GL_NEAREST, GL_NEAREST));
    glProgramUniform2i(*program, 0, static_cast<GLint>(width_), static_cast<GLint>(height_));
    glBindTextureUnit(7, ms_depth_.get());
    glBindImageTexture(0, copy.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    first_sample_program_.dispatch(width_, height_);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
    glBindTextureUnit(7, 0);
    glUseProgram(0);
    glGetTextureImage(copy.get(), 0, GL_RED, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
    return out;
}

std::uint64_t OcclusionStage::device_bytes() const {
    // The depth's copy (when it is copied) 4 a sample and the occlusion 2 a pixel (once a frame
    // has upsampled here); the half depth 4, the raw visibility with its view position 16 and the
    // blurred one with its view depth 8 a half-resolution texel: within the 24 bytes a pixel the
    // fixed-memory admission reserves for ambient occlusion, which it grants only to a
    // single-sampled target.
    const std::uint64_t half = static_cast<std::uint64_t>((width_ + 1) / 2) * ((height_ + 1) / 2);
    // For 1920 × 1080 with a single-sampled copy and the full image this is 2,073,600 × 6 +
    // 518,400 × 28 = 26,956,800 bytes, or 13 a pixel. After a failed `ensure` both products are
    // zero.
    return static_cast<std::uint64_t>(width_) * height_ * ((copies_ ? 4u * samples_ : 0u) + (occlusion_.get() ? 2u : 0u)) +
           half * 28u;
}

// ---- Bloom ------------------------------------------------------------------------------------

namespace {

// Where the program of the small levels stands in the process's warm-up.
enum class Warmth { None, Warming, Drawn, Failed };
// Shared by the process's threads: the warm-up reports through it and `small_levels_ready` reads
// it. None means that no warm-up was announced, so there is nothing to wait for.
std::atomic<Warmth> small_levels_warmth{Warmth::None};
// These two are per thread, so a thread can choose its way of making the small levels without
// changing what the others do.
thread_local bool small_levels_here = false;
thread_local bool small_levels_in_halving_here = true;

// Whether the driver gives a compute program the images of a halving pair that makes the small
// levels (its three and theirs).
bool small_levels_fit_in_halving() {
    // Asked once, by the first caller, which needs a current context; the answer then holds for
    // the rest of the process.
    static const bool fits = [] {
        GLint images = 0;
        glGetIntegerv(GL_MAX_COMPUTE_IMAGE_UNIFORMS, &images);
        return images >= engine::bloom::small_levels_images + static_cast<GLint>(engine::bloom::max_small_levels);
    }();
    return fits;
}

}  // namespace

void BloomStage::small_levels_warming() { small_levels_warmth.store(Warmth::Warming, std::memory_order_release); }

// A failed warm-up leaves the small levels not ready, so a stage without settings of its own keeps
// to one level a dispatch, as it does while the warm-up is still running.
void BloomStage::small_levels_warmed(bool drawn) {
    small_levels_warmth.store(drawn ? Warmth::Drawn : Warmth::Failed, std::memory_order_release);
}

void BloomStage::draw_small_levels_here(bool here) { small_levels_here = here; }

void BloomStage::make_small_levels_in_halving_here(bool here) { small_levels_in_halving_here = here; }

// True for a thread that was told to draw them, otherwise when no warm-up was announced or it has
// drawn them. The acquire pairs with the release in the two setters, so a thread that sees Drawn
// also sees what the warming thread did before it.
bool BloomStage::small_levels_ready() {
    if (small_levels_here) return true;
    const Warmth w = small_levels_warmth.load(std::memory_order_acquire);
    return w == Warmth::None || w == Warmth::Drawn;
}

// Makes the first level from the picture, goes down the chain, comes back up adding each level's
// share, and spreads the result over the picture. Programs and images are made before the first
// dispatch, so a failure to make one leaves the picture untouched. A BloomSpread comes back only
// when `deferred` is set and the scale is 1 in both directions: the picture is then unchanged and
// the caller does the spreading. No value means nothing is left to do.
std::expected<std::optional<BloomSpread>, std::string> BloomStage::apply(GLuint picture, std::uint32_t width, std::uint32_t height,
                                                                         const ed::Bloom& settings, bool deferred) {
    const auto chain = engine::bloom::levels(width, height, settings);
    if (chain.empty()) return std::nullopt;
    std::vector<std::array<std::uint32_t, 2>> sizes;
    for (const auto& level : chain) sizes.push_back({level.width, level.height});
    // Without a threshold, a program that leaves the threshold's weighing out.
    const bool threshold = settings.threshold > 0.0f;
    // Two objects, since a ComputeProgram keeps the first source it is given. Switching the
    // threshold on and off then compiles each variant once.
    ComputeProgram& first_program = threshold ? first_ : first_unthresholded_;
    auto first = threshold ? first_.ensure("the bloom's first level", engine::bloom::first_level_source(true))
                           : first_unthresholded_.ensure("the bloom's first level without a threshold",
                                                         engine::bloom::first_level_source(false));
    if (!first) return std::unexpected(first.error());
    auto up = up_.ensure("the bloom's way up", engine::bloom::up_source());
    if (!up) return std::unexpected(up.error());
    // The small levels at the end of the chain go down and back up in one dispatch: dispatched
    // one by one, each would cost far more to start than its few texels cost to make.
    std::size_t small = sizes.size();
    const bool together = small_together_.value_or(small_levels_ready());
    // Walks from the coarsest level towards the finest while the levels are few and small enough,
    // and leaves `small` as the index of the first one taken. With seven levels of which the last
    // two qualify, it ends at 5, and levels 5 and 6 go together. Level 0 is never taken, and
    // `small` equal to the level count means there are none.
    while (together && small > 1 && sizes.size() - small < engine::bloom::max_small_levels &&
           std::uint64_t{sizes[small - 1][0]} * sizes[small - 1][1] <= engine::bloom::max_small_texels)
        --small;
    // Down to the small levels: two levels a dispatch where the second's sides are half the
    // first's, so that a group's texels of the second read only the first's texels it makes; each
    // dispatch waits for the rasteriser's threads however few texels it makes.
    std::vector<bool> paired(small, false);  // level l made with level l + 1
    const bool in_pairs = pairs_.value_or(small_levels_ready());
    bool singles = false, pairs = false;
    std::size_t first_copied = 0;  // the first level the halving copies, 0 for none
    // Starts at 1 because level 0 comes from the picture. A pair is marked on its finer level
    // only, and the coarser one is skipped. 240 × 136 pairs with 120 × 68, but 240 × 135 does not
    // pair with 120 × 67, as twice 67 is 134: that level is made alone, and the search goes on
    // from the next.
    for (std::size_t l = 1; l < small; ++l) {
        if (in_pairs && l + 1 < small && sizes[l][0] == 2 * sizes[l + 1][0] && sizes[l][1] == 2 * sizes[l + 1][1]) {
            paired[l] = pairs = true;
            if (first_copied == 0) first_copied = l + 1;
            ++l;
        } else {
            singles = true;
        }
    }
    // The small levels made by the last group of the pair right above them, where there is one.
    const bool small_in_halving = small < sizes.size() && small >= 3 && paired[small - 2] &&
                                  small_in_halving_.value_or(small_levels_in_halving_here) && small_levels_fit_in_halving();
    // A program that this chain does not use is not compiled: a 0 stands in for it and passes the
    // error check. The same pattern follows below, and the conditions around the dispatches match
    // these, so a 0 is never dispatched.
    auto small_levels = small < sizes.size() && !small_in_halving
                            ? small_.ensure("the bloom's small levels", engine::bloom::small_levels_source())
                            : std::expected<GLuint, std::string>(0u);
    if (!small_levels) return std::unexpected(small_levels.error());
    auto halving_small = small_in_halving ? halving_pair_small_.ensure("the bloom's halving by two levels and its small levels",
                                                                       engine::bloom::halving_pair_source(true))
                                          : std::expected<GLuint, std::string>(0u);
    if (!halving_small) return std::unexpected(halving_small.error());
    auto halving = singles ? halving_.ensure("the bloom's halving", engine::bloom::halving_source())
                           : std::expected<GLuint, std::string>(0u);
    if (!halving) return std::unexpected(halving.error());
    // Pairs other than the one that makes the small levels.
    const bool other_pairs = std::count(paired.begin(), paired.end(), true) > (small_in_halving ? 1 : 0);
    auto halving_pair = other_pairs ? halving_pair_.ensure("the bloom's halving by two levels", engine::bloom::halving_pair_source())
                              : std::expected<GLuint, std::string>(0u);
    if (!halving_pair) return std::unexpected(halving_pair.error());
    // Taps one texel apart spread the tented first level in one lookup.
    const bool tented = settings.scale[0] == 1.0f && settings.scale[1] == 1.0f;
    // The way up brings two levels halved together up in one dispatch where the tent's taps lie
    // one coarser texel apart, from the halving's copy of the coarser level.
    auto up_pair = pairs && tented ? up_pair_.ensure("the bloom's way up by two levels", engine::bloom::up_pair_source())
                                   : std::expected<GLuint, std::string>(0u);
    if (!up_pair) return std::unexpected(up_pair.error());
    auto spread = tented ? tented_spread_.ensure("the bloom's tented spread", engine::bloom::tented_spread_source())
                         : spread_.ensure("the bloom's spread", engine::bloom::spread_source());
    if (!spread) return std::unexpected(spread.error());
    auto tent = tented ? tent_.ensure("the bloom's tent", engine::bloom::tent_source()) : std::expected<GLuint, std::string>(0u);
    if (!tent) return std::unexpected(tent.error());
    clear_errors();
    // The tented level and the copies take their sizes from the chain, so they go along with the
    // levels. `sizes_` is cleared before the allocation and set after it, so a failure is followed
    // by a new attempt at the next call.
    if (!levels_.get() || sizes != sizes_) {
        levels_.reset();
        tented_.reset();
        copies_.reset();
        sizes_.clear();
        // Filtering is linear within a level and never mixes two: the passes are given the number
        // of the level they read.
        detail::Texture levels(texture_2d(GL_R11F_G11F_B10F, sizes[0][0], sizes[0][1], static_cast<std::uint32_t>(sizes.size()),
                                          GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR));
        if (auto ok = checked("the bloom's levels"); !ok) return std::unexpected(ok.error());
        levels_ = std::move(levels);
        sizes_ = sizes;
    }
    // The copies start at the coarser level of the first pair, so they are remade when that level
    // moves, and released when a chain has no pairs. The copy of level l lies at level l -
    // `first_copied` of this texture.
    if (first_copied != copied_from_ || (first_copied != 0 && !copies_.get())) {
        copies_.reset();
        copied_from_ = 0;
        if (first_copied != 0) {
            detail::Texture copies(texture_2d(GL_R11F_G11F_B10F, sizes[first_copied][0], sizes[first_copied][1],
                                              static_cast<std::uint32_t>(sizes.size() - first_copied), GL_NEAREST, GL_NEAREST));
            if (auto ok = checked("the bloom's copies of its levels"); !ok) return std::unexpected(ok.error());
            copies_ = std::move(copies);
            copied_from_ = first_copied;
        }
    }
    if (small_in_halving && !made_.get()) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        made_ = detail::Buffer(name);
        glNamedBufferStorage(name, sizeof(GLuint), nullptr, GL_DYNAMIC_STORAGE_BIT);
        if (auto ok = checked("the bloom's count of groups"); !ok) return std::unexpected(ok.error());
    }
    if (tented && !tented_.get()) {
        // One texel wider on each side than level 0: 480 × 270 gives 482 × 272. The image is kept
        // when a later frame is not tented, and goes only when the chain changes.
        detail::Texture level(texture_2d(GL_RGBA16F, sizes[0][0] + 2, sizes[0][1] + 2, 1, GL_LINEAR, GL_LINEAR));
        if (auto ok = checked("the bloom's tented level"); !ok) return std::unexpected(ok.error());
        tented_ = std::move(level);
    }
    const auto n = sizes.size();
    const auto share = engine::bloom::shares(settings, n);
    // The shares' sum decides how much of the picture itself is kept. When energy is conserved,
    // shares that add up to 0.3 leave 0.7 of it, and a sum above 1 leaves none rather than a
    // negative part. Otherwise the picture is kept whole.
    float total = 0;
    for (float s : share) total += s;
    auto size_uniform = [](GLuint program, const std::array<std::uint32_t, 2>& s) {
        glProgramUniform2i(program, 0, static_cast<GLint>(s[0]), static_cast<GLint>(s[1]));
    };
    // The first level from the picture.
    glBindTextureUnit(7, picture);
    glBindImageTexture(0, levels_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R11F_G11F_B10F);
    size_uniform(*first, sizes[0]);
    if (threshold) glProgramUniform2f(*first, 1, settings.threshold, settings.threshold_softness);
    glBindImageTexture(1, picture, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F);
    first_program.dispatch(sizes[0][0], sizes[0][1]);
    glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F);
    // Down, each level from the one above.
    glBindTextureUnit(7, levels_.get());
    // The small levels' images and uniforms, for a program that has them from image unit
    // `images` and location `locations` on. Every image unit of theirs is bound (those past the
    // count to the coarsest level, which they leave alone), so that the program's draw variant is
    // the same whatever the count: the one the warm-up made.
    const auto count = static_cast<GLint>(n - small);
    // From `locations` on lie the count, a place this leaves alone, the scale, and then the sizes
    // and the shares, with room for the largest count each. The program of the small levels alone
    // gets the level it reads from at that free place, set by its caller.
    auto small_inputs = [&](GLuint program, GLint images, GLint locations) {
        // With three small levels starting at level 4, the first three units get levels 4, 5 and
        // 6, and the remaining ones level 6 again.
        for (GLint i = 0; i < static_cast<GLint>(engine::bloom::max_small_levels); ++i)
            glBindImageTexture(static_cast<GLuint>(images + i), levels_.get(), static_cast<GLint>(small) + std::min(i, count - 1), GL_FALSE,
                               0, GL_READ_WRITE, GL_R11F_G11F_B10F);
        for (GLint i = 0; i < count; ++i) {
            glProgramUniform2i(program, locations + 3 + i, static_cast<GLint>(sizes[small + static_cast<std::size_t>(i)][0]),
                               static_cast<GLint>(sizes[small + static_cast<std::size_t>(i)][1]));
            glProgramUniform1f(program, locations + 3 + static_cast<GLint>(engine::bloom::max_small_levels) + i,
                               share[small + static_cast<std::size_t>(i)]);
        }
        glProgramUniform1i(program, locations, count);
        glProgramUniform2f(program, locations + 2, settings.scale[0], settings.scale[1]);
    };
    auto unbind_small = [&](GLint images) {
        // Unit 0 is passed over, since the passes that follow bind it anew and it is released
        // before the spread.
        for (GLint i = 0; i < static_cast<GLint>(engine::bloom::max_small_levels); ++i)
            if (images + i != 0) glBindImageTexture(static_cast<GLuint>(images + i), 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
    };
    for (std::size_t l = 1; l < small; ++l) {
        if (paired[l]) {
            // True only for the pair right above the small levels. With `small` at 5 that is
            // levels 3 and 4, met at l = 3.
            const bool with_small = small_in_halving && l + 2 == small;
            const GLuint program = with_small ? *halving_small : *halving_pair;
            glBindImageTexture(0, levels_.get(), static_cast<GLint>(l), GL_FALSE, 0, GL_READ_WRITE, GL_R11F_G11F_B10F);
            glBindImageTexture(1, levels_.get(), static_cast<GLint>(l + 1), GL_FALSE, 0, GL_WRITE_ONLY, GL_R11F_G11F_B10F);
            // With the first copy at level 2, the pair of levels 3 and 4 writes its copy to level
            // 2 of the copies. The program that goes on to the small levels also reads the copy,
            // hence the wider access.
            glBindImageTexture(2, copies_.get(), static_cast<GLint>(l + 1 - first_copied), GL_FALSE, 0,
                               with_small ? GL_READ_WRITE : GL_WRITE_ONLY, GL_R11F_G11F_B10F);
            // Sized by the coarser level: a group makes 8 × 8 of its texels and the 16 × 16 of the
            // finer level that they are made from.
            size_uniform(program, sizes[l + 1]);
            glProgramUniform1f(program, 1, static_cast<float>(l - 1));
            glProgramUniform2i(program, 2, static_cast<GLint>(sizes[l][0]), static_cast<GLint>(sizes[l][1]));
            if (with_small) {
                small_inputs(program, engine::bloom::small_levels_images, engine::bloom::small_levels_locations);
                const GLuint none = 0;
                // The groups of this dispatch count themselves in `made_`, and the last one goes
                // on to make the small levels, so the count must be zero before it starts.
                glNamedBufferSubData(made_.get(), 0, sizeof(none), &none);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, made_.get());
                halving_pair_small_.dispatch(sizes[l + 1][0], sizes[l + 1][1]);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, 0);
                unbind_small(engine::bloom::small_levels_images);
            } else {
                halving_pair_.dispatch(sizes[l + 1][0], sizes[l + 1][1]);
            }
            glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
            glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
            // Passes over the coarser level, which this dispatch has made already.
            ++l;
            continue;
        }
        glBindImageTexture(0, levels_.get(), static_cast<GLint>(l), GL_FALSE, 0, GL_WRITE_ONLY, GL_R11F_G11F_B10F);
        size_uniform(*halving, sizes[l]);
        glProgramUniform1f(*halving, 1, static_cast<float>(l - 1));
        halving_.dispatch(sizes[l][0], sizes[l][1]);
    }
    if (small < n && !small_in_halving) {
        const GLuint program = *small_levels;
        small_inputs(program, 0, 0);
        glProgramUniform1f(program, 1, static_cast<float>(small - 1));
        // One group makes all the small levels, down and back up, starting from the level just
        // above them.
        small_.dispatch(1, 1);
        unbind_small(0);
    }
    // Up, from the coarsest level (above the small ones, which came up with their halving).
    for (std::size_t l = small; l-- > 0;) {
        // Takes a pair at its coarser level, so the walk must meet the levels in the pairs the way
        // down made. With `small` at 5 and pairs at 1 and 3, it goes up as 4 with 3, then 2 with
        // 1, then 0 alone. Level 0 is never part of a pair, as the picture's pass makes it.
        if (*up_pair != 0 && l >= 1 && paired[l - 1]) {
            // Level l and the finer one above it, halved together.
            const GLuint program = *up_pair;
            glBindImageTexture(0, levels_.get(), static_cast<GLint>(l - 1), GL_FALSE, 0, GL_READ_WRITE, GL_R11F_G11F_B10F);
            glBindImageTexture(1, levels_.get(), static_cast<GLint>(l), GL_FALSE, 0, GL_READ_WRITE, GL_R11F_G11F_B10F);
            glBindImageTexture(2, copies_.get(), static_cast<GLint>(l - first_copied), GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
            size_uniform(program, sizes[l - 1]);
            // The next coarser level, which is already complete, or -1 at the coarsest one of the
            // chain, which has nothing below it to add. Just above the small levels this names the
            // first of them.
            glProgramUniform1f(program, 1, l + 1 < n ? static_cast<float>(l + 1) : -1.0f);
            glProgramUniform2f(program, 2, share[l - 1], share[l]);
            glProgramUniform2f(program, 3, settings.scale[0], settings.scale[1]);
            glProgramUniform2i(program, 4, static_cast<GLint>(sizes[l][0]), static_cast<GLint>(sizes[l][1]));
            glProgramUniform1i(program, 5, 9);
            up_pair_.dispatch(sizes[l - 1][0], sizes[l - 1][1]);
            glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
            glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
            --l;
            continue;
        }
        glBindImageTexture(0, levels_.get(), static_cast<GLint>(l), GL_FALSE, 0, GL_READ_WRITE, GL_R11F_G11F_B10F);
        size_uniform(*up, sizes[l]);
        glProgramUniform1f(*up, 1, l + 1 < n ? static_cast<float>(l + 1) : -1.0f);
        glProgramUniform1f(*up, 2, share[l]);
        glProgramUniform2f(*up, 3, settings.scale[0], settings.scale[1]);
        up_.dispatch(sizes[l][0], sizes[l][1]);
    }
    // Spread over the picture.
    const float keep = settings.energy_conserving ? std::max(1.0f - total, 0.0f) : 1.0f;
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
    if (tented) {
        glBindImageTexture(0, tented_.get(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        glBindImageTexture(1, levels_.get(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
        // The border's two texels are part of the extent. As with the occlusion's halving, the
        // width is divided by the span here and by 8 in `dispatch`, both rounding up.
        tent_.dispatch((sizes[0][0] + 2 + engine::bloom::tent_span - 1) / engine::bloom::tent_span, sizes[0][1] + 2);
        glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F);
        glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R11F_G11F_B10F);
        if (deferred) {
            glBindTextureUnit(7, 0);
            glUseProgram(0);
            if (auto ok = checked("the bloom's passes"); !ok) return std::unexpected(ok.error());
            // The texture named here still belongs to the stage: a later `apply` may overwrite or
            // replace it, so the caller must spread it over the picture before then.
            return BloomSpread{tented_.get(), keep, sizes[0]};
        }
        glBindTextureUnit(7, tented_.get());
    }
    // The picture is read and written in place, so the spread needs no second image of its size.
    // This is the first pass that changes it.
    glBindImageTexture(1, picture, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA16F);
    size_uniform(*spread, {width, height});
    glProgramUniform1f(*spread, 2, keep);
    if (tented)
        glProgramUniform2f(*spread, 3, static_cast<float>(sizes[0][0]), static_cast<float>(sizes[0][1]));
    else
        glProgramUniform2f(*spread, 3, settings.scale[0], settings.scale[1]);
    (tented ? tented_spread_ : spread_).dispatch(width, height);
    glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F);
    glBindTextureUnit(7, 0);
    glUseProgram(0);
    if (auto ok = checked("the bloom's passes"); !ok) return std::unexpected(ok.error());
    return std::nullopt;
}

// Four bytes a texel for the levels and their copies, eight for the tented level with its border.
// A first level of 480 × 270 counts 518,400 bytes and its tented image 482 × 272 × 8 = 1,048,832.
// The copies count from the first copied level to the end of the chain, since their texture has
// that many levels.
std::uint64_t BloomStage::device_bytes() const {
    std::uint64_t bytes = 0;
    for (const auto& s : sizes_) bytes += static_cast<std::uint64_t>(s[0]) * s[1] * 4u;
    if (tented_.get() && !sizes_.empty()) bytes += static_cast<std::uint64_t>(sizes_[0][0] + 2) * (sizes_[0][1] + 2) * 8u;
    if (copies_.get())
        for (std::size_t l = copied_from_; l < sizes_.size(); ++l) bytes += static_cast<std::uint64_t>(sizes_[l][0]) * sizes_[l][1] * 4u;
    return bytes;
}

}  // namespace korvel_render::gl

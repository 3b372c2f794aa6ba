// The edge smoothing's two passes and the temporal resolve over the model target's colours.
#include "antialiasing.hpp"

#include <algorithm>

#include "korvel_render/engine/antialiasing.hpp"
#include "korvel_render/gl/context_strings.hpp"
#include "korvel_render/gl/device.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;
namespace aa = korvel_render::engine::antialiasing;

namespace {

// An sRGB image's texels read as their stored bytes, fetched one by one.
detail::Texture bytes_view(GLuint of) {
    // The name is only generated, not created: glTextureView wants a name that has no target yet,
    // and it needs `of` to have immutable storage. The view shares that storage, so what is drawn
    // through it lands in the sRGB image without being encoded.
    GLuint name = 0;
    glGenTextures(1, &name);
    glTextureView(name, GL_TEXTURE_2D, of, GL_RGBA8, 0, 1, 0, 1);
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return detail::Texture(name);
}

detail::Framebuffer framebuffer() {
    GLuint name = 0;
    glCreateFramebuffers(1, &name);
    return detail::Framebuffer(name);
}

// The state of a pass over the whole picture.
void cover_state(std::uint32_t w, std::uint32_t h) {
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // As the target's passes leave it; the tiles of the edge smoothing are placed for it.
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
}

// Six vertices for each of `count` instances, with no attributes: the tiled programs' vertex
// stage makes each tile's two triangles.
void draw_tiles(std::uint32_t count) { detail::draw_without_attributes(GL_TRIANGLES, 6, static_cast<GLsizei>(count)); }

// Undoes what the passes here bind and switch, units 0 to 2 included. The depth mask has to come
// back because a depth clear obeys it. Depth test, blending and culling stay off, so a pass that
// needs them sets them itself.
void end_state() {
    for (GLuint unit = 0; unit < 3; ++unit) glBindTextureUnit(unit, 0);
    glUseProgram(0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDepthMask(GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

// Starts the program on first use and waits for it, so the caller gets a usable name or a failure.
// `desc` is read only while `program` is empty: a later call with another description gets the
// first program, and one that failed gives the same error again without a new compile.
std::expected<GLuint, std::string> AntiAliasing::ready(std::optional<Program>& program, const ed::PipelineDesc& desc) {
    if (!program) program = Program::start({desc.label, desc.vertex, desc.fragment});
    if (program->poll(false) != ProgramState::Ok) return std::unexpected(program->error());
    return program->id();
}

namespace {

// Turns the state of the driver after a batch of GL calls into a result. It reads the oldest
// pending error, so the callers empty the error flags before their batch; otherwise an error of
// some earlier pass would be blamed on these images.
std::expected<void, std::string> made(const char* what, std::initializer_list<GLuint> framebuffers) {
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected("the device has no memory for the " + std::string(what));
    else if (e != GL_NO_ERROR)
        return std::unexpected("the driver refuses the " + std::string(what) + " (GL error " + std::to_string(e) + ")");
    for (GLuint fb : framebuffers)
        if (glCheckNamedFramebufferStatus(fb, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return std::unexpected("the driver cannot draw into the " + std::string(what));
    return {};
}

}  // namespace

// Makes the images that one mode needs, and only when they are missing: `scratch_` serves both
// modes, the edges and marks only the smoothing, the depth and histories only the resolve.
// `edges_` and `depth_` double as the signs that their group is complete, so a failure empties
// them and the next call tries again.
std::expected<void, std::string> AntiAliasing::ensure(const Target& target, bool temporal) {
    const std::uint32_t w = target.width(), h = target.height();
    const auto gw = static_cast<GLsizei>(w), gh = static_cast<GLsizei>(h);
    if (w != width_ || h != height_) {
        // Every image is made again for the new size, and the history is gone.
        scratch_bytes_.reset();
        scratch_.reset();
        edges_.reset();
        marks_.reset();
        edges_framebuffer_.reset();
        mixing_framebuffer_.reset();
        // 0 names no texture, so the comparison with the target's texture fails and the
        // framebuffer is made anew.
        mixing_colour_ = 0;
        target_bytes_.reset();
        target_bytes_of_ = 0;
        depth_.reset();
        depth_read_.reset();
        depth_draw_.reset();
        for (auto& history : history_) history.reset();
        for (auto& fb : resolve_framebuffer_) fb.reset();
        frames_ = 0;
        colour_ = depth_source_ = 0;
        width_ = w;
        height_ = h;
    }
    // GL can hold several error flags at once, so they are read until none is left.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!scratch_.get()) {
        scratch_ = detail::clamped_texture(GL_SRGB8_ALPHA8, gw, gh, GL_NEAREST);
        scratch_bytes_.reset();
    }
    if (!temporal) {
        if (edges_.get() && scratch_bytes_.get()) return {};
        if (!scratch_bytes_.get()) {
            scratch_bytes_ = bytes_view(scratch_.get());
        }
        if (edges_.get()) return made("edge smoothing's images", {edges_framebuffer_.get()});
        edges_ = detail::clamped_texture(GL_RG8, gw, gh, GL_NEAREST);
        // One stencil buffer is attached to both the edges' and the mixing's framebuffer: the
        // first pass writes the marks and the second tests against them.
        GLuint name = 0;
        glCreateRenderbuffers(1, &name);
        marks_ = detail::Renderbuffer(name);
        glNamedRenderbufferStorage(name, GL_STENCIL_INDEX8, gw, gh);
        // With this extension the fragment stage gives the stencil value itself, so a single pass
        // over every pixel can write edges, copy and mark without discarding any.
        marks_written_ = has_extension("GL_ARB_shader_stencil_export");
        // The tiles' buffer is used by the fragment stage of the edges and the vertex stage of the
        // mixing, and a driver may offer no storage blocks in the vertex stage. Both limits must
        // be above 0, else the mixing covers the whole view with one triangle.
        GLint vertex_buffers = 0, fragment_buffers = 0;
        glGetIntegerv(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, &vertex_buffers);
        glGetIntegerv(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, &fragment_buffers);
        tiled_ = marks_written_ && vertex_buffers > 0 && fragment_buffers > 0;
        GLfloat point_sizes[2] = {1, 1};
        glGetFloatv(GL_POINT_SIZE_RANGE, point_sizes);
        // A tile can be drawn as a single point only if the largest point the driver offers is at
        // least a tile wide; otherwise each tile takes two triangles.
        tile_points_ = tiled_ && point_sizes[1] >= static_cast<GLfloat>(aa::tile_size);
        tiles_.reset();
        if (tiled_) {
            GLuint buffer = 0;
            glCreateBuffers(1, &buffer);
            tiles_ = detail::Buffer(buffer);
            // One 32-bit mark a tile. The content starts undefined; `smooth` clears it before each
            // edges' pass.
            glNamedBufferStorage(buffer, GLsizeiptr{4} * aa::tile_count(w, h), nullptr, GL_DYNAMIC_STORAGE_BIT);
        }
        edges_framebuffer_ = framebuffer();
        glNamedFramebufferTexture(edges_framebuffer_.get(), GL_COLOR_ATTACHMENT0, edges_.get(), 0);
        glNamedFramebufferRenderbuffer(edges_framebuffer_.get(), GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, name);
        if (marks_written_) {
            // The copy goes into the scratch image through its byte view, so the stored bytes
            // arrive unchanged. A framebuffer draws only into its first attachment by default,
            // hence the explicit list of two.
            glNamedFramebufferTexture(edges_framebuffer_.get(), GL_COLOR_ATTACHMENT1, scratch_bytes_.get(), 0);
            const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            glNamedFramebufferDrawBuffers(edges_framebuffer_.get(), 2, both);
        }
        // The old mixing framebuffer may still hold the previous marks buffer; `smooth` makes it
        // again with the new one.
        mixing_framebuffer_.reset();
        mixing_colour_ = 0;
        auto done = made("edge smoothing's images", {edges_framebuffer_.get()});
        if (!done) edges_.reset();
        return done;
    }
    // Nothing to do while the target still has the texture and depth that the framebuffers were
    // made with. A target remade at the same size has other names, and then only the framebuffers
    // below are made again.
    if (depth_.get() && target.texture() == colour_ && target.depth_buffer() == depth_source_) return {};
    if (!depth_.get()) {
        depth_ = detail::clamped_texture(GL_DEPTH_COMPONENT32F, gw, gh, GL_NEAREST);
        depth_draw_ = framebuffer();
        glNamedFramebufferTexture(depth_draw_.get(), GL_DEPTH_ATTACHMENT, depth_.get(), 0);
        glNamedFramebufferReadBuffer(depth_draw_.get(), GL_NONE);
        glNamedFramebufferDrawBuffer(depth_draw_.get(), GL_NONE);
        // Two histories, because a frame reads the last one while it writes the next, and an image
        // cannot be sampled and drawn into in the same pass.
        for (auto& history : history_) history = detail::clamped_texture(GL_RGBA16F, gw, gh, GL_LINEAR);
        frames_ = 0;
    }
    // The target's images (made again at the same size, the history keeps its content).
    depth_read_ = framebuffer();
    target.attach_depth(depth_read_.get());
    glNamedFramebufferReadBuffer(depth_read_.get(), GL_NONE);
    glNamedFramebufferDrawBuffer(depth_read_.get(), GL_NONE);
    // One framebuffer for each history, both with the target's colours first, so that a single
    // draw writes the picture and the new history, and swapping histories is only a choice of
    // framebuffer.
    for (std::size_t i = 0; i < 2; ++i) {
        resolve_framebuffer_[i] = framebuffer();
        const GLuint fb = resolve_framebuffer_[i].get();
        glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, target.texture(), 0);
        glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT1, history_[i].get(), 0);
        const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glNamedFramebufferDrawBuffers(fb, 2, both);
    }
    auto done = made("temporal resolve's images", {resolve_framebuffer_[0].get(), resolve_framebuffer_[1].get(), depth_draw_.get()});
    if (!done) {
        depth_.reset();
        return done;
    }
    // Noted only after success, so that a failed attempt is not taken for a finished one.
    colour_ = target.texture();
    depth_source_ = target.depth_buffer();
    return {};
}

void AntiAliasing::copy_colours(const Target& target) const {
    // Copies the texels as stored, with no decoding or encoding. The passes draw into the target's
    // texture and so cannot sample it at the same time; they read this copy. `ensure` must have
    // made `scratch_` at the target's size.
    glCopyImageSubData(target.texture(), GL_TEXTURE_2D, 0, 0, 0, 0, scratch_.get(), GL_TEXTURE_2D, 0, 0, 0, 0,
                       static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 1);
}

// Two passes: the first finds edges and marks the pixels beside them, the second mixes colours at
// the marked pixels only. `ensure` comes first because it decides `marks_written_`, `tiled_` and
// `tile_points_`, which choose the programs. Every failure returns before anything is drawn, so
// the target then keeps its unsmoothed picture.
std::expected<void, std::string> AntiAliasing::smooth(const Target& target) {
    if (auto ready_images = ensure(target, false); !ready_images) return ready_images;
    auto edges = ready(edges_program_, marks_written_ ? aa::edges_and_copy_pipeline(tiled_) : aa::edges_pipeline());
    if (!edges) return std::unexpected(edges.error());
    auto mixing = ready(smoothing_program_, aa::smoothing_pipeline(tiled_, tile_points_));
    if (!mixing) return std::unexpected(mixing.error());
    // The mixing's framebuffer: the target's colours with the marks.
    if (!mixing_framebuffer_.get() || mixing_colour_ != target.texture()) {
        while (glGetError() != GL_NO_ERROR) {
        }
        mixing_framebuffer_ = framebuffer();
        glNamedFramebufferTexture(mixing_framebuffer_.get(), GL_COLOR_ATTACHMENT0, target.texture(), 0);
        glNamedFramebufferRenderbuffer(mixing_framebuffer_.get(), GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, marks_.get());
        if (auto done = made("edge smoothing's images", {mixing_framebuffer_.get()}); !done) {
            mixing_framebuffer_.reset();
            return done;
        }
        mixing_colour_ = target.texture();
    }
    // The target's colours read as their bytes, for an edges' pass that copies them.
    if (marks_written_ && (!target_bytes_.get() || target_bytes_of_ != target.texture())) {
        while (glGetError() != GL_NO_ERROR) {
        }
        target_bytes_ = bytes_view(target.texture());
        if (auto done = made("edge smoothing's images", {}); !done) {
            target_bytes_.reset();
            return done;
        }
        target_bytes_of_ = target.texture();
    }
    // Otherwise the edges' pass makes the copy itself through its second attachment.
    if (!marks_written_) copy_colours(target);
    cover_state(width_, height_);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // The edges, and the marks of the pixels beside one. On the software rasteriser a pixel runs
    // every branch of a program, so the stencil test is what keeps the mixing and its areas'
    // searches to the few pixels that need them.
    glBindFramebuffer(GL_FRAMEBUFFER, edges_framebuffer_.get());
    // Both the stencil clear and the replacing of marks obey this mask, so it is opened before
    // either.
    glStencilMask(0xFF);
    glEnable(GL_STENCIL_TEST);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (marks_written_) {
        // Every pixel writes its edges, its copy and its mark (the program's stencil value).
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glBindTextureUnit(0, target_bytes_.get());
    } else {
        // Pixels away from an edge are discarded, keeping the zeros cleared here.
        const GLfloat nothing[4] = {0, 0, 0, 0};
        const GLint unmarked = 0;
        glClearBufferfv(GL_COLOR, 0, nothing);
        glClearBufferiv(GL_STENCIL, 0, &unmarked);
        // A pixel that is not discarded gets the reference value 1 as its mark.
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glBindTextureUnit(0, scratch_bytes_.get());
    }
    if (tiled_) {
        // Without this, tiles marked in an earlier frame would be drawn again.
        const GLuint none = 0;
        glClearNamedBufferData(tiles_.get(), GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, tiles_.get());
    }
    glUseProgram(*edges);
    detail::draw_full_view_triangle();
    // The tiles' marks are read by the vertex stage of the mixing.
    if (tiled_) glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    // From here only pixels marked 1 pass, and the marks themselves can no longer change.
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(0);
    // Into the target's colours, encoded as they are stored; untouched pixels are discarded.
    glBindFramebuffer(GL_FRAMEBUFFER, mixing_framebuffer_.get());
    glEnable(GL_FRAMEBUFFER_SRGB);
    glUseProgram(*mixing);
    // The sRGB image itself and not its byte view: its texels are decoded to linear light when
    // read, mixed there, and encoded again on write.
    glBindTextureUnit(0, scratch_.get());
    glBindTextureUnit(1, edges_.get());
    if (tile_points_) {
        glProgramUniform2i(*mixing, 0, static_cast<GLint>(width_), static_cast<GLint>(height_));
        // Lets the vertex stage set the size of each point; without it the fixed point size would
        // apply.
        glEnable(GL_PROGRAM_POINT_SIZE);
        detail::draw_without_attributes(GL_POINTS, static_cast<GLsizei>(aa::tile_count(width_, height_)));
        glDisable(GL_PROGRAM_POINT_SIZE);
    } else if (tiled_) {
        glProgramUniform2i(*mixing, 0, static_cast<GLint>(width_), static_cast<GLint>(height_));
        draw_tiles(aa::tile_count(width_, height_));
    } else {
        detail::draw_full_view_triangle();
    }
    if (tiled_) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
    glDisable(GL_STENCIL_TEST);
    // Back to the defaults; a stencil mask left at 0 would silently block later stencil clears.
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilMask(0xFF);
    end_state();
    return {};
}

// Blends the frame with the history of earlier ones, writing the result to the target and to the
// other history. An early failure leaves the history and its frame number as they were.
std::expected<void, std::string> AntiAliasing::resolve(const Target& target, const ed::TemporalResolve& temporal,
                                                       const ed::Matrix& view, const ed::Matrix& projection,
                                                       std::uint64_t frame) {
    if (auto ready_images = ensure(target, true); !ready_images) return ready_images;
    auto program = ready(resolve_program_, aa::resolve_pipeline());
    if (!program) return std::unexpected(program.error());
    // A history counts only if it is of the frame just before. With `history_frame_` at 41, frame
    // 42 goes on with it, while frame 43 starts afresh because 42 is not 43.
    if (temporal.reset || history_frame_ + 1 != frame) frames_ = 0;
    const ed::Matrix jittered = ed::multiply(projection, view);
    const ed::Matrix unjittered = ed::multiply(temporal.unjittered_projection, view);
    // The frame was drawn with the jittered projection, so its positions are taken back to the
    // world through that one. If the matrix has no inverse, a default one stands in and the frame
    // is still drawn.
    const ed::Matrix world_from_clip = ed::inverse(jittered).value_or(ed::Matrix{});
    // `previous_` is the last frame's matrix without jitter, so this leads from a clip position of
    // this frame to the place the same world point had then, were it not moving.
    const ed::Matrix to_previous = ed::multiply(previous_, world_from_clip);
    const ed::Matrix to_unjittered = ed::multiply(unjittered, world_from_clip);
    const float weight = frames_ == 0 ? 1.0f : aa::blend_weight(frames_);
    copy_colours(target);
    const auto w = static_cast<GLint>(width_), h = static_cast<GLint>(height_);
    // The pass samples this copy since the target's own depth may be a renderbuffer, which cannot
    // be sampled. A depth blit allows no filter but GL_NEAREST.
    glBlitNamedFramebuffer(depth_read_.get(), depth_draw_.get(), 0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    // Alternates between the two histories: 0 gives 1, and 1 gives 0.
    const std::uint32_t next = 1 - current_;
    cover_state(width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolve_framebuffer_[next].get());
    glEnable(GL_FRAMEBUFFER_SRGB);  // encodes into the target's colours only; the history is linear
    const GLuint id = *program;
    glUseProgram(id);
    glProgramUniformMatrix4fv(id, 0, 1, GL_FALSE, to_previous.data());
    glProgramUniformMatrix4fv(id, 1, 1, GL_FALSE, to_unjittered.data());
    glProgramUniform2f(id, 2, static_cast<float>(width_), static_cast<float>(height_));
    glProgramUniform1f(id, 3, weight);
    glBindTextureUnit(0, scratch_.get());
    glBindTextureUnit(1, history_[current_].get());
    glBindTextureUnit(2, depth_.get());
    detail::draw_full_view_triangle();
    end_state();
    current_ = next;
    // Stops at 255, so the count never wraps round to 0, which would mean that there is no
    // history.
    frames_ = std::min<std::uint32_t>(frames_ + 1, 255);
    history_frame_ = frame;
    previous_ = unjittered;
    return {};
}

// The images stay; the next resolve merely starts with a weight of 1, as after a reset.
void AntiAliasing::drop_history() { frames_ = 0; }

// The temporal resolve wins when a camera asks for both. A failure is not passed on but kept in
// `antialiasing_failure_` until a later call succeeds.
void ModelDevice::smooth_edges(const ed::CameraPass& camera) {
    if (!camera.temporal && !camera.edge_smoothing) return;
    if (!antialiasing_) antialiasing_ = std::make_unique<AntiAliasing>();
    // `frames_` here is the device's own count, given as the frame number; it is not the history's
    // length of the same name in `AntiAliasing`.
    auto done = camera.temporal ? antialiasing_->resolve(*target_, *camera.temporal, camera.view, camera.projection, frames_)
                                : antialiasing_->smooth(*target_);
    if (done)
        antialiasing_failure_.reset();
    else
        antialiasing_failure_ = done.error();
}

std::uint64_t AntiAliasing::device_bytes() const {
    // Bytes a pixel: the scratch copy 4; the edges 2 and the marks 1; the depth 4 and two
    // histories of 8. And 4 bytes a tile for the tiles' marks.
    const std::uint64_t per_pixel = (scratch_.get() ? 4u : 0u) + (edges_.get() ? 3u : 0u) + (depth_.get() ? 20u : 0u);
    // Widened before multiplying, as large targets pass 32 bits. With both modes' images a pixel
    // takes 4 + 3 + 20 = 27 bytes, so 1920 × 1080 comes to 55,987,200 bytes before the tiles. The
    // byte views share storage and add nothing.
    return std::uint64_t{width_} * height_ * per_pixel + (tiles_.get() ? 4u * std::uint64_t{aa::tile_count(width_, height_)} : 0u);
}

}  // namespace korvel_render::gl

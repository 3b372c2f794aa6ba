// A camera's sky drawn by a program of its own: one triangle over the whole view, after the
// opaque items, where the depth image still holds the far depth.
#include "sky_background.hpp"

#include <algorithm>
#include <vector>

#include "atmosphere.hpp"
#include "gl.hpp"
#include "korvel_render/gl/device.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace sky_detail {

// Mesa's software rasteriser decodes a BC4 block for each texel of each lookup, through a call of
// its own: the sky's clouds, read by every sky pixel through a trilinear filter (eight texels),
// took it about 0.6 ms of a 1,280 × 800 frame. It decodes those blocks to 8-bit values and filters
// them as it filters an 8-bit image, so the same values stored as 8-bit texels read the same
// colours, faster. Other drivers decode in their samplers, some to more than 8 bits.
bool decodes_blocks_at_each_lookup(const Capabilities& caps) { return caps.renderer.starts_with("llvmpipe"); }

namespace {

// The sixteen values of a BC4 block, row by row, as that driver decodes them: the two ends, and
// between them six steps (or four, with 0 and 255 beside), each the first end moved towards the
// last by a weight in 256ths (k × 255 / 7, or / 5, rounded down), the move rounded down. Reading
// the driver's own decoding back took it 40 ms for the sky's clouds; this takes a few.
void decode_block(const std::uint8_t* block, std::uint8_t* values) {
    const int first = block[0], last = block[1];
    std::uint64_t codes = 0;
    for (int i = 0; i < 6; ++i) codes |= std::uint64_t{block[2 + i]} << (8 * i);
    for (int t = 0; t < 16; ++t) {
        const auto code = static_cast<int>(codes >> (3 * t)) & 7;
        int value = 0;
        if (code == 0) value = first;
        else if (code == 1) value = last;
        else if (first > last) value = first + (((last - first) * ((code - 1) * 255 / 7)) >> 8);
        else if (code < 6) value = first + (((last - first) * ((code - 1) * 255 / 5)) >> 8);
        else value = code == 6 ? 0 : 255;
        values[t] = static_cast<std::uint8_t>(value);
    }
}

}  // namespace

std::optional<Image> decoded_8bit(const Image& source) {
    const GLuint from = source.texture();
    GLint target = 0;
    glGetTextureParameteriv(from, GL_TEXTURE_TARGET, &target);
    const GLsizei faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    const std::uint32_t w = source.width(), h = source.height(), levels = source.levels();
    if ((target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) || w == 0 || h == 0 || w > largest_decoded_side ||
        h > largest_decoded_side || levels == 0 || levels > 32)
        return std::nullopt;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glCreateTextures(static_cast<GLenum>(target), 1, &name);
    std::uint64_t bytes = 0;
    for (std::uint32_t level = 0; level < levels; ++level)
        bytes += std::uint64_t{std::max(w >> level, 1u)} * std::max(h >> level, 1u) * static_cast<std::uint64_t>(faces);
    Image copy = Image::adopt(name, resource_memory::TextureFormat::R8Unorm, w, h, levels, bytes);
    glTextureStorage2D(name, static_cast<GLsizei>(levels), GL_R8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    // Tightly packed texels through client memory, the pixel-store state given back after.
    constexpr std::array<GLenum, 8> store{GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PACK_ALIGNMENT,
                                          GL_PACK_ROW_LENGTH,           GL_PACK_IMAGE_HEIGHT,           GL_UNPACK_ALIGNMENT,
                                          GL_UNPACK_ROW_LENGTH,         GL_UNPACK_IMAGE_HEIGHT};
    std::array<GLint, 8> stored{};
    for (std::size_t i = 0; i < store.size(); ++i) glGetIntegerv(store[i], &stored[i]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (GLenum p : {GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT}) glPixelStorei(p, 1);
    for (GLenum p : {GL_PACK_ROW_LENGTH, GL_PACK_IMAGE_HEIGHT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT}) glPixelStorei(p, 0);
    const std::size_t face_blocks = std::size_t{(w + 3) / 4} * ((h + 3) / 4);
    std::vector<std::uint8_t> blocks(face_blocks * 8 * static_cast<std::size_t>(faces));
    std::vector<std::uint8_t> texels(std::size_t{w} * h * static_cast<std::size_t>(faces));
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t lw = std::max(w >> level, 1u), lh = std::max(h >> level, 1u);
        const std::uint32_t across = (lw + 3) / 4, down = (lh + 3) / 4;
        const std::size_t level_blocks = std::size_t{across} * down * static_cast<std::size_t>(faces);
        glGetCompressedTextureImage(from, static_cast<GLint>(level), static_cast<GLsizei>(level_blocks * 8), blocks.data());
        // Faces one after the other, each row by row; a level under four a side keeps the block's
        // first rows and columns.
        std::array<std::uint8_t, 16> values{};
        for (std::size_t b = 0; b < level_blocks; ++b) {
            decode_block(&blocks[b * 8], values.data());
            const std::size_t face = b / (std::size_t{across} * down), in_face = b % (std::size_t{across} * down);
            const std::uint32_t bx = static_cast<std::uint32_t>(in_face % across) * 4, by = static_cast<std::uint32_t>(in_face / across) * 4;
            for (std::uint32_t y = 0; y < 4 && by + y < lh; ++y)
                for (std::uint32_t x = 0; x < 4 && bx + x < lw; ++x)
                    texels[(face * lh + by + y) * lw + bx + x] = values[y * 4 + x];
        }
        const auto gw = static_cast<GLsizei>(lw), gh = static_cast<GLsizei>(lh);
        if (faces == 1)
            glTextureSubImage2D(name, static_cast<GLint>(level), 0, 0, gw, gh, GL_RED, GL_UNSIGNED_BYTE, texels.data());
        else
            glTextureSubImage3D(name, static_cast<GLint>(level), 0, 0, 0, gw, gh, faces, GL_RED, GL_UNSIGNED_BYTE, texels.data());
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(stored[0]));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(stored[1]));
    for (std::size_t i = 2; i < store.size(); ++i) glPixelStorei(store[i], stored[i]);
    // The sampling of the image's own texture, parameter by parameter.
    for (GLenum p : {GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R,
                     GL_TEXTURE_BASE_LEVEL, GL_TEXTURE_MAX_LEVEL}) {
        GLint value = 0;
        glGetTextureParameteriv(from, p, &value);
        glTextureParameteri(name, p, value);
    }
    for (GLenum p : {GL_TEXTURE_MIN_LOD, GL_TEXTURE_MAX_LOD, GL_TEXTURE_LOD_BIAS, GL_TEXTURE_MAX_ANISOTROPY}) {
        GLfloat value = 0;
        glGetTextureParameterfv(from, p, &value);
        glTextureParameterf(name, p, value);
    }
    if (glGetError() != GL_NO_ERROR) return std::nullopt;
    return copy;
}

}  // namespace sky_detail

std::uint32_t ModelDevice::sky_texture(ed::ImageId id, bool read) {
    const auto image = images_.find(id);
    if (image == images_.end()) return texture_of(id);
    if (!read || image->second.format() != resource_memory::TextureFormat::Bc4 || !sky_detail::decodes_blocks_at_each_lookup(caps_))
        return image->second.texture();
    // Made once an image, in the space the sky's detail images are admitted with (three times
    // their blocks; the 8-bit texels take twice), and given back with the image.
    auto [decoded, made] = sky_decoded_.try_emplace(id);
    if (made) decoded->second = sky_detail::decoded_8bit(image->second);
    return decoded->second ? decoded->second->texture() : image->second.texture();
}

bool ModelDevice::atmosphere_drew() const { return atmosphere_pass_ && atmosphere_pass_->drew(); }

std::expected<atmosphere::Background, std::string> ModelDevice::sky_background(const ed::SkyProgram& sky, const ed::Matrix& view,
                                                                              const ed::Matrix& projection,
                                                                              const std::array<float, 4>& viewport) {
    auto pipeline = pipelines_.find(sky.pipeline);
    if (pipeline == pipelines_.end() || pipeline->second.status.state != ed::PipelineState::Ok || !pipeline->second.program)
        return std::unexpected("pipeline " + std::to_string(sky.pipeline) + " is not ready to draw the sky");
    for (const ed::ImageId image : sky.images)
        if (texture_of(image) == 0) return std::unexpected("no image " + std::to_string(image) + " on the device for the sky");
    if (sky.block.size() > ed::max_material_block)
        return std::unexpected("a sky block of " + std::to_string(sky.block.size()) + " bytes is above the device's " +
                               std::to_string(ed::max_material_block));
    const auto view_from_clip = ed::inverse(projection);
    const auto world_from_view = ed::inverse(view);
    if (!view_from_clip || !world_from_view) return std::unexpected(std::string("the camera's matrices cannot be inverted for the sky"));
    atmosphere::Background background{sky.block, 0, 0, *view_from_clip, *world_from_view, viewport, {}};
    background.parts = model::sky::render::parts_in_view(sky.block, {*view_from_clip, *world_from_view, viewport});
    // The clouds are read by every sky pixel; the stars only where the light has them (the
    // programs' own test, as `parts` gives it).
    background.clouds = sky_texture(sky.images[0], true);
    background.stars = sky_texture(sky.images[1], background.parts.stars);
    return background;
}

std::expected<void, std::string> ModelDevice::draw_sky_program(const ed::SkyProgram& sky, const ed::Matrix& view,
                                                               const ed::Matrix& projection, const std::array<float, 4>& viewport) {
    auto inputs = sky_background(sky, view, projection, viewport);
    if (!inputs) return std::unexpected(inputs.error());
    const std::array<GLuint, 2> textures{inputs->clouds, inputs->stars};
    const GLuint program = pipelines_.at(sky.pipeline).program->id();
    glUseProgram(program);
    glProgramUniformMatrix4fv(program, 0, 1, GL_FALSE, inputs->view_from_clip.data());
    glProgramUniformMatrix4fv(program, 1, 1, GL_FALSE, inputs->world_from_view.data());
    glProgramUniform4fv(program, 2, 1, viewport.data());
    // The block lives for this draw only; the driver keeps its storage until the GPU has read it.
    detail::Buffer block;
    if (!sky.block.empty()) {
        GLuint name = 0;
        glCreateBuffers(1, &name);
        block = detail::Buffer(name);
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(sky.block.size()), sky.block.data(), 0);
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, block.get());
    glBindTextureUnit(3, textures[0]);
    glBindTextureUnit(4, textures[1]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    detail::draw_full_view_triangle();
    // Units 3 and 4 and the block binding are the materials' own, which every item binds anew.
    glBindTextureUnit(3, 0);
    glBindTextureUnit(4, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    return {};
}

}  // namespace korvel_render::gl

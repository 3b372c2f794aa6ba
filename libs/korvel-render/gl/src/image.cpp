// Sampled images: immutable textures filled level by level.
#include "korvel_render/gl/image.hpp"

#include <algorithm>
#include <bit>

#include "gl.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;
using resource_memory::TextureFormat;

// Gives the sized format that both the storage and the compressed uploads name. A result of 0
// means the format is no sampled image, which `check` turns into a refusal.
std::uint32_t internal_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Srgb: return GL_SRGB8_ALPHA8;
        case TextureFormat::Bc1Srgb: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT;
        case TextureFormat::Bc3Srgb: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT;
        case TextureFormat::Bc4: return GL_COMPRESSED_RED_RGTC1;
        case TextureFormat::Bc7Srgb: return GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM;
        case TextureFormat::Etc2Rgb8Srgb: return GL_COMPRESSED_SRGB8_ETC2;
        case TextureFormat::Etc2Rgba8Srgb: return GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC;
        case TextureFormat::Astc4x4Srgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR;
        case TextureFormat::Depth24Stencil8: return 0;
        // Float images filled from the host: the lighting's generated and converted cube maps.
        case TextureFormat::Rgba16Float: return GL_RGBA16F;
        case TextureFormat::R8Unorm: return GL_R8;
    }
    return 0;
}

// What an image owns: deleting the state deletes the texture, so a State dropped on a failed
// upload leaves nothing on the device.
struct Image::State {
    detail::Texture texture;
    TextureFormat format = TextureFormat::Rgba8Srgb;
    std::uint32_t width = 0, height = 0, levels = 0;
    std::uint64_t bytes = 0;
};

Image::Image(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here, where State is complete, as the unique_ptr
// needs the whole type to delete it. A moved-from image has no state, so its accessors must not be
// called.
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;
Image::~Image() = default;

// Takes the images whose depth is above 1, handed over by `upload` once `check` has passed the
// format and the sides. The limits on layers, levels and bytes are tested here, because `check`
// returns before reaching them for a volume.
std::expected<Image, std::string> Image::upload_volume(const ed::ImageData& image) {
    if (image.format != TextureFormat::R8Unorm || image.layers != 1 || image.levels.size() != 1)
        return std::unexpected(std::string("a volume image is one level of one layer of single-channel 8-bit cells"));
    GLint side = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &side);
    // Clamped at 0 before the cast, since a negative value would turn into a huge unsigned limit.
    const auto limit = static_cast<std::uint32_t>(std::max(side, 0));
    if (image.width == 0 || image.height == 0 || image.width > limit || image.height > limit || image.depth > limit)
        return std::unexpected("volume of " + std::to_string(image.width) + " × " + std::to_string(image.height) + " × " +
                               std::to_string(image.depth) + " cells is outside 1 to " + std::to_string(limit));
    // The first factor is widened so that the product is made in 64 bits: 2048 cells a side give
    // 8,589,934,592 bytes, more than 32 bits hold.
    const std::uint64_t bytes = std::uint64_t{image.width} * image.height * image.depth;
    if (image.levels[0].size() != bytes)
        return std::unexpected("volume has " + std::to_string(image.levels[0].size()) + " bytes; its cells take " +
                               std::to_string(bytes));
    while (glGetError() != GL_NO_ERROR) {
    }
    auto s = std::make_unique<State>();
    s->format = image.format;
    s->width = image.width;
    s->height = image.height;
    s->levels = 1;
    s->bytes = bytes;
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &name);
    s->texture = detail::Texture(name);
    glTextureStorage3D(name, 1, GL_R8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                       static_cast<GLsizei>(image.depth));
    // Rows are tightly packed. With GL's default alignment of 4, a row of 5 cells would be read as
    // 8 bytes, shifting the rows after it and running past the end of the data.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    // With a buffer bound here, GL would take the data pointer as an offset into that buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glTextureSubImage3D(name, 0, 0, 0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                        static_cast<GLsizei>(image.depth), GL_RED, GL_UNSIGNED_BYTE, image.levels[0].data());
    // A volume is always read linearly and clamped on its three axes; the image's own sampler
    // settings are not consulted.
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) glTextureParameteri(name, wrap, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, 0);
    // Returning an error here destroys the state, and the texture with it.
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for the image"));
    else if (e != GL_NO_ERROR)
        return std::unexpected("the driver refuses the image (GL error " + std::to_string(e) + ")");
    return Image(std::move(s));
}

// Tests an image against the device and its own description without making any GL object. For a
// volume, success covers only the format and the sides, so `upload_volume` may still refuse it.
std::expected<void, std::string> Image::check(const Capabilities& caps, const ed::ImageData& image) {
    if (auto refusal = model_view_refusal(caps)) return std::unexpected(*refusal);
    const auto block = resource_memory::block_layout(image.format);
    const auto needed = resource_memory::required_features(image.format);
    const GLenum internal = internal_format(image.format);
    // Every feature bit the format needs must be present, not just one of them.
    if (!block || internal == 0 || (sampled_features(caps) & needed) != needed)
        return std::unexpected(std::string(resource_memory::texts::image_format));
    if (image.width == 0 || image.height == 0 || image.width > caps.max_texture_side || image.height > caps.max_texture_side)
        return std::unexpected("image of " + std::to_string(image.width) + " × " + std::to_string(image.height) +
                               " texels is outside 1 to " + std::to_string(caps.max_texture_side));
    // A volume's own limits are its upload's.
    if (image.depth > 1) return {};
    // Six layers count as a cube only when the faces are square, as GL requires of cube maps.
    if (image.layers != 1 && !(image.layers == 6 && image.width == image.height))
        return std::unexpected("image of " + std::to_string(image.layers) + " layers is neither a plane nor a cube");
    // The bit width of the longer side is the length of the chain down to 1 × 1: a side of 300
    // gives 9 levels (300, 150, 75, 37, 18, 9, 4, 2, 1). Bounding the count here also keeps the
    // shifts by `i` below 32.
    const auto full_chain = static_cast<std::size_t>(std::bit_width(std::max(image.width, image.height)));
    if (image.levels.empty() || image.levels.size() > full_chain)
        return std::unexpected("image has " + std::to_string(image.levels.size()) + " mip levels; 1 to " +
                               std::to_string(full_chain) + " fit its size");
    for (std::size_t i = 0; i < image.levels.size(); ++i) {
        // The shorter side reaches 0 before the longer one does, so it is held at 1: level 3 of 16
        // × 4 is 2 × 1.
        const std::uint64_t w = std::max<std::uint64_t>(image.width >> i, 1);
        const std::uint64_t h = std::max<std::uint64_t>(image.height >> i, 1);
        // Partly filled blocks count whole. With blocks of 4 × 4 texels and 8 bytes, a 10 × 6
        // level takes 3 × 2 blocks, so 48 bytes a layer and 288 for a cube.
        const std::uint64_t bytes =
            (w + block->width - 1) / block->width * ((h + block->height - 1) / block->height) * block->bytes * image.layers;
        if (image.levels[i].size() != bytes)
            return std::unexpected("image level " + std::to_string(i) + " has " + std::to_string(image.levels[i].size()) +
                                   " bytes; its blocks take " + std::to_string(bytes));
    }
    return {};
}

// `check` runs first because the code below relies on it: the level sizes it proved exact are what
// keep the face offsets and GL's reads within the host's data.
std::expected<Image, std::string> Image::upload(const Capabilities& caps, const ed::ImageData& image) {
    if (auto checked = check(caps, image); !checked) return std::unexpected(checked.error());
    if (image.depth > 1) return upload_volume(image);
    const GLenum internal = internal_format(image.format);
    std::uint64_t total = 0;
    for (const auto& level : image.levels) total += level.size();
    // Clears errors raised before this upload, which the check at the end would otherwise blame on
    // this image.
    while (glGetError() != GL_NO_ERROR) {
    }
    auto s = std::make_unique<State>();
    s->format = image.format;
    s->width = image.width;
    s->height = image.height;
    s->levels = static_cast<std::uint32_t>(image.levels.size());
    s->bytes = total;
    GLuint name = 0;
    const bool cube = image.layers == 6;
    glCreateTextures(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &name);
    s->texture = detail::Texture(name);
    // The storage is immutable: all levels are allocated at once, and the loop below can only fill
    // them, not change their size or format.
    glTextureStorage2D(name, static_cast<GLsizei>(s->levels), internal, static_cast<GLsizei>(image.width),
                       static_cast<GLsizei>(image.height));
    // Levels are tightly packed, and a single-channel row need not be a multiple of 4 bytes. These
    // settings belong to the context and stay in force after the return, so other uploads must set
    // their own.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (std::size_t i = 0; i < image.levels.size(); ++i) {
        const auto w = static_cast<GLsizei>(std::max<std::uint32_t>(image.width >> i, 1));
        const auto h = static_cast<GLsizei>(std::max<std::uint32_t>(image.height >> i, 1));
        const auto level = static_cast<GLint>(i);
        if (cube) {
            // Each face one after another; a cube's faces are its texture's layers.
            const std::size_t face_bytes = image.levels[i].size() / 6;
            // A level holds its six faces end to end, so with 64 bytes a face, face 2 starts at
            // byte 128. Uncompressed formats name their channel layout and type; the rest go up as
            // ready blocks, whose byte count GL checks against the size.
            for (GLint face = 0; face < 6; ++face) {
                const auto* at = image.levels[i].data() + face_bytes * static_cast<std::size_t>(face);
                if (image.format == TextureFormat::Rgba8Srgb)
                    glTextureSubImage3D(name, level, 0, 0, face, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, at);
                else if (image.format == TextureFormat::Rgba16Float)
                    glTextureSubImage3D(name, level, 0, 0, face, w, h, 1, GL_RGBA, GL_HALF_FLOAT, at);
                else if (image.format == TextureFormat::R8Unorm)
                    glTextureSubImage3D(name, level, 0, 0, face, w, h, 1, GL_RED, GL_UNSIGNED_BYTE, at);
                else
                    glCompressedTextureSubImage3D(name, level, 0, 0, face, w, h, 1, internal, static_cast<GLsizei>(face_bytes), at);
            }
            continue;
        }
        if (image.format == TextureFormat::Rgba8Srgb)
            glTextureSubImage2D(name, level, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.levels[i].data());
        else if (image.format == TextureFormat::Rgba16Float)
            glTextureSubImage2D(name, level, 0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, image.levels[i].data());
        else if (image.format == TextureFormat::R8Unorm)
            glTextureSubImage2D(name, level, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, image.levels[i].data());
        else
            glCompressedTextureSubImage2D(name, level, 0, 0, w, h, internal, static_cast<GLsizei>(image.levels[i].size()),
                                          image.levels[i].data());
    }
    const ed::ImageSampler& sampler = image.sampler;
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Reads blend between two levels even where the image has only one; the maximum level set
    // below keeps them within the chain that was uploaded.
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    const GLint wrap = sampler.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, wrap);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, wrap);
    glTextureParameteri(name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // The sampler's range narrows the levels that may be read, on top of the limit set by the
    // level count.
    glTextureParameterf(name, GL_TEXTURE_MIN_LOD, sampler.lod_min);
    glTextureParameterf(name, GL_TEXTURE_MAX_LOD, sampler.lod_max);
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(s->levels - 1));
    // Where the driver lacks the feature, setting the parameter would raise an error, and the
    // check below would refuse the whole image. The request is capped too: 16 on a driver that
    // offers 8 becomes 8.
    if (caps.anisotropic && sampler.max_anisotropy > 1)
        glTextureParameterf(name, GL_TEXTURE_MAX_ANISOTROPY,
                            std::min(static_cast<float>(sampler.max_anisotropy), caps.max_anisotropy));
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for the image"));
    else if (e != GL_NO_ERROR)
        return std::unexpected("the driver refuses the image (GL error " + std::to_string(e) + ")");
    return Image(std::move(s));
}

// Takes ownership of an existing texture: the caller must give up its name, as with `release()` of
// `detail::Texture`, or it would be deleted twice. Nothing is checked or set, so the size, levels
// and bytes are reported just as given, and the texture keeps its own filtering and wrapping.
Image Image::adopt(std::uint32_t texture, TextureFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                   std::uint64_t bytes) {
    auto s = std::make_unique<State>();
    s->texture = detail::Texture(texture);
    s->format = format;
    s->width = width;
    s->height = height;
    s->levels = levels;
    s->bytes = bytes;
    return Image(std::move(s));
}

// The image still owns the returned name, which is valid only as long as the image lives.
std::uint32_t Image::texture() const { return state_->texture.get(); }
TextureFormat Image::format() const { return state_->format; }
std::uint32_t Image::width() const { return state_->width; }
std::uint32_t Image::height() const { return state_->height; }
std::uint32_t Image::levels() const { return state_->levels; }
// For an uploaded image this is the size of the host's data over all levels and faces, not a
// figure measured by the driver.
std::uint64_t Image::device_bytes() const { return state_->bytes; }

}  // namespace korvel_render::gl

#pragma once
// A sampled image on the GPU: an immutable texture holding every mip level of the image in its
// own format (RGBA8 sRGB, or BC1/BC3/BC4/BC7, ETC2 RGB8/RGBA8, ASTC 4×4 sRGB blocks), read with
// the image's sampler; or a volume of single-channel 8-bit cells.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "korvel_render/engine/device.hpp"
#include "korvel_render/gl/capabilities.hpp"

namespace korvel_render::gl {

class Image {
public:
    // Checks everything before the first GL call: a format the context samples (by
    // `sampled_features`), a size within the context's texture limit, 1 to the full chain of
    // levels, each level exactly as long as the format's blocks of its size; then makes the
    // texture and fills every level. Fails with the reason, or when the device has no memory.
    static std::expected<Image, std::string> upload(const Capabilities& caps, const engine::device::ImageData& image);
    // The checks of `upload` alone, without a GL call (a volume's own limits excepted): an image
    // that passes fails to upload only when the device has no memory for it.
    static std::expected<void, std::string> check(const Capabilities& caps, const engine::device::ImageData& image);
    // Takes over a texture the device filled itself (its levels drawn on the GPU): `texture` is a
    // texture name it deletes, of `format`, `width` × `height` with `levels`, holding `bytes`.
    static Image adopt(std::uint32_t texture, resource_memory::TextureFormat format, std::uint32_t width, std::uint32_t height,
                       std::uint32_t levels, std::uint64_t bytes);
    Image(Image&&) noexcept;
    Image& operator=(Image&&) noexcept;
    ~Image();

    // The GL texture name (GL_TEXTURE_2D; a cube's GL_TEXTURE_CUBE_MAP, a volume's GL_TEXTURE_3D).
    std::uint32_t texture() const;
    resource_memory::TextureFormat format() const;
    std::uint32_t width() const;
    std::uint32_t height() const;
    std::uint32_t levels() const;
    std::uint64_t device_bytes() const;

private:
    struct State;
    explicit Image(std::unique_ptr<State> state);
    // A volume (`depth` above 1): GL_TEXTURE_3D of single-channel 8-bit cells within the context's
    // 3D texture limit.
    static std::expected<Image, std::string> upload_volume(const engine::device::ImageData& image);
    std::unique_ptr<State> state_;
};

// The GL internal format of `format`; 0 for a format without a sampled texture (depth-stencil).
std::uint32_t internal_format(resource_memory::TextureFormat format);

}  // namespace korvel_render::gl

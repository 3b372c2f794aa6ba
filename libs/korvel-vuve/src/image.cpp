/*
 * Picks a decoder for embedded picture bytes, shrinks RGB pictures to fit a box and computes RGBA
 * buffer sizes. Shrinking averages the block of source pixels behind each output pixel.
 */
#include "korvel_vuve/image.hpp"

#include <algorithm>

#include "image/decoders.hpp"
#include "korvel_texture/texture.hpp"

namespace korvel_vuve {

namespace image {

VuveResult<RgbImage> decode_embedded_image(std::span<const std::uint8_t> bytes) {
    // The size test comes first so that short or empty input goes to the general decoder without
    // being indexed.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decode_jpeg(bytes);
    return decode(bytes, limits::embedded);
}

RgbImage downscale_to_fit(RgbImage image, std::uint32_t max_width, std::uint32_t max_height) {
    const std::uint64_t box_width = std::max<std::uint32_t>(max_width, 1);
    const std::uint64_t box_height = std::max<std::uint32_t>(max_height, 1);
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    // An empty picture, or one whose buffer doesn't match its dimensions, comes back unchanged,
    // which keeps the divisions and pixel reads below valid. Pictures that already fit are never
    // enlarged.
    if (width == 0 || height == 0 || image.pixels.size() != width * height * 3 ||
        (width <= box_width && height <= box_height))
        return image;

    std::uint64_t new_width = 0;
    std::uint64_t new_height = 0;
    // Cross-multiplying compares aspect ratios without fractions. For 4000×3000 in a 1000×1000 box
    // the width is the tighter limit, giving 1000×750.
    if (width * box_height < box_width * height) {
        new_height = box_height;
        new_width = std::clamp<std::uint64_t>((width * box_height + height / 2) / height, 1, box_width);
    } else {
        new_width = box_width;
        new_height = std::clamp<std::uint64_t>((box_width * height + width / 2) / width, 1, box_height);
    }

    std::vector<std::uint8_t> out(new_width * new_height * 3);
    std::uint8_t* to = out.data();
    for (std::uint64_t y = 0; y < new_height; ++y) {
        const std::uint64_t top = height * y / new_height;
        // Each block ends where the next begins, so no source row is skipped; 5 rows into 2 split
        // as 0–2 and 2–5. The max keeps at least one row, so count is never zero.
        const std::uint64_t bottom = std::max(height * (y + 1) / new_height, top + 1);
        for (std::uint64_t x = 0; x < new_width; ++x) {
            const std::uint64_t left = width * x / new_width;
            const std::uint64_t right = std::max(width * (x + 1) / new_width, left + 1);
            std::uint64_t sum[3] = {0, 0, 0};
            for (std::uint64_t sy = top; sy < bottom; ++sy) {
                const std::uint8_t* from = image.pixels.data() + (sy * width + left) * 3;
                for (std::uint64_t sx = left; sx < right; ++sx, from += 3) {
                    sum[0] += from[0];
                    sum[1] += from[1];
                    sum[2] += from[2];
                }
            }
            const std::uint64_t count = (bottom - top) * (right - left);
            for (const std::uint64_t channel : sum)
                *to++ = static_cast<std::uint8_t>(std::min<std::uint64_t>((channel + count / 2) / count, 255));
        }
    }
    return RgbImage{std::move(out), static_cast<std::uint32_t>(new_width), static_cast<std::uint32_t>(new_height)};
}

}  // namespace image

namespace texture {

std::expected<std::uint64_t, std::string> checked_rgba8_size(std::uint32_t width, std::uint32_t height) {
    return korvel_texture::texture::rgba_size(width, height);
}

}  // namespace texture

}  // namespace korvel_vuve

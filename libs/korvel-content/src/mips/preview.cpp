/*
 * Decodes an embedded preview picture and, in a separate call, shrinks an RGB picture by repeated
 * halving until both sides fit the reduced limit. Each pass averages the whole current level in
 * linear light into a new one, which then replaces it. Bad dimensions, cancellation and a failed
 * pixel allocation come back as errors, never as a partly reduced picture.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "korvel_content/image.hpp"
#include "korvel_content/mips.hpp"

namespace korvel_content::mips {

using korvel_vuve::image::RgbImage;

namespace {

ContentError refused_memory(const std::bad_alloc& e) { return ContentError(ContentErrorKind::ResourceLimit, e.what()); }

}  // namespace

ContentResult<RgbImage> reduce_preview(RgbImage image, const std::atomic<bool>& cancel) {
    const std::uint64_t w = image.width, h = image.height;
    // The buffer length must match exactly: the resampler skips source cells past the end, so a
    // short buffer would give wrong colours instead of an error.
    if (w < 1 || w > limits::preview_side || h < 1 || h > limits::preview_side || w * h > limits::preview_pixels ||
        image.pixels.size() != w * h * 3)
        return std::unexpected(ContentError(ContentErrorKind::Malformed, std::string(texts::invalid_preview)));
    if (cancel.load(std::memory_order_acquire))
        return std::unexpected(ContentError(ContentErrorKind::Cancelled, std::string(texts::cancelled)));
    const auto& table = srgb_to_linear_table();
    while (image.width > limits::reduced_side || image.height > limits::reduced_side) {
        const Size from{image.width, image.height};
        // Rounding up keeps a side of 1 at 1 while the other still shrinks. A side of 5 becomes 3,
        // and its first cell takes source cells 0 and 1 with weights 3 and 2.
        const Size to{(image.width + 1) / 2, (image.height + 1) / 2};
        RgbImage next;
        try {
            next.pixels.resize(static_cast<std::size_t>(to.width) * to.height * 3);
        } catch (const std::bad_alloc& e) {
            return std::unexpected(refused_memory(e));
        }
        next.width = to.width;
        next.height = to.height;
        for (std::uint32_t y = 0; y < to.height; ++y) {
            if (cancel.load(std::memory_order_acquire))
                return std::unexpected(ContentError(ContentErrorKind::Cancelled, std::string(texts::cancelled)));
            for (std::uint32_t x = 0; x < to.width; ++x) {
                const auto px = resample_rgb_pixel(image.pixels, from, to, x, y, table);
                std::copy(px.begin(), px.end(), next.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * to.width + x) * 3);
            }
        }
        // The old level is released only here, since every row of the new one reads from it.
        image = std::move(next);
    }
    return image;
}

}  // namespace korvel_content::mips

namespace korvel_content::image {

ContentResult<korvel_vuve::image::RgbImage> decode_preview_image(std::span<const std::uint8_t> bytes) {
    auto image = korvel_vuve::image::decode_embedded_image(bytes);
    if (!image) return std::unexpected(error_report(image.error()));
    return std::move(*image);
}

}  // namespace korvel_content::image

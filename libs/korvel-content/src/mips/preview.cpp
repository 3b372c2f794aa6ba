#include <algorithm>
#include <cmath>
#include <new>

#include "korvel_content/image.hpp"
#include "korvel_content/mips.hpp"

namespace korvel_content::mips {

using korvel_vuve::image::RgbImage;

const std::array<double, 256>& srgb_to_linear_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[static_cast<std::size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

std::uint8_t linear_to_srgb(double v) {
    if (v >= 1.0) return 255;
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    const double byte = std::round(s * 255.0);
    return static_cast<std::uint8_t>(std::clamp(byte, 0.0, 255.0));
}

namespace {

// The source cells along one axis that destination cell `d` covers, with their weights in units
// of 1 / (source × destination) of a cell.
struct Span {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

Span covered(std::uint64_t d, std::uint64_t src, std::uint64_t dst) {
    const std::uint64_t lo = d * src, hi = (d + 1) * src;
    return {lo / dst, (hi + dst - 1) / dst};
}

std::uint64_t weight(std::uint64_t c, std::uint64_t d, std::uint64_t src, std::uint64_t dst) {
    const std::uint64_t hi = std::min((d + 1) * src, (c + 1) * dst);
    const std::uint64_t lo = std::max(d * src, c * dst);
    return hi > lo ? hi - lo : 0;
}

ContentError refused_memory(const std::bad_alloc& e) { return ContentError(ContentErrorKind::ResourceLimit, e.what()); }

}  // namespace

std::array<std::uint8_t, 3> resample_rgb_pixel(std::span<const std::uint8_t> source, Size from, Size to, std::uint32_t x,
                                               std::uint32_t y, const std::array<double, 256>& table) {
    const Span cols = covered(x, from.width, to.width);
    const Span rows = covered(y, from.height, to.height);
    double sum[3] = {0, 0, 0};
    double total = 0;
    for (std::uint64_t r = rows.first; r < rows.end; ++r) {
        const std::uint64_t wy = weight(r, y, from.height, to.height);
        for (std::uint64_t c = cols.first; c < cols.end; ++c) {
            const std::uint64_t at = (r * from.width + c) * 3;
            if (at + 3 > source.size()) continue;
            const double w = static_cast<double>(wy * weight(c, x, from.width, to.width));
            total += w;
            for (int k = 0; k < 3; ++k) sum[k] += w * table[source[at + static_cast<std::size_t>(k)]];
        }
    }
    const double divisor = std::max(total, 1.0);
    return {linear_to_srgb(sum[0] / divisor), linear_to_srgb(sum[1] / divisor), linear_to_srgb(sum[2] / divisor)};
}

ContentResult<RgbImage> reduce_preview(RgbImage image, const std::atomic<bool>& cancel) {
    const std::uint64_t w = image.width, h = image.height;
    if (w < 1 || w > limits::preview_side || h < 1 || h > limits::preview_side || w * h > limits::preview_pixels ||
        image.pixels.size() != w * h * 3)
        return std::unexpected(ContentError(ContentErrorKind::Malformed, std::string(texts::invalid_preview)));
    if (cancel.load(std::memory_order_acquire))
        return std::unexpected(ContentError(ContentErrorKind::Cancelled, std::string(texts::cancelled)));
    const auto& table = srgb_to_linear_table();
    while (image.width > limits::reduced_side || image.height > limits::reduced_side) {
        const Size from{image.width, image.height};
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

#pragma once
// Resampling of 8-bit colour pictures in linear light: each destination pixel is the area-weighted
// average of the source pixels it covers, so a reduced picture keeps its brightness. The home
// page's project previews are reduced here before they are kept.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_vuve/image.hpp"

namespace korvel_content::mips {

namespace limits {
inline constexpr std::uint32_t preview_side = 4096;
inline constexpr std::uint64_t preview_pixels = 4'194'304;
// A preview is halved until neither side is above this.
inline constexpr std::uint32_t reduced_side = 1024;
}  // namespace limits

namespace texts {
inline constexpr std::string_view invalid_preview = "Invalid project preview pixels";
inline constexpr std::string_view cancelled = "content preparation canceled";
}  // namespace texts

// The linear value of each sRGB byte, built once on first use.
const std::array<double, 256>& srgb_to_linear_table();
// A linear value as an sRGB byte, rounded half away from zero.
std::uint8_t linear_to_srgb(double value);

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The destination pixel (x, y) of `source` (RGB, `from`) resampled to `to`. Source bytes past the
// end of `source` count for nothing.
std::array<std::uint8_t, 3> resample_rgb_pixel(std::span<const std::uint8_t> source, Size from, Size to, std::uint32_t x,
                                               std::uint32_t y, const std::array<double, 256>& table);

// The RGB image `source` (of `from`) resampled to `to`, each destination pixel the area-weighted
// linear-light average of the source pixels it covers. Cancelled "content preparation canceled"
// when the query answers true before a row; ResourceLimit with the allocator's text when the
// destination cannot be had.
ContentResult<std::vector<std::uint8_t>> resample_rgb(std::span<const std::uint8_t> source, Size from, Size to,
                                                      const std::function<bool()>& is_cancelled);

// The destination pixel (x, y) of RGBA `source`: colour weighted by area × alpha (fully
// transparent pixels tint nothing; colour 0 where everything is transparent), alpha by area.
std::array<std::uint8_t, 4> resample_rgba_pixel(std::span<const std::uint8_t> source, Size from, Size to,
                                                std::uint32_t x, std::uint32_t y, const std::array<double, 256>& table);
// The RGBA image resampled the same way, with the failures of resample_rgb.
ContentResult<std::vector<std::uint8_t>> resample_rgba(std::span<const std::uint8_t> source, Size from, Size to,
                                                       const std::function<bool()>& is_cancelled);

// The preview unchanged when both sides are at most 1024, else halved (sides rounded up) until
// they are. Malformed "Invalid project preview pixels" unless each side is 1 to 4096, the pixels
// at most 4 Mi and the bytes exactly width × height × 3; Cancelled "content preparation canceled"
// once `cancel` is set (asked before every row); ResourceLimit when the memory is refused.
ContentResult<korvel_vuve::image::RgbImage> reduce_preview(korvel_vuve::image::RgbImage image,
                                                           const std::atomic<bool>& cancel);

}  // namespace korvel_content::mips

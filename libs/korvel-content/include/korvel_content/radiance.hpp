#pragma once
// Radiance HDR (RGBE) environment images of SketchUp models: the common form only (32-bit
// run-length RGBE, standard orientation), bounded in size and reduced to at most 2,048 texels
// wide. The result stays RGBE.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_content::radiance {

namespace limits {
inline constexpr std::uint32_t max_side = 16384;
inline constexpr std::uint64_t max_texels = 67'108'864;  // 64 Mi texels, 256 MiB of RGBE data
inline constexpr std::uint32_t reduced_width = 2048;
// Widths the new run-length scanlines can have.
inline constexpr std::uint32_t rle_min_width = 8;
inline constexpr std::uint32_t rle_max_width = 32767;
}  // namespace limits

struct HdrImage {
    // Row by row from the top; red mantissa in bits 0–7, green 8–15, blue 16–23, the shared
    // exponent in 24–31.
    std::vector<std::uint32_t> texels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The failures are texts; the caller gives them their kind.
std::expected<HdrImage, std::string> decode_hdr(std::span<const std::uint8_t> file);

// A resolution number: an optional "+", then decimal digits, in 1..16384.
std::optional<std::uint32_t> parse_dimension(std::string_view token);

}  // namespace korvel_content::radiance

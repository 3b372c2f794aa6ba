#pragma once
// Pictures stored in a project (previews, thumbnails, texture sources, raster tiles), held as
// bytes in memory, decoded to plain 8-bit RGB within limits fixed before anything is allocated,
// and rasters shrunk to fit a box. Transparency, animation, interlacing and 16-bit samples are
// refused rather than approximated.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "korvel_vuve/error.hpp"

namespace korvel_vuve {

namespace image {

// Row-major, top row first, R, G, B per pixel, no row padding: pixels.size() is
// width × height × 3.
struct RgbImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const RgbImage&) const = default;
};

struct DecodeLimits {
    std::uint64_t max_encoded_bytes = 0;
    // The raw sample buffer the decoder may fill; also bounds the expansion to RGB.
    std::uint64_t max_decoded_bytes = 0;
    // What the PNG decoder may allocate for itself: chunks, text, tables, its inflater.
    std::uint64_t decoder_memory_bytes = 0;
    std::uint32_t max_side = 0;  // for the width and the height alike
    std::uint32_t max_pixels = 0;
};

namespace limits {
// Pictures stored inside a project, PNG or JPEG.
inline constexpr DecodeLimits embedded{
    .max_encoded_bytes = 4'194'304,
    .max_decoded_bytes = 4'194'304,
    .decoder_memory_bytes = 8'388'608,
    .max_side = 1024,
    .max_pixels = 1'048'576,
};
inline constexpr std::uint64_t jpeg_encoded_bytes = 4'194'304;
inline constexpr std::uint32_t jpeg_max_side = 1024;
inline constexpr std::uint32_t jpeg_max_pixels = 1'048'576;
// Progressive JPEG scans each go over the whole frame; real pictures have about ten.
inline constexpr unsigned jpeg_max_scans = 500;
inline constexpr std::size_t palette_bytes = 768;
}  // namespace limits

// A picture stored in a project: JPEG when it starts with FF D8 FF, PNG (under the embedded
// limits) otherwise.
VuveResult<RgbImage> decode_embedded_image(std::span<const std::uint8_t> bytes);

// A PNG picture under the caller's limits.
VuveResult<RgbImage> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// The raster reduced by box filtering to fit max_width × max_height (0 counts as 1), keeping its
// aspect ratio; the same raster, buffer and all, when it already fits.
RgbImage downscale_to_fit(RgbImage image, std::uint32_t max_width, std::uint32_t max_height);

// The fields of a PNG picture's IHDR chunk.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    std::uint8_t compression = 0;
    std::uint8_t filter = 0;
    std::uint8_t interlace = 0;
    bool operator==(const PngHeader&) const = default;
};

// The signature and the IHDR chunk that must follow it (33 bytes), checked against the chunk's
// CRC, without decoding anything. Failures are Malformed, with texts that callers prefix:
// "truncated PNG header", "PNG signature mismatch", "PNG does not start with IHDR",
// "PNG header CRC mismatch", "PNG header dimensions out of range".
VuveResult<PngHeader> read_png_header(std::span<const std::uint8_t> bytes);

}  // namespace image

namespace texture {

// The bytes of an RGBA picture of width × height (each 1 to 8,192), or the refusal
// "Texture dimensions exceed the 8192-pixel limit".
std::expected<std::uint64_t, std::string> checked_rgba8_size(std::uint32_t width, std::uint32_t height);

}  // namespace texture

}  // namespace korvel_vuve

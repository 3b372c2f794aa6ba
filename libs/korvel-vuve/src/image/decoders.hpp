#pragma once
// The steps of the image module that its tests reach apart from the entry points.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_vuve/image.hpp"

namespace korvel_vuve::image {

namespace colour {
inline constexpr std::uint8_t grey = 0;
inline constexpr std::uint8_t rgb = 2;
inline constexpr std::uint8_t indexed = 3;
inline constexpr std::uint8_t grey_alpha = 4;
inline constexpr std::uint8_t rgba = 6;
}  // namespace colour

// What the chunks before the first IDAT say about a PNG picture.
struct PngChunks {
    PngHeader header;
    std::optional<std::span<const std::uint8_t>> palette;  // the first PLTE chunk's data
    bool transparency = false;                            // a tRNS chunk
    bool animation = false;                               // an acTL chunk
    std::size_t image_data = 0;                           // where the first IDAT chunk starts
};

// Walks the chunks from IHDR to the first IDAT, checking only their framing.
VuveResult<PngChunks> scan_png_chunks(std::span<const std::uint8_t> bytes);

// A PNG picture under the caller's limits; with `common_frames` clear every picture is read row by
// row by libpng, as the tests compare.
VuveResult<RgbImage> decode_with(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, bool common_frames);

// The frame of an 8-bit RGB or RGBA picture, not interlaced, into `raw` (height rows of width ×
// 3 or 4 bytes), its IDAT chunks starting at `image_data`, inflated whole and unfiltered.
// `working_memory` is what the decoder may still allocate: it must hold the filtered frame, a
// joined stream when the data spans several chunks, and what libpng's own reading of the rows
// would take. False, with `raw` in any state, when the picture is not of that kind, the memory is
// short or its data is not plainly sound: libpng's row-by-row reading then decides.
bool read_common_frame(std::span<const std::uint8_t> bytes, std::size_t image_data, const PngHeader& header,
                       std::uint64_t working_memory, std::span<std::uint8_t> raw);

// A zero-filled buffer of `size` bytes, or ResourceLimit with `what` and the allocator's text.
VuveResult<std::vector<std::uint8_t>> allocate_zeroed(std::uint64_t size, std::string_view what);

// Greyscale or indexed rows of `row_length` bytes (samples packed high bits first) to RGB.
VuveResult<RgbImage> expand_to_rgb(std::span<const std::uint8_t> raw, std::uint64_t row_length, std::uint32_t width,
                                   std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                                   std::span<const std::uint8_t> palette, std::uint64_t max_decoded_bytes);

// RGBA to RGB in place; every alpha byte must be 255.
VuveResult<void> strip_alpha(std::vector<std::uint8_t>& pixels);

// A JPEG picture under the embedded limits.
VuveResult<RgbImage> decode_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace korvel_vuve::image

#pragma once
// The decoders' own ways of reading a picture, to set our image decoders beside: libpng's
// simplified API and a bare libjpeg loop, to 8-bit RGB or RGBA, and libpng's expanded samples.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::image_reference {

struct Rgb {
    Bytes pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// png_image_begin_read_from_memory and png_image_finish_read with PNG_FORMAT_RGB; nothing when
// libpng refuses the picture.
std::optional<Rgb> png_simplified(const Bytes& png);

struct Rgba {
    Bytes pixels;  // 4 bytes a pixel, not premultiplied
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The same with PNG_FORMAT_RGBA.
std::optional<Rgba> png_simplified_rgba(const Bytes& png);

// libpng's low-level reading with png_set_expand and its interlace handling: palettes to RGB,
// depths below 8 to 8 bits, transparency chunks to alpha; 16-bit samples kept whole.
struct Samples {
    std::vector<std::uint16_t> samples;  // width × height × channels
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int bit_depth = 0;
};
std::optional<Samples> png_expanded_samples(const Bytes& png);

// The width and height libpng reads from the picture's header; nothing when it refuses it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const Bytes& png);

// The picture without its colour-space chunks (gAMA, cHRM, sRGB, iCCP), which the simplified
// API would apply: the same samples, read as they are stored.
Bytes without_colour_chunks(const Bytes& png);

// jpeg_read_header, JCS_RGB, jpeg_start_decompress, jpeg_read_scanlines row by row; nothing when
// libjpeg fails.
std::optional<Rgb> libjpeg_rgb(const Bytes& jpeg);

}  // namespace korvel_testkit::image_reference

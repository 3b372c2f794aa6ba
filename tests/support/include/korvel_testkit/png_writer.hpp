#pragma once
// A PNG writer for test fixtures: every colour type and bit depth, palettes and transparency
// chunks of any length, an animation control chunk, Adam7 interlacing, rows filtered with each
// of the five filters in turn, extra chunks, and image data split over several IDAT chunks. It is
// written from the file format alone and shares no code with the reader; a file laid out by hand
// below pins its output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::png {

namespace colour {
inline constexpr std::uint8_t grey = 0;
inline constexpr std::uint8_t rgb = 2;
inline constexpr std::uint8_t indexed = 3;
inline constexpr std::uint8_t grey_alpha = 4;
inline constexpr std::uint8_t rgba = 6;
}  // namespace colour

// Samples per pixel of a colour type.
std::uint32_t channels(std::uint8_t colour_type);

enum class Deflate : std::uint8_t {
    Zlib,    // zlib at its default level
    Stored,  // stored blocks, laid out here byte by byte
};

struct Picture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t colour_type = colour::rgb;
    std::uint8_t bit_depth = 8;
    // width × height × channels sample values, row-major, each below 2^bit_depth.
    std::vector<std::uint16_t> samples;
    std::optional<Bytes> palette;       // the PLTE chunk's data, written as given
    std::optional<Bytes> transparency;  // the tRNS chunk's data
    std::optional<std::pair<std::uint32_t, std::uint32_t>> animation;  // acTL: frames, plays
    bool interlaced = false;            // Adam7
    // Written after IHDR, before PLTE.
    std::vector<std::pair<std::string, Bytes>> extra_chunks;
    std::size_t idat_bytes = 0;  // the largest IDAT chunk; 0: one chunk
    bool filters = true;         // rows filtered None, Sub, Up, Average, Paeth in turn; else all None
    Deflate deflate = Deflate::Zlib;
};

Bytes write(const Picture& picture);

// Pieces for files put together by hand.
Bytes signature();
// Length, type, data and CRC.
Bytes chunk(std::string_view type, const Bytes& data);
Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
           std::uint8_t interlace = 0);

// A picture whose samples run through the whole depth in a fixed pattern; indexed pictures get
// a palette of 2^depth distinct entries (at most 256), RGBA and grey-with-alpha ones are opaque.
Picture pattern(std::uint8_t colour_type, std::uint8_t bit_depth, std::uint32_t width, std::uint32_t height);

// A 1×1 8-bit greyscale picture of value 0x80, laid out by hand: 70 bytes, its IDAT a stored
// deflate block (Deflate::Stored, filters off).
inline constexpr std::string_view grey_1x1_hex =
    "89504e47 0d0a1a0a"                         // signature
    "0000000d 49484452"                         // IHDR, 13 bytes
    "00000001 00000001 08 00 00 00 00"          // 1 × 1, depth 8, greyscale, deflate, filter 0, no interlace
    "3a7e9b55"                                  // CRC
    "0000000d 49444154"                         // IDAT, 13 bytes
    "7801"                                      // zlib: deflate, 32 KiB window, no dictionary
    "01 0200 fdff 00 80"                        // final stored block of 2 bytes: filter None, the sample
    "00820081"                                  // Adler-32 of 00 80
    "c36e25e0"                                  // CRC
    "00000000 49454e44 ae426082";               // IEND

}  // namespace korvel_testkit::png

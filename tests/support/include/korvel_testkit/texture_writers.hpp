#pragma once
// Writers of model texture sources for test fixtures: Basis Universal files (77-byte header,
// 23-byte slice descriptions), legacy DDS files (128-byte header and blocks), single solid-colour
// BC1, BC3, ETC1 and UASTC blocks, and Radiance HDR images with flat or run-length scanlines.
// Every field is a knob; they are written from the formats alone and share nothing with the
// readers. Hand-laid headers in the writers' own tests pin their output.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::texture {

// Blocks, 8 or 16 bytes. Colours of BC blocks are 5:6:5 values.
Bytes bc1_block(std::uint16_t colour0, std::uint16_t colour1, std::uint32_t indices);
// Alpha endpoints and their 48 bits of 3-bit indices, then a BC1-laid colour block.
Bytes bc3_block(std::uint8_t alpha0, std::uint8_t alpha1, std::uint64_t alpha_indices, std::uint16_t colour0,
                std::uint16_t colour1, std::uint32_t indices);
std::uint16_t rgb565(std::uint8_t r5, std::uint8_t g6, std::uint8_t b5);
// colour0 = colour1 = the colour, every index 0: the colour exactly (in either mode).
Bytes bc1_solid(std::uint16_t colour);
Bytes bc3_solid(std::uint16_t colour, std::uint8_t alpha);

struct Etc1Block {
    bool differential = false;
    bool flip = false;
    // Individual: two 4-bit colours. Differential: the first 5-bit colour and 3-bit signed deltas
    // (-4..3) to the second.
    std::array<std::uint8_t, 3> first{};
    std::array<std::uint8_t, 3> second{};  // 4-bit colour, or the deltas' 3-bit two's complement
    std::uint8_t table0 = 0;
    std::uint8_t table1 = 0;
    std::array<std::uint8_t, 16> indices{};  // 0..3 by pixel, row by row: (msb << 1) | lsb
};
Bytes etc1_block(const Etc1Block& block);
// Individual mode, both halves the 4-bit colour, table 0, index 0 (+2): each channel decodes to
// 17 × c + 2.
Bytes etc1_solid(std::uint8_t r4, std::uint8_t g4, std::uint8_t b4);

// A UASTC solid-colour block (mode 8: the 5-bit code 10111, then R, G, B, A), rest zero.
Bytes uastc_solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// A block whose low seven bits are `mode_code` (the mode prefix read from bit 0).
Bytes uastc_with_mode_code(std::uint8_t mode_code);

struct BasisSlice {
    std::uint32_t image_index = 0;  // 24 bits
    std::uint8_t level_index = 0;
    std::uint8_t flags = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t blocks_x = 0;
    std::uint16_t blocks_y = 0;
    std::uint32_t file_offset = 0;
    std::uint32_t file_size = 0;
    std::uint16_t crc = 0;
    Bytes data;  // written at file_offset
};

struct BasisFile {
    std::uint16_t signature = 0x4273;
    std::uint16_t version = 0x13;
    std::uint16_t header_size = 77;
    std::optional<std::uint32_t> data_size;     // default: the file's length − 77
    std::optional<std::uint32_t> total_slices;  // 24 bits; default: slices.size()
    std::uint32_t total_images = 1;             // 24 bits
    std::uint8_t texture_format = 1;            // UASTC 4×4 LDR
    std::uint16_t flags = 0;
    std::uint8_t texture_type = 0;              // 2D
    std::uint32_t slice_table_offset = 77;
    std::vector<BasisSlice> slices;
    std::size_t trailing_bytes = 0;  // zero bytes after everything else
};

// Slice i of a width × height image with `levels` levels, packed back to back after the slice
// table, every block the given solid colour.
BasisFile uastc_basis(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                      std::array<std::uint8_t, 4> rgba = {10, 20, 30, 255});
Bytes write(const BasisFile& file);

struct DdsFile {
    std::string magic = "DDS ";
    std::uint32_t header_size = 124;
    std::uint32_t flags = 0x000A1007;  // caps, height, width, pixel format, mip count, linear size
    std::uint32_t height = 4;
    std::uint32_t width = 4;
    std::uint32_t linear_size = 0;
    std::uint32_t depth = 0;
    std::uint32_t mip_count = 1;
    std::uint32_t pixel_format_size = 32;
    std::uint32_t pixel_format_flags = 4;  // four-character code
    std::string four_cc = "DXT1";
    std::uint32_t caps = 0x1000;
    std::uint32_t caps2 = 0;
    Bytes data;  // after the 128-byte header
};

// A DXT1 or DXT5 chain of `levels` levels from width × height down, solid blocks.
DdsFile dds_blocks(std::uint32_t width, std::uint32_t height, std::uint32_t levels, const std::string& four_cc);
Bytes write(const DdsFile& file);

enum class Scanlines : std::uint8_t { Flat, RunLength };

struct HdrFile {
    std::string identification = "#?RADIANCE";
    std::vector<std::string> header = {"FORMAT=32-bit_rle_rgbe"};
    std::optional<std::string> resolution;  // default "-Y height +X width"
    std::string line_end = "\n";
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // width × height texels, red in bits 0–7, green 8–15, blue 16–23, exponent 24–31; none
    // for a black image.
    std::vector<std::uint32_t> texels;
    Scanlines scanlines = Scanlines::Flat;
    std::optional<Bytes> raw_scanlines;  // written in place of the texels
};

Bytes write(const HdrFile& file);
// One component of a run-length scanline as packets: runs of three or more (up to 127) as run
// packets, the rest as literal packets of up to 128 bytes.
Bytes rle_packets(const std::vector<std::uint8_t>& values);

}  // namespace korvel_testkit::texture

#pragma once
// A KTX 2.0 file writer for test fixtures: every header field, the level index (with entries the
// level count does not cover), the regions of the index, key/value data and padding can be set
// apart from what the level data would imply. It is written from the container format alone and
// shares no code with the reader. Two files laid out by hand below pin its output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::ktx2 {

struct Level {
    Bytes data;
    // Written into the level index instead of where the data lies and how long it is.
    std::optional<std::uint64_t> byte_offset;
    std::optional<std::uint64_t> byte_length;
    std::optional<std::uint64_t> uncompressed_byte_length;  // default: the byte length written
};

enum class Padding : std::uint8_t {
    AtEnd,         // filler bytes after the last level's data
    BeforeLevels,  // filler between the descriptors and the level data, which then ends the file
};

struct File {
    std::uint32_t vk_format = 146;
    std::uint32_t type_size = 1;  // what KTX 2.0 prescribes for block-compressed formats
    std::uint32_t pixel_width = 1;
    std::uint32_t pixel_height = 1;
    std::uint32_t pixel_depth = 0;
    std::uint32_t layer_count = 0;
    std::uint32_t face_count = 1;
    std::optional<std::uint32_t> level_count;  // default: levels.size()
    std::uint32_t supercompression_scheme = 0;
    // Level 0 (the largest) first. Every level gets an index entry, whatever level_count says;
    // the data is laid out smallest level first, each level on a 16-byte boundary.
    std::vector<Level> levels;
    bool data_format_descriptor = true;  // the basic descriptor of vk_format
    std::vector<std::pair<std::string, Bytes>> key_values;
    Bytes supercompression_global_data;
    std::size_t pad_to = 0;  // the file's total size, reached with zero bytes (0: no padding)
    Padding padding = Padding::AtEnd;
};

// The file's bytes. Throws std::invalid_argument when pad_to is below the unpadded size.
Bytes write(const File& file);

// Block data for a width × height tile: 16 × ⌈width/4⌉ × ⌈height/4⌉ bytes counting up from
// `first` (wrapping at 256).
Bytes blocks(std::uint32_t width, std::uint32_t height, std::uint8_t first = 0);

// A one-level container of width × height pixels in vk_format with blocks(width, height) as its
// level: what the tile cache writes for a tile.
File tile(std::uint32_t vk_format, std::uint32_t width, std::uint32_t height);

// The basic data format descriptor (with its leading total size) that a writer emits for the
// block formats 145 (BC7), 146 (BC7 sRGB), 152 (ETC2 RGBA8 sRGB) and 158 (ASTC 4×4 sRGB); any
// other format gets a descriptor with an unspecified colour model and no samples.
Bytes data_format_descriptor(std::uint32_t vk_format);

// Files laid out by hand, field by field, from the container format.
// A 1×1 BC7 sRGB tile with blocks(1, 1): 176 bytes.
inline constexpr std::string_view bc7_1x1_hex =
    "ab4b5458 203230bb 0d0a1a0a"  // identifier: \xabKTX 20\xbb\r\n\x1a\n
    "92000000"  // vkFormat 146
    "01000000"  // typeSize 1
    "01000000 01000000"  // pixelWidth 1, pixelHeight 1
    "00000000 00000000"  // pixelDepth 0, layerCount 0
    "01000000 01000000"  // faceCount 1, levelCount 1
    "00000000"  // supercompressionScheme 0
    "68000000 2c000000"  // DFD at 104, 44 bytes
    "00000000 00000000"  // no key/value data
    "0000000000000000 0000000000000000"  // no supercompression global data
    "a000000000000000 1000000000000000 1000000000000000"  // level 0 at 160, 16 bytes, 16 bytes
    "2c000000"  // dfdTotalSize 44
    "00000000"  // vendor Khronos, descriptor type basic
    "02002800"  // version 2, block size 40 (24 + one 16-byte sample)
    "86010200"  // colour model BC7 (134), primaries BT.709, transfer sRGB, straight alpha
    "03030000"  // texel block 4 × 4 × 1 × 1 (each minus one)
    "1000000000000000"  // 16 bytes in plane 0
    "00007f00 00000000 00000000 ffffffff"  // sample: bits 0..127, colour, position 0, 0..max
    "000000000000000000000000"  // alignment of the level data to 16
    "000102030405060708090a0b0c0d0e0f";  // the block

// A 5×3 ETC2 RGBA8 sRGB tile with blocks(5, 3) and the key/value pair "ab" = "c": 208 bytes.
inline constexpr std::string_view etc2_5x3_hex =
    "ab4b5458 203230bb 0d0a1a0a"
    "98000000"  // vkFormat 152
    "01000000"
    "05000000 03000000"  // pixelWidth 5, pixelHeight 3
    "00000000 00000000"
    "01000000 01000000"
    "00000000"
    "68000000 3c000000"  // DFD at 104, 60 bytes
    "a4000000 08000000"  // key/value data at 164, 8 bytes
    "0000000000000000 0000000000000000"
    "b000000000000000 2000000000000000 2000000000000000"  // level 0 at 176, 32 bytes (2 blocks)
    "3c000000"  // dfdTotalSize 60
    "00000000"
    "02003800"  // version 2, block size 56 (two samples)
    "a1010200"  // colour model ETC2 (161), BT.709, sRGB, straight alpha
    "03030000"
    "1000000000000000"
    "00003f1f 00000000 00000000 ffffffff"  // alpha: bits 0..63, ETC2 alpha stored linear
    "40003f02 00000000 00000000 ffffffff"  // colour: bits 64..127, ETC2 colour
    "04000000 61620063"  // keyAndValueByteLength 4, "ab" NUL "c"
    "00000000"  // alignment of the level data from 172 to 176
    "000102030405060708090a0b0c0d0e0f 101112131415161718191a1b1c1d1e1f";

}  // namespace korvel_testkit::ktx2

#pragma once
// The KTX 2.0 texture container: a reader of its fixed header and level index, and a writer of
// single-level files of block-compressed data.
//
// The reader checks the container's structure (identifier, the index's regions and every level's
// bytes lie inside the file) and nothing of what the texture is; its callers decide which
// textures they take. The data format descriptor and key/value data are located but not
// interpreted.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvel_content::ktx2 {

inline constexpr std::array<std::uint8_t, 12> identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                          0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// Identifier, nine u32 header fields, then the index (four u32 and two u64).
inline constexpr std::size_t header_bytes = 80;
inline constexpr std::size_t level_entry_bytes = 24;

struct Header {
    std::uint32_t vk_format = 0;
    std::uint32_t type_size = 0;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::uint32_t pixel_depth = 0;
    std::uint32_t layer_count = 0;
    std::uint32_t face_count = 0;
    std::uint32_t level_count = 0;
    std::uint32_t supercompression_scheme = 0;
};

struct Region {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Level {
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;
    std::uint64_t uncompressed_byte_length = 0;
};

struct Container {
    Header header;
    Region data_format_descriptor;
    Region key_value_data;
    Region supercompression_global_data;
    // One entry per level, level 0 (the largest) first; a level count of 0 (mipmaps to be
    // generated) still has one entry.
    std::vector<Level> levels;
};

// The container's header and level index, or nothing when the bytes are not a KTX 2.0 file or
// any region it names reaches past their end.
std::optional<Container> parse(std::span<const std::uint8_t> bytes);

// The basic data format descriptor, with its leading total size, of the 4-by-4 block formats the
// writer knows (BC7 sRGB 146, ETC2 RGBA8 sRGB 152, ASTC 4×4 sRGB 158); nothing for any other.
std::optional<std::vector<std::uint8_t>> basic_descriptor(std::uint32_t vk_format);

// A file of one 2D texture (one face, one layer, one level) in one of those formats: the header,
// the level index, the format's descriptor, no key/value data, no supercompression, and the level
// stored as given on a 16-byte boundary. Nothing for a format without a descriptor; the caller
// has checked that the level's length fits the size.
std::optional<std::vector<std::uint8_t>> write_single_level(std::uint32_t vk_format, std::uint32_t width,
                                                            std::uint32_t height, std::span<const std::uint8_t> level);

}  // namespace korvel_content::ktx2

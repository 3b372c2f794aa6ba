#pragma once
// A reader of the KTX 2.0 texture container's fixed header and level index. It checks the
// container's structure (identifier, the index's regions and every level's bytes lie inside the
// file) and nothing of what the texture is; its callers decide which textures they take. The
// data format descriptor and key/value data are located but not interpreted.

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

}  // namespace korvel_content::ktx2

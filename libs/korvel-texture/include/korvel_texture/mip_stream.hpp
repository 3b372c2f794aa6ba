#pragma once
// Stored mip chains: the byte size of one level, where a chain lies, and legacy DDS chains.

#include <cstdint>
#include <span>
#include <utility>

#include "korvel_texture/texture.hpp"

namespace korvel_texture::mip_stream {

// The stored bytes of one level: width × height × 4 for `Rgba8` (with its 8192-pixel check),
// whole 4×4 blocks for the block formats; PNG and JPEG have no fixed size.
TextResult<std::uint64_t> level_byte_size(SourceFormat format, std::uint32_t width, std::uint32_t height);

// The first level's start and the last level's end; (0, 0) without levels.
std::pair<std::uint64_t, std::uint64_t> last_mip_end(const MipLayout& layout);

// Level 0's extent and the level count, as MipLayout::base reports them.
inline std::pair<Extent, std::uint32_t> slice_range(const MipLayout& layout) { return MipLayout::base(layout); }

// The stored mip chain of an SDA texture variant, from the start of its bytes: `level_count`
// levels (the high byte of the variant's encoding) of `extent` (the direct texture's size) in the
// format whose value is `class_code` (0 to 5), all within the `available` bytes.
TextResult<MipLayout> read_mip_slices(std::uint8_t class_code, std::uint8_t level_count, Extent extent,
                                      std::uint64_t available);

// The BC1 or BC3 chain of a single 2D legacy DDS image whose 128-byte header is at the start of
// `dds`, `offset` bytes into its source; the level data follows the header, up to `range_end`.
TextResult<MipLayout> read_legacy_mips(std::span<const std::uint8_t> dds, std::uint64_t offset,
                                       std::uint64_t range_end);

}  // namespace korvel_texture::mip_stream

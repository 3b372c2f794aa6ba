#pragma once
// The tile index of one raster level of a BXCN sheet: at the start of the level's "TL" stream, a
// u32 count and 24-byte entries (page, column, row, offset from the stream start, length), then
// the tiles' PNG bytes. Each entry becomes a direct member naming its tile's bytes.

#include <cstdint>
#include <map>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/raster.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::raster::bxcn {

namespace limits {
inline constexpr std::uint32_t tiles = 4096;
inline constexpr std::uint64_t entry_bytes = 24;
inline constexpr std::uint64_t entries_bytes = tiles * entry_bytes;
inline constexpr std::uint32_t max_column = 4095;
inline constexpr std::uint32_t max_row = 4095;
inline constexpr std::uint32_t tile_bytes = 2'097'152;
}  // namespace limits

// The tiles of one level, each a direct PNG member whose path is the index member's path and
// "tile-LEVEL-X-Y".
using TileTable = raster::TileTable;

// The tile index held by `member`, for the source resolution `level`.
VuveResult<TileTable> read_tile_index(const source::ByteSource& source, const BxpkMember& member, std::uint64_t level);

}  // namespace korvel_vuve::raster::bxcn

#pragma once
// The size rule of a sheet's resolution levels and the search of a level by its index, the one
// place the content layer, the core and the renderer take them from.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "korvel_vuve/raster.hpp"

namespace korvel_vuve::helpers {

inline constexpr std::uint32_t max_level = 32;

// The pixel size of `level` of a level list (first entry level 0, highest DPI first): level 0
// is the first entry's size; each further level, at most 32 times, halves the DPI and the size
// (rounding the size up) and takes the listed size of the first entry whose DPI equals the
// halved one within a relative 2^-52. An empty list gives 0 × 0.
std::pair<std::uint32_t, std::uint32_t> level_lookup(std::span<const SourceResolution> levels, std::uint32_t level);

// The 256-pixel tiles along a side of `side` pixels: ceil(side / 256).
std::uint32_t tiles_along(std::uint32_t side);

// The 256-pixel tile grid of one level and the tile of it that holds the centre of a tile of a
// reference level: tiles across, tiles down, the level, and that tile's column and row.
struct LevelTile {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t level = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    bool operator==(const LevelTile&) const = default;
};

// The tile of `level` (of pixel size `size`) that covers the centre of tile (column, row) of a
// reference level of pixel size `reference` (a side of 0 counts as 1): column
// min(columns - 1, floor(width × (256 × column + 128) / reference width / 256)) with the product
// saturating in 64 bits, and column 0 once the quotient reaches 2^40; rows alike.
LevelTile covering_tile(std::uint32_t level, std::pair<std::uint32_t, std::uint32_t> size,
                        std::pair<std::uint32_t, std::uint32_t> reference, std::uint32_t column, std::uint32_t row);

// For every level of [first, end), from the last down to the first, its covering tile of the
// reference tile, appended to `out`.
void level_tiles(std::span<const SourceResolution> levels, std::uint32_t first, std::uint32_t end,
                 std::uint32_t column, std::uint32_t row, std::pair<std::uint32_t, std::uint32_t> reference,
                 std::vector<LevelTile>& out);

// The first entry whose resolution index is `key`, or nothing.
const SourceResolution* find_by_key(std::span<const SourceResolution> levels, std::uint64_t key);

}  // namespace korvel_vuve::helpers

#pragma once
// Which two levels of a sheet's raster pyramid to draw at a view scale, and how far to blend from
// the finer to the coarser one. Tile demand and presentation choose levels by the same rule.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "korvel_app/sheet/demand.hpp"
#include "korvel_vuve/helpers.hpp"

namespace korvel_app::sheet {

struct LevelPair {
    std::uint64_t lower = 0;  // the finer level drawn
    std::uint64_t upper = 0;  // the next coarser level, or `lower` itself at the last level
    float fraction = 0;       // how far towards `upper`; 0 at the last level
    bool operator==(const LevelPair&) const = default;
};

// Level 0 is full resolution and each further level halves it, so the level follows the base-2
// logarithm of the scale: t = max(0, -0.35 - log2(scale)) in single precision; the lower level is
// the whole part of t (at most the last level) and the fraction what remains. A scale that is not
// a positive finite number draws level 0.
LevelPair level_pair(float scale, std::uint64_t level_count);

// The levels in the order they are used around a request, each with its covering tile of the
// reference tile (column, row) of a level of size `reference`: the smallest requested level (at
// most 32), then the coarser levels up to the first that fits in one 256-pixel tile (at most
// 32), then the finer levels down to 0. No requested tile gives no levels.
std::vector<korvel_vuve::helpers::LevelTile> level_chain(std::span<const korvel_vuve::SourceResolution> levels,
                                                         std::span<const demand::TileKey> requested,
                                                         std::uint32_t column, std::uint32_t row,
                                                         std::pair<std::uint32_t, std::uint32_t> reference);

}  // namespace korvel_app::sheet

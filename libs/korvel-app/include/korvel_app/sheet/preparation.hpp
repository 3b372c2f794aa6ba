#pragma once
// The order in which a whole sheet raster is prepared in the background: every tile of every
// level, the finest demanded level first, spiralling out ring by ring from the tile at the centre
// of the view, then each coarser level up to the first that fits in one tile, then each finer
// level down to level 0; on every level the spiral starts at the tile that holds the same point of
// the sheet. A plan is pulled in batches and resumes exactly where the last pull stopped.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvel_app/sheet/demand.hpp"
#include "korvel_vuve/helpers.hpp"
#include "korvel_vuve/raster.hpp"

namespace korvel_app::sheet::preparation {

// One planned level: its tile columns and rows, the level, and the spiral's centre tile.
using PreparationLevel = korvel_vuve::helpers::LevelTile;

struct PreparationPlan {
    std::vector<PreparationLevel> levels;  // in preparation order
    std::uint64_t next_level = 0;          // the record being walked
    std::uint64_t position = 0;            // within the current ring
    std::uint32_t ring = 0;                // 0 the centre tile, f the tiles at Chebyshev distance f
};

// The plan for the demanded tiles of `raster`: centred on the first demanded tile of the finest
// demanded level; no levels for an empty list.
PreparationPlan plan(const korvel_vuve::RasterLevels& raster, std::span<const demand::TileKey> demanded);

// The next tiles of the plan, at most `max_count` (keys of `source` and the raster's content
// identity), or nothing once the plan has run out before this pull gave any; a count of 0 gives
// an empty list.
std::optional<std::vector<demand::TileKey>> next_batch(PreparationPlan& plan, const korvel_vuve::RasterLevels& raster,
                                                       std::uint64_t source, std::uint64_t max_count);

}  // namespace korvel_app::sheet::preparation

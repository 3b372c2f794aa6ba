#pragma once
// Which raster tiles a view of a sheet needs, at which resolution level and in which order: the
// tiles that cover the visible part of the sheet (within a tile count and, when asked, within
// texture and preparation memory, falling back to coarser levels), the rings of neighbouring
// tiles to prepare speculatively, and how many levels a raster has. Pure computation on every
// frame: nothing is kept between calls, nothing fails, and an unusable input gives no tiles.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "korvel_vuve/raster.hpp"

namespace korvel_app::sheet::demand {

namespace limits {
// A candidate list of more tiles than this is too many for one view.
inline constexpr std::size_t tiles = 192;
inline constexpr std::uint32_t tile_side = 256;
inline constexpr std::uint8_t rings = 4;
// The most levels a raster has.
inline constexpr std::uint32_t levels = 33;
}  // namespace limits

// One tile of one level, ordered field by field: the caller's tile source identity (the
// renderer's generation), the raster's content identity, the level (0 = full resolution), and
// the column and row of the level's 256-pixel grid.
struct TileKey {
    std::uint64_t source = 0;
    std::uint64_t raster_stamp = 0;
    std::uint32_t level = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    auto operator<=>(const TileKey&) const = default;
};

// The view tiles are chosen for, in screen pixels: the rectangle the whole raster (level 0) is
// drawn in, the visible rectangle (the canvas clip), and display pixels per level-0 pixel.
struct DemandView {
    std::array<float, 2> image_min{};
    std::array<float, 2> image_max{};
    std::array<float, 2> clip_min{};
    std::array<float, 2> clip_max{};
    float scale = 1;
};

// What the caller can spend on the chosen tiles: host bytes on preparing them, device bytes on
// their textures, and the texture format of the device.
struct DemandBudget {
    std::uint64_t preparation_bytes = 0;
    std::uint64_t texture_bytes = 0;
    std::uint8_t format = 0;
};

// The tiles that cover the visible part of the sheet, nearest to the view's centre first; the
// coarser level a blending view also needs comes first. A level whose candidates exceed 192
// tiles, or the budget, gives way to the next coarser one; past the coarsest, nothing.
std::vector<TileKey> select_tiles(const korvel_vuve::RasterLevels& raster, std::uint64_t source,
                                  const DemandView& view, const std::optional<DemandBudget>& budget);

// The tiles of one level that cover the visible part of the raster, nearest to the centre of
// their range first; 193 unsorted keys when there are more than 192.
std::vector<TileKey> tiles_of_level(const korvel_vuve::RasterLevels& raster, std::uint64_t source,
                                    const DemandView& view, std::uint32_t level);

// Up to `rings` (at most 4) rings of tiles around the demanded tiles of each level, at most
// `max_count` of them: nearer rings first, then nearer the centre of the demanded tiles, then
// coarser levels first.
std::vector<TileKey> ring_demand(const korvel_vuve::RasterLevels& raster, std::uint64_t source,
                                 std::span<const TileKey> demanded, std::uint8_t rings, std::uint64_t max_count);

// The number of resolution levels, 1 to 33: one past the first of levels 0 to 31 that is 1 by 1
// pixel, else 33.
std::uint32_t level_count(const korvel_vuve::RasterLevels& raster);

// The encoded texture bytes and the preparation working bytes of a tile of a level of that pixel
// size, from the tile's rectangle; both 0 outside the level's grid.
struct TileCost {
    std::uint64_t texture_bytes = 0;
    std::uint64_t working_bytes = 0;
};
TileCost tile_cost(const TileKey& key, std::pair<std::uint32_t, std::uint32_t> level_size);

}  // namespace korvel_app::sheet::demand

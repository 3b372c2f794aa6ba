/*
 * Chooses which levels of detail to draw. `level_pair` turns a drawing scale into two neighbouring
 * levels and the blend between them, while `level_chain` lists tiles for one column and row,
 * starting at the finest level requested. Both clamp to the levels there are.
 */
#include "korvel_app/sheet/levels.hpp"

#include <algorithm>
#include <cmath>

namespace korvel_app::sheet {

LevelPair level_pair(float scale, std::uint64_t level_count) {
    const std::uint64_t last = level_count == 0 ? 0 : level_count - 1;
    float t = 0;
    // A scale that is zero, negative or not finite leaves t at 0, which means the finest level.
    if (std::isfinite(scale) && scale > 0) t = std::max(0.0f, -0.35f - std::log2(scale));
    std::uint64_t lower = 0;
    if (level_count >= 2) {
        // Whole steps move to a coarser level and the rest is the blend: scale 0.25 gives t =
        // 1.65, so with four levels the result is levels 1 and 2 at 0.65. With two levels it stops
        // at 1 and the blend is 0.
        while (t >= 1 && lower < last) {
            ++lower;
            t -= 1;
        }
    }
    return LevelPair{lower, std::min(lower + 1, last), lower == last ? 0.0f : t};
}

std::vector<korvel_vuve::helpers::LevelTile> level_chain(std::span<const korvel_vuve::SourceResolution> levels,
                                                         std::span<const demand::TileKey> requested,
                                                         std::uint32_t column, std::uint32_t row,
                                                         std::pair<std::uint32_t, std::uint32_t> reference) {
    using korvel_vuve::helpers::level_lookup;
    using korvel_vuve::helpers::max_level;
    std::vector<korvel_vuve::helpers::LevelTile> out;
    if (requested.empty()) return out;
    std::uint32_t first = requested.front().level;
    for (const demand::TileKey& key : requested) first = std::min(first, key.level);
    first = std::min(first, max_level);
    // Stops at the first level that fits in one tile, or at `max_level`. With first 2 and fitting
    // 4 the levels come out as 2, 3, 4, 1, 0.
    std::uint32_t fitting = first;
    while (fitting < max_level) {
        const auto [width, height] = level_lookup(levels, fitting);
        if (width <= demand::limits::tile_side && height <= demand::limits::tile_side) break;
        ++fitting;
    }
    // `level_tiles` walks a range from its last level down: the coarser range is turned round,
    // the finer one comes out in the order wanted.
    korvel_vuve::helpers::level_tiles(levels, first, first + 1, column, row, reference, out);
    const std::size_t coarser = out.size();
    korvel_vuve::helpers::level_tiles(levels, first + 1, fitting + 1, column, row, reference, out);
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(coarser), out.end());
    korvel_vuve::helpers::level_tiles(levels, 0, first, column, row, reference, out);
    return out;
}

}  // namespace korvel_app::sheet

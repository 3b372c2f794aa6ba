/*
 * Works out the pixel size of each level of an image pyramid and which 256-pixel tile of a level
 * covers a given reference tile. Sizes come from halving the first listed resolution, corrected by
 * listed entries whose dpi matches. level_tiles joins the two steps, passing each level's size to
 * covering_tile.
 */
#include "korvel_vuve/helpers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace korvel_vuve::helpers {

std::pair<std::uint32_t, std::uint32_t> level_lookup(std::span<const SourceResolution> levels, std::uint32_t level) {
    if (levels.empty()) return {0, 0};
    std::uint32_t width = levels.front().width;
    std::uint32_t height = levels.front().height;
    double dpi = levels.front().dpi;
    constexpr double tolerance = 0x1p-52;
    for (std::uint32_t n = 0; n < std::min(level, max_level); ++n) {
        dpi /= 2;
        // Subtracting the rounded-down half rounds up, so 5 becomes 3 and a non-zero side never
        // reaches 0.
        width -= width / 2;
        height -= height / 2;
        const auto listed = std::find_if(levels.begin(), levels.end(), [&](const SourceResolution& entry) {
            return std::abs(entry.dpi - dpi) <= std::abs(dpi) * tolerance;
        });
        // A listed size replaces the computed one, and later halvings continue from it.
        if (listed != levels.end()) {
            width = listed->width;
            height = listed->height;
        }
    }
    return {width, height};
}

namespace {

constexpr std::uint32_t tile_side = 256;

// The tile along one axis that holds the centre of reference tile `index`.
std::uint32_t covering_index(std::uint32_t side, std::uint32_t reference, std::uint32_t index, std::uint32_t tiles) {
    // The centre is scaled by side / reference. With side 1000, reference 2000 and index 3, 896
    // becomes 448, which lies in tile 1.
    const std::uint64_t centre = std::uint64_t{index} * tile_side + tile_side / 2;
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(std::uint64_t{side}, centre, &product)) product = UINT64_MAX;
    const std::uint64_t quotient = product / std::max<std::uint32_t>(reference, 1);
    // Such a huge position falls back to tile 0, whereas smaller ones past the edge are clamped to
    // the last tile.
    if (quotient >= (std::uint64_t{1} << 40)) return 0;
    const std::uint64_t last = tiles == 0 ? 0 : tiles - 1;
    return static_cast<std::uint32_t>(std::min(quotient / tile_side, last));
}

}  // namespace

// Testing the remainder rounds up without the overflow that adding 255 first could cause.
std::uint32_t tiles_along(std::uint32_t side) { return side / tile_side + (side % tile_side != 0 ? 1 : 0); }

LevelTile covering_tile(std::uint32_t level, std::pair<std::uint32_t, std::uint32_t> size,
                        std::pair<std::uint32_t, std::uint32_t> reference, std::uint32_t column, std::uint32_t row) {
    LevelTile tile;
    tile.columns = tiles_along(size.first);
    tile.rows = tiles_along(size.second);
    tile.level = level;
    tile.column = covering_index(size.first, reference.first, column, tile.columns);
    tile.row = covering_index(size.second, reference.second, row, tile.rows);
    return tile;
}

void level_tiles(std::span<const SourceResolution> levels, std::uint32_t first, std::uint32_t end,
                 std::uint32_t column, std::uint32_t row, std::pair<std::uint32_t, std::uint32_t> reference,
                 std::vector<LevelTile>& out) {
    // Runs from end - 1 down to first, so 0 and 3 give levels 2, 1, 0; keeping level one above the
    // target avoids unsigned wrap-around at 0.
    for (std::uint32_t level = end; level > first; --level)
        out.push_back(covering_tile(level - 1, level_lookup(levels, level - 1), reference, column, row));
}

// Matches the entry's own index field, not its position; the result points into the caller's
// storage, or is null.
const SourceResolution* find_by_key(std::span<const SourceResolution> levels, std::uint64_t key) {
    const auto found = std::find_if(levels.begin(), levels.end(),
                                    [&](const SourceResolution& entry) { return entry.index == key; });
    return found == levels.end() ? nullptr : &*found;
}

}  // namespace korvel_vuve::helpers

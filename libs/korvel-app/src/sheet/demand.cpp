/*
 * Chooses which 256-pixel tiles of a multi-level raster a view needs, and which tiles surround
 * those already demanded. select_tiles starts at the level the view's scale asks for and moves to
 * coarser levels, which have higher numbers, until the list fits the tile limit and the optional
 * byte budget. ring_demand takes demanded tiles and returns their neighbours, nearest rings first.
 * Both build their keys through key_of, so a key carries the source, the raster's identity, the
 * level and the tile position. Nothing is kept between calls.
 */
#include "korvel_app/sheet/demand.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvel_app/sheet/elements.hpp"
#include "korvel_app/sheet/levels.hpp"
#include "korvel_content/display.hpp"
#include "korvel_content/display_working.hpp"
#include "korvel_content/sheet_image.hpp"
#include "korvel_vuve/helpers.hpp"

namespace korvel_app::sheet::demand {

namespace {

using korvel_vuve::helpers::tiles_along;
using Size = std::pair<std::uint32_t, std::uint32_t>;

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
// Coordinates in tiles are clamped to this before they are truncated.
constexpr float tile_coordinate_limit = 1'000'000.0f;

// Comparing against the room left above a avoids computing a sum that wraps. A wrapped sum would
// look small and pass the budget test in fits.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > saturated - a ? saturated : a + b; }

Size level_size(const korvel_vuve::RasterLevels& raster, std::uint32_t level) {
    return korvel_vuve::helpers::level_lookup(raster.levels, level);
}

TileKey key_of(const korvel_vuve::RasterLevels& raster, std::uint64_t source, std::uint32_t level, std::uint32_t x,
               std::uint32_t y) {
    return TileKey{source, raster.identity, level, x, y};
}

// A visible edge in tiles of a level: its fraction of the image in single precision, times the
// level's side, times 1/256, clamped and truncated.
std::uint32_t tile_coordinate(float edge, float image_min, float image_max, std::uint32_t side) {
    // For an image from 0 to 500, an edge at 250 and a side of 2048, this gives 0.5 * 2048 / 256 =
    // 4. The clamp must come before the cast, because converting a negative or too large float to
    // an unsigned integer is undefined. The caller has to ensure image_max > image_min.
    float t = (edge - image_min) / (image_max - image_min) * static_cast<float>(side) * (1.0f / 256.0f);
    t = std::clamp(t, 0.0f, tile_coordinate_limit);
    return static_cast<std::uint32_t>(t);
}

// The larger value is always the one subtracted from, since unsigned a - b would wrap when b is
// larger.
std::uint32_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

// One candidate ring tile.
struct RingRecord {
    // Tiles between this tile and the demanded rectangle's edge, taking the larger of the two
    // axes; recorded tiles have at least 1.
    std::uint32_t ring = 0;
    // Column steps plus row steps to the rectangle's centre, used to order tiles within a ring.
    std::uint32_t distance = 0;
    TileKey key;
};

// The order of ring tiles: nearer rings, then nearer the centre, then coarser levels first.
bool ring_order(const RingRecord& a, const RingRecord& b) {
    if (a.ring != b.ring) return a.ring < b.ring;
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.key.level > b.key.level;
}

// The candidates of a level: the tiles of the next coarser level first when they are wanted
// too, then the level's own; each part keeps its order.
std::vector<TileKey> candidates(const korvel_vuve::RasterLevels& raster, std::uint64_t source,
                                const DemandView& view, std::uint32_t level, bool with_coarser) {
    // The joined list can be longer than limits::tiles. When either part is over the limit the
    // whole is too, which is how select_tiles notices it.
    std::vector<TileKey> list;
    if (with_coarser) list = tiles_of_level(raster, source, view, level + 1);
    const std::vector<TileKey> own = tiles_of_level(raster, source, view, level);
    list.insert(list.end(), own.begin(), own.end());
    return list;
}

// Whether the candidates fit the budget: the sum of their texture bytes within the texture
// budget, and twice that sum plus the largest working bytes within the preparation budget.
bool fits(const korvel_vuve::RasterLevels& raster, std::span<const TileKey> list, const DemandBudget& budget) {
    if (list.empty()) return true;
    std::uint64_t sum = 0;
    std::uint64_t largest = 0;
    // Keys of one level stand together in the list, so the level's size is looked up once per run
    // of equal levels. The empty optional makes the first key do a lookup even at level 0.
    std::optional<std::uint32_t> sized_level;
    Size size{};
    for (const TileKey& key : list) {
        if (sized_level != key.level) {
            size = level_size(raster, key.level);
            sized_level = key.level;
        }
        const TileCost cost = tile_cost(key, size);
        sum = saturating_add(sum, cost.texture_bytes);
        largest = std::max(largest, cost.working_bytes);
    }
    if (sum > budget.texture_bytes) return false;
    // With textures of 100 bytes in all and a largest working size of 30, preparation needs 100 +
    // 100 + 30 = 230 bytes.
    return saturating_add(saturating_add(sum, sum), largest) <= budget.preparation_bytes;
}

}  // namespace

// The size passed in must be that of the key's own level. A key for which tile_grid yields no
// rectangle costs zero bytes and so does not count against a budget.
TileCost tile_cost(const TileKey& key, std::pair<std::uint32_t, std::uint32_t> level_size) {
    const auto rect = korvel_content::display::tile_grid({key.level, key.x, key.y}, {level_size.first, level_size.second});
    if (!rect) return {};
    return TileCost{korvel_content::sheet_image::block_bytes(rect->width, rect->height),
                    korvel_content::display_working::working_view(*rect).working_bytes};
}

// Counts levels up to and including the first that is 1 by 1: sizes 4x4, 2x2, 1x1 give 3. If none
// of the first 32 lookups yields 1 by 1, limits::levels is the answer.
std::uint32_t level_count(const korvel_vuve::RasterLevels& raster) {
    for (std::uint32_t level = 0; level < 32; ++level)
        if (level_size(raster, level) == Size{1, 1}) return level + 1;
    return limits::levels;
}

std::vector<TileKey> tiles_of_level(const korvel_vuve::RasterLevels& raster, std::uint64_t source,
                                    const DemandView& view, std::uint32_t level) {
    const float corners[] = {view.image_min[0], view.image_min[1], view.image_max[0], view.image_max[1],
                             view.clip_min[0],  view.clip_min[1],  view.clip_max[0],  view.clip_max[1]};
    // A NaN makes comparisons false, so it could slip past the emptiness test below and reach the
    // integer conversion.
    for (float v : corners)
        if (!std::isfinite(v)) return {};
    std::array<float, 2> lo{}, hi{};
    for (std::size_t axis = 0; axis < 2; ++axis) {
        lo[axis] = std::max(view.image_min[axis], view.clip_min[axis]);
        hi[axis] = std::min(view.image_max[axis], view.clip_max[axis]);
        // A view whose image has no extent or does not meet the clip needs no tiles. This test
        // also keeps the divisor in tile_coordinate above zero.
        if (view.image_max[axis] <= view.image_min[axis] || hi[axis] <= lo[axis]) return {};
    }
    const auto [width, height] = level_size(raster, level);
    const std::uint32_t nx = tiles_along(width);
    const std::uint32_t ny = tiles_along(height);
    const auto coordinate = [&](float edge, std::size_t axis, std::uint32_t side) {
        return tile_coordinate(edge, view.image_min[axis], view.image_max[axis], side);
    };
    // With an image from 0 to 100, a clip from 30 to 60 and a width of 1024, the edges fall at 1.2
    // and 2.4, so columns 1 and 2 are taken.
    const std::uint32_t x0 = coordinate(lo[0], 0, width), x1 = coordinate(hi[0], 0, width);
    const std::uint32_t y0 = coordinate(lo[1], 1, height), y1 = coordinate(hi[1], 1, height);
    // The tile holding the far edge is included even when the edge lies on a tile boundary.
    const std::uint32_t first_x = std::min(x0, nx), end_x = std::min(x1 + 1, nx);
    // Adding 1 cannot wrap because coordinates are clamped. An edge at the very end of a
    // 1024-pixel side gives coordinate 4, and the cut to the tile count removes that tile past the
    // end.
    const std::uint32_t first_y = std::min(y0, ny), end_y = std::min(y1 + 1, ny);

    // The early return below leaves the keys in row order, which does no harm since select_tiles
    // turns down a list of that length without using its order.
    std::vector<TileKey> keys;
    for (std::uint32_t y = first_y; y < end_y; ++y)
        for (std::uint32_t x = first_x; x < end_x; ++x) {
            // One key past the limit tells the caller that the level needs too many tiles.
            if (keys.size() > limits::tiles) return keys;
            keys.push_back(key_of(raster, source, level, x, y));
        }
    // The end is exclusive, so the centre leans to the higher tile: columns 1 and 2 give (1 + 3) /
    // 2 = 2, and column 2 comes first.
    const std::uint32_t cx = (first_x + end_x) / 2;
    const std::uint32_t cy = (first_y + end_y) / 2;
    const auto by_distance = [cx, cy](const TileKey& a, const TileKey& b) {
        return distance(cx, a.x) + distance(cy, a.y) < distance(cx, b.x) + distance(cy, b.y);
    };
    std::vector<TileKey> sorted;
    sorted.reserve(keys.size());
    for (const TileKey* key : elements::sorted_items(std::span<const TileKey>(keys), by_distance)) sorted.push_back(*key);
    return sorted;
}

std::vector<TileKey> select_tiles(const korvel_vuve::RasterLevels& raster, std::uint64_t source,
                                  const DemandView& view, const std::optional<DemandBudget>& budget) {
    // A present budget of zero texture bytes asks for nothing at all, while an absent budget
    // leaves only the tile count as a limit.
    if (budget && budget->texture_bytes == 0) return {};
    const std::uint32_t count = level_count(raster);
    const std::uint32_t coarsest = count - 1;
    // The start level and whether it blends with the next coarser one follow the scale's
    // base-2 logarithm, as the presentation chooses its levels.
    const LevelPair pair = level_pair(view.scale, count);
    const auto start = static_cast<std::uint32_t>(pair.lower);
    const bool start_blends = pair.fraction > 0;
    // With five levels and a start at 1 without blending, the tries are 1 alone, 2 with 3, 3 with
    // 4, then 4 alone. The coarsest level has no level + 1 to add.
    for (std::uint32_t level = start; level <= coarsest; ++level) {
        const bool with_coarser = level != coarsest && (level > start || start_blends);
        std::vector<TileKey> list = candidates(raster, source, view, level, with_coarser);
        if (list.size() > limits::tiles) continue;
        // An empty list, from a view that shows nothing, counts as fitting and ends the search at
        // once.
        if (!budget || fits(raster, list, *budget)) return list;
    }
    return {};
}

std::vector<TileKey> ring_demand(const korvel_vuve::RasterLevels& raster, std::uint64_t source,
                                 std::span<const TileKey> demanded, std::uint8_t rings, std::uint64_t max_count) {
    if (rings == 0 || max_count == 0 || demanded.empty()) return {};
    // Signed 64-bit arithmetic lets min_x - r and min_y - r fall below zero before they are cut to
    // 0.
    const std::int64_t r = std::min(rings, limits::rings);

    std::vector<std::uint32_t> levels;
    for (const TileKey& key : demanded) levels.push_back(key.level);
    // std::unique removes only adjacent repeats, so the levels have to be sorted first.
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());

    std::vector<RingRecord> records;
    for (std::uint32_t level : levels) {
        // The minima start high and the maxima at zero so that the first matching key sets all
        // four. Every level here came from a demanded key, so at least one matches.
        std::uint32_t min_x = UINT32_MAX, max_x = 0, min_y = UINT32_MAX, max_y = 0;
        for (const TileKey& key : demanded) {
            if (key.level != level) continue;
            min_x = std::min(min_x, key.x);
            max_x = std::max(max_x, key.x);
            min_y = std::min(min_y, key.y);
            max_y = std::max(max_y, key.y);
        }
        // The sum is made in 64 bits because two large 32-bit positions could overflow.
        const auto cx = static_cast<std::uint32_t>((std::uint64_t{min_x} + max_x) / 2);
        const auto cy = static_cast<std::uint32_t>((std::uint64_t{min_y} + max_y) / 2);
        const auto [width, height] = level_size(raster, level);
        const std::int64_t nx = tiles_along(width), ny = tiles_along(height);
        const std::int64_t row_end = std::min<std::int64_t>(max_y + r + 1, ny);
        const std::int64_t column_end = std::min<std::int64_t>(max_x + r + 1, nx);
        for (std::int64_t y = std::max<std::int64_t>(min_y - r, 0); y < row_end; ++y) {
            const std::int64_t dy = y < min_y ? min_y - y : (y > max_y ? y - max_y : 0);
            for (std::int64_t x = std::max<std::int64_t>(min_x - r, 0); x < column_end; ++x) {
                const std::int64_t dx = x < min_x ? min_x - x : (x > max_x ? x - max_x : 0);
                // Tiles inside the demanded rectangle are not rings, demanded or not.
                if (dx == 0 && dy == 0) continue;
                const auto column = static_cast<std::uint32_t>(x), row = static_cast<std::uint32_t>(y);
                // For demanded columns 2 to 4 and rows 1 to 3, the tile at column 6, row 4 has dx
                // 2 and dy 1, so it is in ring 2. Its distance to the centre (3, 2) is 3 + 2 = 5.
                records.push_back(RingRecord{static_cast<std::uint32_t>(std::max(dx, dy)),
                                             distance(cx, column) + distance(cy, row),
                                             key_of(raster, source, level, column, row)});
            }
        }
    }
    // Records of all levels are sorted together before the cut to max_count, so the cut drops the
    // farthest tiles rather than whole levels.
    const auto order = elements::sorted_items(std::span<const RingRecord>(records), ring_order);
    std::vector<TileKey> out;
    out.reserve(std::min<std::uint64_t>(order.size(), max_count));
    for (const RingRecord* record : order) {
        if (out.size() >= max_count) break;
        out.push_back(record->key);
    }
    return out;
}

}  // namespace korvel_app::sheet::demand

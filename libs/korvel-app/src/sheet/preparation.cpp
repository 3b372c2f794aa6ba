/*
 * Chooses the tiles to prepare around the ones in demand and hands them out in batches. `plan`
 * picks a centre tile and the chain of levels; `next_batch` then walks each level outwards from
 * its centre, ring by ring. The place reached (level, ring and position in the ring) is kept in
 * the plan, so successive calls on the same plan carry on where the last one stopped.
 */
#include "korvel_app/sheet/preparation.hpp"

#include <algorithm>

#include "korvel_app/sheet/levels.hpp"

namespace korvel_app::sheet::preparation {

namespace {

using demand::TileKey;

struct Tile {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// The tiles of ring f >= 1 around the centre, clockwise from the top-left corner, clipped to the
// grid: the top row, the right column, the bottom row backwards and the left column upwards,
// each side present only while it lies inside the grid.
class Ring {
public:
    Ring(const PreparationLevel& level, std::int64_t f)
        : f_(f), cx_(level.column), cy_(level.row), columns_(level.columns), rows_(level.rows) {
        x_lo_ = std::max<std::int64_t>(cx_ - f, 0);
        x_hi_ = std::min<std::int64_t>(columns_ - 1, cx_ + f);
        // The corners belong to the rows, so the columns start one tile below the top row and stop
        // one above the bottom row; no tile is given twice.
        y_lo_ = std::max<std::int64_t>(cy_ - f + 1, 0);
        y_hi_ = std::min<std::int64_t>(rows_, cy_ + f) - 1;
        row_side_ = std::max<std::int64_t>(x_hi_ - x_lo_ + 1, 0);
        column_side_ = std::max<std::int64_t>(y_hi_ - y_lo_ + 1, 0);
    }

    // Each side test yields 0 or 1 and so switches its term on or off. Ring 1 around (0,0) in a 3
    // by 3 grid has only a right side of 1 and a bottom of 2, so 3 tiles.
    std::uint64_t size() const {
        return static_cast<std::uint64_t>(top() * row_side_ + right() * column_side_ + bottom() * row_side_ +
                                          left() * column_side_);
    }

    // Takes a position below `size()` and uses up the sides in the order `size` adds them. In that
    // 3 by 3 example the positions give (1,0), (1,1) and (0,1).
    Tile at(std::uint64_t position) const {
        auto p = static_cast<std::int64_t>(position);
        if (top()) {
            if (p < row_side_) return {x_lo_ + p, cy_ - f_};
            p -= row_side_;
        }
        if (right()) {
            if (p < column_side_) return {cx_ + f_, y_lo_ + p};
            p -= column_side_;
        }
        if (bottom()) {
            if (p < row_side_) return {x_hi_ - p, cy_ + f_};
            p -= row_side_;
        }
        return {cx_ - f_, y_hi_ - p};
    }

private:
    std::int64_t top() const { return cy_ >= f_; }
    std::int64_t right() const { return cx_ + f_ < columns_; }
    std::int64_t bottom() const { return cy_ + f_ < rows_; }
    std::int64_t left() const { return cx_ >= f_; }

    std::int64_t f_, cx_, cy_, columns_, rows_;
    std::int64_t x_lo_ = 0, x_hi_ = 0, y_lo_ = 0, y_hi_ = 0, row_side_ = 0, column_side_ = 0;
};

// The ring beyond which no tile of the level is left: the farthest grid edge from the centre.
std::int64_t last_ring(const PreparationLevel& level) {
    // Widened to signed 64 bits so that the subtractions can go below zero instead of wrapping.
    const std::int64_t cx = level.column, cy = level.row;
    return std::max({cx, cy, std::int64_t{level.columns} - 1 - cx, std::int64_t{level.rows} - 1 - cy,
                     std::int64_t{0}});
}

std::uint32_t coordinate(std::int64_t v) {
    return v < 0 || v > std::int64_t{UINT32_MAX} ? 0 : static_cast<std::uint32_t>(v);
}

}  // namespace

PreparationPlan plan(const korvel_vuve::RasterLevels& raster, std::span<const TileKey> demanded) {
    PreparationPlan out;
    if (demanded.empty()) return out;
    // The centre is the demanded tile with the lowest level number, the first of them on a tie.
    const TileKey* centre = &demanded.front();
    for (const TileKey& key : demanded)
        if (key.level < centre->level) centre = &key;
    const std::uint32_t level = std::min(centre->level, korvel_vuve::helpers::max_level);
    out.levels = level_chain(raster.levels, demanded, centre->x, centre->y,
                             korvel_vuve::helpers::level_lookup(raster.levels, level));
    return out;
}

std::optional<std::vector<TileKey>> next_batch(PreparationPlan& plan, const korvel_vuve::RasterLevels& raster,
                                               std::uint64_t source, std::uint64_t max_count) {
    std::vector<TileKey> out;
    while (out.size() < max_count) {
        if (plan.next_level >= plan.levels.size()) {
            // The end is reported only by a call that found nothing; a last, partly filled batch
            // is returned first. An empty batch is not the end: a `max_count` of 0 gives one.
            if (out.empty()) return std::nullopt;
            return out;
        }
        const PreparationLevel& level = plan.levels[plan.next_level];
        // A level without pixels has no tile to give.
        if (level.columns == 0 || level.rows == 0) {
            // Position and ring restart together with the level, as the next level begins at its
            // own centre.
            ++plan.next_level;
            plan.position = 0;
            plan.ring = 0;
            continue;
        }
        const std::int64_t f = plan.ring;
        // Ring 0 is the centre tile alone, which `Ring` does not cover as it needs f >= 1.
        std::uint64_t size = 1;
        if (f == 0) {
            if (plan.position == 0)
                out.push_back(TileKey{source, raster.identity, level.level, level.column, level.row});
        } else {
            const Ring ring(level, f);
            size = ring.size();
            if (plan.position < size) {
                const Tile tile = ring.at(plan.position);
                out.push_back(TileKey{source, raster.identity, level.level, coordinate(tile.x), coordinate(tile.y)});
            }
        }
        // Position advances even when the ring gave no tile, so a ring wholly outside the grid
        // cannot stall the loop.
        if (++plan.position >= size) {
            plan.position = 0;
            plan.ring = static_cast<std::uint32_t>(f + 1);
            // `f` is the ring just finished, so the farthest ring is still handed out before the
            // level changes.
            if (f >= last_ring(level)) {
                ++plan.next_level;
                plan.ring = 0;
            }
        }
    }
    return out;
}

}  // namespace korvel_app::sheet::preparation

// The label placement grid.

#include "korvel_app/helpers.hpp"

#include <cmath>
#include <limits>

#include "korvel_app/sheet/measure.hpp"

namespace korvel_app::helpers {

namespace {

// floor(v / cell) as a 32-bit integer: NaN gives 0, values beyond the range its limits.
std::int32_t cell_of(float v) {
    // The division is done in double, and the range is checked before the cast because converting
    // a value outside the 32-bit range is undefined.
    const double c = std::floor(static_cast<double>(v) / limits::cell);
    if (std::isnan(c)) return 0;
    if (c <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (c >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(c);
}

struct Span {
    std::int32_t first, last;
    bool truncated;
};

// Gives the cells an interval covers on one axis. It is widened by the clearance on both sides,
// for stored and probed rectangles alike, so two that come too close share a cell unless the span
// was cut.
Span axis_cells(float low, float high) {
    const std::int32_t first = cell_of(low - limits::clearance);
    const std::int32_t last = cell_of(high + limits::clearance);
    // Computed in 64 bits, since a first cell near the 32-bit maximum would overflow. The cap is
    // inside the range whenever it is used, because the last cell lies beyond it.
    const std::int64_t cap = std::int64_t{first} + (limits::cells_per_axis - 1);
    if (last > cap) return {first, static_cast<std::int32_t>(cap), true};
    return {first, last, false};
}

// The comparisons are strict: a gap of exactly the clearance does not count as touching.
bool touches(const Rect& q, const Rect& r) {
    return r.x0 < q.x1 + limits::clearance && q.x0 < r.x1 + limits::clearance && r.y0 < q.y1 + limits::clearance &&
           q.y0 < r.y1 + limits::clearance;
}

// A rectangle with a cut span is also put on the oversize list, as its cells do not cover all of
// it.
void record(LabelGrid& grid, const Rect& rect) {
    const auto index = static_cast<std::uint32_t>(grid.placed.size());
    grid.placed.push_back(rect);
    const CellRange range = rect_grid_cells(rect);
    if (range.truncated) grid.oversize.push_back(index);
    if (range.empty()) return;
    // The 64-bit counters let the loop end when the last cell is the 32-bit maximum.
    for (std::int64_t x = range.first_column; x <= range.last_column; ++x)
        for (std::int64_t y = range.first_row; y <= range.last_row; ++y)
            grid.cells[{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}].push_back(index);
}

}  // namespace

CellRange rect_grid_cells(const Rect& rect) {
    const Span columns = axis_cells(rect.x0, rect.x1);
    const Span rows = axis_cells(rect.y0, rect.y1);
    return {columns.first, columns.last, rows.first, rows.last, columns.truncated || rows.truncated};
}

// Oversize rectangles are tested against every probe, since their cells cannot be relied on to
// find them.
bool rect_grid_collides(const LabelGrid& grid, const Rect& rect) {
    for (std::uint32_t index : grid.oversize)
        if (touches(grid.placed[index], rect)) return true;
    const CellRange range = rect_grid_cells(rect);
    if (range.empty()) return false;
    for (std::int64_t x = range.first_column; x <= range.last_column; ++x) {
        for (std::int64_t y = range.first_row; y <= range.last_row; ++y) {
            const auto found = grid.cells.find({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
            if (found == grid.cells.end()) continue;
            for (std::uint32_t index : found->second)
                if (touches(grid.placed[index], rect)) return true;
        }
    }
    return false;
}

std::optional<Rect> rect_grid(LabelGrid& grid, const LabelRequest& request) {
    const std::vector<Rect> candidates = sheet::measure::cue_geometry(request);
    if (candidates.empty()) return std::nullopt;
    // Once the limit of tested requests is reached, no more collision tests are made, which bounds
    // the work.
    if (grid.tested < limits::tested_placements) {
        ++grid.tested;
        for (const Rect& candidate : candidates) {
            if (rect_grid_collides(grid, candidate)) continue;
            record(grid, candidate);
            return candidate;
        }
    }
    // A droppable label gives way when no candidate is free; any other kind takes its first
    // candidate even if it overlaps, and is recorded so that later labels avoid it.
    if (request.kind == droppable_kind) return std::nullopt;
    record(grid, candidates.front());
    return candidates.front();
}

}  // namespace korvel_app::helpers

/*
 * Turns a sheet address into a pixel rectangle of its level, and that rectangle into the source
 * pixels and source tiles needed to draw it. cell_origin rejects an address outside the grid
 * before a rectangle is built from it. source_span then maps the rectangle onto a source
 * resolution such as covering_resolution picks, and check_source_work bounds the resulting work.
 * The right and bottom ends of spans and tile ranges are exclusive.
 */
#include <algorithm>
#include <limits>

#include "korvel_content/display.hpp"
#include "display/scaled.hpp"

namespace korvel_content::display {

namespace {

using u128 = unsigned __int128;
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum > u32_max ? static_cast<std::uint32_t>(u32_max) : static_cast<std::uint32_t>(sum);
}

// The cell origin of an address, or none outside the grid.
std::optional<std::pair<std::uint32_t, std::uint32_t>> cell_origin(NativeSheetAddress address, PixelSize level) {
    // The products below are 32-bit, so the indices are bounded first; a huge index could
    // otherwise wrap round to an origin inside the level.
    if (address.column > limits::max_cell_index || address.row > limits::max_cell_index) return std::nullopt;
    const std::uint32_t x = address.column * limits::cell_side;
    const std::uint32_t y = address.row * limits::cell_side;
    // Past this test the origin lies inside the level, so level.width - x and level.height - y in
    // the callers are at least 1 and cannot wrap.
    if (x >= level.width || y >= level.height) return std::nullopt;
    return std::pair{x, y};
}


std::uint32_t ceil_div(std::uint32_t n, std::uint32_t d) { return static_cast<std::uint32_t>((std::uint64_t{n} + d - 1) / d); }

}  // namespace

// The cell plus a one-pixel border, cut at the level's edges. If x is above 0 and only 10 pixels
// remain to the right edge, left is x - 1 and right stays at x + 10, giving a width of 11.
std::optional<TileRect> tile_grid(NativeSheetAddress address, PixelSize level) {
    const auto origin = cell_origin(address, level);
    if (!origin) return std::nullopt;
    const auto [x, y] = *origin;
    const std::uint32_t right = std::min(saturating_add(x + std::min(limits::cell_side, level.width - x), 1), level.width);
    const std::uint32_t bottom =
        std::min(saturating_add(y + std::min(limits::cell_side, level.height - y), 1), level.height);
    const std::uint32_t left = x > 0 ? x - 1 : 0;
    const std::uint32_t top = y > 0 ? y - 1 : 0;
    return TileRect{left, top, right - left, bottom - top};
}

std::optional<TileRect> tile_cell(NativeSheetAddress address, PixelSize level) {
    const auto origin = cell_origin(address, level);
    if (!origin) return std::nullopt;
    const auto [x, y] = *origin;
    return TileRect{x, y, std::min(limits::cell_side, level.width - x), std::min(limits::cell_side, level.height - y)};
}

// Rounds starts down and ends up, so partly covered source pixels count. With a level 100 wide, a
// source 250 wide and a rectangle at x 1 of width 2, x0 is 2 (from 2.5) and x1 is 8 (from 7.5).
SourceSpan source_span(PixelSize level, TileRect rect, PixelSize source) {
    return SourceSpan{
        .x0 = detail::scaled(rect.x, source.width, level.width, false, source.width),
        .y0 = detail::scaled(rect.y, source.height, level.height, false, source.height),
        .x1 = detail::scaled(std::uint64_t{rect.x} + rect.width, source.width, level.width, true, source.width),
        .y1 = detail::scaled(std::uint64_t{rect.y} + rect.height, source.height, level.height, true, source.height),
    };
}

// Searches from the back and takes the first entry covering the level in both directions, so with
// levels listed largest first the result is the smallest sufficient one.
ContentResult<korvel_vuve::SourceResolution> covering_resolution(std::span<const korvel_vuve::SourceResolution> levels,
                                                                 PixelSize level) {
    for (auto at = levels.rbegin(); at != levels.rend(); ++at)
        if (at->width >= level.width && at->height >= level.height) return *at;
    return std::unexpected(ContentError(ContentErrorKind::Missing, std::string(no_source_resolution_text)));
}

SourceTileRange source_tiles(SourceSpan span) {
    constexpr std::uint32_t side = limits::source_tile_side;
    return SourceTileRange{
        .first_column = span.x0 / side,
        .end_column = ceil_div(span.x1, side),
        .first_row = span.y0 / side,
        .end_row = ceil_div(span.y1, side),
    };
}

// Tiles and pixels are limited separately, since a thin span can touch many tiles with few pixels.
// An empty or reversed span counts as zero work, and a value equal to its limit still passes.
ContentResult<SourceTileRange> check_source_work(SourceSpan span) {
    const SourceTileRange range = source_tiles(span);
    const std::uint64_t columns = range.end_column > range.first_column ? range.end_column - range.first_column : 0;
    const std::uint64_t rows = range.end_row > range.first_row ? range.end_row - range.first_row : 0;
    const std::uint64_t width = span.x1 > span.x0 ? span.x1 - span.x0 : 0;
    const std::uint64_t height = span.y1 > span.y0 ? span.y1 - span.y0 : 0;
    if (columns * rows > limits::source_tiles || width * height > limits::source_pixels)
        return std::unexpected(ContentError(ContentErrorKind::WorkLimit, std::string(work_budget_text)));
    return range;
}

}  // namespace korvel_content::display

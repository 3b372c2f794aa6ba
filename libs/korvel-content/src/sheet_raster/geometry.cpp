/*
 * Works out the measures the exports rely on: how a raster divides into tiles and how large its
 * PDF page is. tile_grid reads the first level and bounds the tile count, page_geometry adds the
 * paper size to that grid, and tile_size gives the cut-off sizes at the right and bottom edges,
 * against which check_tile holds delivered tiles.
 */
#include <algorithm>
#include <cmath>

#include "korvel_base/result.hpp"
#include "korvel_content/sheet_raster.hpp"

namespace korvel_content::sheet_raster {

namespace {

using Kind = GeometryError::Kind;

// Rounds up to whole tiles. The shift divides by 512, so it agrees with the remainder only while
// tile_edge is 512: 1025 pixels give 2 + 1 = 3 tiles.
std::uint32_t tiles_along(std::uint32_t pixels) { return (pixels >> 9) + (pixels % tile_edge != 0 ? 1 : 0); }

bool usable_side(double points) { return std::isfinite(points) && points > 0 && points <= limits::page_side_pt; }

}  // namespace

SheetRaster from_levels(const korvel_vuve::RasterLevels& levels) {
    SheetRaster out;
    out.levels.reserve(levels.levels.size());
    for (const auto& level : levels.levels) out.levels.push_back({level.index, level.width, level.height});
    // Without a physical size the note is dereferenced directly, so the levels must supply one of
    // the two.
    if (const auto* paper = levels.physical())
        out.paper = PaperSize{paper->width, paper->height};
    else
        out.paper = *levels.physical_note();
    return out;
}

std::expected<TileGrid, GeometryError> tile_grid(const SheetRaster& raster) {
    if (raster.levels.empty()) return std::unexpected(GeometryError{Kind::NoRaster, {}});
    const RasterLevel& level = raster.levels.front();
    const std::uint32_t columns = tiles_along(level.width), rows = tiles_along(level.height);
    // Widened before multiplying, so that a huge grid cannot wrap to a small count and pass the
    // limit. Zero means a side without pixels.
    const std::uint64_t tiles = std::uint64_t{columns} * rows;
    if (tiles == 0 || tiles > limits::tiles) return std::unexpected(GeometryError{Kind::TooManyTiles, {}});
    return TileGrid{level.handle, level.width, level.height, columns, rows};
}

std::expected<PageGeometry, GeometryError> page_geometry(const SheetRaster& raster) {
    const auto* paper = std::get_if<PaperSize>(&raster.paper);
    if (!paper) return std::unexpected(GeometryError{Kind::NoPaperSize, std::get<std::string>(raster.paper)});
    PageGeometry g;
    g.width_mm = paper->width_m * 1000;
    g.height_mm = paper->height_m * 1000;
    // Millimetres to points at 72 per inch: 210 mm gives about 595.28.
    g.width_pt = 72 * g.width_mm / 25.4;
    g.height_pt = 72 * g.height_mm / 25.4;
    if (!usable_side(g.width_pt) || !usable_side(g.height_pt))
        return std::unexpected(GeometryError{Kind::PaperTooLarge, {}});
    const TileGrid grid = TRY(tile_grid(raster));
    g.width = grid.width, g.height = grid.height;
    g.columns = grid.columns, g.rows = grid.rows;
    g.level = grid.level;
    return g;
}

std::pair<std::uint32_t, std::uint32_t> tile_size(const TileGrid& grid, std::uint32_t column, std::uint32_t row) {
    // With a tile_edge of 512, column 2 of a 1300 pixel wide grid gets 1300 - 1024 = 276. Column
    // and row must lie inside the grid, or the subtraction wraps.
    return {std::min(grid.width - tile_edge * column, tile_edge), std::min(grid.height - tile_edge * row, tile_edge)};
}

std::expected<void, std::string> check_tile(const TileGrid& grid, std::uint32_t column, std::uint32_t row,
                                            const ExportTile& tile) {
    const auto [width, height] = tile_size(grid, column, row);
    if (tile.width != width || tile.height != height || tile.pixels.size() != std::size_t{width} * height * 3)
        return std::unexpected(std::string(texts::tile_mismatch));
    return {};
}

std::uint64_t row_budget(const TileGrid& grid) {
    return std::uint64_t{grid.width} * (std::min(grid.height, tile_edge) + 8) * 3;
}

}  // namespace korvel_content::sheet_raster

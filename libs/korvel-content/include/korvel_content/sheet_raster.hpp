#pragma once
// The export raster of a sheet: the raster description the reader hands over (its levels and
// paper size), the page geometry and the grid of 512-pixel tiles derived from it, one tile of RGB
// pixels as the exports fetch it, and the progress counters every export pass writes.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_vuve/raster.hpp"

namespace korvel_content::sheet_raster {

inline constexpr std::uint32_t tile_edge = 512;

namespace limits {
inline constexpr std::uint64_t tiles = 4096;        // per page
inline constexpr double page_side_pt = 14400;       // the largest page side PDF readers accept
}  // namespace limits

namespace texts {
inline constexpr std::string_view tile_mismatch = "Source tile dimensions disagree with the sheet grid";
}  // namespace texts

// One resolution of a sheet's raster; `handle` names it to the source that described it.
struct RasterLevel {
    std::uint64_t handle = 0;
    std::uint32_t width = 0, height = 0;  // pixels
    bool operator==(const RasterLevel&) const = default;
};

struct PaperSize {
    double width_m = 0, height_m = 0;
    bool operator==(const PaperSize&) const = default;
};

// A sheet's raster as the reader describes it: its levels, largest first (exports use the
// first), and the paper size or the sheet's own text saying why it has none.
struct SheetRaster {
    std::vector<RasterLevel> levels;
    std::variant<PaperSize, std::string> paper = std::string();
    bool operator==(const SheetRaster&) const = default;
};

// The description of a reconciled VUVe sheet page: its levels as they are (each named by its
// resolution index, which its tiles carry) and its paper size or the note why it has none.
SheetRaster from_levels(const korvel_vuve::RasterLevels& levels);

struct PageGeometry {
    std::uint32_t width = 0, height = 0;    // raster pixels, at least 1 each
    std::uint32_t columns = 0, rows = 0;    // ceil(width / 512), ceil(height / 512)
    double width_mm = 0, height_mm = 0;     // paper size
    double width_pt = 0, height_pt = 0;     // the same in points, finite, at most 14400
    std::uint64_t level = 0;                // the first raster level's handle
};

struct TileGrid {
    std::uint64_t level = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t columns = 0, rows = 0;
    bool operator==(const TileGrid&) const = default;
};

inline TileGrid grid_of(const PageGeometry& g) { return {g.level, g.width, g.height, g.columns, g.rows}; }

// Why a sheet has no page: no raster level; 0 or more than 4096 tiles; no paper size (with the
// sheet's reason); a page side that is not a positive finite number of at most 14400 points.
struct GeometryError {
    enum class Kind : std::uint8_t { NoRaster, TooManyTiles, NoPaperSize, PaperTooLarge };
    Kind kind = Kind::NoRaster;
    std::string reason;
    bool operator==(const GeometryError&) const = default;
};

// The page of a sheet: paper size checks first, then the tile grid of the first level.
std::expected<PageGeometry, GeometryError> page_geometry(const SheetRaster& raster);
// The tile grid of the first level alone.
std::expected<TileGrid, GeometryError> tile_grid(const SheetRaster& raster);

// The size of tile (column, row), which must lie inside the grid.
std::pair<std::uint32_t, std::uint32_t> tile_size(const TileGrid& grid, std::uint32_t column, std::uint32_t row);

// One tile of the export raster: width × height pixels (at most 512 each), three bytes (red,
// green, blue) per pixel, rows from the top, no padding.
struct ExportTile {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Whether a fetched tile has the size the grid gives its place, with exactly its pixels.
std::expected<void, std::string> check_tile(const TileGrid& grid, std::uint32_t column, std::uint32_t row,
                                            const ExportTile& tile);

// The memory a PNG pass needs: one band of 512 tile rows and eight rows more, RGB.
std::uint64_t row_budget(const TileGrid& grid);

// Written by the export passes, read by whoever shows the export's progress.
struct ExportProgress {
    std::atomic<std::uint32_t> done{0};
    std::atomic<std::uint32_t> total{0};
};

// Answers whether the user or agent has cancelled the export.
using CancelCheck = std::function<bool()>;

}  // namespace korvel_content::sheet_raster

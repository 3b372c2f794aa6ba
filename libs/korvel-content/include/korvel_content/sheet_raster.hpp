#pragma once
// The export raster of a sheet: its page geometry (pixel size, the grid of 512-pixel tiles and
// the paper size) and one tile of RGB pixels as the exports fetch it.

#include <cstdint>
#include <vector>

namespace korvel_content::sheet_raster {

inline constexpr std::uint32_t tile_edge = 512;

struct PageGeometry {
    std::uint32_t width = 0, height = 0;    // raster pixels, at least 1 each
    std::uint32_t columns = 0, rows = 0;    // ceil(width / 512), ceil(height / 512)
    double width_mm = 0, height_mm = 0;     // paper size
    double width_pt = 0, height_pt = 0;     // the same in points, finite, at most 14400
};

// One tile of the export raster: width × height pixels (at most 512 each), three bytes (red,
// green, blue) per pixel, rows from the top, no padding.
struct ExportTile {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace korvel_content::sheet_raster

#pragma once
// A synthetic sheet raster for export tests: a pixel pattern that tells every tile's place, its
// tiles as the readers hand them out, the whole picture at once, and a raster description.
// Header only: it uses nothing but the content package's plain records.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "korvel_content/sheet_raster.hpp"

namespace korvel_testkit::sheet_pattern {

namespace raster = korvel_content::sheet_raster;

// The colour of raster pixel (x, y).
inline void pixel(std::uint32_t x, std::uint32_t y, std::uint8_t* rgb) {
    rgb[0] = static_cast<std::uint8_t>(x * 7 + y);
    rgb[1] = static_cast<std::uint8_t>(y * 5 + x / 3);
    rgb[2] = static_cast<std::uint8_t>((x / 512) * 40 + (y / 512) * 90 + (x ^ y) % 7);
}

// Tile (column, row) of a `width` × `height` raster.
inline raster::ExportTile tile(std::uint32_t width, std::uint32_t height, std::uint32_t column, std::uint32_t row) {
    raster::ExportTile t;
    const std::uint32_t left = column * raster::tile_edge, top = row * raster::tile_edge;
    t.width = std::min(raster::tile_edge, width - left);
    t.height = std::min(raster::tile_edge, height - top);
    t.pixels.resize(std::size_t{t.width} * t.height * 3);
    for (std::uint32_t y = 0; y < t.height; ++y)
        for (std::uint32_t x = 0; x < t.width; ++x) pixel(left + x, top + y, &t.pixels[(std::size_t{y} * t.width + x) * 3]);
    return t;
}

// The whole raster as one RGB picture.
inline std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) pixel(x, y, &out[(std::size_t{y} * width + x) * 3]);
    return out;
}

// A raster description of one level (handle 7) on paper of the given size in metres.
inline raster::SheetRaster sheet(std::uint32_t width, std::uint32_t height, double width_m = 0.841,
                                 double height_m = 0.594) {
    return {{{7, width, height}}, raster::PaperSize{width_m, height_m}};
}

}  // namespace korvel_testkit::sheet_pattern

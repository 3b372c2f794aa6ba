#pragma once
// Drawing-like export tiles for the benchmarks: white paper with dark lines, grey fills and a
// little scanner noise, 16 distinct tiles of 512 × 512 pixels made once.

#include <cstdint>
#include <vector>

#include "korvel_content/sheet_raster.hpp"

namespace bench_tiles {

inline constexpr std::size_t distinct_tiles = 16;

inline const std::vector<korvel_content::sheet_raster::ExportTile>& drawing_tiles() {
    static const std::vector<korvel_content::sheet_raster::ExportTile> made = [] {
        std::vector<korvel_content::sheet_raster::ExportTile> out;
        std::uint32_t seed = 12345;
        for (std::size_t t = 0; t < distinct_tiles; ++t) {
            korvel_content::sheet_raster::ExportTile tile{512, 512, std::vector<std::uint8_t>(512 * 512 * 3)};
            for (std::uint32_t y = 0; y < 512; ++y)
                for (std::uint32_t x = 0; x < 512; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    std::uint8_t v = 255;
                    if ((x + t * 37) % 97 < 2 || (y + t * 53) % 83 < 2) v = 30;
                    else if ((x / 128 + y / 128 + t) % 5 == 0) v = 200;
                    if ((seed >> 24) < 8) v = static_cast<std::uint8_t>(v - 12);
                    for (int k = 0; k < 3; ++k) tile.pixels[(std::size_t{y} * 512 + x) * 3 + k] = v;
                }
            out.push_back(std::move(tile));
        }
        return out;
    }();
    return made;
}

}  // namespace bench_tiles

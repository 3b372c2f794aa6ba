#pragma once
// One page of a raster sheet reconciled with the tiles really present: the declared resolutions
// (tileset.xml of a packaged tile set, or a BXCN sheet's binary descriptors and tile indexes),
// every tile gathered and checked against its level, each level's pixel extent taken from the
// tile in its last column and row, and the paper size checked against the finest level.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "korvel_vuve/project.hpp"
#include "korvel_vuve/raster.hpp"

namespace korvel_vuve::raster {

namespace limits {
inline constexpr std::uint64_t tileset_bytes = 65'536;
inline constexpr std::uint64_t tile_bytes = 2'097'152;
inline constexpr std::size_t page_tiles = 4096;
inline constexpr std::uint32_t tile_side = 512;
inline constexpr std::uint64_t tile_header_bytes = 33;  // the PNG signature and the IHDR chunk
inline constexpr std::uint64_t max_page = 256;
inline constexpr double metres_per_inch = 0.0254;
}  // namespace limits

// What a tile member's name "{level}_{page}_{column}_{row}.png" says.
struct TileName {
    std::uint64_t page = 0;
    std::uint64_t level = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    bool operator==(const TileName&) const = default;
};

// Four runs of ASCII digits joined by "_" and ending in ".png", the page from 1 to 256; else
// Unsupported "unsupported tile member \"NAME\"; need level_page_column_row.png".
VuveResult<TileName> tile_member_name(std::string_view name);

// "thumb_" + a page number from 1 to 256 (digits, an optional leading "+") + "_.png".
bool is_thumbnail_name(std::string_view name);

// The candidate paper size (metres) checked against the finest level and the paper size in
// inches: Missing "no source resolutions", or Malformed "physical layout and raster dimensions
// disagree" when either side is more than a pixel off.
VuveResult<PhysicalSize> validate_physical_size(const PhysicalSize& candidate, double paper_width,
                                                double paper_height, std::span<const SourceResolution> levels);

namespace extents {

// Page `page` (one-based) of the sheet at `row`, whose package is the member `package`, under
// the sheet identity `identity`.
VuveResult<RasterSheet> reconcile(const VuveProject& project, std::uint64_t row, std::size_t package,
                                  std::uint64_t page, std::uint64_t identity);

}  // namespace extents
}  // namespace korvel_vuve::raster

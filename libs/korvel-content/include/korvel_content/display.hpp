#pragma once
// Display geometry: how a sheet's pixel levels are cut into native tiles (256-pixel cells with a
// one-pixel apron), which source pixels a tile needs, and the exact area-weighted box filter
// that computes a tile's pixels from source pixels in integer arithmetic, so that equal inputs
// always give equal pixels. Everything here is computation on the values passed in.
//
// The common grid of the filter: one level pixel is Sw units wide and Sh high, one source pixel
// Lw wide and Lh high, both covering the same sheet. A source pixel's weight for a level pixel is
// the area of their overlap in these units; the weights of one level pixel add up to Sw·Sh.

#include <atomic>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/raster.hpp"

namespace korvel_content::display {

namespace limits {
inline constexpr std::uint32_t cell_side = 256;
// Columns and rows of a level's cell grid are at most this.
inline constexpr std::uint32_t max_cell_index = 0xFF'FFFF;
// Source pixels are read in tiles of this side.
inline constexpr std::uint32_t source_tile_side = 512;
// (2^64 − 1) / 255: a full weight times 255 still fits in 64 bits.
inline constexpr std::uint64_t max_weight_area = 72'340'172'838'076'673;
// The most one display tile may read: source tiles and source pixels (2^30).
inline constexpr std::uint64_t source_tiles = 4'096;
inline constexpr std::uint64_t source_pixels = std::uint64_t{1} << 30;
// What a bounded preview accepts.
inline constexpr std::uint32_t preview_input_side = 1'024;
inline constexpr std::uint64_t preview_input_pixels = 1'048'576;
}  // namespace limits

inline constexpr std::string_view weights_exceed_text = "display filter weights exceed limit";
inline constexpr std::string_view sum_outside_text = "display sum outside region";
inline constexpr std::string_view sample_outside_text = "display sample outside tile";
inline constexpr std::string_view channel_outside_text = "display channel outside range";
inline constexpr std::string_view work_budget_text =
    "display request exceeds source-pixel work budget; zoom in for detail";
inline constexpr std::string_view invalid_preview_text = "invalid bounded preview dimensions/pixels";
inline constexpr std::string_view no_source_resolution_text = "no source resolution";

// One native tile: a level (0 the finest; each further level halves the pixel size) and a
// 256-pixel cell of that level's grid.
struct NativeSheetAddress {
    std::uint32_t level = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    auto operator<=>(const NativeSheetAddress&) const = default;
};

// A width and a height in pixels: a level's size or a source resolution's.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// A rectangle of level pixels.
struct TileRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const TileRect&) const = default;
};

// Source pixels x0 ≤ x < x1, y0 ≤ y < y1.
struct SourceSpan {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
    bool operator==(const SourceSpan&) const = default;
};

// The tile rectangle of an address: its cell plus a one-pixel apron on every side where the
// level has pixels (at most 258 × 258); none outside the grid.
std::optional<TileRect> tile_grid(NativeSheetAddress address, PixelSize level);
// The 256-pixel cell of an address without its apron; none outside the grid.
std::optional<TileRect> tile_cell(NativeSheetAddress address, PixelSize level);

// The source pixels a rectangle of the level needs: its edges scaled by source / level, the near
// edges rounded down and the far edges up. A quotient beyond 32 bits becomes the source's side.
SourceSpan source_span(PixelSize level, TileRect rect, PixelSize source);

// The coarsest of a sheet's resolutions (listed finest first) that is at least `level` in both
// directions; Missing "no source resolution" when none is. A level of 0 × 0 picks the coarsest.
ContentResult<korvel_vuve::SourceResolution> covering_resolution(std::span<const korvel_vuve::SourceResolution> levels,
                                                                 PixelSize level);

// The 512-pixel source tiles a span touches: columns and rows, first inclusive, last exclusive.
struct SourceTileRange {
    std::uint32_t first_column = 0;
    std::uint32_t end_column = 0;
    std::uint32_t first_row = 0;
    std::uint32_t end_row = 0;
};
SourceTileRange source_tiles(SourceSpan span);
// Success when reading the span stays within the work budget of one tile: at most 4,096 source
// tiles and 2^30 source pixels; WorkLimit otherwise.
ContentResult<SourceTileRange> check_source_work(SourceSpan span);

// The weighted channel sums of one tile rectangle while its source tiles arrive, in any order.
class DisplayAccumulator {
public:
    // Sums for every pixel of `rect`, all zero; ResourceLimit when Sw·Sh exceeds the weight
    // limit or the sums cannot be allocated.
    static ContentResult<DisplayAccumulator> create(PixelSize level, TileRect rect, PixelSize source);

    // The tile's 8-bit RGB pixels, rows from the top: each sum divided by Sw·Sh, rounded to
    // nearest (half up); Malformed "display channel outside range" for a value above 255.
    ContentResult<std::vector<std::uint8_t>> finish() const;

    PixelSize level() const { return level_; }
    TileRect rect() const { return rect_; }
    PixelSize source() const { return source_; }

private:
    friend ContentResult<void> accumulate_source_tile(DisplayAccumulator& accumulator,
                                                      const korvel_vuve::image::RgbImage& tile, std::uint32_t ox,
                                                      std::uint32_t oy, const std::atomic<bool>& cancel);
    DisplayAccumulator(PixelSize level, TileRect rect, PixelSize source, std::vector<std::uint64_t> sums)
        : level_(level), rect_(rect), source_(source), sums_(std::move(sums)) {}

    PixelSize level_;
    TileRect rect_;
    PixelSize source_;
    std::vector<std::uint64_t> sums_;  // red, green, blue per pixel of the rectangle
};

// Adds the contribution of one decoded source tile whose top-left pixel is source pixel (ox, oy).
// The cancel flag is asked before each level row the tile touches (Cancelled). A sample beyond
// the tile's bytes is Malformed "display sample outside tile".
ContentResult<void> accumulate_source_tile(DisplayAccumulator& accumulator, const korvel_vuve::image::RgbImage& tile,
                                           std::uint32_t ox, std::uint32_t oy, const std::atomic<bool>& cancel);

// An RGB image of at most 1,024 pixels a side and 1,048,576 pixels reduced, by halving both sides
// (rounding up) while one is above `max_side`, and filtering with the box filter; the same size
// when it already fits. Malformed for an image outside those sizes or with the wrong byte count,
// Cancelled when the flag is set before the start or before a row.
ContentResult<korvel_vuve::image::RgbImage> bounded_preview(const korvel_vuve::image::RgbImage& image,
                                                            std::uint32_t max_side, const std::atomic<bool>& cancel);

}  // namespace korvel_content::display

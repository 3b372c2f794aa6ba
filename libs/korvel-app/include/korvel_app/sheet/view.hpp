#pragma once
// The zoom and position of a sheet on the plan canvas, and the arithmetic that changes them:
// fitting, the 1:1 pixel view, panning, zooming about a point, stepping through zoom stops,
// framing a rectangle and keeping the drawing in sight.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "korvel_vuve/helpers.hpp"

namespace korvel_app::sheet::view {

namespace limits {
inline constexpr float zoom_min = 0.000001f;
inline constexpr float zoom_max = 8.0f;
inline constexpr float center = 1'000'000'000.0f;
inline constexpr float fit_margin = 32.0f;  // 16 points on each side
inline constexpr float keep_visible = 256.0f;
}  // namespace limits

// `zoom` is physical display pixels per source pixel; `center` the offset, in source pixels, of
// the view's centre from the drawing's centre. While `fitted`, the whole drawing fills the
// viewport and the other two are not used.
struct SheetView {
    float zoom = 1;
    std::array<float, 2> center{0, 0};
    bool fitted = true;
    bool operator==(const SheetView&) const = default;
};

// The geometry every operation works in: the drawing's size in source pixels, the viewport's
// size in logical points and the display's physical pixels per point. Operations do nothing
// unless all five are finite and positive.
struct Viewport {
    float sheet_width = 0;
    float sheet_height = 0;
    float width = 0;
    float height = 0;
    float pixels_per_point = 1;
    bool usable() const;
    bool operator==(const Viewport&) const = default;
};

// A rectangle in source pixels: left, top, right, bottom (y down).
using PixelRect = std::array<float, 4>;

SheetView fit();
// One display pixel per source pixel around the same centre.
void one_to_one(SheetView& view);
// Drags the drawing by `delta` points.
void pan_by(SheetView& view, const Viewport& viewport, std::array<float, 2> delta);
// The next zoom stop inwards or outwards; no change past the first or last stop.
void zoom_step(SheetView& view, const Viewport& viewport, bool inwards);
// Zooms by `factor` keeping the point `anchor` (points from the viewport's centre) in place.
void zoom_by(SheetView& view, const Viewport& viewport, float factor, std::array<float, 2> anchor);
// The view that shows the rectangle; the fitted view for an empty or unusable one.
SheetView frame_rect(const Viewport& viewport, const PixelRect& rect);
// Keeps part of the drawing in sight; a fitted view is left as it is.
void clamp_pan(SheetView& view, const Viewport& viewport);
// The checks a view handed in from outside must pass.
bool is_valid(float zoom, std::array<float, 2> center);
inline bool is_valid(const SheetView& view) { return is_valid(view.zoom, view.center); }
// Points per source pixel as the view shows the drawing now.
float current_scale(const SheetView& view, const Viewport& viewport);

// Where the drawing is drawn on the canvas: its rectangle in points (min and max corners) and
// the effective zoom in physical display pixels per source pixel.
struct ImagePlacement {
    std::array<float, 2> min{};
    std::array<float, 2> max{};
    float zoom = 0;
    bool operator==(const ImagePlacement&) const = default;
};

// The placement of a drawing of `drawing` source pixels on the canvas rectangle `canvas` (left,
// top, right, bottom in points): fitted, or at the view's zoom and centre. A fitted view and the
// 1:1 view are snapped to the physical pixel grid, so that 1:1 shows every source pixel on
// exactly one display pixel.
ImagePlacement place_image(const SheetView& view, std::array<float, 2> drawing, const std::array<float, 4>& canvas,
                           float pixels_per_point);

// The tile of a level of size `level_size` that covers the centre of tile (column, row) of a
// level of size `reference` (256-pixel tiles), with the level's tile counts.
korvel_vuve::helpers::LevelTile tile_on_level(std::uint32_t level, std::pair<std::uint32_t, std::uint32_t> level_size,
                                              std::pair<std::uint32_t, std::uint32_t> reference,
                                              std::uint32_t column, std::uint32_t row);

// A region of the published page (x0, y0, x1, y1 with y up) as a raster rectangle with a margin
// of 2 % of its shorter side; none for an unusable region or one that covers 90 % of the page or
// more.
std::optional<PixelRect> page_region_to_pixels(const std::array<double, 4>& region,
                                               const std::array<double, 2>& page,
                                               const std::array<float, 2>& raster);

}  // namespace korvel_app::sheet::view

/*
 * Works out how a sheet is scaled, panned and placed in its viewport. A view is either fitted,
 * with its scale derived from the viewport on each use, or has a zoom of its own in physical
 * pixels per source pixel. Its centre is an offset from the middle of the sheet in source pixels.
 * Panning and zooming read the current scale first, then store a zoom, drop the fitted state and
 * finish with `clamp_pan`.
 */
#include "korvel_app/sheet/view.hpp"

#include <algorithm>
#include <cmath>

namespace korvel_app::sheet::view {

namespace {

// Physical pixels per source pixel that the zoom stops offer.
constexpr float zoom_stops[] = {0.1f,  0.125f, 1.0f / 6.0f, 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f,
                                1.0f,  1.25f,  1.5f,        2.0f,  3.0f,        4.0f, 6.0f,        8.0f};
// Keeps a view that already sits on a stop, give or take rounding, from being offered the same
// stop again.
constexpr float step_tolerance = 0.000001f;
constexpr float tiny = 1.1920929e-7f;  // 2^-23

bool positive(float v) { return std::isfinite(v) && v > 0; }

// The smaller ratio lets both sides fit. The floor of 1 keeps the scale above zero in a viewport
// smaller than the margin.
float fit_scale(const Viewport& vp) {
    return std::min(std::max(vp.width - limits::fit_margin, 1.0f) / vp.sheet_width,
                    std::max(vp.height - limits::fit_margin, 1.0f) / vp.sheet_height);
}

float clamp_center(float v) { return std::clamp(v, -limits::center, limits::center); }

}  // namespace

bool Viewport::usable() const {
    return positive(sheet_width) && positive(sheet_height) && positive(width) && positive(height) &&
           positive(pixels_per_point);
}

// The scale is in points per source pixel: zoom 1 on a display with 2 pixels per point gives 0.5.
float current_scale(const SheetView& view, const Viewport& viewport) {
    return view.fitted ? fit_scale(viewport) : view.zoom / viewport.pixels_per_point;
}

SheetView fit() { return SheetView{}; }

void one_to_one(SheetView& view) {
    view.fitted = false;
    view.zoom = 1;
}

void clamp_pan(SheetView& view, const Viewport& vp) {
    if (view.fitted || !vp.usable()) return;
    const float s = current_scale(view, vp);
    if (!positive(s)) return;
    const auto limit = [s](float viewport_side, float sheet_side) {
        const float shown = sheet_side * s;
        // The strip that must stay in sight cannot be larger than the viewport or the sheet as
        // shown, or the limit could not be met.
        const float keep = std::min({viewport_side, shown, limits::keep_visible});
        // At half the sum of both lengths the sheet would just leave the viewport; `keep` holds it
        // back from there. Dividing by `s` turns points into source pixels, the unit of the
        // centre.
        return std::max((shown + viewport_side) / 2 - keep, 0.0f) / s;
    };
    const float lx = limit(vp.width, vp.sheet_width);
    const float ly = limit(vp.height, vp.sheet_height);
    view.center[0] = std::clamp(view.center[0], -lx, lx);
    view.center[1] = std::clamp(view.center[1], -ly, ly);
}

void pan_by(SheetView& view, const Viewport& vp, std::array<float, 2> delta) {
    if (!vp.usable()) return;
    if (!std::isfinite(delta[0]) || !std::isfinite(delta[1])) return;
    // A movement this small leaves a fitted view fitted.
    if (std::fabs(delta[0]) < tiny && std::fabs(delta[1]) < tiny) return;
    const float s = current_scale(view, vp);
    if (!positive(s)) return;
    // Stores the scale on display as the zoom, so a fitted view does not jump when it starts to be
    // dragged. `s` has to be read before `fitted` is cleared.
    view.zoom = vp.pixels_per_point * s;
    view.fitted = false;
    // The sheet follows the pointer, so the centre moves the other way: 50 points to the right at
    // scale 0.5 takes 100 source pixels off it.
    view.center[0] = clamp_center(view.center[0] - delta[0] / s);
    view.center[1] = clamp_center(view.center[1] - delta[1] / s);
    clamp_pan(view, vp);
}

void zoom_step(SheetView& view, const Viewport& vp, bool inwards) {
    if (!vp.usable()) return;
    // A fitted view steps from the zoom it is shown at, not from its stored one.
    const float base = view.fitted ? fit_scale(vp) * vp.pixels_per_point : view.zoom;
    std::optional<float> stop;
    if (inwards) {
        for (float candidate : zoom_stops)
            if (candidate > base + step_tolerance) {
                stop = candidate;
                break;
            }
    } else {
        // The stops ascend, so the last match is the nearest one below: from 1.1 this finds 1,
        // while inwards finds 1.25. The table must stay sorted.
        for (float candidate : zoom_stops)
            if (candidate < base - step_tolerance) stop = candidate;
    }
    // Past the last stop nothing changes, and a fitted view stays fitted.
    if (!stop) return;
    view.zoom = *stop;
    view.fitted = false;
    clamp_pan(view, vp);
}

void zoom_by(SheetView& view, const Viewport& vp, float factor, std::array<float, 2> anchor) {
    if (!vp.usable()) return;
    if (!positive(factor) || !std::isfinite(anchor[0]) || !std::isfinite(anchor[1])) return;
    if (std::fabs(factor - 1.0f) < tiny) return;
    const float g = current_scale(view, vp);
    if (!positive(g)) return;
    const float current_zoom = vp.pixels_per_point * g;
    // A sheet so large that it fits only below 0.1 can still be zoomed out as far as its fit.
    const float lowest = std::min(fit_scale(vp) * vp.pixels_per_point, 0.1f);
    // `std::clamp` needs ordered bounds, which a fit above the highest zoom would otherwise break.
    const float highest = std::max(lowest, limits::zoom_max);
    const float next = std::clamp(factor * vp.pixels_per_point * g, lowest, highest);
    // Zooming in never zooms out, also when the fitted view was closer than the highest zoom.
    if (factor > 1 && next < current_zoom) return;
    // Keeps the source pixel under the anchor in place; the anchor is measured from the middle of
    // the viewport. With one pixel per point, going from zoom 1 to 2 at anchor 100 moves the
    // centre by 100 * (1 - 0.5) = 50, and 50 + 100 / 2 is again 100.
    for (std::size_t i = 0; i < 2; ++i)
        view.center[i] = clamp_center(view.center[i] + anchor[i] * (1.0f / g - vp.pixels_per_point / next));
    view.zoom = next;
    view.fitted = false;
    clamp_pan(view, vp);
}

SheetView frame_rect(const Viewport& vp, const PixelRect& rect) {
    if (!vp.usable()) return fit();
    const float w = rect[2] - rect[0];
    const float h = rect[3] - rect[1];
    // `isnormal` refuses zero, subnormal, infinite and undefined sides in one test, before they
    // become divisors.
    if (!std::isnormal(w) || !std::isnormal(h) || w < 0 || h < 0) return fit();
    SheetView view;
    view.zoom = std::clamp(vp.pixels_per_point * std::min(vp.width / w, vp.height / h), limits::zoom_min,
                           limits::zoom_max);
    // The middle of the rectangle relative to the middle of the sheet: 600 to 800 on a sheet 1000
    // wide gives 200.
    view.center = {((rect[0] + rect[2]) - vp.sheet_width) * 0.5f, ((rect[1] + rect[3]) - vp.sheet_height) * 0.5f};
    view.fitted = false;
    // Only the zoom has been clamped so far, so a rectangle far off the sheet can still fail on
    // its centre.
    if (!is_valid(view)) return fit();
    clamp_pan(view, vp);
    return view;
}

bool is_valid(float zoom, std::array<float, 2> center) {
    return std::isfinite(zoom) && zoom >= limits::zoom_min && zoom <= limits::zoom_max &&
           std::isfinite(center[0]) && std::isfinite(center[1]) && std::fabs(center[0]) <= limits::center &&
           std::fabs(center[1]) <= limits::center;
}

ImagePlacement place_image(const SheetView& view, std::array<float, 2> drawing, const std::array<float, 4>& canvas,
                           float pixels_per_point) {
    const float width = canvas[2] - canvas[0];
    const float height = canvas[3] - canvas[1];
    const Viewport vp{drawing[0], drawing[1], width, height, pixels_per_point};
    const float s = current_scale(view, vp);
    const std::array<float, 2> shown{drawing[0] * s, drawing[1] * s};
    const std::array<float, 2> middle{canvas[0] + width / 2, canvas[1] + height / 2};
    const bool snapped = view.fitted || std::fabs(view.zoom - 1.0f) < tiny;
    ImagePlacement placement;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        float origin = middle[axis] - shown[axis] / 2 - view.center[axis] * s;
        // Rounds in physical pixels, then returns to points. At zoom 1 this lines source pixels up
        // with those of the display; other zooms are left unrounded so they move smoothly.
        if (snapped) origin = std::round(origin * pixels_per_point) / pixels_per_point;
        placement.min[axis] = origin;
        // Measured from the rounded origin, so rounding shifts the image without resizing it.
        placement.max[axis] = origin + shown[axis];
    }
    placement.zoom = s * pixels_per_point;
    return placement;
}

korvel_vuve::helpers::LevelTile tile_on_level(std::uint32_t level, std::pair<std::uint32_t, std::uint32_t> level_size,
                                              std::pair<std::uint32_t, std::uint32_t> reference,
                                              std::uint32_t column, std::uint32_t row) {
    return korvel_vuve::helpers::covering_tile(level, level_size, reference, column, row);
}

std::optional<PixelRect> page_region_to_pixels(const std::array<double, 4>& region, const std::array<double, 2>& page,
                                               const std::array<float, 2>& raster) {
    for (double v : region)
        if (!std::isfinite(v)) return std::nullopt;
    const auto positive_d = [](double v) { return std::isfinite(v) && v > 0; };
    if (!positive_d(page[0]) || !positive_d(page[1]) || !positive(raster[0]) || !positive(raster[1]))
        return std::nullopt;
    const double lo_x = std::max(region[0], 0.0), lo_y = std::max(region[1], 0.0);
    const double hi_x = std::min(region[2], page[0]), hi_y = std::min(region[3], page[1]);
    if (lo_x >= hi_x || lo_y >= hi_y) return std::nullopt;
    const double ex = hi_x - lo_x, ey = hi_y - lo_y;
    // A region covering nine tenths of the page or more gives no rectangle.
    if (ex * ey >= 0.9 * page[0] * page[1]) return std::nullopt;
    // The margin is added after clipping, so the result may reach slightly beyond the raster.
    const double m = 0.02 * std::min(ex, ey);
    const double kx = static_cast<double>(raster[0]) / page[0];
    const double ky = static_cast<double>(raster[1]) / page[1];
    // The page counts y upwards and the raster downwards, so the upper edge comes from `hi_y`. On
    // a page of 100 by 100 and a raster of 200 by 200, the region 10, 20, 30, 60 has a margin of
    // 0.4 and becomes 19.2, 79.2, 60.8, 160.8.
    const double out[4] = {(lo_x - m) * kx, (page[1] - hi_y - m) * ky, (hi_x + m) * kx, (page[1] - lo_y + m) * ky};
    PixelRect rect{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!std::isfinite(out[i]) || std::fabs(out[i]) >= 1e9) return std::nullopt;
        rect[i] = static_cast<float>(out[i]);
    }
    return rect;
}

}  // namespace korvel_app::sheet::view

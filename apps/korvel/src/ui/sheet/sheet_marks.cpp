/*
 * Draws the marks of one sheet item. draw_item maps outlines and points from sheet pixels to
 * screen positions, leaves out marks that miss the visible area, and passes the rest to outline or
 * point_marker with a state and an unavailable flag. Those two choose line width and colour from
 * the flags and get the translucent fills from overwhite. Every colour goes through paint_colour
 * before it reaches the painter. No state is kept between calls.
 */
#include "ui/sheet/sheet_marks.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace ui::sheet_marks {

namespace {

using tk::Rect;
using tk::Vec2;

// The sRGB transfer curve for a channel scaled to 0..1, straight near black and a power curve
// above. to_srgb is its inverse.
double to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double to_srgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// Needs at least one point, because front() of an empty span is undefined. The callers test for
// that first.
Rect bounds_of(std::span<const Vec2> points) {
    Rect r{points.front(), points.front()};
    for (Vec2 p : points) r = {{std::min(r.min.x, p.x), std::min(r.min.y, p.y)}, {std::max(r.max.x, p.x), std::max(r.max.y, p.y)}};
    return r;
}

Rect grow(Rect r, float by) { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }

// Edges that only touch count as meeting, so a flat or single-point box on the border is still
// drawn.
bool meets(Rect a, Rect b) { return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y; }

float width_for(SheetItemState state) { return state == SheetItemState::Normal ? 1.25f : 2.0f; }

Rgba fill_for(bool unavailable, SheetItemState state) {
    const bool normal = state == SheetItemState::Normal;
    return unavailable ? overwhite(grey, normal ? 31 : 51) : overwhite(teal, normal ? 41 : 82);
}

// The white ring, then the coloured ring, around the active item.
void highlight_ring(const tk::Painter& painter, Rect box, float radius, bool unavailable) {
    // The stroke 4 wide goes first and the one 2 wide on the same centre line covers its middle,
    // which leaves 1 of white on either side of the colour. In the reverse order the white would
    // hide the colour.
    painter.rect(box, tk::CornerRadius::same(radius), tk::transparent, tk::Stroke{4, paint_colour(white)}, tk::StrokeKind::Middle);
    painter.rect(box, tk::CornerRadius::same(radius), tk::transparent, tk::Stroke{2, paint_colour(unavailable ? grey : teal)},
                 tk::StrokeKind::Middle);
}

}  // namespace

// With a raster 2000 wide shown 500 wide from x = 100, sheet x 1000 lands at 100 + 1000 / 2000 *
// 500 = 350. Both raster sides must be non-zero, since they are divisors.
Vec2 CanvasMapping::to_screen(Vec2 p) const {
    return {drawing.min.x + p.x / raster.x * drawing.width(), drawing.min.y + p.y / raster.y * drawing.height()};
}

// Finds the opaque mix with white first, then solves for the colour and opacity that give that mix
// over white. Teal at strength 82 has a red target of round(255 - 252 * 82 / 255) = 174, about
// 0.423 in linear light, so the opacity is about 0.577, or 147 of 255, and red comes out as 0. The
// alpha of `colour` is not read.
Rgba overwhite(Rgba colour, std::uint8_t strength) {
    const std::uint8_t channels[3] = {colour.r, colour.g, colour.b};
    double linear[3];
    double darkest = 1;
    for (int i = 0; i < 3; ++i) {
        const double target = std::round(255.0 - (255.0 - channels[i]) * strength / 255.0);
        linear[i] = to_linear(target / 255.0);
        darkest = std::min(darkest, linear[i]);
    }
    // Any lower opacity would need the darkest channel to be below 0. At strength 0 every target
    // is 255, so the opacity is 0 and the early return avoids dividing by it.
    const double a = 1 - darkest;
    if (a <= 0) return {};
    std::uint8_t out[3];
    for (int i = 0; i < 3; ++i) {
        // Inverts mix = value * a + (1 - a), which is blending over white. The clamp absorbs
        // floating-point error at either end.
        const double value = std::clamp((linear[i] - (1 - a)) / a, 0.0, 1.0);
        out[i] = static_cast<std::uint8_t>(std::lround(to_srgb(value) * 255));
    }
    return {out[0], out[1], out[2], static_cast<std::uint8_t>(std::lround(a * 255))};
}

tk::Colour paint_colour(Rgba c) {
    // Adding 127 before the integer division rounds to the nearest value: 3 at alpha 84 gives 379
    // / 255 = 1, where plain division would give 0.
    auto pre = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * c.a + 127) / 255); };
    return tk::Colour::premultiplied(pre(c.r), pre(c.g), pre(c.b), c.a);
}

// outline passes screen positions here, so the tolerance is in screen units and does not grow with
// the zoom. A sheet rectangle turned by more than the tolerance fails and is drawn as a polygon.
bool is_rectangle(std::span<const Vec2> points) {
    if (points.size() != 4) return false;
    const Rect box = bounds_of(points);
    for (Vec2 p : points) {
        const bool x = std::fabs(p.x - box.min.x) <= 0.5f || std::fabs(p.x - box.max.x) <= 0.5f;
        const bool y = std::fabs(p.y - box.min.y) <= 0.5f || std::fabs(p.y - box.max.y) <= 0.5f;
        if (!x || !y) return false;
    }
    return true;
}

void dashed_outline(const tk::Painter& painter, std::span<const Vec2> points, tk::Stroke stroke) {
    painter.dashed(std::vector<Vec2>(points.begin(), points.end()), stroke, dash, gap, true);
}

// A near-rectangle is replaced by its bounding box, which gives it rounded corners; other shapes
// keep their own points. For unavailable items the fill is painted without a stroke and the dashes
// follow in a separate call.
void outline(const tk::Painter& painter, std::span<const Vec2> points, bool unavailable, bool corner_mark, SheetItemState state) {
    if (points.empty()) return;
    const float w = width_for(state);
    const tk::Colour fill = paint_colour(fill_for(unavailable, state));
    const tk::Colour line = paint_colour(unavailable ? grey : teal);
    const Rect box = bounds_of(points);
    if (is_rectangle(points)) {
        // The ring is painted first so that the fill and line lie over it. Its radius 5 is the box
        // radius 2 plus the growth of 3, which keeps the two corners concentric.
        if (state == SheetItemState::Pressed) highlight_ring(painter, grow(box, 3), 5, unavailable);
        if (unavailable) {
            painter.rect(box, tk::CornerRadius::same(2), fill, tk::Stroke{}, tk::StrokeKind::Inside);
            // The corners are listed in order round the box, so that the dashes follow its sides
            // and not its diagonals.
            const Vec2 corners[] = {box.min, {box.max.x, box.min.y}, box.max, {box.min.x, box.max.y}};
            dashed_outline(painter, corners, tk::Stroke{w, line});
        } else {
            painter.rect(box, tk::CornerRadius::same(2), fill, tk::Stroke{w, line}, tk::StrokeKind::Inside);
            // The mark reaches 10 along both sides from the corner, so a box of at least 20 by 20
            // keeps it within half of each side.
            if (corner_mark && box.width() >= 20 && box.height() >= 20)
                painter.path({{box.max.x - 10, box.min.y}, {box.max.x - 2, box.min.y + 2}, {box.max.x, box.min.y + 10}}, tk::Stroke{w, line});
        }
        return;
    }
    // A polygon's ring surrounds its bounding box, not its shape.
    if (state == SheetItemState::Pressed) highlight_ring(painter, box, 3, unavailable);
    painter.polygon(std::vector<Vec2>(points.begin(), points.end()), fill, unavailable ? tk::Stroke{} : tk::Stroke{w, line});
    if (unavailable) dashed_outline(painter, points, tk::Stroke{w, line});
}

void point_marker(const tk::Painter& painter, Vec2 c, float r, SheetItemState state, bool unavailable) {
    const float w = state == SheetItemState::Normal ? 1.5f : 2.0f;
    const tk::Colour line = paint_colour(unavailable ? grey : teal);
    if (state == SheetItemState::Pressed) {
        painter.circle_stroke(c, r + 3, tk::Stroke{4, paint_colour(white)});
        painter.circle_stroke(c, r + 3, tk::Stroke{2, line});
    }
    painter.circle_filled(c, r, paint_colour(fill_for(unavailable, state)));
    if (!unavailable) {
        // Moving the radius in by half the line width keeps the outer edge of the stroke at r.
        painter.circle_stroke(c, r - w / 2, tk::Stroke{w, line});
        return;
    }
    std::vector<Vec2> ring;
    // dashed_outline takes points, so the circle becomes 48 corners, one every 7.5 degrees.
    for (int i = 0; i < 48; ++i) {
        const double angle = 2 * std::numbers::pi * i / 48;
        ring.push_back({c.x + (r - w / 2) * float(std::cos(angle)), c.y + (r - w / 2) * float(std::sin(angle))});
    }
    dashed_outline(painter, ring, tk::Stroke{w, line});
}

void count_badge(const tk::Ui& ui, const tk::Painter& painter, Vec2 c, std::size_t count, bool unavailable) {
    const tk::Galley text = ui.layout(std::to_string(count), tk::TextFormat{11, tk::FontFamily::proportional()});
    // The minimum width equals the height of 18, and with radius 9 a short number gets a circle.
    // Text 14 wide gives a pill 24 wide.
    const float width = std::max(text.size.x + 10, 18.0f);
    const Rect badge = Rect::from_min_size({c.x - width / 2, c.y - 9}, {width, 18});
    painter.rect(badge, tk::CornerRadius::same(9), paint_colour(unavailable ? grey : teal), tk::Stroke{1.5f, paint_colour(white)},
                 tk::StrokeKind::Outside);
    painter.text(c - text.size * 0.5f, text, paint_colour(white));
}

// Items with an outline of their own are always drawn as available and without the corner mark.
// Element items take their look from the elements they list.
void draw_item(const tk::Ui& ui, const tk::Painter& painter, Rect visible, const CanvasMapping& mapping, std::span<const MarkElement> elements,
               const SheetItem& item, SheetItemState state) {
    auto screen = [&](std::span<const Vec2> points) {
        std::vector<Vec2> out;
        out.reserve(points.size());
        for (Vec2 p : points) out.push_back(mapping.to_screen(p));
        return out;
    };
    if (item.kind != -1) {
        if (item.outline.empty()) return;
        const auto own = screen(item.outline);
        if (!meets(bounds_of(own), visible)) return;
        // The second outline goes beneath the item's own. It is reached only when the item's own
        // outline meets the visible area.
        if (state != SheetItemState::Normal && item.second && !item.second->empty())
            painter.polygon(screen(*item.second), paint_colour({0x00, 0xAD, 0xB0, 84}), tk::Stroke{1.5f, paint_colour(teal)});
        outline(painter, own, false, false, state);
        return;
    }
    // One listed element with a target makes the whole item available. An empty list, or one with
    // only out-of-range indices, leaves it unavailable.
    bool unavailable = true;
    for (std::size_t index : item.elements)
        if (index < elements.size() && elements[index].target != -1) unavailable = false;
    if (item.is_point) {
        const Vec2 at = mapping.to_screen(item.point);
        if (!meets(grow(Rect{at, at}, point_radius), visible)) return;
        point_marker(painter, at, point_radius, state, unavailable);
        // The offset is 30 / sqrt(2) on both axes, which centres the badge on the marker's edge at
        // 45 degrees. It has to change together with point_radius.
        if (item.elements.size() > 1)
            count_badge(ui, painter, at + Vec2{21.2132f, -21.2132f}, item.elements.size(), unavailable);
        return;
    }
    for (std::size_t index : item.elements) {
        // The indices come from the item and may exceed the element list, so the range test must
        // come before the access.
        if (index >= elements.size() || elements[index].outline.empty()) continue;
        const auto points = screen(elements[index].outline);
        if (!meets(bounds_of(points), visible)) continue;
        outline(painter, points, unavailable, true, state);
    }
}

}  // namespace ui::sheet_marks

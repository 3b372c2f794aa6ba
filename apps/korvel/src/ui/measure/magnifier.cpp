#include "ui/measure/magnifier.hpp"

#include <cmath>
#include <limits>

namespace ui::measure::magnifier {

namespace {

using overlay::AimKind;
using tk::Vec2;
using namespace overlay::colours;

const tk::Colour shadow_colour = overlay::with_alpha(tk::Colour::rgb(0, 0, 0), 40);
constexpr tk::Colour background = tk::Colour::rgb(0x2A, 0x2F, 0x35);
const tk::Colour grid_colour = overlay::with_alpha(tk::Colour::rgb(0x80, 0x80, 0x80), 90);

// Runs `paint` on the magnifier's own foreground layer, clipped to the canvas.
void on_layer(tk::Ui& ui, tk::Rect canvas, const std::function<void(const tk::Painter&)>& paint) {
    const tk::Rect clip = canvas.intersect(ui.ctx().screen_rect());
    ui.ctx().area(tk::AreaSpec{std::string(layer_id), tk::Layer::Foreground, clip, false},
                  [&](tk::Ui& layer) { paint(layer.painter().with_clip(clip)); });
}

// The aimed cell: white outside its edge, accent inside.
void frame_cell(const tk::Painter& p, tk::Rect cell) {
    p.rect(cell, {}, tk::transparent, tk::Stroke{1, white}, tk::StrokeKind::Outside);
    p.rect(cell, {}, tk::transparent, tk::Stroke{2, accent}, tk::StrokeKind::Inside);
}

tk::Rect cell_at(tk::Rect bounds, std::int64_t dx, std::int64_t dy, std::uint32_t radius) {
    const Vec2 min = bounds.min + Vec2{static_cast<float>(dx + radius) * limits::cell, static_cast<float>(dy + radius) * limits::cell};
    return tk::Rect::from_min_size(min, {limits::cell, limits::cell});
}

// A segment (offsets in source pixels from the window's centre) clipped to the window circle;
// none when nothing of it lies inside.
std::optional<std::pair<std::array<double, 2>, std::array<double, 2>>> clip_to_window(std::array<double, 2> s, std::array<double, 2> e) {
    for (double c : {s[0], s[1], e[0], e[1]})
        if (!std::isfinite(c)) return std::nullopt;
    const double dx = e[0] - s[0], dy = e[1] - s[1];
    const double len = std::hypot(dx, dy);
    if (!(len >= 2.220446049250313e-16)) return std::nullopt;
    const double ux = dx / len, uy = dy / len;
    const double along = s[0] * ux + s[1] * uy;  // s·u
    const double dist = std::fabs(s[0] * uy - s[1] * ux);
    const double r2 = limits::chord_radius * limits::chord_radius;
    if (!(dist < limits::chord_radius)) return std::nullopt;
    const double half = std::sqrt(r2 - dist * dist);
    const double t0 = std::max(0.0, -along - half), t1 = std::min(len, half - along);
    if (!(t0 < t1)) return std::nullopt;
    return std::pair{std::array{s[0] + ux * t0, s[1] + uy * t0}, std::array{s[0] + ux * t1, s[1] + uy * t1}};
}

std::array<double, 2> offset_of(sm::MeasurePoint p, sm::MeasurePoint middle) {
    return {static_cast<double>(p.column) - middle.column, static_cast<double>(p.row) - middle.row};
}

Vec2 on_disc(const DiscPainter& d, std::array<double, 2> offset) {
    return d.centre + Vec2{static_cast<float>(offset[0]), static_cast<float>(offset[1])} * limits::cell;
}

}  // namespace

tk::Rect disc(const tk::Painter& p, Vec2 c, std::uint32_t n, std::optional<tk::TextureId> texture) {
    const float radius = static_cast<float>(n) * limits::cell / 2;
    p.circle_filled(c + Vec2{0, 3}, radius + 2, shadow_colour);
    if (texture) {
        p.circle_filled(c, radius, background);
        p.image_rounded(*texture, tk::Rect{{c.x - radius, c.y - radius}, {c.x + radius, c.y + radius}}, tk::Rect{{0, 0}, {1, 1}}, white, radius);
    }
    for (std::uint32_t i = 1; i < n; ++i) {
        const float x = static_cast<float>(i) * limits::cell - radius;
        const float h = std::sqrt(std::max(radius * radius - x * x, 0.0f));
        p.line({c.x + x, c.y - h}, {c.x + x, c.y + h}, tk::Stroke{1, grid_colour});
        p.line({c.x - h, c.y + x}, {c.x + h, c.y + x}, tk::Stroke{1, grid_colour});
    }
    return tk::Rect{{c.x - radius, c.y - radius}, {c.x + radius, c.y + radius}};
}

void beside_pointer(tk::Ui& ui, tk::Rect canvas, Vec2 aim, std::optional<tk::TextureId> texture, std::array<std::int64_t, 2> offset) {
    if (!texture) return;
    const Vec2 centre{aim.x - limits::flip < canvas.min.x ? aim.x + limits::beside_offset : aim.x - limits::beside_offset,
                      aim.y - limits::flip < canvas.min.y ? aim.y + limits::beside_offset : aim.y - limits::beside_offset};
    on_layer(ui, canvas, [&](const tk::Painter& p) {
        const std::uint32_t r = limits::beside_radius;
        const tk::Rect bounds = disc(p, centre, 2 * r + 1, texture);
        const std::int64_t span = r;
        if (std::abs(offset[0]) <= span && std::abs(offset[1]) <= span) {
            const tk::Rect cell = cell_at(bounds, offset[0], offset[1], r);
            const Vec2 m = cell.center();
            const tk::Stroke tick{1.5f, accent};
            p.line({cell.min.x, m.y}, {cell.min.x - 16, m.y}, tick);
            p.line({cell.max.x, m.y}, {cell.max.x + 16, m.y}, tick);
            p.line({m.x, cell.min.y}, {m.x, cell.min.y - 16}, tick);
            p.line({m.x, cell.max.y}, {m.x, cell.max.y + 16}, tick);
            frame_cell(p, cell);
        }
        p.circle_stroke(centre, limits::beside_disc, tk::Stroke{3, white});
        p.circle_stroke(centre, limits::beside_disc + 1.5f, tk::Stroke{1, overlay::with_alpha(tk::Colour::rgb(0, 0, 0), 60)});
    });
}

void lines(const DiscPainter& d, const std::vector<sm::MeasurePoint>& points, bool closed, float width) {
    const std::size_t n = points.size();
    std::vector<std::pair<std::size_t, std::size_t>> sides;
    for (std::size_t i = 0; i + 1 < n; ++i) sides.emplace_back(i, i + 1);
    if (closed && n >= 1) sides.emplace_back(n - 1, 0);
    for (const auto& [a, b] : sides) {
        const auto part = clip_to_window(offset_of(points[a], d.middle), offset_of(points[b], d.middle));
        if (!part) continue;
        const Vec2 s = on_disc(d, part->first), e = on_disc(d, part->second);
        d.painter.line(s, e, tk::Stroke{width + 3, white});
        d.painter.line(s, e, tk::Stroke{width, accent});
    }
    for (const auto& point : points) {
        const auto o = offset_of(point, d.middle);
        if (std::hypot(o[0], o[1]) > 5) continue;
        const Vec2 at = on_disc(d, o);
        d.painter.circle_filled(at, 3, accent);
        d.painter.circle_stroke(at, 3, tk::Stroke{1.5f, white});
    }
}

void at_pointer(tk::Ui& ui, tk::Rect canvas, Vec2 aim, const MagnifierImage& image, const sm::DrawingMeasurements& drawing,
                const overlay::AimCue& cue) {
    const sm::MeasurePoint middle = image.texture ? image.centre : cue.pixel;
    on_layer(ui, canvas, [&](const tk::Painter& p) {
        const std::uint32_t r = limits::at_radius;
        const tk::Rect bounds = disc(p, aim, 2 * r + 1, image.texture);
        const DiscPainter d{p, aim, middle};
        const std::optional<std::uint64_t> selected = drawing.selection ? std::optional(drawing.selection->measurement) : std::nullopt;
        for (std::uint64_t i = 0; i < drawing.measurements.size(); ++i)
            lines(d, drawing.measurements[i].points, drawing.measurements[i].closed, selected == i ? 3.0f : 2.0f);
        std::optional<sm::MeasurePoint> last;
        if (drawing.draft && !drawing.draft->points.empty()) {
            const auto& points = drawing.draft->points;
            lines(d, points, false, 2);
            last = points.back();
            const sm::MeasurePoint end = cue.kind == AimKind::Closing ? points.front() : cue.pixel;
            if (auto part = clip_to_window(offset_of(points.back(), middle), offset_of(end, middle))) {
                const std::vector<Vec2> band{on_disc(d, part->first), on_disc(d, part->second)};
                p.dashed(band, tk::Stroke{5, white}, 6, 4, false);
                p.dashed(band, tk::Stroke{2, accent}, 6, 4, false);
            }
        }
        const auto o = offset_of(cue.pixel, middle);
        const std::int64_t dx = static_cast<std::int64_t>(o[0]), dy = static_cast<std::int64_t>(o[1]);
        if (std::abs(dx) <= static_cast<std::int64_t>(r) && std::abs(dy) <= static_cast<std::int64_t>(r)) {
            const tk::Rect cell = cell_at(bounds, dx, dy, r);
            const Vec2 q = cell.center();
            if (cue.kind == AimKind::Snapped) {
                const tk::Rect grown = cell.shrink(-4);
                p.rect(grown, {}, tk::transparent, tk::Stroke{4, white}, tk::StrokeKind::Outside);
                p.rect(grown, {}, tk::transparent, tk::Stroke{1.5f, accent}, tk::StrokeKind::Inside);
            } else if (cue.kind == AimKind::Closing) {
                p.circle_filled(q, 8, accent);
                p.circle_stroke(q, 8, tk::Stroke{1.5f, white});
                p.circle_filled(q, 2.5f, white);
            }
            if (cue.constraint && last) {
                const auto l = offset_of(*last, middle);
                const double theta = *cue.constraint * 3.14159265358979323846 / 180;
                const std::array<double, 2> dir{std::cos(theta), -std::sin(theta)};
                const double reach = std::hypot(l[0], l[1]) + 11;
                if (auto part = clip_to_window({l[0] - reach * dir[0], l[1] - reach * dir[1]}, {l[0] + reach * dir[0], l[1] + reach * dir[1]}))
                    p.dashed({on_disc(d, part->first), on_disc(d, part->second)}, tk::Stroke{1, overlay::with_alpha(accent, 153)}, 4, 4, false);
            }
            frame_cell(p, cell);
        }
        p.circle_stroke(aim, limits::at_disc, tk::Stroke{3, white});
        p.circle_stroke(aim, limits::at_disc + 1.5f, tk::Stroke{1.5f, accent});
    });
}

}  // namespace ui::measure::magnifier

/*
 * Paints the measurements over the sheet image and returns the boxes of their labels. A call to
 * draw compares its inputs with the last frame's and either replays kept paint or goes through
 * draw_afresh, which calls draw_shape for one shape after another; shapes are painted at once,
 * while their labels are collected, sorted and placed at the end, over all shapes. Geometry, label
 * texts and frame paint live between frames in the context's temporary store, so these functions
 * must tell for themselves when something kept is stale. The cues at the pointer are painted by
 * separate calls, and arrow keys become nudge steps at the end.
 */
#include "ui/measure/overlay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>

#include "korvel_app/helpers.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_ui/store.hpp"
#include "ui/measure/values.hpp"

namespace ui::measure {

namespace overlay {

namespace {

namespace helpers = korvel_app::helpers;
using localization::UiMessage;
using tk::Vec2;
using namespace colours;

// The x and y part of a unit vector at 45 degrees: an offset of 20 along a diagonal moves a point
// about 14.14 on each axis.
constexpr float diagonal = 0.70710678f;

float length(Vec2 v) { return std::hypot(v.x, v.y); }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
// The unit vector, or zero for a vector of no (or no finite) length.
Vec2 unit(Vec2 v) {
    // A NaN length fails n > 0 and an infinite one fails isfinite, so the result is either a
    // direction or exactly zero, which draw_shape compares against to choose a fallback.
    const float n = length(v);
    return n > 0 && std::isfinite(n) ? v * (1 / n) : Vec2{};
}

tk::Galley layout(tk::Ui& ui, const std::string& text, float size, bool semibold) {
    return ui.layout(text, tk::TextFormat{size, semibold ? tk::FontFamily::named("Tavlix Semibold") : tk::FontFamily::proportional()});
}

helpers::Anchor to_helpers(const Anchor& a) { return {{a.point.x, a.point.y}, {a.direction.x, a.direction.y}}; }

// The size is that of the padded box, not of the bare text; callers add the padding before they
// ask.
helpers::LabelRequest placement_request(const LabelRequest& r, Vec2 size) {
    helpers::LabelRequest out{size.x, size.y, to_helpers(r.primary), std::nullopt, r.key};
    if (r.secondary) out.secondary = to_helpers(*r.secondary);
    return out;
}

tk::Rect to_rect(const helpers::Rect& r) { return {{r.x0, r.y0}, {r.x1, r.y1}}; }

struct LabelStyle {
    tk::Colour fill, outline, text;
};
// Sides and areas share the default style. The total is inverted, white on the accent, and the
// closing cue in aim_marker borrows the angle style.
LabelStyle style_of(LabelKind kind) {
    switch (kind) {
    case LabelKind::Angle: return {white, with_alpha(accent, 115), label_text};
    case LabelKind::Total: return {accent, white, white};
    default: return {white, accent, label_text};
    }
}

// The outline goes on after the fill because the stroke straddles the edge of the circle and its
// inner half would otherwise be covered.
void disc(const tk::Painter& p, Vec2 c, float r, tk::Colour fill, tk::Stroke outline) {
    p.circle_filled(c, r, fill);
    p.circle_stroke(c, r, outline);
}

// Whether a label anchored at `point` is kept for placement: within 120 points of the clip.
bool kept(const OverlayContext& context, Vec2 point) {
    const tk::Rect clip = context.painter.clip();
    // The clip grows by the same amount on all four sides: with 120 points, a clip from 0 to 800
    // across keeps anchors from -120 to 920. A box can still reach into view when its anchor lies
    // a little outside.
    const tk::Rect grown{{clip.min.x - limits::label_cull, clip.min.y - limits::label_cull},
                         {clip.max.x + limits::label_cull, clip.max.y + limits::label_cull}};
    return grown.contains(point);
}

// Formatting numbers in the regional format is what a large measurement costs most each frame, so
// every label keeps its text between frames with the value it was made from; the unit and the
// localisation (language and regional format) hold for all texts at once. The geometry is kept
// with the points, outline, raster and scale it was measured from.
struct KeptText {
    // Needed beside the value, since the bits of 0.0 are all zero and would match a slot that was
    // never filled.
    bool made = false;
    std::uint64_t value = 0;  // the bits of the value, so that a NaN matches itself
    std::string text;
};

struct KeptShape {
    // Forces the first measuring: an empty open shape could otherwise match the default fields and
    // be given geometry that was never computed.
    bool measured = false;
    std::vector<sm::MeasurePoint> points;
    bool closed = false;
    sm::MeasureRaster raster;
    sm::ScaleChoice scale;
    sm::geometry::MeasureGeometry geometry;
    // These texts are not cleared when the geometry changes. Each slot compares the value it was
    // made from, so a side whose length stays the same keeps its text while its neighbours are
    // formatted again.
    KeptText total, area;
    std::vector<KeptText> sides, angles;
};

struct KeptTexts {
    // Compared by pointer. Holding the shared pointer keeps the old object alive, so a new
    // localisation can't turn up at the same address and pass for the old one.
    std::shared_ptr<const localization::Localization> localization;
    UnitChoice unit = UnitChoice::Auto;
    std::size_t labels = 0;           // requests of the last frame, to size the next frame's list
    // When a measurement is removed, those after it move down one index and meet a slot made for
    // another shape. That costs a new measuring but shows nothing wrong, because kept_geometry
    // compares the points themselves.
    std::vector<KeptShape> finished;  // by measurement index
    KeptShape drawn;                  // the measurement being drawn
};

const tk::Id kept_texts_id = tk::Id::from("ui::measure::overlay kept texts");

// What a frame of the overlay was drawn from. A drawing towards the limits has tens of thousands
// of labels, arcs and handles, which take far longer to lay out, place and tessellate than a frame
// lasts: once a frame is drawn from the same as the frame before, its paint and label boxes are
// kept and later frames drawn from the same again show them as they are.
struct FrameInputs {
    tk::Rect image, clip;
    float width = 0, height = 0;
    sm::MeasureRaster raster;
    sm::ScaleChoice scale;
    UnitChoice unit = UnitChoice::Auto;
    bool visible = true;
    float pixels_per_point = 1;
    std::shared_ptr<const localization::Localization> localization;
    sm::DrawingMeasurements drawing;
    bool aimed = false;
    AimCue aim;
    // The same but for the drawing.
    bool same_view(const FrameInputs& o) const {
        // Without an aim the field keeps its defaults and is not looked at. The caller tests aimed
        // == o.aimed first, so here either both frames have an aim or neither has.
        auto same_aim = [&] {
            return !aimed || (aim.constraint == o.aim.constraint && aim.pixel == o.aim.pixel && aim.kind == o.aim.kind);
        };
        return image.min == o.image.min && image.max == o.image.max && clip.min == o.clip.min && clip.max == o.clip.max &&
               width == o.width && height == o.height && raster == o.raster && scale == o.scale && unit == o.unit &&
               visible == o.visible && pixels_per_point == o.pixels_per_point && localization == o.localization &&
               aimed == o.aimed && same_aim();
    }
};

// Goes through two states: inputs alone after the first frame of a view, then inputs with paint
// and labels after the second. The labels belong to the paint and mean nothing while it is empty.
struct KeptFrame {
    FrameInputs inputs;
    tk::KeptPaint paint;
    std::vector<LabelRect> labels;
};

const tk::Id kept_frame_id = tk::Id::from("ui::measure::overlay kept frame");

// The kept texts, forgotten when the unit or the localisation changed.
std::shared_ptr<KeptTexts> kept_texts(tk::Context& ctx, std::shared_ptr<const localization::Localization> localization, UnitChoice unit) {
    auto kept = ctx.get_temp<std::shared_ptr<KeptTexts>>(kept_texts_id).value_or(nullptr);
    // On a mismatch a new object replaces the old one instead of being cleared in place, so
    // whoever still holds the old pointer keeps a consistent set. The label count starts from zero
    // again too.
    if (kept && kept->localization == localization && kept->unit == unit) return kept;
    kept = std::make_shared<KeptTexts>();
    kept->localization = std::move(localization);
    kept->unit = unit;
    ctx.insert_temp(kept_texts_id, kept);
    return kept;
}

// The geometry of the shape, measured anew only when what it depends on changed.
const sm::geometry::MeasureGeometry& kept_geometry(KeptShape& kept, const OverlayShape& shape, const sm::MeasureRaster& raster,
                                                   const sm::ScaleChoice& scale) {
    // The point list is compared last, so a changed flag, raster or scale settles the matter
    // without walking it.
    if (!kept.measured || kept.closed != shape.closed || !(kept.raster == raster) || !(kept.scale == scale) || kept.points != shape.points) {
        kept.geometry = sm::geometry::measure(shape.points, shape.closed, raster, scale);
        kept.points = shape.points;
        kept.closed = shape.closed;
        kept.raster = raster;
        kept.scale = scale;
        kept.measured = true;
    }
    // The reference points into the kept slot: it holds until the shape is measured again or the
    // list of slots is resized.
    return kept.geometry;
}

// Calls format only when the bits differ from the kept ones, so the callback must depend on
// nothing but the value, the unit and the localisation; a change of the last two discards all
// slots in kept_texts. 0.0 and -0.0 differ in bits and cost one more formatting, no more.
template <class Format>
const std::string& kept_text(KeptText& kept, double value, Format&& format) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (!kept.made || kept.value != bits) {
        kept.text = format();
        kept.value = bits;
        kept.made = true;
    }
    return kept.text;
}

}  // namespace

// Scales the channels by the new alpha, as a premultiplied colour needs; the alpha c already has
// is not read. Adding 127 rounds to nearest: 128 at alpha 115 is 14720 / 255 = 57.7, and (14720 +
// 127) / 255 gives 58 where plain division would give 57.
tk::Colour with_alpha(tk::Colour c, std::uint8_t alpha) {
    auto scale = [alpha](std::uint8_t v) { return static_cast<std::uint8_t>((std::uint32_t{v} * alpha + 127) / 255); };
    return tk::Colour::premultiplied(scale(c.r), scale(c.g), scale(c.b), alpha);
}

// The added half aims at the middle of a raster pixel, not its corner. With a raster 100 wide
// shown 200 points wide from x = 10, column 0 lands at 11 and column 99 at 209.
tk::Vec2 OverlayContext::to_screen(sm::MeasurePoint p) const {
    return {image.min.x + static_cast<float>((p.column + 0.5) / width * image.width()),
            image.min.y + static_cast<float>((p.row + 0.5) / height * image.height())};
}

// Smaller keys are placed first among labels of the same order, so a shape's total gets its place
// before its area, then come sides and last angles. The return after the switch serves values
// outside the enumeration.
std::uint8_t kind_key(LabelKind kind) {
    switch (kind) {
    case LabelKind::Side: return 2;
    case LabelKind::Angle: return 3;
    case LabelKind::Total: return 0;
    case LabelKind::Area: return 1;
    }
    return 2;
}

// Only a constrained result carries an angle, and it comes with the free kind. A snapped result
// has no constraint, so the cue functions draw no guide line for it.
AimCue aim_cue(const sm::snap::SnapResult& result) {
    return std::visit(
        [](const auto& r) -> AimCue {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, sm::snap::Snapped>) return {std::nullopt, r.point, r.closes ? AimKind::Closing : AimKind::Snapped};
            else if constexpr (std::is_same_v<R, sm::snap::Constrained>) return {r.angle, r.point, AimKind::Free};
            else return {std::nullopt, r.point, AimKind::Free};
        },
        result);
}

// Gives a flat list with three points per triangle, or nothing when the outline has too few or too
// many points, a point that is not finite, or a shape the triangles don't cover.
std::optional<std::vector<Vec2>> fill_polygon(const std::vector<Vec2>& points) {
    if (points.size() < 3 || points.size() > limits::shaded_points) return std::nullopt;
    double area = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 a = points[i], b = points[(i + 1) % points.size()];
        // Testing a alone is enough, as each point is a once in the loop. It has to happen before
        // the clipper sees the points.
        if (!finite(a)) return std::nullopt;
        // The shoelace sum, twice the signed area. The triangles below are summed as twice their
        // areas too, so the two compare without halving: a 10 by 10 square gives 200 here and 100
        // + 100 there.
        area += double(a.x) * b.y - double(b.x) * a.y;
    }
    const auto triangles = tk::ear_clip(points);
    if (triangles.empty()) return std::nullopt;
    // The clipper covers a self-crossing outline only as far as it finds ears; such an outline,
    // whose triangles do not add up to its area, is not shaded.
    double covered = 0;
    std::vector<Vec2> out;
    out.reserve(triangles.size() * 3);
    for (const auto& t : triangles) {
        const Vec2 a = points[t[0]], b = points[t[1]], c = points[t[2]];
        covered += std::fabs(double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x));
        out.insert(out.end(), {a, b, c});
    }
    // The tolerance is a thousandth of the sum but never below 0.001, so rounding in tiny shapes
    // doesn't reject them. The crossing outline (0,0), (10,10), (10,0), (0,10) sums to 0, so
    // triangles that cover any real part of it fail the test.
    if (std::fabs(covered - std::fabs(area)) > 1e-3 * std::max(1.0, std::fabs(area))) return std::nullopt;
    return out;
}

// The area-weighted centre, which needs no fixed winding because the sign of the area cancels. For
// a 10 by 10 square at the origin twice is 200 and cx is 3000, and 3000 / (6 * 100) gives 5. With
// no points or too many there is no result, and draw_shape then uses the origin.
std::optional<Vec2> polygon_centroid(const std::vector<Vec2>& points) {
    if (points.empty() || points.size() > limits::centroid_points) return std::nullopt;
    double twice = 0, cx = 0, cy = 0, mx = 0, my = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 a = points[i], b = points[(i + 1) % points.size()];
        const double k = double(a.x) * b.y - double(b.x) * a.y;
        twice += k;
        cx += (double(a.x) + b.x) * k;
        cy += (double(a.y) + b.y) * k;
        mx += a.x;
        my += a.y;
    }
    const double area = twice / 2;
    // A line, a single point or an outline whose parts cancel has almost no signed area to divide
    // by. The mean of the points stands in: (0,0) and (10,0) give (5,0).
    if (std::fabs(area) < 1.1920929e-7) return Vec2{static_cast<float>(mx / points.size()), static_cast<float>(my / points.size())};
    return Vec2{static_cast<float>(cx / (6 * area)), static_cast<float>(cy / (6 * area))};
}

// Callers set the kind and the key follows from it here, so the two can't disagree. Callers test
// the anchor as well, but in order to avoid making a text that would be dropped.
void push_label(const OverlayContext& context, tk::Ui& ui, std::vector<LabelRequest>& labels, std::string text, LabelRequest request) {
    if (!kept(context, request.primary.point)) return;
    (void)ui;
    request.text = std::move(text);
    request.key = kind_key(request.kind);
    labels.push_back(std::move(request));
}

void paint_label(const tk::Painter& painter, tk::Rect box, const tk::Galley& galley, LabelKind kind) {
    const LabelStyle style = style_of(kind);
    const float radius = std::min(std::round(box.height() / 2), 255.0f);
    // Half the height as radius gives round ends: a box 20 high gets 10. The inside stroke keeps
    // the outline within the box that placement reserved.
    painter.rect(box, tk::CornerRadius::same(radius), style.fill, tk::Stroke{1, style.outline}, tk::StrokeKind::Inside);
    painter.text(box.center() - galley.size * 0.5f, galley, style.text);
}

// Paints the shape and appends its labels to the list without placing them. Labels are collected
// even when the overlay is hidden, because their boxes are still returned; every painting step
// therefore tests context.visible itself.
void draw_shape(const OverlayContext& context, tk::Ui& ui, const OverlayShape& shape, std::vector<LabelRequest>& labels) {
    const tk::Painter& p = context.painter;
    const localization::HeldLocalization l10n(ContextLocalization(ui.ctx()));
    const auto memo = kept_texts(ui.ctx(), l10n.stored_localization(), context.unit);
    // The list must grow before the reference below is taken, since growing may move the slots.
    if (shape.measurement && memo->finished.size() <= *shape.measurement) memo->finished.resize(*shape.measurement + 1);
    KeptShape& kept_shape = shape.measurement ? memo->finished[*shape.measurement] : memo->drawn;
    std::vector<Vec2> screen;
    screen.reserve(shape.points.size());
    for (const auto& point : shape.points) screen.push_back(context.to_screen(point));
    const std::size_t n = screen.size();
    const auto& geometry = kept_geometry(kept_shape, shape, context.raster,
                                         shape.paper_scale ? sm::ScaleChoice{sm::ScaleChoice::Paper{}} : context.scale);

    // Shading.
    if (geometry.has_area && context.visible)
        if (auto mesh = fill_polygon(screen)) p.triangles(std::move(*mesh), with_alpha(accent, 23));

    // Outline: white halo, then accent; the rubber band dashed.
    if (context.visible) {
        std::vector<Vec2> line = screen;
        if (shape.closed && n > 0) line.push_back(screen.front());
        std::vector<Vec2> band;
        // Splits the last segment off to be dashed. Points A and B with the aim C leave A-B solid
        // and dash B-C; when closing, the first point was appended above, so the dashed part runs
        // from the last point back to it. With one placed point the solid part shrinks to a single
        // point and is not drawn.
        if (shape.rubber_band && line.size() >= 2) {
            band = {line[line.size() - 2], line.back()};
            line.pop_back();
        }
        const float w = shape.role == ShapeRole::Selected ? 3 : 2;
        // White goes under both parts before the accent goes over both. Finishing one part before
        // the other would let the halo of the band cover the end of the solid line. The halo shows
        // 1.5 points on either side.
        for (const auto& [width, colour] : {std::pair{w + 3, white}, std::pair{w, accent}}) {
            if (line.size() >= 2) p.path(line, tk::Stroke{width, colour});
            if (!band.empty()) p.dashed(band, tk::Stroke{width, colour}, 6, 4, false);
        }
    }

    // Labels are culled by their anchors before their texts are made.
    const Vec2 centre = polygon_centroid(screen).value_or(Vec2{});
    // Total.
    if (n >= 1 && geometry.side_lengths.size() >= 2) {
        // Entry k of the angles belongs to vertex (k + 1) % n, so the first point has one only
        // when there are n entries. The total then moves 30 points outward to leave room for the
        // angle label there.
        const float o = geometry.vertex_angles.size() >= n ? 30.0f : 0.0f;
        // Points away from the centre. A point lying on the centre has no such direction and gets
        // the one to the lower left.
        auto outward = [&](Vec2 point) {
            const Vec2 d = unit(point - centre);
            return d == Vec2{} ? Vec2{-diagonal, diagonal} : d;
        };
        const Vec2 d1 = outward(screen.front()), d2 = outward(screen.back());
        // Hands placement an anchor at both ends of the shape; whether the total is kept at all is
        // decided by the first one.
        LabelRequest r{shape.measurement, shape.order, 0, {screen.front() + d1 * o, d1}, Anchor{screen.back() + d2 * o, d2}};
        r.kind = LabelKind::Total;
        if (kept(context, r.primary.point))
            push_label(context, ui, labels, kept_text(kept_shape.total, geometry.length, [&] {
                           return text(ui, UiMessage::text_value("ui-measure-total-value", length_text(l10n, geometry.length, context.unit)));
                       }),
                       std::move(r));
    }
    // Area.
    if (geometry.has_area && kept(context, centre)) {
        LabelRequest r{shape.measurement, shape.order, 0, {centre, {}}};
        r.kind = LabelKind::Area;
        push_label(context, ui, labels, kept_text(kept_shape.area, geometry.area, [&] { return area_text(l10n, geometry.area, context.unit); }),
                   std::move(r));
    }
    // Sides.
    kept_shape.sides.resize(geometry.side_lengths.size());
    for (std::size_t i = 0; i < geometry.side_lengths.size(); ++i) {
        if (n == 0) break;
        const std::size_t j = (i + 1) % n;
        // Stops should there be more lengths than points, so that screen is not read past its end;
        // j wraps to 0 for the closing side.
        if (i >= n) break;
        const Vec2 a = screen[i], b = screen[j];
        const float side = length(b - a);
        // Written as a negation so that a NaN length is skipped too.
        if (!(side >= limits::side_label)) continue;
        const Vec2 mid = (a + b) * 0.5f;
        if (!kept(context, mid)) continue;
        Vec2 normal{(b.y - a.y) / side, -(b.x - a.x) / side};
        // Turns the normal away from the centre. The side (0,0) to (10,0) has the normal (0,-1):
        // with the centre at (5,5) the product is 5 and it stays, with the centre at (5,-5) it is
        // -5 and the normal becomes (0,1).
        if (dot(mid - centre, normal) < 0) normal = normal * -1;
        LabelRequest r{shape.measurement, shape.order, 0, {mid, normal}};
        r.kind = LabelKind::Side;
        const double metres = geometry.side_lengths[i];
        push_label(context, ui, labels, kept_text(kept_shape.sides[i], metres, [&] { return length_text(l10n, metres, context.unit); }),
                   std::move(r));
    }
    // Angles.
    kept_shape.angles.resize(geometry.vertex_angles.size());
    for (std::size_t k = 0; k < geometry.vertex_angles.size() && n > 0; ++k) {
        if (!geometry.vertex_angles[k]) continue;
        // With n = 4, k = 0 gives vertex 1 between 0 and 2, and k = 3 gives vertex 0 between 3 and
        // 1. Adding n before taking 1 away keeps the unsigned index from wrapping below zero.
        const std::size_t v = (k + 1) % n, prev = (v + n - 1) % n, next = v + 1 < n ? v + 1 : 0;
        const Vec2 vertex = screen[v];
        const Vec2 u1 = unit(screen[prev] - vertex), u2 = unit(screen[next] - vertex);
        if (context.visible) {
            const float start = std::atan2(u1.y, u1.x);
            // The signed angle between the two sides, from -π to π, so the arc takes the shorter
            // way round. A right angle is drawn as 12 steps of 7.5 degrees.
            const float sweep = std::atan2(korvel_base::vecmath::cross_2d(u1.x, u1.y, u2.x, u2.y), dot(u1, u2));
            std::vector<Vec2> arc;
            arc.reserve(13);
            for (int s = 0; s <= 12; ++s) {
                const float t = start + sweep * static_cast<float>(s) / 12;
                arc.push_back(vertex + Vec2{std::cos(t), std::sin(t)} * 14);
            }
            p.path(std::move(arc), tk::Stroke{1.25f, accent});
        }
        if (!kept(context, vertex)) continue;
        const Vec2 sum = u1 + u2;
        // The label sits on the outer side of the corner, opposite the bisector: sides along (1,0)
        // and (0,1) give about (-0.71,-0.71). On a straight run the two directions cancel and
        // leave no bisector, so it points away from the centre instead.
        const Vec2 direction = length(sum) < 0.001f ? unit(vertex - centre) : unit(sum * -1);
        LabelRequest r{shape.measurement, shape.order, 0, {vertex, direction}};
        r.kind = LabelKind::Angle;
        const double degrees = *geometry.vertex_angles[k];
        push_label(context, ui, labels, kept_text(kept_shape.angles[k], degrees, [&] { return value_text(l10n, angle_value(degrees)); }),
                   std::move(r));
    }
    // Handles.
    if (!context.visible) return;
    if (shape.role != ShapeRole::Selected) {
        for (Vec2 s : screen) disc(p, s, 3, accent, tk::Stroke{1.5f, white});
        return;
    }
    // Two points make one side even when the shape is marked closed; counting two would paint the
    // same midpoint handle twice.
    const std::size_t sides = shape.closed && n >= 3 ? n : (n > 0 ? n - 1 : 0);
    for (std::size_t i = 0; i < sides; ++i) {
        const Vec2 a = screen[i], b = screen[(i + 1) % n];
        if (length(b - a) >= limits::midpoint_handle) disc(p, (a + b) * 0.5f, 4, white, tk::Stroke{1.5f, accent});
    }
    for (std::size_t i = 0; i < n; ++i)
        disc(p, screen[i], 5, shape.selected_point == i ? accent : white, tk::Stroke{2, accent});
}

namespace {
std::vector<LabelRect> draw_afresh(const OverlayContext& context, tk::Ui& ui, const sm::DrawingMeasurements& drawing,
                                   const std::optional<AimCue>& aim);
}  // namespace

// Keeps paint only once a view has repeated. For frames A, A, A, B the first is drawn, the second
// is drawn and kept, the third is replayed, and the fourth drops the paint and draws again, so a
// view that changes on every frame never pays for keeping.
std::vector<LabelRect> draw(const OverlayContext& context, tk::Ui& ui, const sm::DrawingMeasurements& drawing, const std::optional<AimCue>& aim) {
    tk::Context& ctx = ui.ctx();
    auto kept = ctx.get_temp<std::shared_ptr<KeptFrame>>(kept_frame_id).value_or(nullptr);
    if (!kept) {
        kept = std::make_shared<KeptFrame>();
        // Stored once as a shared pointer; the writes below go through it and need no second
        // insert.
        ctx.insert_temp(kept_frame_id, kept);
    }
    FrameInputs inputs;
    inputs.image = context.image;
    inputs.clip = context.painter.clip();
    inputs.width = context.width;
    inputs.height = context.height;
    inputs.raster = context.raster;
    inputs.scale = context.scale;
    inputs.unit = context.unit;
    inputs.visible = context.visible;
    inputs.pixels_per_point = ctx.pixels_per_point();
    inputs.localization = localization::HeldLocalization(ContextLocalization(ctx)).stored_localization();
    inputs.aimed = aim.has_value();
    if (aim) inputs.aim = *aim;
    // The drawing is compared in place, and copied only when it changed.
    const bool same = kept->inputs.same_view(inputs) && kept->inputs.drawing == drawing;
    // If the painter can't replay, control falls through to the last branch, which draws and keeps
    // the paint anew.
    if (same && kept->paint && context.painter.replay(kept->paint)) return kept->labels;
    if (!same) {
        inputs.drawing = drawing;
        kept->inputs = std::move(inputs);
        // Must go together with the new inputs, or the next equal frame would replay the picture
        // of the old ones.
        kept->paint = {};
        return draw_afresh(context, ui, drawing, aim);
    }
    // The second frame from the same: drawn once more and kept.
    const tk::PaintMark mark = context.painter.mark();
    kept->labels = draw_afresh(context, ui, drawing, aim);
    kept->paint = context.painter.kept_since(mark);
    return kept->labels;
}

namespace {

std::vector<LabelRect> draw_afresh(const OverlayContext& context, tk::Ui& ui, const sm::DrawingMeasurements& drawing,
                                   const std::optional<AimCue>& aim) {
    std::vector<LabelRequest> labels;
    const auto kept_before = ui.ctx().get_temp<std::shared_ptr<KeptTexts>>(kept_texts_id).value_or(nullptr);
    if (kept_before) labels.reserve(kept_before->labels);
    const std::uint64_t count = drawing.measurements.size();
    // The selected measurement's index, or `count` for none.
    const std::uint64_t selected = drawing.selection && drawing.selection->measurement < count ? drawing.selection->measurement : count;
    // A finished measurement whose points all lie this far outside the clip paints nothing that
    // shows and has every label anchor (at most 30 points from a point) culled: it is skipped.
    const tk::Rect clip = context.painter.clip();
    // The 40 covers the 30 points by which a total is moved outward, with 10 to spare: a point 160
    // points outside the clip has its anchor at least 130 outside, still beyond the 120 that are
    // kept.
    const float margin = limits::label_cull + 40;
    const tk::Rect reach{{clip.min.x - margin, clip.min.y - margin}, {clip.max.x + margin, clip.max.y + margin}};
    auto out_of_sight = [&](const std::vector<sm::MeasurePoint>& points) {
        if (points.empty()) return false;
        tk::Rect bounds{context.to_screen(points.front()), context.to_screen(points.front())};
        for (const auto& point : points) {
            const Vec2 q = context.to_screen(point);
            bounds = {{std::min(bounds.min.x, q.x), std::min(bounds.min.y, q.y)}, {std::max(bounds.max.x, q.x), std::max(bounds.max.y, q.y)}};
        }
        // True only when the whole bounding box lies beyond one edge, so a shape that surrounds
        // the view is still drawn.
        return bounds.max.x < reach.min.x || bounds.min.x > reach.max.x || bounds.max.y < reach.min.y || bounds.min.y > reach.max.y;
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        // The selected measurement is left for later, so that it is painted over the others.
        if (selected == i || out_of_sight(drawing.measurements[i].points)) continue;
        OverlayShape shape;
        shape.measurement = i;
        shape.points = drawing.measurements[i].points;
        shape.closed = drawing.measurements[i].closed;
        // Later measurements, which are painted on top, have their labels placed first: of three,
        // index 2 gets order 3 and index 0 gets 5. Orders 0 and 1 stay free for the selected shape
        // and the draft.
        shape.order = count + 2 - i;
        draw_shape(context, ui, shape, labels);
    }
    if (drawing.draft) {
        OverlayShape shape;
        shape.points = drawing.draft->points;
        // The aim counts as a provisional last point, so lengths and angles follow the pointer.
        // When closing, the aim is the start again: adding it would double that point, and the
        // shape is marked closed instead.
        if (aim && aim->kind != AimKind::Closing) shape.points.push_back(aim->pixel);
        shape.closed = aim && aim->kind == AimKind::Closing;
        shape.rubber_band = aim.has_value();
        shape.paper_scale = drawing.calibrating;
        shape.role = ShapeRole::InProgress;
        shape.order = 1;
        draw_shape(context, ui, shape, labels);
    }
    if (drawing.drag && context.visible) {
        std::vector<Vec2> before;
        for (const auto& point : drawing.drag->points) before.push_back(context.to_screen(point));
        context.painter.dashed(before, tk::Stroke{1, with_alpha(accent, 204)}, 5, 4, drawing.drag->closed);
    }
    if (selected < count) {
        OverlayShape shape;
        shape.measurement = selected;
        shape.points = drawing.measurements[selected].points;
        shape.closed = drawing.measurements[selected].closed;
        shape.order = 0;
        shape.role = ShapeRole::Selected;
        shape.selected_point = drawing.selection->point;
        draw_shape(context, ui, shape, labels);
    }
    // Measurements that no longer exist keep nothing.
    if (auto memo = ui.ctx().get_temp<std::shared_ptr<KeptTexts>>(kept_texts_id).value_or(nullptr)) {
        if (memo->finished.size() > count) memo->finished.resize(count);
        memo->labels = labels.size();
    }
    // Sorted by (order, key) with the collection order among equals: the index breaks ties, so a
    // plain sort of the packed keys keeps it.
    struct Placing {
        std::uint64_t order;
        std::uint32_t key;
        std::uint32_t index;
        bool operator<(const Placing& o) const { return std::tie(order, key, index) < std::tie(o.order, o.key, o.index); }
    };
    std::vector<Placing> placing(labels.size());
    for (std::uint32_t i = 0; i < placing.size(); ++i) placing[i] = {labels[i].order, labels[i].key, i};
    std::sort(placing.begin(), placing.end());
    // The grid carries over from label to label, so the sorted order decides who chooses first; a
    // label that gets no box is left out for this frame.
    helpers::LabelGrid grid;
    std::vector<LabelRect> out;
    for (const Placing& place : placing) {
        const LabelRequest& request = labels[place.index];
        // Past the frame's placement tests an angle label is not shown: it is not laid out either.
        if (request.kind == LabelKind::Angle && grid.tested >= helpers::limits::tested_placements) continue;
        const tk::Galley galley = layout(ui, request.text, 12, request.kind == LabelKind::Total);
        // The padding is 6 points left and right and 2 above and below, as paint_label centres the
        // text: a 40 by 16 text gets a 52 by 20 box.
        const auto box = helpers::rect_grid(grid, placement_request(request, galley.size + Vec2{12, 4}));
        if (!box) continue;
        const tk::Rect rect = to_rect(*box);
        if (context.visible) paint_label(context.painter, rect, galley, request.kind);
        // Labels of the draft have no measurement index and are painted but not returned.
        if (request.measurement) out.push_back({rect, *request.measurement});
    }
    return out;
}

}  // namespace

void aim_marker(const OverlayContext& context, tk::Ui& ui, const AimCue& aim, std::optional<sm::MeasurePoint> last) {
    if (!context.visible) return;
    const tk::Painter& p = context.painter;
    const Vec2 a = context.to_screen(aim.pixel);
    switch (aim.kind) {
    case AimKind::Free:
        p.circle_stroke(a, 6, tk::Stroke{3, white});
        p.circle_stroke(a, 6, tk::Stroke{1.5f, accent});
        p.circle_filled(a, 1.5f, accent);
        break;
    case AimKind::Snapped: {
        const tk::Rect square{{a.x - 6, a.y - 6}, {a.x + 6, a.y + 6}};
        // The white stroke lies outside the square and the accent inside it, so neither covers the
        // other.
        p.rect(square, {}, tk::transparent, tk::Stroke{4, white}, tk::StrokeKind::Outside);
        p.rect(square, {}, tk::transparent, tk::Stroke{1.5f, accent}, tk::StrokeKind::Inside);
        break;
    }
    case AimKind::Closing: {
        disc(p, a, 8, accent, tk::Stroke{1.5f, white});
        p.circle_filled(a, 2.5f, white);
        const float o = context.cue_offset;
        const tk::Galley galley = layout(ui, text(ui, UiMessage::text("ui-measure-close-shape")), 12, false);
        const Vec2 size = galley.size + Vec2{12, 4};
        helpers::LabelRequest request{size.x, size.y, {{a.x - o * diagonal, a.y - o * diagonal}, {-diagonal, -diagonal}}, std::nullopt,
                                      kind_key(LabelKind::Angle)};
        // Takes the first candidate without consulting the grid of the other labels, so this cue
        // can lie over them.
        const auto candidates = sm::cue_geometry(request);
        if (!candidates.empty()) paint_label(p, to_rect(candidates.front()), galley, LabelKind::Angle);
        break;
    }
    }
    if (aim.constraint && last) shift_cue(context, ui, context.to_screen(*last), a, *aim.constraint);
}

// Differs from aim_marker in the free case alone: the circle is left out and at most the guide
// line is drawn.
void drag_cues(const OverlayContext& context, tk::Ui& ui, const AimCue& aim, std::optional<sm::MeasurePoint> last) {
    if (aim.kind != AimKind::Free) {
        aim_marker(context, ui, aim, last);
        return;
    }
    if (aim.constraint && last && context.visible) shift_cue(context, ui, context.to_screen(*last), context.to_screen(aim.pixel), *aim.constraint);
}

void shift_cue(const OverlayContext& context, tk::Ui& ui, Vec2 last, Vec2 aim, double angle) {
    if (!context.visible) return;
    const double radians = angle * std::numbers::pi / 180;
    // Screen y grows downward, hence the negated sine: 90 degrees points up, as (0,-1).
    const Vec2 d{static_cast<float>(std::cos(radians)), static_cast<float>(-std::sin(radians))};
    const tk::Rect clip = context.painter.clip();
    // No two points of the clip are farther apart than its diagonal, so a line this long both ways
    // from a point inside crosses the whole view; 800 by 600 gives 1000.
    const float r = std::hypot(clip.width(), clip.height());
    context.painter.dashed({last - d * r, last + d * r}, tk::Stroke{1, with_alpha(accent, 153)}, 4, 4, false);
    const ContextLocalization l10n(ui.ctx());
    const tk::Galley galley =
        layout(ui, text(ui, UiMessage::text_value("ui-measure-shift-angle", value_text(l10n, angle_value(angle)))), 11, false);
    const float o = context.cue_offset * diagonal;
    context.painter.text(aim + Vec2{14 + o, 10 + o}, galley, accent);
}

void key_cue(const OverlayContext& context, tk::Ui& ui, Vec2 aim, bool fine) {
    if (!context.visible) return;
    const tk::Galley galley = layout(ui, text(ui, UiMessage::text(fine ? "ui-measure-cue-fine" : "ui-measure-cue-nudge")), 11, false);
    const float o = context.cue_offset * diagonal;
    // This text ends 10 points above the aim while the one of shift_cue starts 10 below, so the
    // two don't meet. With no offset, an aim at (100,100) and a text 15 high, the corner is
    // (114,90) and painting starts at y = 75.
    const Vec2 bottom_left = aim + Vec2{14 + o, -10 - o};
    context.painter.text({bottom_left.x, bottom_left.y - galley.size.y}, galley, accent);
}

}  // namespace overlay

namespace precision {

// Appends one step per pressed arrow key, in the order the events are taken, and leaves what steps
// already holds. Shift makes a step ten times as long: Shift with Left gives {-10, 0}, Up alone
// gives {0, -1}. The default case can only be Up, since the filter lets no other key through.
void take_nudges(tk::InputState& input, std::vector<std::array<std::int32_t, 2>>& steps) {
    const auto taken = input.take_keys([](const tk::KeyEvent& e) {
        return e.pressed && (e.key == tk::Key::ArrowDown || e.key == tk::Key::ArrowLeft || e.key == tk::Key::ArrowRight || e.key == tk::Key::ArrowUp);
    });
    for (const auto& e : taken) {
        const std::int32_t k = e.modifiers.shift ? 10 : 1;
        switch (e.key) {
        case tk::Key::ArrowDown: steps.push_back({0, k}); break;
        case tk::Key::ArrowLeft: steps.push_back({-k, 0}); break;
        case tk::Key::ArrowRight: steps.push_back({k, 0}); break;
        default: steps.push_back({0, -k}); break;
        }
    }
}

}  // namespace precision

}  // namespace ui::measure

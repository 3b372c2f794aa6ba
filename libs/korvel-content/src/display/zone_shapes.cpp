/*
 * Writes a link annotation for each usable area of a page and returns the object numbers from
 * pdf::write_link in area order. An outline is converted from metres to points and clamped to the
 * page, then becomes a circle around its marker, a rounded rectangle or a polygon. Both
 * appearances of the link are written to the object table before the annotation that refers to
 * them. Unusable areas are skipped, while a cancellation or a write error ends the whole call.
 */
#include "korvel_content/display/zone_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "korvel_base/result.hpp"

namespace korvel_content::display {

namespace pdf = sheet_pdf;

namespace {

constexpr double rectangle_tolerance = 0.01;             // points
constexpr float smallest_marker_half = 2.0f;             // points

struct PagePoint {
    double x = 0, y = 0;
};

// The area's outline in page points, clamped to the page; nothing when a point is not finite.
std::optional<std::vector<PagePoint>> convert(const std::vector<AreaPoint>& outline, double w, double h) {
    std::vector<PagePoint> points;
    points.reserve(outline.size());
    for (const auto& p : outline) {
        const double x = p.x * pdf::points_per_metre, y = p.y * pdf::points_per_metre;
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        points.push_back({std::clamp(x, 0.0, w), std::clamp(y, 0.0, h)});
    }
    return points;
}

bool near(double a, double b) { return std::abs(a - b) <= rectangle_tolerance; }

// No result here does not drop the area: the caller falls back to the shape of its outline.
std::optional<pdf::LinkShape> marker_shape(const ExportArea& area, const pdf::LinkStyle& style, double w, double h) {
    if (area.kind != area_kind::marker || !std::isfinite(area.marker.x) || !std::isfinite(area.marker.y))
        return std::nullopt;
    const double x = std::clamp(area.marker.x * pdf::points_per_metre, 0.0, w);
    const double y = std::clamp(area.marker.y * pdf::points_per_metre, 0.0, h);
    // The square stays on the page; a half size that is not a number draws no marker.
    const double half = std::min({static_cast<double>(style.marker_half_size), x, w - x, y, h - y});
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here.
    if (!(half >= smallest_marker_half)) return std::nullopt;
    pdf::LinkShape shape;
    shape.kind = pdf::LinkShapeKind::Circle;
    shape.min_x = static_cast<float>(x - half);
    shape.min_y = static_cast<float>(y - half);
    shape.max_x = static_cast<float>(x + half);
    shape.max_y = static_cast<float>(y + half);
    return shape;
}

}  // namespace

std::expected<std::vector<std::int32_t>, std::string> write_zone_shapes(
    double w, double h, std::vector<ExportArea> areas, pdf::LinkResolver& resolver, pdf::ObjectTable& table,
    const std::function<bool()>& cancelled) {
    const pdf::LinkStyle& style = resolver.style();
    std::vector<std::int32_t> annotations;
    for (const auto& area : areas) {
        TRY(pdf::check_cancel(cancelled));
        // An area of this kind closes the list; whatever follows it is ignored.
        if (area.kind == area_kind::end) break;
        // An area leading outside the export could never have its action written, and the file
        // could not be finished.
        if (area.page >= resolver.pages().size()) continue;
        const auto points = convert(area.outline, w, h);
        // Fewer than three points enclose no area. This also applies to marker areas, which need a
        // valid outline even though the circle is drawn from the marker.
        if (!points || points->size() <= 2) continue;
        double min_x = points->front().x, max_x = min_x, min_y = points->front().y, max_y = min_y;
        for (const auto& p : *points) {
            min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
        }
        // Clamping can flatten an outline: one lying wholly to the right of the page has every x
        // moved to w, so its box has no width and the area is skipped.
        if (!(max_x > min_x) || !(max_y > min_y)) continue;

        pdf::LinkShape shape;
        if (auto marker = marker_shape(area, style, w, h)) {
            shape = std::move(*marker);
        } else {
            // Four points count as a rectangle when each lies within the tolerance of a box edge
            // in both x and y. In a box from 0 to 10, a corner at (10, 0.005) passes, while one at
            // (10, 0.5) makes the shape a polygon.
            const bool rectangle =
                points->size() == 4 && std::all_of(points->begin(), points->end(), [&](const PagePoint& p) {
                    return (near(p.x, min_x) || near(p.x, max_x)) && (near(p.y, min_y) || near(p.y, max_y));
                });
            shape.kind = rectangle ? pdf::LinkShapeKind::RoundedRectangle : pdf::LinkShapeKind::Polygon;
            if (!rectangle)
                for (const auto& p : *points) shape.points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
            shape.min_x = static_cast<float>(min_x), shape.min_y = static_cast<float>(min_y);
            shape.max_x = static_cast<float>(max_x), shape.max_y = static_cast<float>(max_y);
        }

        // The lambda lets TRY pass on an OutputResult error, while the enclosing function reports
        // text; the conversion then happens in one place after the call.
        auto write = [&]() -> pdf::OutputResult<std::int32_t> {
            pdf::LinkAnnotation link;
            if (area.linked) {
                link.via_action = true;
                // The object number is reserved now so the annotation can point to it, and the
                // action itself is queued with the resolver under the same number.
                link.target = TRY(pdf::reference(table));
                resolver.queue(pdf::PendingAction{area.page, link.target, area.target});
            } else {
                // The index is in range because areas with a page beyond the resolver's list were
                // skipped above.
                link.target = resolver.pages()[area.page];
            }
            const bool circle = shape.kind == pdf::LinkShapeKind::Circle;
            link.normal_form = TRY(pdf::write_link_appearance(table, shape, style, style.normal_alpha,
                                                              circle ? style.circle_width : style.outline_width));
            link.pointer_form =
                TRY(pdf::write_link_appearance(table, shape, style, style.pointer_alpha, style.pointer_width));
            link.x1 = shape.min_x, link.y1 = shape.min_y, link.x2 = shape.max_x, link.y2 = shape.max_y;
            // Only a polygon has points here; for a circle or rounded rectangle the list is empty
            // and the box alone gives the extent.
            link.quad_points = shape.points;
            return pdf::write_link(table, link);
        };
        auto annotation = write();
        // The first failure gives up the annotations gathered so far, though objects already
        // written to the table and actions already queued are not taken back here.
        if (!annotation) return std::unexpected(pdf::write_error_text(annotation.error()));
        annotations.push_back(*annotation);
    }
    return annotations;
}

}  // namespace korvel_content::display

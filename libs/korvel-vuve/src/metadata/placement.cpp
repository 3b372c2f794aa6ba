/*
 * Places boxes given in a drawing's coordinates onto its sheet of paper. A drawing's frame and
 * matrix are read and checked first and combined into a placement, a planar map plus the part of
 * the frame that lies on the paper. Each box is then mapped through it, clipped to that area and
 * returned as an outline with an anchor. A box with nothing visible gives an empty outline, not an
 * error. The remaining helpers check elements and attributes and label the issues of a drawing.
 */
#include "korvel_vuve/metadata/placement.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_vuve/raster/coordinates.hpp"

namespace korvel_vuve::metadata {

namespace {

// One clipping step: the half-plane of points whose `axis` coordinate (0 x, 1 y) is at least
// (`keep_above`) or at most the boundary.
struct HalfPlane {
    int axis;
    double boundary;
    bool keep_above;

    static double coordinate(Point p, int axis) { return axis == 0 ? p.x : p.y; }
    // Points exactly on the boundary count as inside for either direction, so a shape that just
    // touches it keeps those points.
    bool inside(Point p) const {
        const double v = coordinate(p, axis);
        return keep_above ? v >= boundary : v <= boundary;
    }
    // Where the edge from `a` to `b` crosses the boundary: the boundary on the clipping axis, the
    // other coordinate interpolated and kept between the two vertices' values.
    Point crossing(Point a, Point b) const {
        const double a_on = coordinate(a, axis), b_on = coordinate(b, axis);
        const double a_other = coordinate(a, 1 - axis), b_other = coordinate(b, 1 - axis);
        // The divisor is not zero because clip calls this only for an edge with one end inside and
        // one outside. From (-2,0) to (2,4) with the boundary x = 0, t is 0.5 and the crossing is
        // (0,2). The clamp below absorbs rounding.
        const double t = (boundary - a_on) / (b_on - a_on);
        const double other = std::clamp(a_other + t * (b_other - a_other), std::min(a_other, b_other),
                                        std::max(a_other, b_other));
        return axis == 0 ? Point{boundary, other} : Point{other, boundary};
    }
};

// Walks the closed polygon edge by edge, starting with the edge from the last point to the first.
// The square (0,0),(4,0),(4,4),(0,4) kept at x >= 2 becomes (2,0),(4,0),(4,4),(2,4).
std::vector<Point> clip(const std::vector<Point>& polygon, const HalfPlane& plane) {
    std::vector<Point> out;
    if (polygon.empty()) return out;
    out.reserve(polygon.size() + 2);
    Point previous = polygon.back();
    bool previous_inside = plane.inside(previous);
    for (const Point current : polygon) {
        const bool current_inside = plane.inside(current);
        // The crossing has to go in before the current point, or the outline would lose its order
        // when it re-enters the half-plane.
        if (current_inside != previous_inside) out.push_back(plane.crossing(previous, current));
        if (current_inside) out.push_back(current);
        previous = current;
        previous_inside = current_inside;
    }
    return out;
}

// Twice the signed area, summed over the triangles that fan out from the first point.
double signed_area(const std::vector<Point>& points) {
    double sum = 0;
    const Point o = points.front();
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const Point a = points[i], b = points[i + 1];
        sum += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
    }
    return sum;
}

// Requires that x and y do not depend on z and that z maps to itself, with a tolerance on its
// scale alone. The nonzero determinant rules out maps that flatten the plane to a line or point.
// Translation in x and y is free.
bool is_planar_and_invertible(const DrawingTransformation& t) {
    const auto& m = t.m;
    return m[0][2] == 0 && m[1][2] == 0 && m[2][0] == 0 && m[2][1] == 0 && m[2][3] == 0 &&
           std::fabs(m[2][2] - 1) <= 1e-12 && m[0][0] * m[1][1] - m[0][1] * m[1][0] != 0;
}

}  // namespace

// Compares local names only, so a child matches whatever its namespace, and stops at the second
// match.
VuveResult<xml::Node> unique_child(xml::Node element, std::string_view name) {
    std::optional<xml::Node> found;
    for (xml::Node child : element.children()) {
        if (!child.is_element() || child.local_name() != name) continue;
        if (found) return fail(VuveErrorKind::Ambiguous, std::string(name));
        found = child;
    }
    if (!found) return fail(VuveErrorKind::Missing, std::string(name));
    return *found;
}

VuveResult<DrawingFrame> drawing_frame(xml::Node drawing) {
    const xml::Node frame = TRY(unique_child(drawing, "FramePoly"));
    for (xml::Node child : frame.children())
        if (child.is_element()) return fail(VuveErrorKind::Unsupported, "Nonrectangular drawing frame unsupported");
    const auto [x1, y1, x2, y2] = TRY(raster::drawing_coordinates(xml::attribute(frame, "box").value_or(""), ';'));
    // Written as a negated test so that a NaN coordinate would be refused as well.
    if (!(x1 < x2 && y1 < y2)) return fail(VuveErrorKind::Malformed, "Drawing frame must have positive area");
    return DrawingFrame{{x1, y1}, {x2, y2}};
}

VuveResult<DrawingTransformation> drawing_transformation(xml::Node drawing) {
    const xml::Node transformation = TRY(unique_child(drawing, "Transformation"));
    const xml::Node matrix = TRY(unique_child(transformation, "Matrix"));
    const auto rows = xml::children_named(matrix, "Row", xml::NamespaceRule::Ignored);
    if (rows.size() != 3) return fail(VuveErrorKind::Malformed, "Drawing transform needs three rows");
    DrawingTransformation out;
    for (std::size_t i = 0; i < 3; ++i)
        out.m[i] = TRY(raster::drawing_coordinates(xml::element_text(rows[i]).value_or(""), ','));
    return out;
}

VuveResult<DrawingPlacement> drawing_placement(xml::Node drawing, PaperSize paper) {
    const DrawingFrame frame = TRY(drawing_frame(drawing));
    const DrawingTransformation t = TRY(drawing_transformation(drawing));
    if (!is_planar_and_invertible(t))
        return fail(VuveErrorKind::Unsupported, "Link transformation must be planar and invertible");
    DrawingPlacement placement;
    // Keeps the x and y rows with their translation, which is enough once the matrix is known to
    // be planar.
    placement.map[0] = {t.m[0][0], t.m[0][1], 0, t.m[0][3]};
    placement.map[1] = {t.m[1][0], t.m[1][1], 0, t.m[1][3]};
    // Intersects the frame with the paper, whose corner is at (0,0). On paper 100 by 50, a frame
    // from (-10,5) to (120,40) becomes (0,5) to (100,40). A frame off the paper leaves min at or
    // beyond max, which place_box tests for.
    placement.clamped = {{std::max(frame.min.x, 0.0), std::max(frame.min.y, 0.0)},
                         {std::min(frame.max.x, paper.width), std::min(frame.max.y, paper.height)}};
    return placement;
}

VuveResult<PlacedBox> place_box(const DrawingPlacement& placement, std::string_view box_text, std::string_view label) {
    const auto [x1, y1, x2, y2] = TRY(raster::drawing_coordinates(box_text, ';'));
    if (!(x1 < x2 && y1 < y2)) return fail(VuveErrorKind::Malformed, std::string(label) + " box must have positive area");
    PlacedBox placed;
    const DrawingFrame& frame = placement.clamped;
    // Comes after the box has been checked, so a malformed box is reported even when the frame is
    // off the paper.
    if (frame.min.x >= frame.max.x || frame.min.y >= frame.max.y) return placed;

    // All four corners are mapped, since a rotated or sheared box is no longer described by two of
    // them.
    std::vector<Point> polygon = {placement.apply({x1, y1}), placement.apply({x2, y1}), placement.apply({x2, y2}),
                                  placement.apply({x1, y2})};
    for (const HalfPlane& plane : {HalfPlane{0, frame.min.x, true}, HalfPlane{1, frame.min.y, true},
                                   HalfPlane{0, frame.max.x, false}, HalfPlane{1, frame.max.y, false}})
        polygon = clip(polygon, plane);

    // Clipping can leave equal neighbours, for instance where a corner lies on a boundary.
    // std::unique does not compare the last point with the first, so that pair is handled
    // separately.
    polygon.erase(std::unique(polygon.begin(), polygon.end()), polygon.end());
    if (polygon.size() > 1 && polygon.back() == polygon.front()) polygon.pop_back();
    if (polygon.size() < 3) return placed;
    const double area = signed_area(polygon);
    if (area == 0 || !std::isfinite(area)) return placed;
    // A mirroring transformation reverses the corner order; turning it back gives every returned
    // outline a positive signed area.
    if (area < 0) std::reverse(polygon.begin(), polygon.end());
    placed.outline = std::move(polygon);
    // Uses the centre of the whole box, not of the clipped outline, so the anchor may lie outside
    // the visible part.
    placed.anchor = placement.apply({(x1 + x2) / 2, (y1 + y2) / 2});
    return placed;
}

// Without a child name no child elements are accepted; with one, any number of that name is. Text
// nodes and attributes in a namespace are ignored.
VuveResult<void> check_element_content(xml::Node element, std::initializer_list<std::string_view> attributes,
                                       std::optional<std::string_view> child) {
    const auto refused = [&] {
        return fail(VuveErrorKind::Unsupported, "Unsupported " + std::string(element.local_name()) + " attributes or content");
    };
    for (xml::Node node : element.children()) {
        if (!node.is_element()) continue;
        if (!child || !xml::is_named(node, *child)) return refused();
    }
    for (const xml::Attribute& attribute : element.attributes()) {
        if (attribute.has_namespace()) continue;
        if (std::find(attributes.begin(), attributes.end(), attribute.name()) == attributes.end()) return refused();
    }
    return {};
}

// Keeps absence apart from bad input: a missing attribute succeeds with an empty optional, while
// an unparsable or all-zero GUID fails.
VuveResult<std::optional<Guid>> guid_attribute(xml::Node element, std::string_view attribute) {
    const auto value = xml::attribute(element, attribute);
    if (!value) return std::optional<Guid>{};
    const auto guid = Guid::parse(*value);
    if (!guid || guid->is_nil())
        return fail(VuveErrorKind::Malformed,
                    std::string(element.local_name()) + " " + std::string(attribute) + " must be a nonzero GUID");
    return std::optional<Guid>{*guid};
}

void push_drawing_issue(std::vector<VuveError>& issues, std::uint64_t drawing_index, VuveError error) {
    error.message = "Drawing " + std::to_string(drawing_index) + ": " + error.message;
    issues.push_back(std::move(error));
}

}  // namespace korvel_vuve::metadata

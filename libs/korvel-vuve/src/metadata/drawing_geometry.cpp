/*
 * Turns a drawing's 4 × 4 matrix, page frame, insets and scale into a placement in the model: a
 * cut plane and the world corners of page and frame. drawing_axes vets the matrix and hands its
 * three axes, unnormalised, to check_drawing_geometry, which ties page to model by requiring that
 * the inset frame's half sizes match the first two axes at the given scale. drawing_world_bounds
 * runs that whole check first and then boxes the same axes. Input that does not fit is refused as
 * Unsupported.
 */
#include "korvel_vuve/metadata/drawing_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvel_base/result.hpp"

namespace korvel_vuve::metadata {

namespace {

constexpr double magnitude_limit = 1e12;

std::unexpected<VuveError> refuse(std::string_view text) { return fail(VuveErrorKind::Unsupported, std::string(text)); }

constexpr std::string_view range_text = "Drawing world coordinate exceeds renderer range";

bool bounded(double v) { return std::isfinite(v) && std::fabs(v) <= magnitude_limit; }
bool bounded(const Vec3& v) { return bounded(v.x) && bounded(v.y) && bounded(v.z); }

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(double s, Vec3 v) { return {s * v.x, s * v.y, s * v.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec3 v) { return std::sqrt(dot(v, v)); }

// The matrix is stored row by row, so the translation is the last column and each axis a column
// before it.
Vec3 translation(const DrawingGeometry& r) { return {r.matrix[3], r.matrix[7], r.matrix[11]}; }

// The midpoint of two finite values without overflowing.
double midpoint(double a, double b) {
    constexpr double half_max = std::numeric_limits<double>::max() / 2;
    if (std::fabs(a) > half_max || std::fabs(b) > half_max) return a / 2 + b / 2;
    return (a + b) / 2;
}

bool insets_valid(const DrawingInsets& i) {
    // Insets are fractions of the frame's sides; opposite ones must sum to less than 1, so that
    // some frame is left between them.
    for (double v : {i.left, i.bottom, i.right, i.top})
        if (!std::isfinite(v) || v < 0 || v >= 1) return false;
    return i.bottom + i.top < 1 && i.left + i.right < 1;
}

// Whether the axis, `scale` paper units per model unit long, spans the half size.
bool scale_agrees(double axis_length, double scale, double half) {
    // The tolerance is relative, 5e-5 of the half size: for 0.2 the two may differ by 0.00001.
    // `half > 0` also keeps zero and NaN sizes out.
    return half > 0 && std::fabs(axis_length * scale - half) <= half * 5e-5;
}

}  // namespace

VuveResult<DrawingAxes> drawing_axes(const DrawingGeometry& record) {
    const auto& m = record.matrix;
    const bool known_kind = record.kind == "Elevation" || record.kind == "Section" || record.kind == "Story";
    const bool values_bounded = std::all_of(m.begin(), m.end(), [](double v) { return bounded(v); });
    if (!known_kind || !values_bounded || std::fabs(m[12]) > 1e-12 || std::fabs(m[13]) > 1e-12 ||
        std::fabs(m[14]) > 1e-12 || std::fabs(m[15] - 1) > 1e-12)
        return refuse("Unsupported drawing geometry matrix");
    const DrawingAxes axes{{m[0], m[4], m[8]}, {m[1], m[5], m[9]}, {m[2], m[6], m[10]}};
    const double la = length(axes.a), lb = length(axes.b), lc = length(axes.c);
    for (double l : {la, lb, lc})
        if (!std::isfinite(l) || l < 1e-9) return refuse("Degenerate drawing geometry");
    // Unit vectors make the tolerance a bound on the cosine between axes, whatever their lengths.
    const Vec3 a = (1 / la) * axes.a, b = (1 / lb) * axes.b, c = (1 / lc) * axes.c;
    if (std::fabs(dot(a, b)) > 1e-6 || std::fabs(dot(a, c)) > 1e-6 || std::fabs(dot(c, b)) > 1e-6)
        return refuse("Skew drawing geometry unsupported");
    return axes;
}

VuveResult<DrawingModelPlacement> check_drawing_geometry(const DrawingGeometry& record, double page_width,
                                                         double page_height, const StoryElevation& story) {
    for (double side : {page_width, page_height})
        if (!std::isfinite(side) || side <= 0 || side > 100) return refuse("Invalid drawing page dimensions");
    if (!insets_valid(record.insets)) return refuse("Invalid drawing insets");
    const DrawingAxes axes = TRY(drawing_axes(record));

    const bool is_story = record.kind == "Story";
    if (is_story && !record.cut_plane) return refuse("Source story cut plane missing");
    // Without a cut plane the depth is -1, so the plane lies one full c axis back from the
    // translation.
    const double depth = record.cut_plane.value_or(-1);

    DrawingModelPlacement out;
    out.normal = (1 / length(axes.c)) * axes.c;
    const Vec3 plane_point = translation(record) + depth * axes.c;
    // The plane holds the points p with dot(normal, p) + offset = 0: a normal of (0, 0, -1)
    // through z = 3 gives offset 3.
    out.offset = -dot(out.normal, plane_point);

    Vec3 origin = plane_point;
    if (is_story) {
        // A story's normal must point straight down, within the tolerance.
        if (std::fabs(out.normal.x) > 1e-6 || std::fabs(out.normal.y) > 1e-6 || out.normal.z > -0.999999)
            return refuse("Nonhorizontal story placement unsupported");
        if (story.state != StoryElevation::State::Found || !bounded(story.elevation))
            return refuse("Drawing story elevation missing or ambiguous in this model");
        // Only the corners move to the story's elevation, raised by 0.05; normal and offset keep
        // describing the cut plane.
        origin = {plane_point.x, plane_point.y, story.elevation + 0.05};
    }

    const auto [min_x, min_y, max_x, max_y] = record.frame;
    const DrawingInsets& in = record.insets;
    const double sx = max_x - min_x, sy = max_y - min_y;
    const double inset_min_x = min_x + in.left * sx, inset_min_y = min_y + in.bottom * sy;
    const double inset_max_x = max_x - in.right * sx, inset_max_y = max_y - in.top * sy;
    const double cx = midpoint(inset_min_x, inset_max_x), cy = midpoint(inset_min_y, inset_max_y);
    const double hx = (inset_max_x - inset_min_x) / 2, hy = (inset_max_y - inset_min_y) / 2;

    // Passing scale_agrees also proves hx and hy above zero, which the divisions in `map` rely on.
    if (!std::isfinite(record.scale) || record.scale <= 0 || !scale_agrees(length(axes.a), record.scale, hx) ||
        !scale_agrees(length(axes.b), record.scale, hy))
        return refuse("Drawing geometry/frame/scale disagree");

    // The inset frame's centre maps to the origin and its edges to one axis length away: with cx =
    // 0.5 and hx = 0.4, qx = 0.9 gives +1 and qx = 0 gives -1.25.
    const auto map = [&](double qx, double qy) { return origin + ((qx - cx) / hx) * axes.a + ((qy - cy) / hy) * axes.b; };
    out.page_corners = {map(0, 0), map(page_width, 0), map(page_width, page_height), map(0, page_height)};
    out.frame_corners = {map(min_x, min_y), map(max_x, min_y), map(max_x, max_y), map(min_x, max_y)};

    for (const auto& corners : {out.page_corners, out.frame_corners})
        for (const Vec3& corner : corners)
            if (!bounded(corner)) return refuse(range_text);
    if (!bounded(out.normal) || !bounded(out.offset)) return refuse(range_text);
    return out;
}

VuveResult<DrawingWorldBounds> drawing_world_bounds(const DrawingGeometry& record, double page_width,
                                                    double page_height) {
    // Run for its refusals alone. The elevation of 0 lets a story record through without a lookup,
    // and the bounds below do not use it.
    TRY(check_drawing_geometry(record, page_width, page_height, StoryElevation::found(0)));
    const DrawingAxes axes = TRY(drawing_axes(record));
    const Vec3 t = translation(record);
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Inverted infinities let the first corner replace both ends.
    DrawingWorldBounds bounds{{inf, inf, inf}, {-inf, -inf, -inf}};
    for (double i : {-1.0, 1.0})
        for (double j : {-1.0, 1.0})
            for (double k : {-1.0, 1.0}) {
                const Vec3 corner = t + i * axes.a + j * axes.b + k * axes.c;
                bounds.min = {std::min(bounds.min.x, corner.x), std::min(bounds.min.y, corner.y),
                              std::min(bounds.min.z, corner.z)};
                bounds.max = {std::max(bounds.max.x, corner.x), std::max(bounds.max.y, corner.y),
                              std::max(bounds.max.z, corner.z)};
            }
    if (!bounded(bounds.min) || !bounded(bounds.max)) return refuse(range_text);
    return bounds;
}

}  // namespace korvel_vuve::metadata

#include "korvel_app/model/geometry.hpp"

#include <cmath>

#include "korvel_base/vecmath.hpp"

namespace korvel_app::model::geometry {

namespace {

using korvel_base::vecmath::cross;
using korvel_base::vecmath::dot;
using korvel_base::vecmath::length;
using korvel_base::vecmath::sub;
// a + t · d
Vec3 along(const Vec3& a, const Vec3& d, float t) { return {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]}; }

// The parallel threshold scales with the edges, so that the test means the same for a
// triangle of a millimetre and one of a kilometre.
constexpr float parallel_factor = 0x1p-23f;

}  // namespace

std::optional<float> ray_triangle(const Triangle& triangle, const Vec3& origin, const Vec3& direction) {
    const Vec3& a = triangle[0];
    const Vec3 e1 = sub(triangle[1], a);
    const Vec3 e2 = sub(triangle[2], a);
    const Vec3 p = cross(direction, e2);
    const float det = dot(e1, p);
    if (det == 0 || std::isnan(det)) return std::nullopt;
    const Vec3 s = sub(origin, a);
    const float u = dot(s, p) / det;
    if (!(u >= 0)) return std::nullopt;
    const Vec3 q = cross(s, e1);
    const float v = dot(direction, q) / det;
    if (!(v >= 0) || !(u + v <= 1)) return std::nullopt;
    const float t = dot(e2, q) / det;
    // Zero of either sign: the ray starts on the triangle.
    if (!(t == 0 || (t > 0 && std::isfinite(t)))) return std::nullopt;
    // The parallel test comes last only because it takes two square roots and most rays have
    // missed by now; a ray that fails it misses whatever the values above say. A degenerate
    // triangle has a zero edge or parallel edges, and so a determinant within the threshold.
    if (!(std::fabs(det) > parallel_factor * length(e1) * length(e2))) return std::nullopt;
    return t;
}

Vec3 closest_on_triangle(const Triangle& triangle, const Vec3& point) {
    const Vec3& a = triangle[0];
    const Vec3& b = triangle[1];
    const Vec3& c = triangle[2];
    const Vec3 ab = sub(b, a);
    const Vec3 ac = sub(c, a);
    const Vec3 ap = sub(point, a);
    const float d1 = dot(ab, ap);
    const float d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;

    const Vec3 bp = sub(point, b);
    const float d3 = dot(ab, bp);
    const float d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;

    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return along(a, ab, d1 / (d1 - d3));

    const Vec3 cp = sub(point, c);
    const float d5 = dot(ab, cp);
    const float d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;

    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return along(a, ac, d2 / (d2 - d6));

    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));

    const float denominator = va + vb + vc;
    const float v = vb / denominator;
    const float w = vc / denominator;
    return {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w};
}

}  // namespace korvel_app::model::geometry

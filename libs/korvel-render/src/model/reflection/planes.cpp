// The glass planes of a scene and the mirror plane of a view.
#include "korvel_render/model/reflection/planes.hpp"

#include <cmath>
#include <unordered_map>

#include "korvel_app/model/scene.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::reflection::planes {

namespace {

using Key = std::array<std::int64_t, 4>;

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const std::int64_t v : k) {
            h ^= static_cast<std::uint64_t>(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            h *= 0x100000001b3ull;
        }
        return static_cast<std::size_t>(h);
    }
};

using Clip = std::array<float, 4>;

// The signed distance of a clip point from one of the five clip planes, in order.
float side(const Clip& p, int plane, float near) {
    switch (plane) {
    case 0: return p[3] - near;
    case 1: return p[0] + p[3];
    case 2: return p[3] - p[0];
    case 3: return p[1] + p[3];
    default: return p[3] - p[1];
    }
}

// Half the absolute sum over the polygon's edges of (x_i·y_j − y_i·x_j) ÷ (w_i·w_j): its area in
// normalised device units, each vertex divided by its w once.
float polygon_area(const Clip* polygon, std::size_t n) {
    std::array<std::array<double, 2>, 8> device;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = polygon[i][3];
        device[i] = {polygon[i][0] / w, polygon[i][1] / w};
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = device[i];
        const auto& q = device[i + 1 == n ? 0 : i + 1];
        sum += p[0] * q[1] - p[1] * q[0];
    }
    const double area = 0.5 * std::abs(sum);
    return std::isfinite(area) ? static_cast<float>(area) : 0.0f;
}

}  // namespace

std::uint64_t sample_number(std::uint64_t i, std::uint64_t total) {
    if (total <= limits::samples) return i;
    const std::uint64_t span = limits::samples - 1;
    const std::uint64_t q = (total - 1) / span;
    const std::uint64_t r = (total - 1) - span * q;
    // i · r < 32,768 · 32,767, so the product cannot overflow.
    return i * q + (i * r) / span;
}

std::array<std::int64_t, 4> plane_key(const Plane& plane) {
    Key key{};
    for (std::size_t i = 0; i < 4; ++i) {
        const float v = plane[i];
        // std::round rounds half away from zero; the integer has no negative zero.
        key[i] = static_cast<std::int64_t>(std::round(static_cast<double>(v / limits::step)));
    }
    return key;
}

std::optional<Plane> triangle_plane(const std::array<Point, 3>& p) {
    const Point a{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const Point b{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    Point n = korvel_base::vecmath::cross(a, b);
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float inverse = 1.0f / length;
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return std::nullopt;
    for (float& c : n) c *= inverse;
    // The dominant component: x when it is at least as large as both, else z when larger than y.
    const float ax = std::abs(n[0]), ay = std::abs(n[1]), az = std::abs(n[2]);
    const float dominant = ax >= ay && ax >= az ? n[0] : az > ay ? n[2] : n[1];
    const float sign = dominant < 0.0f ? -1.0f : 1.0f;
    for (float& c : n) c *= sign;
    const float d = n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2];
    // An offset beyond the renderer's range cannot be keyed.
    if (!std::isfinite(d) || std::abs(d) > 1e15f) return std::nullopt;
    return Plane{n[0], n[1], n[2], -d};
}

Built build(const bridge::Scene& scene) {
    Built out;
    if (!scene.instances) return out;
    const auto& meshes = *scene.instances;
    // 1. The glass meshes and their triangle counts, in mesh order.
    std::vector<std::pair<std::size_t, std::uint64_t>> glass;
    std::uint64_t total = 0;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (!upload::is_glass(scene, meshes[m])) continue;
        const std::uint64_t count = korvel_app::model::scene::triangle_count(meshes[m]);
        if (count == 0) continue;
        glass.emplace_back(m, count);
        total += count;
    }
    // 2–7. The samples in increasing order, so the walk over the meshes goes forward only.
    const std::uint64_t samples = std::min(total, limits::samples);
    std::unordered_map<Key, std::uint64_t, KeyHash> seen;
    seen.reserve(64);
    out.triangles.reserve(samples);
    std::size_t at = 0;
    std::uint64_t first = 0;  // global number of the first triangle of glass[at]
    for (std::uint64_t i = 0; i < samples; ++i) {
        const std::uint64_t g = sample_number(i, total);
        while (at < glass.size() && g >= first + glass[at].second) first += glass[at++].second;
        if (at == glass.size()) break;
        const auto points = korvel_app::model::scene::world_triangle(meshes[glass[at].first], g - first);
        if (!points) continue;
        const std::array<Point, 3> p{(*points)[0], (*points)[1], (*points)[2]};
        const auto plane = triangle_plane(p);
        if (!plane) continue;
        const auto [it, added] = seen.try_emplace(plane_key(*plane), out.planes.size());
        if (added) out.planes.push_back(*plane);
        out.triangles.push_back(Triangle{p, it->second});
    }
    return out;
}

float clipped_area(const std::array<std::array<float, 4>, 3>& clip, float near) {
    // A triangle inside every clip plane keeps its three vertices and one outside any single
    // plane keeps none; only the others are clipped. Most triangles of a view are one or the other.
    unsigned outside_all = 0x1F, outside_any = 0;
    for (const Clip& p : clip) {
        unsigned code = 0;
        for (int plane = 0; plane < 5; ++plane)
            if (!(side(p, plane, near) >= 0.0f)) code |= 1u << plane;
        outside_all &= code;
        outside_any |= code;
    }
    if (outside_all != 0) return 0.0f;
    if (outside_any == 0) return polygon_area(clip.data(), 3);
    // Two vertex lists the clipping passes between; left uninitialised, as each pass writes the
    // vertices it keeps before they are read.
    std::array<Clip, 16> a, b;
    Clip* from = a.data();
    Clip* to = b.data();
    std::size_t n = 3;
    for (std::size_t i = 0; i < 3; ++i) from[i] = clip[i];
    for (int plane = 0; plane < 5 && n >= 3; ++plane) {
        if (!(outside_any & (1u << plane))) continue;  // every vertex is on the kept side
        std::size_t m = 0;
        for (std::size_t i = 0; i < n && m < limits::clipped_vertices; ++i) {
            const Clip& p = from[i];
            const Clip& q = from[(i + 1) % n];
            const float dp = side(p, plane, near), dq = side(q, plane, near);
            if (dp >= 0.0f) to[m++] = p;
            if ((dp >= 0.0f) != (dq >= 0.0f) && m < limits::clipped_vertices) {
                const float t = dp / (dp - dq);
                to[m++] = Clip{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2]),
                               p[3] + t * (q[3] - p[3])};
            }
        }
        std::swap(from, to);
        n = m;
    }
    return n < 3 ? 0.0f : polygon_area(from, n);
}

std::vector<float> coverage(std::size_t planes, const std::vector<Triangle>& triangles,
                            const engine::Matrix& m, float near) {
    std::vector<float> out(planes, 0.0f);
    for (const Triangle& t : triangles) {
        if (t.plane >= planes) continue;
        std::array<std::array<float, 4>, 3> clip{};
        for (std::size_t v = 0; v < 3; ++v) {
            const Point& p = t.points[v];
            for (std::size_t r = 0; r < 4; ++r) clip[v][r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        }
        out[t.plane] += clipped_area(clip, near);
    }
    return out;
}

std::optional<Chosen> choose(const std::vector<Plane>& planes, const std::vector<float>& coverage, const Point& c,
                             const std::optional<Chosen>& current) {
    std::optional<Chosen> best;
    float best_score = 0.0f;
    for (std::size_t i = 0; i < planes.size() && i < coverage.size(); ++i) {
        const Plane& p = planes[i];
        if (!(coverage[i] > limits::least_coverage)) continue;
        const float at = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        if (!(std::abs(at) > limits::camera_in_plane)) continue;
        const float score = coverage[i] * (current && current->index == i ? limits::kept_bonus : 1.0f);
        if (best && score < best_score) continue;
        const float sign = at < 0.0f ? -1.0f : 1.0f;
        best = Chosen{i, Plane{p[0] * sign, p[1] * sign, p[2] * sign, p[3] * sign}};
        best_score = score;
    }
    return best;
}

}  // namespace korvel_render::model::reflection::planes

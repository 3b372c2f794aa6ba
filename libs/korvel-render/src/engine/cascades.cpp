// The engine's cascade builder.
#include <algorithm>
#include <cmath>

#include "korvel_render/engine/render.hpp"

#include "korvel_base/vecmath.hpp"

namespace korvel_render::engine {

CascadeShadows build_cascades(std::uint32_t n, float minimum_distance, float maximum_distance, float first_far,
                              float overlap) {
    CascadeShadows c;
    c.cascades = std::max<std::uint32_t>(n, 1);
    c.minimum_distance = minimum_distance;
    c.maximum_distance = maximum_distance;
    c.first_far = c.cascades == 1 ? maximum_distance : first_far;
    c.overlap = overlap;
    if (c.cascades == 1) {
        c.bounds = {maximum_distance};
        return c;
    }
    const double ratio = std::pow(static_cast<double>(maximum_distance) / first_far, 1.0 / (c.cascades - 1));
    for (std::uint32_t i = 0; i < c.cascades; ++i)
        c.bounds.push_back(i + 1 == c.cascades ? maximum_distance : static_cast<float>(first_far * std::pow(ratio, i)));
    return c;
}

namespace {

using V3 = std::array<double, 3>;
namespace vm = korvel_base::vecmath;

// The view-space rectangle a projection shows at view distance d (a point at view z = -d), as
// its corners' x and y: where clip x and y reach -w and w.
std::array<std::array<double, 2>, 4> slice_corners(const std::array<float, 16>& p, double d) {
    const double z = -d;
    const double w = p[11] * z + p[15];
    std::array<std::array<double, 2>, 4> out{};
    const double sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        out[i][0] = p[0] != 0 ? (sx[i] * w - p[8] * z - p[12]) / p[0] : 0.0;
        out[i][1] = p[5] != 0 ? (sy[i] * w - p[9] * z - p[13]) / p[5] : 0.0;
    }
    return out;
}

}  // namespace

std::vector<ShadowCascade> shadow_cascades(const CascadeShadows& c, const std::array<float, 16>& camera_world,
                                           const std::array<float, 16>& projection, const std::array<float, 3>& towards_sun,
                                           std::uint32_t size, float caster_reach) {
    std::vector<ShadowCascade> out;
    if (size == 0 || c.bounds.empty()) return out;
    const V3 s = vm::normalise(V3{towards_sun[0], towards_sun[1], towards_sun[2]});
    if (vm::dot(s, s) == 0) return out;
    // The light's axes: right and up across the map, s towards the sun.
    const V3 up_hint = std::abs(s[2]) < 0.99 ? V3{0, 0, 1} : V3{0, 1, 0};
    const V3 right = vm::normalise(vm::cross(up_hint, s));
    const V3 up = vm::cross(s, right);
    auto to_world = [&](double x, double y, double z) {
        const auto& m = camera_world;
        return V3{m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                  m[2] * x + m[6] * y + m[10] * z + m[14]};
    };
    double near = c.minimum_distance;
    for (std::size_t i = 0; i < c.bounds.size(); ++i) {
        const double far = c.bounds[i];
        const double start = i == 0 ? near : std::max<double>(near, c.bounds[i - 1] * (1.0 - c.overlap));
        std::array<V3, 8> corners{};
        for (int k = 0; k < 2; ++k) {
            const double d = k == 0 ? start : far;
            const auto r = slice_corners(projection, d);
            for (int j = 0; j < 4; ++j) corners[k * 4 + j] = to_world(r[j][0], r[j][1], -d);
        }
        V3 centre{0, 0, 0};
        for (const auto& p : corners)
            for (int a = 0; a < 3; ++a) centre[a] += p[a] / 8.0;
        double radius = 0;
        for (const auto& p : corners) {
            const V3 d{p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
            radius = std::max(radius, std::sqrt(vm::dot(d, d)));
        }
        // A radius in steps of a sixteenth keeps the map's scale as the view turns.
        radius = std::max(std::ceil(radius * 16.0) / 16.0, 1.0 / 16.0);
        // The centre moves on a grid of `steps` texels, the map reaching that much further each
        // way so that the slice stays inside it wherever on the grid its centre falls. A view
        // that turns or moves by less than a step then fits a light clip identical to the last
        // one, whose kept map the device reuses; and as the map moves by whole texels only, the
        // shadow's edges do not crawl as it does.
        const std::uint32_t steps = std::max<std::uint32_t>(size / 64, 1);
        const double half = size > 2 * steps ? radius * size / (size - 2.0 * steps) : radius;
        const double texel = 2.0 * half / size;
        const double grid = steps * texel;
        const double cx = std::floor(vm::dot(centre, right) / grid) * grid;
        const double cy = std::floor(vm::dot(centre, up) / grid) * grid;
        // The depth origin on the same grid along the sun, the range one step longer to cover
        // what the unsnapped origin would.
        const double cz = std::floor(vm::dot(centre, s) / grid) * grid;
        const double depth_range = 2.0 * radius + std::max<double>(caster_reach, 0.0) + grid;
        ShadowCascade cascade;
        auto& m = cascade.light_clip;
        for (int a = 0; a < 3; ++a) {
            m[a * 4 + 0] = static_cast<float>(right[a] / half);
            m[a * 4 + 1] = static_cast<float>(up[a] / half);
            m[a * 4 + 2] = static_cast<float>(s[a] / depth_range);
            m[a * 4 + 3] = 0.0f;
        }
        m[12] = static_cast<float>(-cx / half);
        m[13] = static_cast<float>(-cy / half);
        m[14] = static_cast<float>((radius - cz) / depth_range);
        m[15] = 1.0f;
        cascade.far_bound = static_cast<float>(far);
        cascade.texel_world = static_cast<float>(texel);
        out.push_back(cascade);
        near = far;
    }
    return out;
}

}  // namespace korvel_render::engine

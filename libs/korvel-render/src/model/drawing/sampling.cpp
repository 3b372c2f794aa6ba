#include <algorithm>
#include <cmath>

#include "korvel_render/model/drawing.hpp"

namespace korvel_render::model::drawing::sampling {

namespace {
constexpr double tolerance = 9.5367431640625e-7;  // 2^-20

bool on_plane(const std::array<float, 3>& c, const std::array<float, 3>& n, float w) {
    double residual = w;
    double scale = std::abs(double{w});
    for (std::size_t k = 0; k < 3; ++k) {
        const double term = double{n[k]} * double{c[k]};
        residual += term;
        scale += std::abs(term);
    }
    return std::abs(residual) <= std::max(scale, 1.0) * tolerance;
}
}  // namespace

Sampling from_placement(const Placement& placement, std::uint32_t content_width, std::uint32_t content_height,
                        std::uint32_t texture_width, std::uint32_t texture_height) {
    Sampling s;
    s.dimensions = {static_cast<float>(content_width), static_cast<float>(content_height),
                    static_cast<float>(texture_width), static_cast<float>(texture_height)};
    const auto& n = placement.normal;
    const bool coplanar = std::all_of(placement.corners.begin(), placement.corners.end(),
                                      [&](const auto& c) { return on_plane(c, n, placement.offset); });
    float w = placement.offset;
    if (!coplanar) {
        const auto& c0 = placement.corners[0];
        w = static_cast<float>(-(double{n[0]} * c0[0] + double{n[1]} * c0[1] + double{n[2]} * c0[2]));
    }
    s.plane = {n[0], n[1], n[2], w};
    return s;
}

}  // namespace korvel_render::model::drawing::sampling

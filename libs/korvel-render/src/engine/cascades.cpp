// The engine's cascade builder.
#include <algorithm>
#include <cmath>

#include "korvel_render/engine/render.hpp"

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

}  // namespace korvel_render::engine

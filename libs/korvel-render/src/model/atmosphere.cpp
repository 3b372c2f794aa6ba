// The planet under the model.
#include "korvel_render/model/atmosphere.hpp"

#include <algorithm>
#include <cmath>

namespace korvel_render::model::atmosphere {

double surface_depth(double half_height, double radius) {
    const double first = std::isnan(half_height) ? radius : std::min(half_height, radius);
    return std::max(0.0, first);
}

double planet_y(double half_height, double radius) { return -constants::bottom_radius - surface_depth(half_height, radius); }

}  // namespace korvel_render::model::atmosphere

#pragma once
// The sun's horizontal position from its declination, its hour angle and the site's latitude
// (all in radians): the last step of korvel_sun::position, kept apart so that it can be checked
// with made-up angles.

#include "korvel_sun/sun.hpp"

namespace korvel_sun::detail {

Position horizontal(double declination, double hour_angle, double latitude);

}  // namespace korvel_sun::detail

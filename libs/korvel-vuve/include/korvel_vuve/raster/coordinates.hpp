#pragma once
// Coordinate lists of the layout documents: the boxes and frames of placed drawings ("x1;y1;x2;y2")
// and the rows of their matrices ("a,b,c,d"), and single numbers read by the same rule.

#include <array>
#include <string_view>

#include "korvel_vuve/error.hpp"

namespace korvel_vuve::raster {

namespace limits {
// The largest magnitude of any published coordinate.
inline constexpr double coordinate_magnitude = 1e12;
}  // namespace limits

// Four values separated by `separator`, each with white space around it: Malformed "Wrong
// drawing coordinate count" when there are fewer or more than four pieces, Malformed "Invalid
// drawing coordinate" for a piece that is no decimal number, Unsupported "Drawing coordinate
// exceeds finite range" for infinities, NaN and magnitudes above 1e12. The pieces are checked
// in order, so "1;2;x" is an invalid coordinate and "1;2;3" a wrong count.
VuveResult<std::array<double, 4>> drawing_coordinates(std::string_view text, char separator);

// One value by the same rule (a "," in the text makes a wrong count).
VuveResult<double> drawing_coordinate(std::string_view text);

}  // namespace korvel_vuve::raster

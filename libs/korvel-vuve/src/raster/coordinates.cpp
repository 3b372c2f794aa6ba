/*
 * Parses drawing coordinates from separated text, as exactly four numbers or exactly one. Both
 * entry points hand a fixed number of slots to the same piece reader, which fails when the text
 * holds more or fewer pieces than slots.
 */
#include "korvel_vuve/raster/coordinates.hpp"

#include <cmath>
#include <span>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::raster {

namespace {

constexpr std::string_view wrong_count = "Wrong drawing coordinate count";

VuveResult<double> coordinate_value(std::string_view piece) {
    // Spaces around a piece are dropped before parsing, so "1, 2" reads like "1,2".
    const auto value = xml::parse_real(korvel_base::unicode::trim(piece));
    if (!value) return fail(VuveErrorKind::Malformed, "Invalid drawing coordinate");
    if (!std::isfinite(*value) || std::fabs(*value) > limits::coordinate_magnitude)
        return fail(VuveErrorKind::Unsupported, "Drawing coordinate exceeds finite range");
    return *value;
}

// Fills `out` from the pieces of `text`, one piece after another; a piece beyond them fails.
VuveResult<void> read_pieces(std::string_view text, char separator, std::span<double> out) {
    std::size_t start = 0;
    bool exhausted = false;  // the last piece has been taken
    for (double& value : out) {
        // Four slots and "1,2,3": the third piece has no separator after it, so the fourth slot
        // finds the text used up.
        if (exhausted) return fail(VuveErrorKind::Malformed, std::string(wrong_count));
        const std::size_t end = text.find(separator, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        value = TRY(coordinate_value(piece));
        if (end == std::string_view::npos) {
            exhausted = true;
        } else {
            start = end + 1;
        }
    }
    // One slot and "5,6": the slot is filled, but a separator followed it, so text is left over. A
    // trailing separator, as in "5,", fails the same way.
    if (!exhausted) return fail(VuveErrorKind::Malformed, std::string(wrong_count));
    return {};
}

}  // namespace

VuveResult<std::array<double, 4>> drawing_coordinates(std::string_view text, char separator) {
    std::array<double, 4> values{};
    TRY(read_pieces(text, separator, values));
    return values;
}

VuveResult<double> drawing_coordinate(std::string_view text) {
    double value = 0;
    // The separator still matters for one value: a comma in the text makes the count wrong.
    TRY(read_pieces(text, ',', std::span<double>(&value, 1)));
    return value;
}

}  // namespace korvel_vuve::raster

#pragma once
// The canonical compact JSON writer: no white space between tokens, object keys in ascending byte
// order at every depth (the last of repeated keys kept), integers as integers, reals as the
// shortest decimal that reads back to the same 64-bit value, always with a "." or an exponent:
//
//     2.0  0.10000000149011612 (0.1f widened)  1000000000000000.0 (1e15)  1e16  0.00001  1e-6
//     -0.0  3.4028234663852886e38  5e-324
//
// Fixed notation is used while the decimal exponent P of the leading digit satisfies
// -5 <= P - 1 < 16, that is 10^-5 <= |x| < 10^16; otherwise "d.ddde±x" with no "+" sign. A
// non-finite real is written as null. Strings are written with non-ASCII characters raw, `"` and
// `\` escaped, \b \f \n \r \t for those controls and lowercase \u00xx for the other controls.
//
//     std::string line = korvel_base::json::to_text(value);   // or write(line, value) to append

#include <string>
#include <string_view>

#include "korvel_base/json_value.hpp"

namespace korvel_base::json {

// Appends the compact canonical text of `value` to `out`.
void write(std::string& out, const Value& value);
std::string to_text(const Value& value);

// Appends `text` (UTF-8) as a quoted, escaped JSON string.
void write_string(std::string& out, std::string_view text);
// Appends the inside of a JSON string (no quotes) for `text`.
void write_string_content(std::string& out, std::string_view text);
// Appends a real as the writer writes it ("null" when not finite).
void write_real(std::string& out, double value);
// Appends a finite real in the shortest round-trip layout above; the refusal texts describe reals
// this way ("floating point `1.0`"). A non-finite value gives "NaN", "inf" or "-inf".
void write_shortest(std::string& out, double value);
void write_number(std::string& out, const Number& number);

}  // namespace korvel_base::json

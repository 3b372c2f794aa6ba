#pragma once
// Numbers written as text inside SketchUp files (description attributes, layer references).
// Both parsers read a number at the start of the text after ASCII white space and ignore what
// follows it; what they cannot read is absent, never an error. Neither allocates.
//
//     parse_int("  -05px") == -5        parse_float("2.5mm") == 2.5     parse_float("0x1p-2") == 0.25
//     parse_int("\u00a05") is absent    parse_float("1e-310") is absent (subnormal)

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel_skp::decoded::strconv {

std::optional<std::int64_t> parse_int(std::string_view text);
// Decimals are rounded correctly; "inf" and "nan" (any case, first three letters) are accepted;
// a result that is infinite, zero or subnormal although a digit is not 0 is absent.
std::optional<double> parse_float(std::string_view text);

struct Exponent {
    std::string_view digits;
    bool negative = false;
    std::string_view rest;
};
// An exponent marker (`lower` or `upper`), an optional sign and at least one digit.
std::optional<Exponent> exponent_suffix(std::string_view text, char lower, char upper);

}  // namespace korvel_skp::decoded::strconv

/*
 * Reads a number a person may have written with a point or a comma as decimal separator, and gives
 * none where the text is not clearly one number.
 */
#include "korvel_app/element_summary.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "korvel_app/text.hpp"

namespace korvel_app::element_summary {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
    std::string_view rest = text::trim_white_space(text);
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    std::string digits;
    const std::size_t separator = rest.find_first_of(".,");
    if (separator == std::string_view::npos) {
        if (!all_digits(rest)) return std::nullopt;
        digits.assign(rest);
    } else {
        const std::string_view whole = rest.substr(0, separator);
        const std::string_view fraction = rest.substr(separator + 1);
        // Three digits after the separator could be a thousands group, so "1,234" is refused while
        // "1,23" becomes 1.23. Digits are needed on both sides, which refuses ".5" and "5.", and a
        // second separator fails as a non-digit in the fraction.
        if (!all_digits(whole) || !all_digits(fraction) || fraction.size() == 3) return std::nullopt;
        digits.reserve(rest.size());
        digits.append(whole).append(".").append(fraction);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace korvel_app::element_summary

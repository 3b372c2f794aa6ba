#pragma once
// How the metadata readers read numbers and bounded texts out of attribute values and element
// texts. (Trimming by Unicode White_Space belongs to the base package's Unicode helpers.)

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace korvel_vuve::xml {

namespace detail {
// Decimal digits with an optional leading "+" (and "-" when allowed), nothing else: the sign and
// the magnitude, or nothing when the text is not of that form or the magnitude passes `max`.
struct Magnitude {
    bool negative;
    std::uint64_t value;
};
std::optional<Magnitude> parse_magnitude(std::string_view text, bool allow_minus, std::uint64_t max);
}  // namespace detail

// An integer of type T written in decimal digits with an optional leading "+" ("-" too for
// signed types); a lone sign, an empty text, blanks or a value outside T are refused.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text) {
    if constexpr (std::is_signed_v<T>) {
        constexpr auto max_negative = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
        const auto m = detail::parse_magnitude(text, true, max_negative);
        if (!m) return std::nullopt;
        if (!m->negative) {
            if (m->value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
            return static_cast<T>(m->value);
        }
        if (m->value == max_negative) return std::numeric_limits<T>::min();
        return static_cast<T>(-static_cast<T>(m->value));
    } else {
        const auto m = detail::parse_magnitude(text, false, std::numeric_limits<T>::max());
        if (!m) return std::nullopt;
        return static_cast<T>(m->value);
    }
}

// A real number in the standard decimal form: an optional sign, digits with an optional
// fraction and exponent ("1", "-.5", "2.", "1e-3"), or inf, infinity and nan in any letter case.
// Values too large for a double become infinite, too small ones zero.
std::optional<double> parse_real(std::string_view text);

// The first `max_chars` Unicode scalar values of UTF-8 `text` (all of it when shorter).
std::string_view limit_chars(std::string_view text, std::size_t max_chars);

}  // namespace korvel_vuve::xml

/*
 * Converts short pieces of XML text into numbers and cuts text to a number of characters. The
 * number readers accept the whole text or nothing: surrounding space or a trailing letter gives an
 * empty optional. Both take the sign off first and apply or report it separately.
 */
#include "korvel_vuve/xml/values.hpp"

#include <charconv>
#include <cmath>

#include "xml/lexer.hpp"

namespace korvel_vuve::xml {

namespace detail {

// The sign is returned beside the value, so max limits the magnitude alone and "-0" stays distinct
// from "0". max must be at least 9, because max - digit is unsigned.
std::optional<Magnitude> parse_magnitude(std::string_view text, bool allow_minus, std::uint64_t max) {
    Magnitude m{false, 0};
    std::size_t i = 0;
    if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
        m.negative = text[0] == '-';
        i = 1;
    }
    // Refuses an empty text and a lone sign.
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so nothing overflows. With max 255 and value 25, digit 5
        // passes because 250 / 10 is 25, and digit 6 fails because 249 / 10 is 24.
        if (m.value > (max - digit) / 10) return std::nullopt;
        m.value = m.value * 10 + digit;
    }
    return m;
}

}  // namespace detail

std::optional<double> parse_real(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // from_chars takes no leading "+", so it gets the text after the sign. A second sign, as in
    // "+-1", fails the digit check.
    const std::string_view body = text.substr(i);
    using detail::equals_ignoring_ascii_case;
    if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (equals_ignoring_ascii_case(body, "nan")) return negative ? -std::nan("") : std::nan("");

    // digits [. digits] | . digits, then an optional exponent; checked here because the library
    // reader takes forms (hexadecimal, "nan(...)") that this format does not.
    std::size_t j = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    long leading_zeros = 0;  // zeros before the first significant digit, counted after the point
    bool significant = false;
    long significant_int_digits = 0;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
        if (body[j] != '0') significant = true;
        if (significant) ++significant_int_digits;
        ++j;
        ++int_digits;
    }
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
            if (!significant) {
                if (body[j] == '0') {
                    ++leading_zeros;
                } else {
                    significant = true;
                }
            }
            ++j;
            ++frac_digits;
        }
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    long exponent = 0;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        ++j;
        bool exp_negative = false;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) {
            exp_negative = body[j] == '-';
            ++j;
        }
        const std::size_t exp_start = j;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
            // Stops growing at seven digits, so a long exponent cannot overflow while its
            // remaining digits are still checked.
            if (exponent < 1'000'000) exponent = exponent * 10 + (body[j] - '0');
            ++j;
        }
        if (j == exp_start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (j != body.size()) return std::nullopt;

    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars gives the same error for too large and too small, so the decimal point's
        // place decides. "1e400" gives 1 + 400, hence infinity; "0.001e-400" gives -400 - 2, hence
        // zero.
        const long scale = significant_int_digits > 0 ? significant_int_digits + exponent : exponent - leading_zeros;
        value = scale > 0 ? HUGE_VAL : 0.0;
    } else if (error != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string_view limit_chars(std::string_view text, std::size_t max_chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes are not counted, so a cut falls before a whole character. For
        // "aéb" and a limit of 2, the result is the three bytes of "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == max_chars) return text.substr(0, i);
        ++count;
    }
    return text;
}

}  // namespace korvel_vuve::xml

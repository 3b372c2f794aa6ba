/*
 * Parses integers and reals from the start of a text, skipping leading white space and ignoring
 * whatever follows the number. parse_float handles the sign, infinities and NaN itself and hands
 * the rest to parse_hex or parse_decimal. Both of these split the digits into an integer and a
 * fraction part, use exponent_suffix for the exponent, and let `accept` decide whether the result
 * may stand. Failure is an empty optional, and no state is shared.
 */
#include "korvel_skp/decoded/strconv.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "korvel_base/hex.hpp"

namespace korvel_skp::decoded::strconv {

namespace {

// Bounds the exponent while it is built up and before it is cast to int for ldexp.
constexpr std::int64_t exponent_limit = 1'048'576;
// Below this value one more hex digit still fits: (2^60 - 1) * 16 + 15 is exactly 2^64 - 1.
constexpr std::uint64_t accumulator_limit = std::uint64_t{1} << 60;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view skip_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    return text.substr(i);
}

// The longest prefix whose characters all pass `accept`.
template <class Accept>
std::string_view run_of(std::string_view text, Accept accept) {
    std::size_t i = 0;
    while (i < text.size() && accept(text[i])) ++i;
    return text.substr(0, i);
}

// An empty run counts as all zero, so ".0" and "0." pass as zeros.
bool all_zero(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only `text` is folded, so `word` must be given in lower case.
bool starts_with_folded(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower_ascii(text[i]) != word[i]) return false;
    return true;
}

// A zero is accepted only if the digits are all 0. With any other digit the value must be a normal
// double, which refuses overflow, underflow to 0 and subnormals: "0e999" is 0, while "1e-310"
// fails.
std::optional<double> accept(double value, std::string_view int_digits, std::string_view frac_digits) {
    if (all_zero(int_digits) && all_zero(frac_digits)) return value;
    if (!std::isnormal(value)) return std::nullopt;
    return value;
}

std::optional<double> parse_hex(std::string_view text, double sign) {
    const std::string_view int_digits = run_of(text, [](char c) { return korvel_base::hex::digit_value(c) >= 0; });
    text.remove_prefix(int_digits.size());
    std::string_view frac_digits;
    if (!text.empty() && text.front() == '.') {
        frac_digits = run_of(text.substr(1), [](char c) { return korvel_base::hex::digit_value(c) >= 0; });
        text.remove_prefix(1 + frac_digits.size());
    }
    // A bare "0x" counts as a signed zero, whereas parse_decimal refuses a text without digits.
    if (int_digits.empty() && frac_digits.empty()) return std::copysign(0.0, sign);
    std::uint64_t accumulator = 0;
    std::int64_t exponent = 0;
    // Once the accumulator is full, further integer digits are dropped, and each adds 4 to the
    // exponent to keep the magnitude.
    for (char c : int_digits) {
        if (accumulator < accumulator_limit)
            accumulator = accumulator * 16 + std::uint64_t(korvel_base::hex::digit_value(c));
        else
            exponent += 4;
    }
    // Each digit taken in lowers the exponent by 4, and digits past the limit change nothing.
    // "1.8" gives accumulator 24 and exponent -4, which is 1.5.
    for (char c : frac_digits) {
        if (accumulator < accumulator_limit) {
            accumulator = accumulator * 16 + std::uint64_t(korvel_base::hex::digit_value(c));
            exponent -= 4;
        }
    }
    if (const auto suffix = exponent_suffix(text, 'p', 'P')) {
        std::int64_t value = 0;
        // Capped at each step, so a long run of digits cannot overflow the value.
        for (char c : suffix->digits) value = std::min<std::int64_t>(value * 10 + (c - '0'), exponent_limit);
        exponent += suffix->negative ? -value : value;
    }
    exponent = std::clamp(exponent, -exponent_limit, exponent_limit);
    const double value = sign * std::ldexp(static_cast<double>(accumulator), static_cast<int>(exponent));
    return accept(value, int_digits, frac_digits);
}

std::optional<double> parse_decimal(std::string_view text, double sign) {
    const std::string_view start = text;
    const std::string_view int_digits = run_of(text, is_digit);
    text.remove_prefix(int_digits.size());
    std::string_view frac_digits;
    if (!text.empty() && text.front() == '.') {
        frac_digits = run_of(text.substr(1), is_digit);
        text.remove_prefix(1 + frac_digits.size());
    }
    if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
    // An "e" without digits after it is no suffix: "2e" is read as 2, and the "e" counts as
    // trailing text.
    if (const auto suffix = exponent_suffix(text, 'e', 'E')) text = suffix->rest;
    // Cuts out exactly the characters recognised above, so from_chars must consume them all:
    // "1.5e3mm" gives "1.5e3".
    const std::string_view number = start.substr(0, start.size() - text.size());
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) {
        // Out of range: an overflow or an underflow, which the acceptance rule refuses anyway
        // unless every digit is 0.
        if (!(all_zero(int_digits) && all_zero(frac_digits))) return std::nullopt;
        value = 0;
    }
    // The sign is applied after the conversion, so "-0" keeps its negative zero.
    return accept(sign * value, int_digits, frac_digits);
}

}  // namespace

std::optional<std::int64_t> parse_int(std::string_view text) {
    text = skip_space(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::string_view digits = run_of(text, is_digit);
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    // Negative numbers are built downwards, -1 and then -12 for "-12", because the smallest int64
    // has no positive counterpart. A number out of range gives nullopt instead of a clamped value.
    for (char c : digits) {
        const std::int64_t digit = c - '0';
        if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
        if (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value))
            return std::nullopt;
    }
    return value;
}

// Matches only with at least one digit after the letter and the optional sign. For "e+5mm" the
// digits are "5" and the rest is "mm".
std::optional<Exponent> exponent_suffix(std::string_view text, char lower, char upper) {
    if (text.empty() || (text.front() != lower && text.front() != upper)) return std::nullopt;
    text.remove_prefix(1);
    Exponent out;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        out.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    out.digits = run_of(text, is_digit);
    if (out.digits.empty()) return std::nullopt;
    out.rest = text.substr(out.digits.size());
    return out;
}

std::optional<double> parse_float(std::string_view text) {
    text = skip_space(text);
    double sign = 1.0;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        if (text.front() == '-') sign = -1.0;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Only the first three letters are compared, so "infinity" matches as well.
    if (starts_with_folded(text, "inf")) return sign * std::numeric_limits<double>::infinity();
    if (starts_with_folded(text, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    // Has to come before the decimal reader, which would read "0x1A" as 0 and stop at the "x".
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return parse_hex(text.substr(2), sign);
    return parse_decimal(text, sign);
}

}  // namespace korvel_skp::decoded::strconv

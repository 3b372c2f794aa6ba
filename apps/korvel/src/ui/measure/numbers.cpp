#include "ui/measure/numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "korvel_app/sheet/measure.hpp"
#include "korvel_base/unicode.hpp"

namespace ui::measure {

namespace {

// Metres per unit, in the order of the unit values.
constexpr double unit_factors[] = {0.001, 0.01, 1, 0.0254, 0.3048};

// The standard decimal floating-point grammar: an optional sign, digits with an optional point,
// an optional exponent, and the spellings of infinity and not-a-number.
std::optional<double> read_plain(std::string_view text) {
    text = korvel_base::unicode::trim(text);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Beyond the range of a double a number would read as an infinity or a zero, which no caller
    // accepts; it counts as unreadable.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> read_number(std::string_view text, const localization::Localization* localization) {
    if (!localization || !localization->formatter()) return read_plain(text);
    auto number = localization::parse_number(localization->formatter()->numbers(), text);
    if (!number) return std::nullopt;
    return *number;
}

}  // namespace

std::string format_number(const localization::LocalizationStore& l10n, double x) {
    std::array<char, 400> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed);
    const std::string plain(buffer.data(), written.ptr);
    const auto formatter = localization::regional_formatter_in(l10n);
    if (!formatter) return plain;
    auto regional = localization::format_decimal(formatter->numbers(), plain, false);
    return regional ? std::move(*regional) : plain;
}

Parsed parse_length(std::string_view text, std::uint8_t unit, const localization::Localization* localization) {
    if (unit >= std::size(unit_factors)) return {};
    const auto number = read_number(text, localization);
    if (!number) return {};
    const double metres = *number * unit_factors[unit];
    if (!std::isfinite(metres) || !(metres > 0)) return {};
    return {true, metres};
}

Parsed parse_scale(const localization::LocalizationStore& l10n, std::string_view text) {
    const auto localization = l10n.stored_localization();
    const auto number = read_number(text, localization.get());
    if (!number || !korvel_app::sheet::measure::validate_scale(*number)) return {};
    return {true, *number};
}

}  // namespace ui::measure

namespace ui::pieces {

std::string number_text(const localization::LocalizationStore& l10n, double value) { return measure::format_number(l10n, value); }

}  // namespace ui::pieces

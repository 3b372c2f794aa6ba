#pragma once
// The regional format: how numbers, dates and times are written and read for a locale tag chosen
// apart from the interface language. Everything is gathered once in an immutable
// `RegionalFormatter`; afterwards writing and reading a number never calls the locale data library
// except to format it.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_l10n/dates.hpp"
#include "korvel_l10n/error.hpp"
#include "korvel_l10n/formatted.hpp"

namespace localization {

namespace detail {
struct RegionalAccess;  // the constructor's and the calendar labels' access to the fields
}

enum class NumberPart { DecimalSeparator, MinusSign, GroupingSeparator };

// The text of the first part of that kind, or nothing when there is none or its range does not
// lie on character boundaries of the text.
std::optional<std::string> part_text(const FormattedParts& formatted, NumberPart kind);

class RegionalNumbers {
public:
    // The locale's decimal separator and minus sign (each may be longer than one character; the
    // minus sign may carry direction marks), its grouping separator when it groups 1000000, and
    // its ten digits. A copy of the numbers is cheap; a temporary one hands out its texts as
    // values, never as references into itself.
    const std::string& decimal_symbol() const& { return decimal_symbol_; }
    std::string decimal_symbol() && { return std::move(decimal_symbol_); }
    const std::string& minus_sign() const& { return minus_sign_; }
    std::string minus_sign() && { return std::move(minus_sign_); }
    const std::optional<std::string>& group_separator() const& { return group_separator_; }
    std::optional<std::string> group_separator() && { return std::move(group_separator_); }
    const std::array<char32_t, 10>& digits() const& { return digits_; }
    std::array<char32_t, 10> digits() && { return digits_; }

    struct Formatters;  // the library's grouped and plain decimal formatters

private:
    friend struct detail::RegionalAccess;
    friend class RegionalFormatter;
    RegionalNumbers() = default;
    std::string decimal_symbol_;
    std::string minus_sign_;
    std::optional<std::string> group_separator_;
    std::array<char32_t, 10> digits_{};
    std::shared_ptr<const Formatters> formatters_;
};

// Shared by everything that writes in the regional format and only ever reached through a
// `std::shared_ptr`, which may well be a temporary: the parts are handed out as values (each cheap
// to copy), so nothing a caller keeps can outlive the formatter it came from.
class RegionalFormatter {
public:
    // The tag exactly as it was given to `regional_formatter`.
    std::string tag() const { return tag_; }
    RegionalNumbers numbers() const { return numbers_; }
    dates::DatePattern date_pattern() const { return date_pattern_; }
    dates::TimeTable time_table() const { return time_table_; }
    dates::RegionalDates calendar_dates() const { return calendar_dates_; }

    struct CalendarFormatters;  // the month-title and day-label formatters

private:
    friend struct detail::RegionalAccess;
    RegionalFormatter() = default;
    std::shared_ptr<CalendarFormatters> calendar_;
    std::string tag_;
    RegionalNumbers numbers_;
    dates::DatePattern date_pattern_;
    dates::TimeTable time_table_;
    dates::RegionalDates calendar_dates_;
};

// Builds the formatter for a BCP 47 tag such as "de-CH". Fails with the library's text when the
// tag does not parse or its data is missing, or with "Missing decimal symbol", "Missing minus
// sign", "Missing digit", "Unsupported numbering system", or a date or time failure.
Result<std::shared_ptr<const RegionalFormatter>> regional_formatter(std::string_view tag);

// Writes ASCII decimal text (an optional sign, digits, an optional point and fraction digits) in
// the regional form, keeping every digit of the input ("02" gives two digits, "1.50" keeps its
// zero). With `grouped` the locale's grouping is used. "Number is too long" above 128 bytes.
Result<std::string> format_decimal(const RegionalNumbers& numbers, std::string_view text, bool grouped);

// Reads a number typed in the regional form: the locale's digits, one decimal symbol, group
// separators only between the digits of the integer part, a leading sign.
Result<double> parse_number(const RegionalNumbers& numbers, std::string_view input);

// The region subtag of the formatter's tag (for example "US"), or nothing.
std::optional<std::string> region_code(const RegionalFormatter& formatter);

// The regional formats offered to the user: tag and native display name, in the order shown.
struct RegionalFormatChoice {
    std::string_view tag;
    std::string_view display_name;
};
std::span<const RegionalFormatChoice> regional_formats();

}  // namespace localization

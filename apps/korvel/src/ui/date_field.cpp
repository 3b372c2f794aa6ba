/*
 * Reads and writes the text of a date field, either by its regional formatter's pattern or,
 * without one, in two fixed forms. `write` sets text and date together, while `parse` leaves the
 * field untouched. `sync_format` joins the two: it reads the text in the old format before writing
 * it in the new one.
 */
#include "ui/date_field.hpp"

namespace ui::date_field {
namespace {

using localization::dates::Date;

constexpr std::string_view fallback_message = "Enter a valid date, such as 31 Oct 2026 or 2026-10-31";

// Returns a view into the caller's text, with spaces and tabs removed at both ends but not line
// breaks.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Day-month-year is also the fallback when the formatter cannot write the date.
std::string written(const std::shared_ptr<const localization::RegionalFormatter>& formatter, Date date) {
    if (formatter) {
        auto text = localization::dates::format_date(formatter->date_pattern(), date, formatter->numbers());
        if (text) return std::move(*text);
    }
    return localization::dates::format_day_month_year(date);
}

bool same_format(const std::shared_ptr<const localization::RegionalFormatter>& a,
                 const std::shared_ptr<const localization::RegionalFormatter>& b) {
    // Two absent formatters count as the same, one absent as different.
    if (!a || !b) return !a && !b;
    return a->tag() == b->tag();
}

}  // namespace

std::expected<Date, std::string> parse(const DateField& field) {
    // With a formatter its pattern alone decides; the ISO form below is not tried.
    if (field.formatter) {
        auto date = localization::dates::parse_date(field.formatter->date_pattern(), field.text, field.formatter->numbers());
        if (!date) return std::unexpected(std::move(date.error().text));
        return *date;
    }
    std::string_view text = trim_spaces(field.text);
    if (auto date = localization::dates::read_day_month_year(text)) return *date;
    if (auto date = localization::dates::read_iso_date(text)) return *date;
    return std::unexpected(std::string(fallback_message));
}

void write(DateField& field, Date date) {
    field.text = written(field.formatter, date);
    field.date = date;
}

void sync_format(DateField& field, const std::shared_ptr<const localization::RegionalFormatter>& current) {
    if (field.editing || same_format(field.formatter, current)) return;
    auto parsed = parse(field);
    // Text that cannot be read keeps its old formatter, so a later call can try again. Empty text
    // has nothing to convert and just takes the new one.
    if (!parsed && !field.text.empty()) return;
    field.formatter = current;
    if (parsed) write(field, *parsed);
}

std::string example(const DateField& field) {
    using namespace std::chrono;
    // A day above 12 cannot be taken for a month, so the sample shows the order of the parts.
    return written(field.formatter, Date{year(2026), month(10), day(31)});
}

}  // namespace ui::date_field

#pragma once
// A date field for the sun study: shows a date in the current regional format and reads what the
// user types in it; without a regional formatter it uses two fixed forms. A calendar button at its
// right end opens a popup with the month calendar, from which a picked day is written back.

#include <expected>
#include <memory>
#include <string>

#include "korvel_l10n/dates.hpp"
#include "korvel_l10n/regional.hpp"
#include "korvel_ui/tk.hpp"

namespace ui {

// Kept by the panel that owns the field.
struct DateField {
    std::string text;  // what the field shows and the user edits
    std::shared_ptr<const localization::RegionalFormatter> formatter;  // the format `text` is written in
    localization::dates::Date date{};  // the last date written into the text
    bool editing = false;              // while set, the text is never rewritten
    bool popup_shown = false;          // the calendar popup was on screen in the last frame
    tk::Rect popup_rect;               // where it was (valid while shown)
    bool hovered = false;              // the pointer was over the field in the last frame
    bool open = false;                 // the calendar popup is open
};

namespace date_field {

// The field's text as a date, or the message to show. With a formatter its parser's own texts;
// without one "31 Oct 2026" or "2026-10-31", else a fixed English message.
std::expected<localization::dates::Date, std::string> parse(const DateField& field);

// Writes the date into the text in the field's regional format ("31 Oct 2026" without one).
void write(DateField& field, localization::dates::Date date);

// Run each frame with the current regional formatter: re-expresses a date in a changed format,
// unless the user is editing or the text does not read in its old format.
void sync_format(DateField& field, const std::shared_ptr<const localization::RegionalFormatter>& current);

// 31 October 2026 in the field's format: the example of the sunlight help.
std::string example(const DateField& field);

namespace limits {
inline constexpr int first_year = 1901;
inline constexpr int last_year = 2099;
}  // namespace limits

// Draws the field across the available width with its calendar button and, while open, the
// calendar popup. True when the text changed in this frame, by typing or by a picked day. The
// calendar opens only with a formatter and a valid date.
bool show(DateField& field, tk::Ui& ui);

}  // namespace date_field
}  // namespace ui

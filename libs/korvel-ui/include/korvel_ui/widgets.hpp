#pragma once
// Small shared widgets that several panels and dialogs draw alike: the failure details section,
// the note line, the fact row, the notice frame of the home page, rich labels and the one-line
// text field.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"

namespace ui {

// The collapsible "Details" section (id "failure-details", closed at first) showing the detail
// text unchanged.
void failure_details(tk::Ui& ui, std::string_view detail);
// One note line, at least 18 points high also without text, in the secondary or the error
// colour; the whole text is its hover text.
void note_line(tk::Ui& ui, const std::optional<std::string>& text, bool error);

// A row with a 112-point label column and the value on one line, "Not available" in the muted
// colour without one; a text too wide for its column is cut and shown whole on hover.
void fact_row(tk::Ui& ui, std::string_view label, const std::optional<std::string>& value);

namespace form_controls {
// The value, or "Not available", as a label.
void optional_value(tk::Ui& ui, const std::optional<std::string>& value);
}  // namespace form_controls

// The home page's notice frame: a 1-point stroke in the error or the warning colour, white
// (#282A2D dark) fill, radius 8, margins 16 left and right and 12 top and bottom; the hover text
// on the whole frame.
void store_status_frame(tk::Ui& ui, std::string_view title, std::string_view body, std::string_view hover, bool error);

// A child area `width` wide and as high as is available, holding one label of the laid-out text.
void section_label(tk::Ui& ui, const tk::Galley& text, float width);
// A row 2 points narrower than `width` without horizontal spacing, for the date field and its
// calendar button.
void date_field_row(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& content);

// Text in sections of their own size, family and colour (none: the style's text colour).
struct RichSection {
    std::string text;
    tk::TextFormat format;
    std::optional<tk::Colour> colour;
};
using RichText = std::vector<RichSection>;
// One label of the sections side by side, on their common baseline row; its response covers
// them all.
tk::Response rich_label(tk::Ui& ui, const RichText& text);

// The program's one-line text field: its hint, the caller's text, its id, at most `char_limit`
// characters typed, and the error flag.
struct TextField {
    std::string hint;
    std::string& text;
    tk::Id id;
    std::optional<std::size_t> char_limit;
    bool error = false;
};
// The field 32 points high at `width`, on white (#282A2D dark), its text in the secondary colour,
// with a 1-point border in the error colour while the error flag is set.
tk::Response text_field_frame(tk::Ui& ui, const TextField& field, float width);

}  // namespace ui

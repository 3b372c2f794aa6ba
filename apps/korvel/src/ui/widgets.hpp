#pragma once
// Small shared widgets that several panels and dialogs draw alike: the failure details section
// and its copyable text, the note line, the fact row, the notice
// frame of the home page, the heading of a model tool panel, and the agents panel's button style.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/failure.hpp"
#include "ui/theme.hpp"
#include "ui/tk.hpp"

namespace ui {

// The collapsible "Details" section (id "failure-details", closed at first) showing the detail
// text unchanged.
void failure_details(tk::Ui& ui, std::string_view detail);
// The failure as one copyable text: its message, and with a detail a line feed, "Details: " and
// the detail.
std::string failure_details_text(const tk::Ui& ui, const korvel_app::failure::Failure& failure);
// One note line, at least 18 points high also without text, in the secondary or the error
// colour; the whole text is its hover text.
void note_line(tk::Ui& ui, const std::optional<std::string>& text, bool error);

// A row with a 112-point label column and the value, "Not available" without one.
void fact_row(tk::Ui& ui, std::string_view label, const std::optional<std::string>& value);

// The home page's notice frame: a 1-point stroke in the error or the warning colour, white
// (#282A2D dark) fill, radius 8, margins 16 left and right and 12 top and bottom; the hover text
// on the whole frame.
void store_status_frame(tk::Ui& ui, std::string_view title, std::string_view body, std::string_view hover, bool error);

// A child area `width` wide and as high as is available, holding one label of the laid-out text.
void section_label(tk::Ui& ui, const tk::Galley& text, float width);
// A row 2 points narrower than `width` without horizontal spacing, for the date field and its
// calendar button.
void date_field_row(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& content);

// The heading of a model tool panel by its index (0 Inspect … 4 Tags).
void tool_heading(tk::Ui& ui, std::uint8_t tool);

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

namespace model {
// A foreground area over the model view's rectangle running the "Preparing 3D view…" notice
// (`notice`, or the notice text centred when none is given).
void preparing_view_host(tk::Context& ctx, tk::Rect view, const std::function<void(tk::Ui&)>& notice = {});
}  // namespace model

namespace agents {
// The look of an agents panel button. `state` holds enabled (bit 0), checked (bit 8) and the
// interaction (bits 16 to 23: 0 normal, 1 hovered, 2 pressed).
struct ButtonStyle {
    float stroke_width = 0;
    tk::Colour stroke;
    tk::Colour fill;
    tk::Colour text;
    bool operator==(const ButtonStyle&) const = default;
};
ButtonStyle button_icon(const theme::Palette& palette, std::uint8_t kind, std::uint32_t state, bool quiet);
}  // namespace agents

}  // namespace ui

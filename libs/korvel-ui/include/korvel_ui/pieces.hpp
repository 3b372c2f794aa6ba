#pragma once
// The small pieces panels are made of: blocks of one or two lines with a width rule, wrappers
// that fix a width and run one function of their container, and a few pieces with logic of their
// own (the export list rows and the position editor's number text). Each takes its texts,
// colours, widths and content from its container and keeps nothing between frames.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_l10n/messages.hpp"
#include "korvel_ui/pictograms.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::pieces {

// A text in the container's own format and colour (the label colour when none).
struct RichText {
    std::string text;
    tk::TextFormat format{};
    std::optional<tk::Colour> colour;
};

// ---- Text blocks ----

// The home page's message about its state store: the first message at 16 points in `colour`,
// the second as a plain label, in max(available − 8, 1) points.
void message_block(tk::Ui& ui, std::string_view first_id, std::string_view second_id, tk::Colour colour);
// An entry of the drawing placement list, in max(available − 96, 80) points.
void drawing_title(tk::Ui& ui, std::string_view first, tk::Colour first_colour, std::string_view second, tk::Colour second_colour);
// The drawing strip's title: the first line strong (its full text as tooltip when it is wider
// than `width` at 14 points), the second as given, in `width` points.
void strip_title(tk::Ui& ui, float width, const RichText& first, const RichText& second);
// A caption of the sheet-link pop-up, 128 points wide.
void chooser_caption(tk::Ui& ui, const RichText& caption);
// A sheet-link row's caption: two lines with no space between them, in `width` points.
void link_caption(tk::Ui& ui, float width, const RichText& first, const RichText& second);
// A sheet-link row's body: 6 points of space, then the two values.
void link_row_text(tk::Ui& ui, float width, std::string_view first, std::string_view second);
// A cell of the element properties table, 112 points wide.
void property_cell(tk::Ui& ui, const RichText& cell);
// The element information header: the title in semibold 14, the second text at 12, no space
// between them, in `width` points.
void element_title(tk::Ui& ui, float width, std::string_view title, std::string_view second);
// A quiet, icon-only Close button labelled "ui-close" with the id `id`; true when activated.
bool close_button(tk::Ui& ui, tk::Id id);
// A busy spinner of side `side`: three quarters of a circle in the accent colour, turning once a
// second, drawn with a stroke of `stroke` and described as a progress indicator named `name`; it
// asks for the next frame.
void spinner(tk::Ui& ui, tk::Id id, std::string_view name, float side, float stroke);
// A help row: the message's text, then the row's value text.
void help_value_row(tk::Ui& ui, std::string_view message_id, std::string_view value);
// The measuring menus' caption of the captured value.
void units_caption(tk::Ui& ui, std::string_view caption);
// A walking and flying help row: the pictogram at 0.8 in an area of exactly 41.6 × 35.2 points,
// then the message's text at 12 points in `colour`.
void help_pictogram_row(tk::Ui& ui, Pictogram pictogram, std::string_view message_id, tk::Colour colour);
// A playback row's label; its response labels the row's control.
tk::Response playback_label(tk::Ui& ui, std::string_view message_id);
// A labelled row's label part: the row's text as a plain label; its response labels the control.
tk::Response row_label(tk::Ui& ui, std::string_view text);

// ---- Layout wrappers ----

// A region of exactly `width` points, one widget in its container, laid out top down.
void fixed_width(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& body);
// An export selector section in the container's width (horizontal spacing 8 for the PDF options).
void export_pdf_options(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& options);
void export_measurements(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& section);
// A row's text of the export selector.
tk::Response export_row_text(tk::Ui& ui, std::string_view text);

// The playback duration: whole seconds from 1 to 600 with " s", in a child scope, named for the
// screen reader by the row's label.
tk::Response playback_duration(tk::Ui& ui, std::uint32_t& seconds, std::optional<tk::Id> label = std::nullopt);
// The sunlight date field's text field, (available width − 42) × 30 points: whether the text
// changed in this frame and whether the field has the keyboard focus (the user is typing).
struct CalendarFieldResponse {
    bool changed = false;
    bool focused = false;
};
CalendarFieldResponse calendar_field(tk::Ui& ui, tk::Id id, std::string& text);
// An on/off row of the playback: the switch over `on` with its focus ring, named for the screen
// reader by the row's label.
tk::Response playback_switch(tk::Ui& ui, bool& on, std::optional<tk::Id> label);

// ---- Pieces with logic ----

// The export list's visible rows [first, end): the area's automatic ids are advanced by `first`
// so that a row keeps its ids while the list scrolls; the last action a row reported is returned.
std::optional<std::uint8_t> export_rows(tk::Ui& ui, std::uint64_t first, std::uint64_t end,
                                        const std::function<std::optional<std::uint8_t>(tk::Ui&, std::uint64_t)>& row);

// The position editor's number: written with `precision` fraction digits, then in the regional
// format; the plain text when that fails or no localisation is installed.
std::string position_number_text(const localization::LocalizationStore& l10n, double value, std::uint8_t precision);

}  // namespace ui::pieces

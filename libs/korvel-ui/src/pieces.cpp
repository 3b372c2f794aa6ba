/*
 * Supplies the small building blocks that panels are composed of: captions and titles of a set
 * width, a close button, a spinner, labelled form fields and number text. Most text blocks go
 * through one fixed-width column helper, and wrap or elide their text at that same width. Text
 * given as a message id is resolved through the stored localization when drawn, so nothing is
 * cached here. The controls edit the caller's value in place and return what happened to it.
 */
#include "korvel_ui/pieces.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "korvel_l10n/regional.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/form_controls/stepper_row.hpp"
#include "korvel_ui/form_controls/switch.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::pieces {

namespace {

using localization::UiMessage;

constexpr float message_inset = 8;
constexpr float drawing_inset = 96;
constexpr float drawing_min_width = 80;
constexpr float chooser_width = 128;
constexpr float property_width = 112;
constexpr float link_body_space = 6;

// Wraps at the given width, which callers pass equal to their column's width so that text and
// column agree.
tk::Response rich_label(tk::Ui& ui, const RichText& rich, float width) {
    return ui.label(ui.label_layout(rich.text, rich.format, tk::TextWrap::at(width)), rich.colour);
}

// The spacing change lasts only for the body, so widgets the caller adds afterwards keep the
// normal gap.
void no_vertical_spacing(tk::Ui& ui, const std::function<void(tk::Ui&)>& body) {
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, body);
}

}  // namespace

// The width is set on the outer scope and again on the vertical column inside it, so both the
// block and the content laid out by body have it.
void fixed_width(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& body) {
    ui.scope([&](tk::Ui& inner) {
        inner.set_width(width);
        inner.vertical([&](tk::Ui& column) {
            column.set_width(width);
            body(column);
        });
    });
}

void message_block(tk::Ui& ui, std::string_view first_id, std::string_view second_id, tk::Colour colour) {
    // Keeps the wrap width at 1 or more, even where less than the inset is available.
    const float width = std::max(ui.available().width() - message_inset, 1.0f);
    fixed_width(ui, width, [&](tk::Ui& column) {
        column.label(column.label_layout(text(column, UiMessage::text(first_id)), tk::TextFormat{16, tk::FontFamily::proportional()},
                                         tk::TextWrap::at(width)),
                     colour);
        column.label(column.label_layout(text(column, UiMessage::text(second_id)), column.ctx().format_of(tk::TextStyle::Body),
                                         tk::TextWrap::at(width)));
    });
}

void drawing_title(tk::Ui& ui, std::string_view first, tk::Colour first_colour, std::string_view second, tk::Colour second_colour) {
    // With 300 available the column is 204 wide; with 150 it stays at the minimum of 80 and may
    // then take more than the inset leaves.
    const float width = std::max(ui.available().width() - drawing_inset, drawing_min_width);
    fixed_width(ui, width, [&](tk::Ui& column) {
        const tk::TextFormat body = column.ctx().format_of(tk::TextStyle::Body);
        column.label(column.label_layout(first, body, tk::TextWrap::at(width)), first_colour);
        column.label(column.label_layout(second, body, tk::TextWrap::at(width)), second_colour);
    });
}

// The first line is elided to one line while the second wraps. Only text, size and colour are
// taken from first, since its face comes from semibold(); second keeps its whole format.
void strip_title(tk::Ui& ui, float width, const RichText& first, const RichText& second) {
    fixed_width(ui, width, [&](tk::Ui& column) {
        const auto strong = form_controls::semibold(first.text, first.format.size);
        const tk::Response r = column.label(column.label_layout(strong.text, strong.format, tk::TextWrap::elide(width)), first.colour);
        // Measured in the face it is drawn in, against the room the label has (not the width of
        // the elided line, which never exceeds it).
        const float natural = column.layout(strong.text, form_controls::semibold(first.text, 14).format).size.x;
        if (natural > width) tooltip::attach(column, r, first.text);
        rich_label(column, second, width);
    });
}

void chooser_caption(tk::Ui& ui, const RichText& caption) {
    fixed_width(ui, chooser_width, [&](tk::Ui& column) { rich_label(column, caption, chooser_width); });
}

void link_caption(tk::Ui& ui, float width, const RichText& first, const RichText& second) {
    fixed_width(ui, width, [&](tk::Ui& column) {
        // The spacing is removed inside the column, so the two texts sit directly under each other
        // while the gap around the block is unaffected.
        no_vertical_spacing(column, [&](tk::Ui& tight) {
            rich_label(tight, first, width);
            rich_label(tight, second, width);
        });
    });
}

void link_row_text(tk::Ui& ui, float width, std::string_view first, std::string_view second) {
    fixed_width(ui, width, [&](tk::Ui& column) {
        // Added before the first text, so it pushes both lines down within the row and does not
        // separate them.
        column.add_space(link_body_space);
        const tk::TextFormat body = column.ctx().format_of(tk::TextStyle::Body);
        column.label(column.label_layout(first, body, tk::TextWrap::at(width)));
        column.label(column.label_layout(second, body, tk::TextWrap::at(width)));
    });
}

void property_cell(tk::Ui& ui, const RichText& cell) {
    fixed_width(ui, property_width, [&](tk::Ui& column) { rich_label(column, cell, property_width); });
}

void element_title(tk::Ui& ui, float width, std::string_view title, std::string_view second) {
    fixed_width(ui, width, [&](tk::Ui& column) {
        no_vertical_spacing(column, [&](tk::Ui& tight) {
            const auto strong = form_controls::semibold(std::string(title), 14);
            tight.label(tight.label_layout(strong.text, strong.format, tk::TextWrap::at(width)));
            tight.label(tight.label_layout(second, tk::TextFormat{12, tk::FontFamily::proportional()}, tk::TextWrap::at(width)));
        });
    });
}

bool close_button(tk::Ui& ui, tk::Id id) {
    ButtonSpec spec;
    // The label is filled in although the button shows only an icon, so the spec still carries a
    // translated name.
    spec.label = text(ui, UiMessage::text("ui-close"));
    spec.id = id;
    spec.icon_only = true;
    spec.kind = ButtonVariant::Quiet;
    spec.icon = Icon::Close;
    return button(ui, spec).activated();
}

// Draws a three-quarter arc whose angle depends on the input time alone, so no state is kept
// between frames and spinners shown together turn in step.
void spinner(tk::Ui& ui, tk::Id id, std::string_view name, float side, float stroke) {
    const tk::Rect rect = ui.allocate({side, side});
    const double t = ui.ctx().input().time();
    // One turn a second. The remainder is taken in double before narrowing, because a large time
    // held in a float would lose the fraction and make the arc jerk.
    const float start = static_cast<float>(std::fmod(t * 2 * std::numbers::pi, 2 * std::numbers::pi));
    std::vector<tk::Vec2> arc;
    // Includes 24 so that both ends of the arc get a point: 25 points make 24 segments of 11.25
    // degrees, 270 in all.
    for (int i = 0; i <= 24; ++i) {
        const float a = start + static_cast<float>(i) / 24 * 1.5f * std::numbers::pi_v<float>;
        // The radius stays 2 inside the half side, leaving room for the stroke: a side of 24 gives
        // a radius of 10.
        arc.push_back(rect.center() + tk::Vec2{std::cos(a), std::sin(a)} * (side / 2 - 2));
    }
    ui.painter().path(std::move(arc), tk::Stroke{stroke, theme::palette(ui).accent});
    ui.ctx().describe(id, rect, tk::WidgetInfo::of(tk::WidgetKind::ProgressIndicator, true, std::string(name)));
    // Keeps the animation running at about 30 frames a second. Without it the arc would stand
    // still until something else caused a frame.
    ui.ctx().request_repaint_after(std::chrono::milliseconds(33));
}

// Adds two separate labels and no row of its own, so the caller's layout decides how they are
// placed.
void help_value_row(tk::Ui& ui, std::string_view message_id, std::string_view value) {
    ui.label(text(ui, UiMessage::text(message_id)));
    ui.label(value);
}

void units_caption(tk::Ui& ui, std::string_view caption) { ui.label(caption); }

void help_pictogram_row(tk::Ui& ui, Pictogram pictogram, std::string_view message_id, tk::Colour colour) {
    ui.horizontal([&](tk::Ui& row) {
        // The size is the 52 by 44 drawing grid at the scale of 0.8 used on the next line; change
        // one and the other has to follow.
        const tk::Rect area = row.allocate({41.6f, 35.2f});
        ui::pictogram(row.painter(), pictogram, area.min, colour, 0.8f);
        row.label(row.label_layout(text(row, UiMessage::text(message_id)), tk::TextFormat{12, tk::FontFamily::proportional()}), colour);
    });
}

tk::Response playback_label(tk::Ui& ui, std::string_view message_id) { return ui.label(text(ui, UiMessage::text(message_id))); }

tk::Response row_label(tk::Ui& ui, std::string_view text) { return ui.label(text); }

void export_pdf_options(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& options) {
    // The spacing is set around the column rather than in it, so it is already in force when
    // options runs.
    ui.style_scope([](tk::Style& s) { s.item_spacing.x = 8; }, [&](tk::Ui& spaced) { fixed_width(spaced, width, options); });
}

void export_measurements(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& section) { fixed_width(ui, width, section); }

tk::Response export_row_text(tk::Ui& ui, std::string_view text) { return ui.label(text); }

tk::Response playback_duration(tk::Ui& ui, std::uint32_t& seconds, std::optional<tk::Id> label) {
    tk::Response r;
    // The field is limited to 1 to 600 and writes to seconds directly. Its response is copied out
    // of the scope because the label link below needs its id.
    ui.scope([&](tk::Ui& inner) { r = form_controls::whole_number_field(inner, seconds, " s", 1, 600); });
    if (label) ui.ctx().set_labelled_by(r.id, *label);
    return r;
}

tk::Response playback_switch(tk::Ui& ui, bool& on, std::optional<tk::Id> label) {
    const tk::Response r = form_controls::on_off_switch(ui, on);
    if (label) ui.ctx().set_labelled_by(r.id, *label);
    // Painted after the switch so that the ring lies on top of it, and only when
    // focus_input_mode() reports true for this response.
    if (focus_input_mode(ui, r)) paint_focus_ring(ui.painter(), r.rect, theme::palette(ui).accent);
    return r;
}

// Draws the rows from first up to but not including end, as a scrolling list needs, and returns
// the action of the last row that gave one. If end is not above first, no row is drawn and the
// result is empty.
std::optional<std::uint8_t> export_rows(tk::Ui& ui, std::uint64_t first, std::uint64_t end,
                                        const std::function<std::optional<std::uint8_t>(tk::Ui&, std::uint64_t)>& row) {
    // Uses up one automatic id for each skipped row. As long as a row takes one id from this ui,
    // row 5 then has the same id whether drawing starts at 0 or at 3, and keeps its state while
    // scrolling.
    for (std::uint64_t i = 0; i < first; ++i) (void)ui.next_auto_id();
    std::optional<std::uint8_t> kept;
    for (std::uint64_t i = first; i < end; ++i)
        if (auto action = row(ui, i)) kept = action;
    return kept;
}

// Formats with a fixed number of decimals, then applies the regional number style. It falls back
// to the plain form when there is no formatter or formatting fails; 1.5 with precision 2 has the
// plain form 1.50.
std::string position_number_text(const localization::LocalizationStore& l10n, double value, std::uint8_t precision) {
    std::array<char, 512> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
    // A very large value with a high precision can exceed the 512 characters: 309 digits, a point
    // and 255 decimals do not fit. The result is then empty text, not a truncated number.
    if (written.ec != std::errc{}) return "";
    const std::string plain(buffer.data(), written.ptr);
    const auto formatter = localization::regional_formatter_in(l10n);
    if (!formatter) return plain;
    auto regional = localization::format_decimal(formatter->numbers(), plain, false);
    return regional ? std::move(*regional) : plain;
}

CalendarFieldResponse calendar_field(tk::Ui& ui, tk::Id id, std::string& text) {
    CalendarFieldResponse out;
    ui.style_scope([](tk::Style& s) { s.interact_height = 30; }, [&](tk::Ui& scope) {
        tk::TextEditSpec spec;
        // Leaves 42 free to the right of the field: 200 available gives a width of 158, and
        // anything below 42 gives 0.
        spec.width = std::max(scope.available().width() - 42, 0.0f);
        const tk::Response r = scope.text_edit(id, text, spec);
        out.changed = r.changed;
        out.focused = r.has_focus;
    });
    return out;
}

}  // namespace ui::pieces

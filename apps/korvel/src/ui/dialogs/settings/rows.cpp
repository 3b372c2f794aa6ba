/*
 * Draws the rows that need no template, each at the current position of the Ui it is given. An
 * editable row changes the caller's field through a reference, and nothing is kept between calls,
 * so the value has to be passed in again for the next frame. Switch and colour rows take a message
 * id as their label and reuse it for widget ids and for the reset button, while two_column_row
 * shows both of its texts as given. Notes work out their own indent to line up with the control
 * column.
 */
#include "ui/dialogs/settings/rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "korvel_ui/dialog.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::settings::rows {

namespace {
constexpr float label_share = 0.43f;
constexpr float column_gap = 8;
constexpr float reset_room = 40;
}  // namespace

// A width of 600 gives 0.43 × 600 + 8 = 266 points; 481 gives 214.83, which the rounding to 1/32
// point turns into 214.84375. The test is negated so that a width that is not a number also yields
// 0.
float note_indent(float width) {
    if (!(width >= narrow_width)) return 0;
    return std::round((label_share * width + column_gap) * 32) / 32;
}

void heading(tk::Ui& ui, std::string_view message) { form_controls::strong_label(ui, message); }

void gap(tk::Ui& ui, float points) { add_gap(ui, points); }

void switch_row(tk::Ui& ui, std::string_view label, bool& field, bool reset, std::optional<std::string_view> hover) {
    const std::string text_of_label = text(ui, localization::UiMessage::text(label));
    ui.push_id(label, [&](tk::Ui& scope) {
        horizontal(scope, [&](tk::Ui& row) {
            const tk::Response box = focus_ring(row, field, text_of_label);
            if (hover) tooltip::attach(row, box, *hover);
            row.scope([&](tk::Ui& fixed) { form_controls::reset_field(fixed, field, reset, label); });
        });
    });
    gap(ui, 8);
}

void text_row(tk::Ui& ui, std::string_view label, std::string_view value) {
    form_controls::labelled_row_message(ui, label, [&](tk::Ui& column) { column.label(value); });
}

// The buffer holds exactly the hash sign, six digits and the terminating zero; red 255, green 128,
// blue 0 becomes "#FF8000".
std::string hex_text(korvel_app::settings::Rgb c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c.red, c.green, c.blue);
    return buffer;
}

void colour_row(tk::Ui& ui, std::string_view label, korvel_app::settings::Rgb& field, korvel_app::settings::Rgb reset) {
    form_controls::labelled_row_message(ui, label, [&](tk::Ui& column) {
        const theme::Palette& palette = theme::palette(column);
        // A column of 300 points leaves a box of 260 beside the reset button; one of 100 points
        // still gets 80, the lower bound.
        const float width = std::max(column.available().width() - reset_room, 80.0f);
        const std::string shown = hex_text(field);
        const tk::Rect box = column.allocate({width, 24});
        const tk::Painter p = column.painter();
        p.rect(box, tk::CornerRadius::same(4), tk::transparent, tk::Stroke{1, palette.text_secondary}, tk::StrokeKind::Inside);
        const tk::Galley g = column.layout_text(shown, tk::TextStyle::Body);
        p.with_clip(box).text({box.min.x + 8, box.center().y - g.size.y / 2}, g, palette.text);
        // The box is only painted, so its text is described separately under an id derived from
        // the label. The text was taken before the reset button runs, so a reset shows in the next
        // frame.
        column.ctx().describe(column.id().with(label).with("colour"), box, tk::WidgetInfo::of(tk::WidgetKind::Label, true, shown));
        form_controls::reset_field(column, field, reset, label);
    });
}

void note(tk::Ui& ui, std::string_view shown, std::optional<std::string_view> hover, std::optional<tk::Colour> colour) {
    const tk::Rect avail = ui.available();
    const float indent = note_indent(avail.width());
    const tk::Rect region{{avail.min.x + indent, avail.min.y}, avail.max};
    tk::Response r;
    const tk::Rect used = ui.child(region, tk::Direction::TopDown, [&](tk::Ui& column) {
        const tk::Galley g = column.label_layout(shown, column.ctx().format_of(tk::TextStyle::Body), tk::TextWrap::at(column.available().width()));
        r = column.label(g, colour);
    });
    // The text was laid out in a region of its own, so the outer layout is moved past the space it
    // used before the next row.
    ui.advance_past(used);
    if (hover && ui.ctx().pointer_rests_on(r)) tooltip::show(ui, r.id, r.rect, *hover, true, false);
}

void shadow_limit_note(tk::Ui& ui, std::uint32_t size) {
    note(ui, text(ui, localization::message::Number{"ui-shadow-limit", static_cast<double>(size)}));
}

}  // namespace ui::settings::rows

namespace ui::settings {

void two_column_row(tk::Ui& ui, std::string_view label, std::string_view value) {
    ui.horizontal([&](tk::Ui& row) {
        // With spacing between the cells the two shares, 54 % and 46 %, would no longer add up to
        // the row's width. At 500 points they are 270 and 230.
        row.style_scope([](tk::Style& style) { style.item_spacing.x = 0; },
                        [&](tk::Ui& inner) {
                            const float width = inner.available().width();
                            const float height = std::max(32.0f, inner.style().interact_height);
                            const tk::Rect left = inner.allocate({width * 0.54f, height});
                            const tk::Rect right = inner.allocate({width * 0.46f, height});
                            inner.child(left, tk::Direction::LeftToRight, [&](tk::Ui& cell) { cell.label(label); }, tk::Align::Centre);
                            inner.child(right, tk::Direction::LeftToRight,
                                        [&](tk::Ui& cell) { cell.label(value, tk::TextStyle::Body, theme::palette(cell).text_secondary); },
                                        tk::Align::Centre);
                        });
    });
}

void shadow_limit_note(tk::Ui& ui, std::uint32_t size) {
    // The local variable hides the function of the same name, hence the qualified call; before
    // "::" the name ui means the namespace, although the parameter is called ui too.
    const std::string text = ui::text(ui, localization::message::Number{"ui-shadow-limit", double(size)});
    const tk::Galley galley = ui.label_layout(text, ui.ctx().format_of(tk::TextStyle::Small));
    ui.label(galley, theme::palette(ui).text_secondary);
}

}  // namespace ui::settings

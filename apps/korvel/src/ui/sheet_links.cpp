/*
 * Draws sheet-link rows and reports what the user activated in the same call; nothing is kept from
 * one frame to the next. The chooser draws its rows one by one: a row first gets its colours, then
 * its layout, and the action returned by the layout travels back up to be paired with the row's
 * index. The header row is separate: its strings are first copied into a content record, which is
 * then drawn as icon, text and close button. The menu part only measures and describes the two
 * actions; the templates in the header pass those descriptions to the caller's chooser.
 */
#include "ui/sheet_links.hpp"

#include <algorithm>
#include <cmath>

#include "ui/button.hpp"
#include "ui/theme.hpp"
#include "ui/tooltip.hpp"

namespace ui::sheet_links {

namespace {
constexpr float row_min_height = 50;
// Width kept free to the right of the text column for the two icon buttons.
constexpr float actions_room = 80;
constexpr float narrowest_text = 40;
constexpr float title_top = 6;
constexpr float small = 12;
constexpr float faded = 0.55f;
constexpr float icon_box_width = 20, icon_box_height = 34;
constexpr float close_room = 32 + 8;

// A one-line label cut with "…", with the full text as its tooltip when cut.
void one_line(tk::Ui& ui, std::string_view text, tk::TextFormat format, tk::Colour colour) {
    // The layout comes before the label because only the finished galley tells whether the text
    // was cut. The cut is made at the width still available, so the caller sets the column's width
    // first.
    const tk::Galley g = ui.layout(text, format, tk::TextWrap::elide(ui.available().width()));
    const tk::Response r = ui.label(g, colour);
    if (g.elided) tooltip::attach(ui, r, text);
}

// The translated message is set as the label even though the button shows just its icon. The
// response leaves the nested callbacks through a local captured by reference.
tk::Response action_button(tk::Ui& ui, std::string_view message, Icon icon, bool enabled) {
    const Button button{.label = text(ui, localization::UiMessage::text(message)), .icon_only = true, .variant = ButtonVariant::Quiet, .icon = icon};
    tk::Response r;
    ui.scope([&](tk::Ui& scope) { scope.disabled_scope(!enabled, [&](tk::Ui& inner) { r = button.show(inner); }); });
    return r;
}
}  // namespace

RowAction row_layout(tk::Ui& ui, const Destination& d, tk::Colour title, tk::Colour subtitle) {
    ui.set_min_height(row_min_height);
    float w = ui.available().width() - actions_room;
    // The negated test also catches a width that is not a number. With 300 points available the
    // text gets 220; with 100 it would get 20 and is raised to 40, so the row then runs wider than
    // its space.
    if (!(w > narrowest_text)) w = narrowest_text;
    child_ui(ui, {w, row_min_height}, tk::Direction::TopDown, tk::Align::Min, [&](tk::Ui& column) {
        column.set_width(w);
        // Without item spacing the subtitle sits directly under the title.
        column.style_scope([](tk::Style& s) { s.item_spacing.y = 0; },
                           [&](tk::Ui& text_column) {
                               text_column.add_space(title_top);
                               one_line(text_column, d.title, text_column.ctx().format_of(tk::TextStyle::Body), title);
                               if (d.subtitle) one_line(text_column, *d.subtitle, tk::TextFormat{small, tk::FontFamily::proportional()}, subtitle);
                           });
    });
    RowAction result = RowAction::None;
    ui.scope([&](tk::Ui& actions) {
        // Both buttons are drawn before the choice is made; testing the first one's result
        // straight away could leave the second out of the frame.
        const bool show = action_button(actions, "ui-show-in-3d", Icon::Box, d.can_show_3d).activated();
        const bool open = action_button(actions, "ui-open-in-2d", Icon::File, d.can_open_2d).activated();
        result = open ? RowAction::Open2d : show ? RowAction::Show3d : RowAction::None;
    });
    return result;
}

// A destination that allows just one of the two actions keeps the normal colours; its other button
// is merely disabled.
std::pair<tk::Colour, tk::Colour> row_colours(const tk::Ui& ui, const Destination& d) {
    const theme::Palette& p = theme::palette(ui);
    if (!d.can_open_2d && !d.can_show_3d) {
        const tk::Colour dim = p.text_secondary.gamma_multiply(faded);
        return {dim, dim};
    }
    return {p.text, p.text_secondary};
}

RowAction row_body(tk::Ui& ui, const Destination& d) {
    const auto colours = row_colours(ui, d);
    return horizontal(ui, [&](tk::Ui& row) { return row_layout(row, d, colours.first, colours.second); }).inner;
}

std::optional<Chosen> chooser_body(tk::Ui& ui, tk::Id list, std::span<const Destination> destinations) {
    std::optional<Chosen> result;
    // An empty list draws nothing at all, not even a separator.
    if (destinations.empty()) return result;
    const tk::Colour border = theme::palette(ui).border;
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 0; },
                   [&](tk::Ui& rows) {
                       for (std::size_t i = 0; i < destinations.size(); ++i) {
                           // The line belongs to the row below it, so three destinations get two
                           // lines and none stands above the first. It takes one point of height
                           // of its own, and the stroke runs through the middle of that strip.
                           if (i > 0) {
                               const tk::Rect strip = rows.allocate({rows.available().width(), 1});
                               rows.painter().line({strip.min.x, strip.center().y}, {strip.max.x, strip.center().y}, tk::Stroke{1, border});
                           }
                           // The rows hold the same two buttons, so the index in the scope's id
                           // keeps their ids apart. The id follows the position: after a reorder,
                           // a row's widgets take over the ids of whatever stood there before.
                           rows.scope_with_id(list.with(static_cast<std::uint64_t>(i)), [&](tk::Ui& row) {
                               const RowAction a = row_body(row, destinations[i]);
                               // The loop goes on after a hit, so the remaining rows are still
                               // drawn in this frame.
                               if (a != RowAction::None) result = Chosen{a, i};
                           });
                       }
                   });
    return result;
}

// Places its parts one after the other, so it relies on a left-to-right layout such as the one
// target_row opens.
bool target_row_content(tk::Ui& ui, const TargetRowContent& c) {
    const tk::Rect box = ui.allocate({icon_box_width, icon_box_height});
    paint_icon(ui.painter(), c.icon, box.min, c.text, 20);
    // Room for the close button is taken off before the text is laid out: 300 points left after
    // the icon give a column of 260, while 60 would give 20 and are raised to 40.
    const float w = std::max(ui.available().width() - close_room, narrowest_text);
    child_ui(ui, {w, icon_box_height}, tk::Direction::TopDown, tk::Align::Min, [&](tk::Ui& column) {
        column.set_width(w);
        column.style_scope([](tk::Style& s) { s.item_spacing.y = 0; },
                           [&](tk::Ui& text_column) {
                               text_column.label(text_column.label_layout(c.title.text, c.title.format), c.text);
                               // An empty subtitle counts as none and adds no second line.
                               if (c.subtitle && !c.subtitle->empty())
                                   text_column.label(text_column.label_layout(*c.subtitle, tk::TextFormat{small, tk::FontFamily::proportional()}), c.text_secondary);
                           });
    });
    const Button close{.label = text(ui, localization::UiMessage::text("ui-close")), .icon_only = true, .variant = ButtonVariant::Quiet, .icon = Icon::Close};
    return close.show(ui).activated();
}

bool target_row(tk::Ui& ui, Icon icon, std::string_view title, std::optional<std::string_view> subtitle) {
    const theme::Palette& p = theme::palette(ui);
    // The title and subtitle are copied into strings the content owns; the record lives until the
    // child layout below has returned its result.
    TargetRowContent content{form_controls::semibold(std::string(title), 14), icon, p.text, p.text_secondary,
                             subtitle ? std::optional<std::string>(std::string(*subtitle)) : std::nullopt};
    return child_ui(ui, {ui.available().width(), ui.style().interact_height}, tk::Direction::LeftToRight, tk::Align::Min,
                    [&](tk::Ui& row) { return target_row_content(row, content); })
        .inner;
}

// The order of the pair matters: menu_body unpacks it as open, then show, and derives its tags 1
// and 2 from that. The widths are measured on the translated texts, so they change with the
// language. The message views point at string literals and stay valid after the return.
std::pair<ActionDescription, ActionDescription> menu_actions(const tk::Ui& ui) {
    const tk::TextFormat format{14, tk::FontFamily::proportional()};
    auto width = [&](std::string_view message) { return ui.layout(text(ui, localization::UiMessage::text(message)), format).size.x; };
    return {ActionDescription{width("ui-open-in-2d"), tk::Id::from("open-2d"), Icon::File, "ui-open-in-2d", "ui-sheet-link-choose-sheet"},
            ActionDescription{width("ui-show-in-3d"), tk::Id::from("show-3d"), Icon::Box, "ui-show-in-3d", "ui-sheet-link-choose-model"}};
}

}  // namespace ui::sheet_links

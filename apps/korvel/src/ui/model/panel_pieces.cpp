/*
 * Draws fixed pieces of the model's panels into regions the host supplies, with results going back
 * through references in the host's structs. The drawing strip stores a changed cut flag in the
 * host's variable before it sends the placement command, and its clear button sends the same
 * command with another placement value. The notice row only raises the host's flag and leaves the
 * reaction to the host. The heading and the centred notice draw text and report nothing.
 */
#include "ui/model/panel_pieces.hpp"

#include <algorithm>

#include "korvel_ui/button.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/sheet/drawing_style.hpp"

namespace ui::panel_pieces {

namespace {

using localization::UiMessage;
namespace commands = korvel_app::application::commands;

// Travels in the same command field as the cut flag's 0 and 1, so it must differ from both.
constexpr std::uint8_t placement_clear = 2;

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }

}  // namespace

void drawing_strip(tk::Ui& ui, DrawingStrip& strip) {
    const theme::Palette& p = theme::palette(ui);
    const tk::Rect icon = ui.next_rect({20, 20});
    paint_icon(ui.painter(), Icon::File, icon.min + tk::Vec2{0, 8}, p.text, 20);
    ui.add_space(26);
    const tk::Rect rows = ui.child(ui.available(), tk::Direction::TopDown, [&](tk::Ui& column) {
        if (strip.status_rows) strip.status_rows(column);
    });
    ui.advance_past(rows);
    ui.separator();
    // The check box edits a copy, so strip.cut still holds the old value for the comparison and an
    // unchanged flag sends no command.
    bool cut = strip.cut;
    if (focus_ring(ui, cut, message(ui, "ui-cut")).changed && cut != strip.cut) {
        strip.cut = cut;
        strip.app.execute(commands::PlaceDrawing{strip.drawing, static_cast<std::uint8_t>(cut ? 1 : 0)});
    }
    drawing_style::transparency_steps(strip.app, strip.style_unsaved, ui);
    Button clear;
    clear.label = message(ui, "ui-clear");
    clear.variant = ButtonVariant::Outline;
    if (clear.show(ui).activated()) strip.app.execute(commands::PlaceDrawing{strip.drawing, placement_clear});
}

void drawing_notice_row(tk::Ui& ui, const NoticeRow& row) {
    ui.horizontal([&](tk::Ui& line) {
        const float width = std::max(line.available().width() - 96, 80.0f);
        const tk::Rect texts = line.child(tk::Rect::from_min_size(line.available().min, {width, line.available().height()}),
                                          tk::Direction::TopDown, [&](tk::Ui& column) {
                                              column.set_width(width);
                                              column.label(row.heading, tk::TextStyle::Body, row.heading_colour);
                                              column.label(row.message, tk::TextStyle::Body, row.message_colour);
                                          });
        line.advance_past(texts);
        line.right_to_left([&](tk::Ui& end) {
            Button b;
            b.label = message(end, row.button_message_id);
            b.variant = ButtonVariant::Outline;
            // Never set back to false here, so the host has to clear the flag before it shows the
            // row again.
            if (b.show(end).activated()) row.clicked = true;
        });
    });
}

}  // namespace ui::panel_pieces

namespace ui {

void tool_heading(tk::Ui& ui, std::uint8_t tool) {
    static constexpr std::string_view ids[] = {"ui-inspect", "ui-element-info", "ui-appearance", "ui-drawing-section", "ui-tags"};
    // An index of 5 or more draws no heading.
    if (tool >= std::size(ids)) return;
    ui.label(text(ui, localization::UiMessage::text(ids[tool])), tk::TextStyle::Heading);
}

namespace model {

void preparing_view_host(tk::Context& ctx, tk::Rect view, const std::function<void(tk::Ui&)>& notice) {
    ctx.area(tk::AreaSpec{"preparing-3d-view", tk::Layer::Foreground, view, true}, [&](tk::Ui& area) {
        if (notice) {
            notice(area);
            return;
        }
        const tk::Galley text = area.layout(ui::text(area, localization::UiMessage::text("ui-preparing-3d-view")), tk::TextFormat{});
        const tk::Vec2 c = view.center();
        area.child(tk::Rect::from_min_size({c.x - text.size.x / 2, c.y - text.size.y / 2}, text.size), tk::Direction::TopDown,
                   [&](tk::Ui& inner) { inner.label(text, theme::palette(inner).text_secondary); });
    });
}

}  // namespace model

}  // namespace ui

/*
 * Draws a heading above a scroll area of clickable lines and reports what the user did in the
 * frame as one ListAction. The outer function sets up the scroll area and leaves the lines to the
 * inner one, which lays them out at a fixed height and gap; the reveal arithmetic depends on that
 * same spacing. The scroll state is put in the context's temporary store after drawing, so that a
 * later reveal can start from where the list stood.
 */
#include "ui/element_info/row_list.hpp"

#include <algorithm>

#include "korvel_app/sheet/elements.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/selection_frame.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/widgets.hpp"

namespace ui::element_info::row_list {

namespace {

using localization::UiMessage;

}  // namespace

// The floor of one line keeps something readable in a very short card: a card height of 300 gives
// 220, while 100 gives 44 rather than 20.
float list_max_height(float card_height) { return std::max(card_height - 80, line_height); }

float reveal_offset(std::size_t index, float offset, float shown) {
    const float top = static_cast<float>(index) * (line_height + line_gap);
    const float bottom = top + line_height;
    if (top < offset) return top;
    if (bottom > offset + shown) return bottom - shown;
    return offset;
}

// The id depends on the position alone, so focus stays with the place in the list, not with the
// element, when the entries change.
tk::Id entry_id(tk::Id base, std::size_t index) { return base.with("entry").with(static_cast<std::uint64_t>(index)); }

std::optional<std::string> shared_title(const korvel_app::application::Application& app, const tk::Ui& ui, std::uint64_t row) {
    if (!app.sheet_on_view()) return std::nullopt;
    const auto& tables = app.reading().sheet_tables;
    if (!tables) return std::nullopt;
    const auto items = app.sheet_row_query(row);
    if (items.empty()) return std::nullopt;
    std::optional<std::string> shared;
    for (const auto& item : items) {
        const auto* element = korvel_app::sheet::elements::find_by_guid(*tables, item.guid);
        // A null element still yields a title, the fallback text, and takes part in the comparison
        // like the others.
        std::string title = join_values(ui, element, 0, 0).first;
        if (!shared)
            shared = std::move(title);
        else if (*shared != title)
            return std::nullopt;
    }
    return shared;
}

ListAction entries(tk::Ui& ui, const ListContent& content, tk::Id base) {
    ListAction action;
    const theme::Palette& p = theme::palette(ui);
    for (std::size_t i = 0; i < content.entries.size(); ++i) {
        const auto& [title, subtitle] = content.entries[i];
        const tk::Id id = entry_id(base, i);
        const float width = ui.available().width();
        const tk::Rect rect = ui.allocate({width, line_height});
        std::string accessible = title;
        if (!subtitle.empty()) accessible += " \u00B7 " + subtitle;
        // Whether the line held the focus before this frame's input reached it (a click gives the
        // focus too).
        const bool held = ui.ctx().focused() == id;
        const tk::Response line = ui.interact(rect, id, tk::Sense::clickable(), tk::Role::Button, accessible);
        std::uint32_t flags = 0;
        if (line.pressed) flags |= selection::pressed;
        else if (line.hovered) flags |= selection::hovered;
        if (focus_input_mode(ui, line)) flags |= selection::focused;
        selection_frame(ui, rect, flags);
        // The text starts 8 in and the chevron begins 28 before the right edge, so taking off 44
        // leaves a gap of 8 between them. The floor of 1 keeps the wrap width positive on a very
        // narrow line.
        const float wrap = std::max(width - 44, 1.0f);
        const tk::Galley first = ui.layout(title, tk::TextFormat{14, tk::FontFamily::proportional()}, tk::TextWrap::at(wrap));
        const tk::Galley second = ui.layout(subtitle, tk::TextFormat{12, tk::FontFamily::proportional()}, tk::TextWrap::at(wrap));
        const tk::Vec2 at{rect.min.x + 8, rect.min.y + 4};
        ui.painter().text(at, first, p.text);
        ui.painter().text({at.x, at.y + first.size.y}, second, p.text_secondary);
        paint_icon(ui.painter(), Icon::ChevronRight, {rect.max.x - 28, rect.center().y - 10}, p.text_secondary, 20);
        // The first activated line of the frame wins. A mouse click on a line that had no focus
        // before reports `focused` as false, although the click itself may have moved the focus
        // there.
        if (line.activated() && action.kind == ListAction::Kind::None)
            action = {ListAction::Kind::Open, i, held || line.keyboard_activated};
    }
    return action;
}

ListAction rows(tk::Ui& ui, tk::Id base, const ListContent& content, float height) {
    bool closed = false;
    ListAction chosen;
    ui.style_scope([](tk::Style& s) { s.item_spacing = {8, line_gap}; }, [&](tk::Ui& card) {
        card.set_min_width(320);
        closed = heading_with_close(card, base, Icon::List, content.heading_title, content.heading_subtitle);
        card.separator();
        const tk::Id state_id = base.with("list-state");
        const float most = list_max_height(height);
        tk::ScrollSpec spec;
        spec.id = base.with("list");
        spec.max_height = most;
        if (content.reveal) {
            const auto last = card.ctx().get_temp<tk::ScrollState>(state_id).value_or(tk::ScrollState{});
            // Without a stored viewport height, as before the first drawing, the greatest height
            // stands in for the visible part.
            const float shown = last.viewport_height > 0 ? last.viewport_height : most;
            spec.offset = reveal_offset(content.reveal_index, last.offset, shown);
        }
        const tk::ScrollState state = card.scroll_area(spec, [&](tk::Ui& list) { chosen = entries(list, content, base); });
        card.ctx().insert_temp(state_id, state);
    });
    // Close takes precedence over a line activated in the same frame.
    if (closed) return {ListAction::Kind::Close, 0, false};
    return chosen;
}

}  // namespace ui::element_info::row_list

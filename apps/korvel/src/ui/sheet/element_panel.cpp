/*
 * Shows one floating window per frame, holding either the card of the picked element or the list
 * of a schedule row. Two builders read the application and return plain content; the panel
 * function tries the card first, falls back to the list, and acts on the user's answer after the
 * window has been drawn. Both contents share a window id and position, and focus is recorded in
 * the shell so that closing or going back can return to where the user was.
 */
#include "ui/sheet/element_panel.hpp"

#include "host/record.hpp"
#include "korvel_app/sheet/elements.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/store.hpp"
#include "ui/element_info/title.hpp"
#include "ui/shell/viewer.hpp"

namespace ui::shell {

namespace {

namespace commands = korvel_app::application::commands;
namespace info = element_info;
using korvel_app::application::Application;
using localization::UiMessage;

const tk::Id window_id = tk::Id::from("element-info-panel");

// Without sheet tables the result is null, and both builders hand it on unchecked to the naming
// functions.
const korvel_app::sheet::DescribedElement* described(const Application& app, const korvel_app::sheet::Guid& guid) {
    const auto& tables = app.reading().sheet_tables;
    return tables ? korvel_app::sheet::elements::find_by_guid(*tables, guid) : nullptr;
}

}  // namespace

std::optional<SheetElementCard> sheet_element_card(const Application& app, const tk::Ui& ui) {
    const auto* element = app.sheet_part_a();
    if (!element) return std::nullopt;
    SheetElementCard card;
    const info::NamingTexts names = info::naming_texts(described(app, element->guid));
    const auto* hits = app.sheet_part_b();
    const auto& pick = element->pick;
    // List mode needs a pick of kind 1, hits for the same row and a position inside them. A pick
    // with position 2 in row 7 qualifies when the hits are for row 7 and hold 3 elements; with
    // hits for row 8, or just 2 elements, the card gets its plain title and no position.
    if (pick.kind == 1 && hits && hits->row == pick.second && pick.first < hits->elements.size()) {
        card.position = static_cast<std::size_t>(pick.first);
        card.row = pick.second;
        std::tie(card.content.title, card.content.subtitle) = info::row_list::position_text(ui, names, pick.first, hits->elements.size());
        card.content.list_mode = true;
    } else {
        std::tie(card.content.title, card.content.subtitle) = info::title(ui, names);
    }
    card.content.identity = info::identity_text(element->guid);
    card.content.state = info::inspection_view(*element);
    card.content.without_footer = true;
    return card;
}

std::optional<info::row_list::ListContent> schedule_row_list(const Application& app, const tk::Ui& ui, std::optional<std::size_t> reveal) {
    const auto* hits = app.sheet_part_b();
    if (!hits) return std::nullopt;
    info::row_list::ListContent list;
    list.heading_title = text(ui, localization::message::Count{"ui-schedule-row-elements", hits->elements.size()});
    const auto shared = info::row_list::shared_title(app, ui, hits->row);
    list.heading_subtitle = shared ? *shared : text(ui, UiMessage::text("ui-schedule-row"));
    // Entries keep the order and count of the hits, because an entry's index is later sent back as
    // the element's position. A missing number is passed as 0, 0 and a real number 0 as 1, 0, so
    // the two stay distinct.
    for (const auto& item : hits->elements)
        list.entries.push_back(info::row_list::join_values(ui, described(app, item.guid), item.number ? 1 : 0, item.number.value_or(0)));
    // An index past the end is dropped, which can matter if the list differs from when the focus
    // was stored: with 3 entries, 2 is revealed and 3 is not.
    if (reveal && *reveal < list.entries.size()) {
        list.reveal = true;
        list.reveal_index = *reveal;
    }
    return list;
}

void sheet_element_panel(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect) {
    ShellState& shell = host.shell;
    Application& app = host.app->app;
    tk::Context& ctx = ui.ctx();
    if (!app.sheet_on_view() || (!app.sheet_part_a() && !app.sheet_part_b())) return;
    PanelOptions window;
    window.id = "element-info-panel";
    window.position = element_panel_position(viewer_rect);
    window.constrain = viewer_rect.shrink(panel_inset);
    const float height = element_panel_max_height(viewer_rect);
    // The card wins when both an element and row hits are present, as after opening an element
    // from the list.
    if (auto card = sheet_element_card(app, ui)) {
        info::PanelAction action;
        const auto shown = floating_panel(ctx, window, [&](tk::Ui& inner) { action = info::body(inner, window_id, card->content, height); });
        shell.floating_rects.push_back(shown.response.rect);
        using Kind = info::PanelAction::Kind;
        // Copied before the answer is handled, so the focus choice does not depend on what closing
        // does to the element info.
        const auto pick = app.element_info->pick;
        switch (action.kind) {
        case Kind::Close:
            // The focus record takes the label the element came from, else its schedule row.
            shell.sheet_panel.focus =
                pick.kind == 2 ? focus_record(app, item_kind::label, pick.first) : focus_record(app, item_kind::row, pick.second);
            element_panel_answer(host, ctx, {ElementPanelAnswer::Kind::Close});
            break;
        case Kind::BackToList:
            // The position is set in list mode alone; without it there is no list to return to and
            // the answer is ignored.
            if (card->position) element_panel_answer(host, ctx, {ElementPanelAnswer::Kind::BackToList, *card->position, card->row});
            break;
        case Kind::OpenLink: element_panel_answer(host, ctx, {ElementPanelAnswer::Kind::OpenLink, 0, 0, action.link}); break;
        case Kind::None:
        case Kind::ClearInspection: break;
        }
        return;
    }
    // Reached only when no card was drawn, so a focus stored on opening an element is left alone
    // while its card is showing.
    const auto taken = take_schedule_row_focus(shell, 0);
    auto list = schedule_row_list(app, ui, taken);
    if (!list) return;
    info::row_list::ListAction action;
    const auto shown = floating_panel(ctx, window, [&](tk::Ui& inner) { action = info::row_list::rows(inner, window_id, *list, height); });
    shell.floating_rects.push_back(shown.response.rect);
    // The reveal flag is set for an index inside the list, so focus is not requested for a row
    // that does not exist.
    if (list->reveal) ctx.request_focus(schedule_row_id(list->reveal_index));
    // Read before the commands below run, since closing may discard the hits.
    const std::uint64_t row = app.element_hits->row;
    using Kind = info::row_list::ListAction::Kind;
    if (action.kind == Kind::Open) {
        // Remembers the focused entry for the list's next showing. The command then carries 1, the
        // chosen index and the row, the values that sheet_element_card tests for list mode.
        shell.schedule_row_focus = action.focused;
        app.execute(commands::PickSheetElement{1, action.index, row});
    } else if (action.kind == Kind::Close) {
        shell.sheet_panel.focus = focus_record(app, item_kind::row, row);
        // This id must equal the one the plan canvas registers itself under, or keyboard focus
        // would not return to the sheet.
        ctx.request_focus(tk::Id::from("plan-canvas"));
        app.execute(commands::CloseElementInfo{});
    }
}

}  // namespace ui::shell

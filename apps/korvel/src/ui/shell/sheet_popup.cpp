/*
 * Runs the sheet link pop-up once per frame, from the selected links to the commands a click
 * causes. sheet_link_popup finds the canvas item that the link choice names, describe_popup
 * gathers its texts and targets, sheet_link_chooser draws them and returns an answer, and
 * carry_out turns that answer into commands. An answer holds an index and not an entry, so it has
 * to be read against the description of the same frame. The pop-up's last size is carried between
 * frames in the toolkit's temporary store, because the position is chosen before the content is
 * laid out.
 */
#include "ui/shell/sheet_popup.hpp"

#include <algorithm>
#include <cmath>

#include "host/record.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/sheet/plan_canvas.hpp"

namespace ui::shell {

namespace {

namespace commands = application::commands;
namespace sheet = korvel_app::sheet;
using localization::UiMessage;

// The panel's own callback takes precedence over the application, so whoever sets it receives the
// pop-up's commands in their order.
void issue(SheetPanelContext& panel, application::Command command) {
    if (panel.issue)
        panel.issue(std::move(command));
    else
        panel.app.execute(std::move(command));
}

// Null when no link table is loaded or the index is past its end. The pointer leads into that
// table and must not outlive it.
const sheet::LinkEntry* link_at(const application::Application& app, std::uint64_t link) {
    const auto& links = app.reading().sheet_links;
    return links && link < links->entries.size() ? &links->entries[link] : nullptr;
}

// The models of the catalogue that can show an element, as the "Show in 3D" list names them.
std::vector<std::uint64_t> model_entries(const application::Application& app) {
    // Catalogue indices in catalogue order. The menu answers with a position in this list and
    // carry_out builds the list again to resolve it, so the order and the filter must stay the
    // same for both.
    std::vector<std::uint64_t> out;
    const auto& catalog = app.reading().catalog;
    for (std::size_t i = 0; i < catalog.size(); ++i)
        if (catalog[i].model && !catalog[i].unreadable && !catalog[i].failed) out.push_back(i);
    return out;
}

void loading_box(tk::Ui& ui, tk::Rect box, const korvel_app::settings::Settings* settings) {
    const bool dark = ui.style().dark_mode;
    tk::Colour fill = dark ? tk::Colour::rgb(0x2D, 0x31, 0x35) : tk::Colour::rgb(0xF3, 0xF3, 0xF6);
    if (settings && settings->drawing_background.custom) {
        const auto& c = *settings->drawing_background.custom;
        fill = tk::Colour::rgb(c.red, c.green, c.blue);
    }
    const tk::Colour line = dark ? tk::Colour::rgb(0x49, 0x51, 0x59) : tk::Colour::rgb(0xCE, 0xD5, 0xDF);
    ui.painter().rect(box, tk::CornerRadius::same(6), fill, tk::Stroke{1, line}, tk::StrokeKind::Inside);
    const tk::Galley g = ui.layout(text(ui, UiMessage::text("ui-loading-preview")), tk::TextFormat{14, tk::FontFamily::proportional()});
    ui.painter().text(box.center() - g.size * 0.5f, g, theme::palette(ui).text_secondary);
}

}  // namespace

// The exact match needs a full pass of its own before the looser one. With selection {4, 7} and
// items {4} and {4, 7}, a single mixed pass would stop at {4}. Equality includes the order, so {7,
// 4} is left to the second pass, which looks for link 7 alone.
std::optional<SheetItem> selected_item(std::span<const SheetItem> items, const std::vector<std::uint64_t>& selection) {
    if (selection.empty()) return std::nullopt;
    for (const SheetItem& item : items)
        if (item.kind == item_kind::links && item.targets == selection) return item;
    for (const SheetItem& item : items)
        if (item.kind == item_kind::links && std::ranges::find(item.targets, selection.front()) != item.targets.end()) return item;
    return std::nullopt;
}

// Prefers the right side, then the left, and overlaps the item when neither has room. In a viewer
// from 0 to 1000 with a pop-up 320 wide, an item at 400 to 450 gives x = 458. An item at 800 to
// 850 would need 1178 on the right, past 992, so x = 800 - 8 - 320 = 472.
tk::Vec2 popup_position(tk::Rect viewer, tk::Rect item, tk::Vec2 size) {
    const float right_edge = viewer.max.x - popup_gap;
    const bool fits_right = item.max.x + popup_gap + size.x <= right_edge;
    const bool fits_left = item.min.x - popup_gap - size.x >= viewer.min.x + popup_gap;
    float x;
    if (fits_right || !fits_left)
        x = std::min(item.max.x + popup_gap, right_edge - size.x);
    else
        x = item.min.x - popup_gap - size.x;
    // The minimum edge is applied last, so a pop-up too large for the viewer keeps its left edge
    // in view and overflows on the right. The same order holds for y below.
    x = std::max(x, viewer.min.x + popup_gap);
    // Lines the tops up unless the bottom would pass the viewer: item top 700, viewer bottom 800
    // and height 260 give 800 - 8 - 260 = 532.
    float y = std::min(item.min.y, viewer.max.y - popup_gap - size.y);
    y = std::max(y, viewer.min.y + popup_gap);
    return {x, y};
}

// Builds one of three shapes: a list of rows for several links, a bare heading for a missing or
// unresolved link, or a full description with preview and menu targets. The links are set in each
// shape, because the chooser and carry_out branch on them.
PopupDescription describe_popup(const tk::Context& ctx, const application::Application& app, const SheetItem& item) {
    PopupDescription d;
    d.links = item.targets;
    d.can_show_3d = catalogue_has_model(app);
    if (d.links.size() > 1) {
        d.heading = text(ctx, UiMessage(localization::message::Count{"ui-sheet-links-here", d.links.size()}));
        d.subheading = text(ctx, UiMessage::text("ui-sheet-link-choose"));
        for (std::uint64_t link : d.links) {
            // Each link gets a row even if its entry is missing, so that a row's index is also the
            // index into d.links. A missing entry just loses both of its actions.
            const LinkRow row = link_row(ctx, app, link);
            const sheet::LinkEntry* entry = link_at(app, link);
            sheet_links::Destination dest;
            dest.title = row.destination ? *row.destination : row.name ? *row.name : text(ctx, UiMessage::text("ui-sheet-link"));
            dest.subtitle = row.source;
            dest.can_open_2d = entry && entry->target.resolved();
            dest.can_show_3d = row.can_show_3d;
            d.rows.push_back(std::move(dest));
        }
        return d;
    }
    const sheet::LinkEntry* entry = d.links.empty() ? nullptr : link_at(app, d.links.front());
    if (!entry || !entry->target.resolved()) {
        d.heading = text(ctx, UiMessage::text("ui-sheet-link"));
        d.subheading = text(ctx, UiMessage::text_value("ui-sheet-link-on", occurrence_label(ctx, app, app.reading().content_index)));
        return d;
    }
    const sheet::LinkTarget& target = entry->target;
    if (auto title = destination_title(ctx, app, target))
        d.heading = *title;
    else if (target.text)
        d.heading = *target.text;
    else
        d.heading = text(ctx, UiMessage::text("ui-sheet-link"));
    // When the heading has fallen back to this same text, it is not repeated below.
    if (target.text && !target.text->empty() && *target.text != d.heading) d.subheading = *target.text;
    if (target.kind == sheet::LinkKind::Area) {
        d.preview_entry = target.sheet;
        // The area (left, bottom, right, top, y up) as fractions of the page from its top: the
        // page size the link carries, else the one the destination's metadata gave once read.
        std::optional<std::array<double, 2>> page = target.page_size;
        // The metadata may arrive later than the pop-up opens. Until then the preview has no
        // highlighted region, and a later frame's description picks the size up.
        if (!page)
            if (const auto metadata = app.sheet_entry_c(target.sheet); metadata && metadata->page_size) page = metadata->page_size;
        if (page) {
            const auto [w, h] = *page;
            // Guards the divisions; NaN fails the comparison with 0. On a page of 800 by 600, an
            // area with left 200, bottom 150, right 400 and top 450 becomes {0.25, 0.25, 0.5,
            // 0.75}: the top edge is (600 - 450) / 600 and the bottom edge (600 - 150) / 600.
            if (w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))
                d.region = std::array<double, 4>{target.area[0] / w, (h - target.area[3]) / h, target.area[2] / w, (h - target.area[1]) / h};
        }
    }
    // "Open in 2D" lists the destinations only when there are at least two.
    const auto destinations = sheet::links::destinations(*entry);
    if (destinations.size() >= 2)
        for (const sheet::LinkTarget* t : destinations) {
            // Both lists grow together, so the menu's index into the labels also finds the entry.
            // The flag compares addresses, not values, and marks the entry's own target.
            d.targets.sheets.push_back({occurrence_label(ctx, app, t->sheet), t == &entry->target});
            d.sheet_destinations.push_back(t->sheet);
        }
    d.targets.sheets_enabled = true;
    const bool drawing = target.kind != sheet::LinkKind::NoArea;
    d.targets.models_enabled = drawing && d.can_show_3d;
    if (d.targets.models_enabled) {
        // With a single model there is nothing to choose, so the list stays empty and the command
        // goes out without a picked model.
        const auto models = model_entries(app);
        if (models.size() >= 2)
            for (std::uint64_t m : models) d.targets.models.push_back({occurrence_label(ctx, app, m), false});
    }
    return d;
}

std::optional<tk::Rect> region_rect(tk::Rect drawn, const std::array<double, 4>& r) {
    const tk::Rect out{{drawn.min.x + static_cast<float>(r[0]) * drawn.width(), drawn.min.y + static_cast<float>(r[1]) * drawn.height()},
                       {drawn.min.x + static_cast<float>(r[2]) * drawn.width(), drawn.min.y + static_cast<float>(r[3]) * drawn.height()}};
    // Written as a negated test so that NaN coordinates also give no rectangle.
    if (!(out.width() >= 1 && out.height() >= 1)) return std::nullopt;
    return out;
}

ChooserAnswer sheet_link_chooser(tk::Ui& ui, const PopupDescription& d, const PreviewSource& preview) {
    ChooserAnswer answer;
    ui.set_width(popup_width);
    // The returns inside this lambda end only the body; the answer is captured by reference and
    // still reaches the caller.
    ui.style_scope([](tk::Style& s) { s.item_spacing = {8, 10}; }, [&](tk::Ui& body) {
        if (d.links.size() > 1) {
            // The links here as one group: its header, then a row per link with its two actions.
            const sheet_links::LinkGroup group{Icon::Layers, d.heading, d.subheading, d.rows};
            std::optional<sheet_links::Chosen> chosen;
            if (sheet_links::group_rows(body, group, &chosen)) {
                answer.kind = ChooserAnswer::Kind::Dismiss;
                return;
            }
            if (chosen)
                answer = {chosen->action == sheet_links::RowAction::Open2d ? ChooserAnswer::Kind::Open2dFor : ChooserAnswer::Kind::Show3dFor,
                          false, chosen->index};
            return;
        }
        if (sheet_links::target_row(body, Icon::File, d.heading, d.subheading)) {
            answer.kind = ChooserAnswer::Kind::Dismiss;
            return;
        }
        if (d.preview_entry) {
            // The space is taken before it is known whether a preview can be drawn, so the
            // pop-up's height does not depend on it.
            const tk::Rect box = body.allocate({body.available().width(), preview_height});
            if (preview.thumbnails && preview.app) {
                const auto drawn = sheet_preview_tile(*preview.thumbnails, *preview.app, body, box, d.preview_entry);
                // The region is mapped onto the rectangle the preview really covers, not the whole
                // box, and clipped to it so that an area reaching past the page does not paint
                // over the surroundings.
                if (const auto area = drawn && d.region ? region_rect(*drawn, *d.region) : std::nullopt)
                    body.painter().with_clip(drawn->intersect(body.painter().clip()))
                        .rect(*area, tk::CornerRadius::same(1), tk::Colour::premultiplied(0x00, 0x5D, 0x63, 0x93),
                              tk::Stroke{1.5f, tk::Colour::rgb(0x03, 0x6E, 0x78)}, tk::StrokeKind::Middle);
            } else {
                loading_box(body, box, nullptr);
            }
        }
        if (d.links.size() == 1) {
            const auto choice = sheet_links::menu(body, tk::Id::from("sheet-link-popup"), d.targets);
            if (choice.kind == 1) answer = {ChooserAnswer::Kind::Open2d, choice.chosen, choice.index};
            if (choice.kind == 2) answer = {ChooserAnswer::Kind::Show3d, choice.chosen, choice.index};
        }
    });
    return answer;
}

// Cases that break go on to the closing command at the end. Cases that return have either closed
// the choice themselves or leave it as it is, as an index past the links does.
void carry_out(SheetPanelContext& panel, tk::Context& ctx, const PopupDescription& d, const ChooserAnswer& a, bool pressed_outside) {
    const application::Application& app = panel.app;
    const std::uint64_t sheet_index = app.reading().content_index;
    using K = ChooserAnswer::Kind;
    switch (a.kind) {
    case K::None:
        if (pressed_outside) issue(panel, commands::CloseLinkChoice{});
        return;
    case K::Dismiss:
        // Puts the keyboard focus back on the canvas, at the first link, before the choice is
        // cleared.
        ctx.request_focus(canvas_id());
        if (!d.links.empty()) panel.state.focus = focus_record(app, 0, d.links.front());
        issue(panel, commands::CloseLinkChoice{});
        return;
    case K::Open2d:
        if (d.links.empty()) return;
        // Without a valid pick the link is followed with no destination named. With destinations
        // {12, 30}, a picked index of 1 sends 30.
        if (a.chosen && a.index < d.sheet_destinations.size())
            issue(panel, commands::FollowSheetLinkTo{sheet_index, d.links.front(), d.sheet_destinations[a.index]});
        else
            issue(panel, commands::FollowSheetLink{sheet_index, d.links.front()});
        break;
    case K::Show3d: {
        if (d.links.empty()) return;
        const auto models = model_entries(app);
        if (a.chosen && a.index < models.size())
            issue(panel, commands::OpenLinkInModel{sheet_index, d.links.front(), true, models[a.index]});
        else
            issue(panel, commands::OpenLinkInModel{sheet_index, d.links.front(), false, 0});
        break;
    }
    case K::Open2dFor:
        if (a.index >= d.links.size()) return;
        issue(panel, commands::FollowSheetLink{sheet_index, d.links[a.index]});
        break;
    case K::Show3dFor:
        if (a.index >= d.links.size()) return;
        issue(panel, commands::OpenLinkInModel{sheet_index, d.links[a.index], false, 0});
        break;
    }
    issue(panel, commands::CloseLinkChoice{});
}

void sheet_link_popup(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect) {
    ShellState& shell = host.shell;
    application::Application& app = host.app->app;
    tk::Context& ctx = ui.ctx();
    if (!app.link_choice || !app.sheet_on_view() || !app.reading().sheet_links) return;
    const auto mapping = canvas_mapping(app, viewer_rect, ctx.pixels_per_point());
    if (!mapping) return;
    const auto items = sheet_items(shell.sheet_panel, app, *mapping);
    const auto item = selected_item(items, app.link_choice->links);
    // A selection with no matching item in the current view draws nothing and leaves the choice in
    // place.
    if (!item) return;
    const auto hits = hit_items(std::span<const SheetItem>(&*item, 1));
    const tk::Rect item_rect = sheet_hit::item_rect(*mapping, link_areas(app), hits.front());
    const PopupDescription description = describe_popup(ctx, app, *item);

    const tk::Id size_key = tk::Id::from("sheet-link-popup").with("size");
    // The size measured in the previous frame, or the default in the first one. A change in size
    // therefore corrects the position one frame later.
    const tk::Vec2 size = ctx.get_temp<tk::Vec2>(size_key).value_or(popup_default_size);
    PanelOptions options;
    options.id = "sheet-link-popup";
    options.position = popup_position(viewer_rect, item_rect, size);
    options.constrain = viewer_rect.shrink(popup_gap);
    ChooserAnswer answer;
    const PreviewSource preview{&shell.browser.thumbnails, &app};
    const auto shown = floating_panel(ctx, options, [&](tk::Ui& inner) { answer = sheet_link_chooser(inner, description, preview); });
    ctx.insert_temp(size_key, shown.response.rect.size());
    shell.floating_rects.push_back(shown.response.rect);

    // The exchange stands first so that the request is used up even when the other conditions
    // fail; otherwise it would wait and take the focus for a later pop-up. The id must match the
    // one the chooser gives to the menu.
    if (std::exchange(shell.popup_focus_requested, false) && description.links.size() == 1 && description.targets.sheets_enabled)
        ctx.request_focus(sheet_links::button_id(tk::Id::from("sheet-link-popup"), true));

    const auto pointer = ctx.input().pointer();
    bool pressed_outside = false;
    for (const auto& e : ctx.input().raw_events())
        if (const auto* b = std::get_if<tk::PointerButtonEvent>(&e); b && b->pressed && b->button == tk::PointerButton::Primary)
            pressed_outside = pointer && !shown.response.rect.contains(b->pos);
    // A press on a hovered sheet item belongs to the canvas, and an open toolkit pop-up, such as a
    // list, may reach beyond this rectangle; neither counts as outside.
    pressed_outside = pressed_outside && !shell.sheet_panel.hovered && !ctx.popup_open();
    SheetPanelContext panel = sheet_panel_context(host);
    const bool opened = answer.kind != ChooserAnswer::Kind::None && answer.kind != ChooserAnswer::Kind::Dismiss;
    carry_out(panel, ctx, description, answer, pressed_outside);
    // This frame has already drawn the state from before the commands.
    if (answer.kind != ChooserAnswer::Kind::None || pressed_outside) ctx.request_repaint();
    // Once forgotten, the same selection counts as new when it is next compared.
    if (opened) shell.remembered_selection.reset();
}

}  // namespace ui::shell

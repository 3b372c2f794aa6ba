/*
 * Turns the links, labels, zones and rows of the shown sheet into one sorted item list and drives
 * drawing, hit testing, Tab order and activation from it. The mapping and the list are rebuilt on
 * each call of the frame functions, and only the marker groups are cached in the panel state.
 * Focus is therefore kept as a record of session, sheet, kind and key, which is looked up again in
 * the new list and never held as a list position. The drawing step stores the hovered item in the
 * state and the click step reads it from there, so a click acts on what the last drawing call
 * found. User actions end in application commands sent through one helper.
 */
#include "ui/shell/sheet_panel.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "korvel_app/sheet/items.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/sheet/plan_canvas.hpp"
#include "ui/sheet/sheet_marks.hpp"
#include "ui/shell/sheet_texts.hpp"

namespace ui::shell {

namespace {

namespace commands = application::commands;
namespace sheet = korvel_app::sheet;

// An item's rectangle must lie this far inside the canvas, or Tab pans it to the centre.
constexpr float visible_inset = 4;

// Callers that move the focus store the record before they send the command, because the command
// may change the reading from which the record takes its session and sheet.
void issue(SheetPanelContext& panel, application::Command command) {
    if (panel.issue)
        panel.issue(std::move(command));
    else
        panel.app.execute(std::move(command));
}

// The common gate of the mapping, the item list and the has-items query. A sheet that is on view
// but covered by the home page or a model has no items, and neither has one whose picture is not
// there yet.
bool items_shown(const application::Application& app) {
    const auto& r = app.reading();
    return app.sheet_on_view() && r.sheet_image && !app.home_shown && !app.model_shown;
}

sheet_hit::Region region_of(const sheet::Box& box, const std::vector<sheet::RasterPoint>& outline) { return {box, outline}; }

// The point that decides an item's place in the Tab order, in source pixels: a marker's own
// position, or the middle of an area's bounds. Bounds {10, 20, 30, 60} give (20, 40).
tk::Vec2 anchor_of(const SheetItem& item) {
    if (item.is_point) return item.point;
    const auto& b = item.shape.bounds;
    return {(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
}

// Total order on floats, as the sort needs it for values that are not numbers too.
bool total_less(float a, float b) {
    // Maps the float's bits to an integer that rises with the value. Negative floats have bits
    // that run the wrong way, so they are mirrored below zero: -0.0 becomes -1 and +0.0 becomes 0.
    // NaNs land beyond the infinities on the side of their sign. With a plain < a NaN would break
    // the strict weak ordering that std::stable_sort requires.
    auto key = [](float v) {
        auto bits = std::bit_cast<std::int32_t>(v);
        return bits < 0 ? std::numeric_limits<std::int32_t>::min() - bits - 1 : bits;
    };
    return key(a) < key(b);
}

// The document revision and the content index together tell whether a focus record or the cached
// marker groups still belong to what is shown.
std::uint64_t session_of(const application::Application& app) { return app.reading().document_revision; }
std::uint64_t sheet_of(const application::Application& app) { return app.reading().content_index; }

// False for the empty record (kind -1) and for one taken on another sheet or document revision, so
// an old key is not matched against a new list.
bool record_on_view(const ItemFocusRecord& r, const application::Application& app) {
    return r.kind >= 0 && r.session == session_of(app) && r.sheet == sheet_of(app);
}

// The index of the item the focus record names, the first such item in list order.
std::optional<std::size_t> focused_index(const ItemFocusRecord& record, const application::Application& app,
                                         std::span<const SheetItem> items) {
    if (!record_on_view(record, app)) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const SheetItem& item = items[i];
        // A link record has kind 0 while link items have kind -1, so the two are matched by
        // membership of the key. This lets the focus survive regrouping: a record with key 7 taken
        // on group {7, 9} finds the single marker {7} after zooming in.
        if (record.kind == 0 && item.kind == item_kind::links &&
            std::ranges::find(item.targets, record.key) != item.targets.end())
            return i;
        if (record.kind > 0 && item.kind == record.kind && item.target == record.key) return i;
    }
    return std::nullopt;
}

// The inverse of focused_index: a link item is keyed by its first link, other items by their
// index.
ItemFocusRecord record_for(const application::Application& app, const SheetItem& item) {
    if (item.kind == item_kind::links) return focus_record(app, 0, item.targets.empty() ? 0 : item.targets.front());
    return focus_record(app, item.kind, item.target);
}

// The application's open label, zone or row, as the item it stands for.
bool is_selected(const application::Application& app, const SheetItem& item) {
    // Reads back what activate_sheet_item sends: pick kind 2 carries the label in first, other
    // kinds carry the row in second. Link items are never selected.
    if (item.kind == item_kind::label && app.element_info)
        return app.element_info->pick.kind == 2 && app.element_info->pick.first == item.target;
    if (item.kind == item_kind::zone) return app.work_request.kind == 1 && app.work_request.index == item.target;
    if (item.kind == item_kind::row) {
        // An open hit list decides alone for rows; the element info is asked only when there is no
        // such list.
        if (app.element_hits) return app.element_hits->row == item.target;
        if (app.element_info) return app.element_info->pick.kind != 2 && app.element_info->pick.second == item.target;
    }
    return false;
}

// The marks painter's view of the items.
std::vector<sheet_marks::MarkElement> mark_elements(const application::Application& app) {
    // One element per link entry, in entry order and without gaps, because mark_item refers to
    // these elements by link index. An entry with neither outline nor region still gets an
    // element, with an empty outline.
    std::vector<sheet_marks::MarkElement> out;
    const auto& links = app.reading().sheet_links;
    if (!links) return out;
    out.reserve(links->entries.size());
    for (const auto& link : links->entries) {
        sheet_marks::MarkElement e;
        e.target = link.target.resolved() ? 0 : -1;
        if (!link.outline.empty())
            for (const auto& p : link.outline) e.outline.push_back({p.x, p.y});
        else if (link.region) {
            const auto& b = *link.region;
            // The box {x0, y0, x1, y1} as four corners in order around it: {0, 1, 4, 3} gives
            // (0,1), (4,1), (4,3), (0,3).
            e.outline = {{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}};
        }
        out.push_back(std::move(e));
    }
    return out;
}

sheet_marks::SheetItem mark_item(const application::Application& app, const SheetItem& item) {
    sheet_marks::SheetItem out;
    out.kind = item.kind == item_kind::links ? -1 : static_cast<std::int32_t>(item.kind);
    out.is_point = item.is_point;
    out.point = item.point;
    // For links the targets are indices into the list from mark_elements, which supplies their
    // outlines; the other kinds carry their own outline below.
    for (std::uint64_t t : item.targets) out.elements.push_back(static_cast<std::size_t>(t));
    if (item.kind != item_kind::links) {
        if (!item.shape.outline.empty())
            for (const auto& p : item.shape.outline) out.outline.push_back({p.x, p.y});
        else {
            const auto& b = item.shape.bounds;
            out.outline = {{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}};
        }
        // A label shows its element's outline while it is hovered or focused.
        const auto* tables = app.reading().sheet_tables.get();
        // The second outline needs a label index within the table, an element id on the label and
        // a placed element with that id and a non-empty outline. If one is missing, the label is
        // drawn with its own outline alone.
        if (item.kind == item_kind::label && tables && item.target < tables->labels.size())
            if (const auto& element = tables->labels[item.target].element)
                if (const auto* placed = tables->find_by_guid(*element); placed && !placed->outline.empty()) {
                    std::vector<tk::Vec2> second;
                    for (const auto& p : placed->outline) second.push_back({p.x, p.y});
                    out.second = std::move(second);
                }
    }
    return out;
}

// Copies the few fields a later click needs, since the item list does not outlive the call that
// built it.
void remember_hover(SheetPanelState& state, const SheetItem& item) {
    state.hovered = SheetPanelState::Hovered{item.kind, item.target, item.kind == item_kind::links ? item.targets : std::vector<std::uint64_t>{}};
}

}  // namespace

tk::Id canvas_id() { return tk::Id::from("plan-canvas"); }

// While no sheet is on view the kind becomes -1, so the record counts as nobody's focus whatever
// kind and key were passed.
ItemFocusRecord focus_record(const application::Application& app, std::int64_t kind, std::uint64_t key) {
    return {session_of(app), sheet_of(app), app.sheet_on_view() ? kind : -1, key};
}

std::optional<sheet_hit::Mapping> canvas_mapping(const application::Application& app, tk::Rect canvas, float ppp) {
    if (!items_shown(app)) return std::nullopt;
    const auto& image = app.reading().sheet_image;
    // An empty picture gets no mapping; sheet_items divides by the picture width to find the zoom.
    if (image->width == 0 || image->height == 0) return std::nullopt;
    const tk::Vec2 size{static_cast<float>(image->width), static_cast<float>(image->height)};
    const auto placed = plan_canvas::placement(app.sheet_view, size, canvas, ppp);
    return sheet_hit::Mapping{{{placed.min[0], placed.min[1]}, {placed.max[0], placed.max[1]}}, size};
}

float grouping_tolerance(float z) {
    // With an infinite tolerance a zoom that is zero, negative or not finite never reaches the
    // logarithm.
    if (!std::isfinite(z) || z <= 0) return std::numeric_limits<float>::infinity();
    // Rounding the zoom makes the tolerance move in steps, so the cached groups stay valid over a
    // range of zooms. For z = 1.1, 4 * log2(z) is about 0.55 and rounds to 1, the zoom counts as
    // 2^0.25 = 1.19, and 60 points become about 50.5 source pixels.
    return korvel_app::sheet::links::limits::cluster_points / std::exp2(std::round(4 * std::log2(z)) / 4);
}

// Builds the list in four steps whose order matters: the final sort is stable, so at equal anchors
// link areas come before markers, then labels, zones and rows.
std::vector<SheetItem> sheet_items(SheetPanelState& state, const application::Application& app, const sheet_hit::Mapping& mapping) {
    std::vector<SheetItem> items;
    if (!items_shown(app)) return items;
    const auto& reading = app.reading();
    // 1-2: link areas, then the markers grouped at this zoom.
    if (const auto& links = reading.sheet_links) {
        const auto& entries = links->entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A link without a region has no area item, but its index i is still used up, so
            // targets stay valid indices into the link entries.
            if (!entries[i].region) continue;
            SheetItem item;
            item.shape = region_of(*entries[i].region, entries[i].outline);
            item.targets = {i};
            items.push_back(std::move(item));
        }
        if (app.settings.show_link_markers) {
            // Canvas points per source pixel: a sheet 2000 pixels wide drawn 500 points wide gives
            // 0.25.
            const float t = grouping_tolerance(mapping.image.width() / mapping.sheet.x);
            auto& cache = state.groups;
            // The groups are computed again when the document, the sheet, the number of links or
            // the tolerance step changes. Panning leaves all four as they are. The tolerance is
            // compared by its bits, so the test is for exactly the same value.
            const bool same = cache && cache->session == session_of(app) && cache->sheet == sheet_of(app) &&
                              cache->links == entries.size() && std::bit_cast<std::uint32_t>(cache->tolerance) == std::bit_cast<std::uint32_t>(t);
            if (!same)
                cache = SheetPanelState::Groups{session_of(app), sheet_of(app), entries.size(), t, sheet::links::cluster_links(entries, t)};
            for (const auto& group : cache->clusters) {
                SheetItem item;
                item.is_point = true;
                item.point = {group.position.x, group.position.y};
                item.targets.assign(group.members.begin(), group.members.end());
                items.push_back(std::move(item));
            }
        }
    }
    // 3: labels and zones as shown, rows always.
    if (const auto* tables = reading.sheet_tables.get()) {
        auto add = [&](std::int64_t kind, std::uint64_t index, const sheet::Box& box, const std::vector<sheet::RasterPoint>& outline) {
            SheetItem item;
            item.kind = kind;
            item.target = index;
            item.shape = region_of(box, outline);
            items.push_back(std::move(item));
        };
        if (app.settings.show_sheet_labels)
            for (std::uint64_t i : korvel_app::sheet_items::described_labels(*tables))
                add(item_kind::label, i, tables->labels[i].box, tables->labels[i].outline);
        if (app.settings.show_sheet_zones)
            for (std::uint64_t i : korvel_app::sheet_items::zones_with_regions(*tables)) {
                const auto& zone = tables->zones[i];
                // The zone's own box is preferred and the stamp is the fallback. The stamp is
                // dereferenced without a test, so zones_with_regions must list only zones that
                // have one of the two.
                if (zone.box)
                    add(item_kind::zone, i, *zone.box, zone.outline);
                else
                    add(item_kind::zone, i, *zone.stamp, zone.stamp_outline);
            }
        // Rows have no setting that hides them, but a described row without a box has no place on
        // the sheet and is left out.
        for (std::uint64_t i : korvel_app::sheet_items::described_rows(*tables))
            if (tables->rows[i].box) add(item_kind::row, i, *tables->rows[i].box, tables->rows[i].outline);
    }
    // 4: the Tab order, by anchor y then x; equal anchors keep the order above.
    std::stable_sort(items.begin(), items.end(), [](const SheetItem& a, const SheetItem& b) {
        // Anchors (5,10), (2,20), (1,10) end up as (1,10), (5,10), (2,20). There is no tolerance
        // for rows of items: an anchor at y 10.0 comes before one at y 10.1, whatever their x.
        const tk::Vec2 pa = anchor_of(a), pb = anchor_of(b);
        if (total_less(pa.y, pb.y)) return true;
        if (total_less(pb.y, pa.y)) return false;
        return total_less(pa.x, pb.x);
    });
    return items;
}

// The result runs parallel to the items, so a hit's index is an item index. A marker is tested by
// its point, a link area through its index into link_areas, and other items by their own region.
std::vector<sheet_hit::Item> hit_items(std::span<const SheetItem> items) {
    std::vector<sheet_hit::Item> out;
    out.reserve(items.size());
    for (const SheetItem& item : items) {
        sheet_hit::Item hit;
        if (item.is_point)
            hit.point = item.point;
        else if (item.kind == item_kind::links)
            hit.elements = item.targets;
        else
            hit.region = item.shape;
        out.push_back(std::move(hit));
    }
    return out;
}

// Links without a region keep an empty element here; skipping them would shift the indices that
// hit_items passes on as elements.
std::vector<sheet_hit::Element> link_areas(const application::Application& app) {
    std::vector<sheet_hit::Element> out;
    const auto& links = app.reading().sheet_links;
    if (!links) return out;
    out.reserve(links->entries.size());
    for (const auto& link : links->entries) {
        sheet_hit::Element e;
        if (link.region) e.region = region_of(*link.region, link.outline);
        out.push_back(std::move(e));
    }
    return out;
}

// Built from the item's kind and key instead of its list position, so an accessibility request for
// an id still finds its item after other items were hidden or reordered.
tk::Id item_id(const SheetItem& item) {
    if (item.kind == item_kind::links) return tk::Id::from("sheet-link").with(item.targets.empty() ? 0 : item.targets.front());
    return tk::Id::from("sheet-info").with(static_cast<std::uint64_t>(item.kind)).with(item.target);
}

// Works in a fixed order: hover and focus are settled first because the drawing, the tooltips and
// the accessible nodes all read them. Requests from a screen reader are collected along the way
// and carried out at the end.
void sheet_panel(SheetPanelContext& panel, tk::Ui& ui, tk::Rect canvas, const tk::Response& response) {
    SheetPanelState& state = panel.state;
    application::Application& app = panel.app;
    tk::Context& ctx = ui.ctx();
    // Cleared before the early returns, so a click cannot act on an item hovered in an earlier
    // frame once the sheet or its items are gone.
    state.hovered.reset();
    const auto mapping = canvas_mapping(app, canvas, ctx.pixels_per_point());
    if (!mapping) return;
    const std::vector<SheetItem> items = sheet_items(state, app, *mapping);
    if (items.empty()) return;
    const std::vector<sheet_hit::Item> hits = hit_items(items);
    const std::vector<sheet_hit::Element> areas = link_areas(app);

    // B: the hovered item.
    std::optional<std::size_t> hovered;
    const auto pointer = ctx.input().pointer();
    // No item is hovered during a drag, under an open popup, outside the canvas or over a
    // measurement. An empty over_measurement counts as no measurement under the pointer.
    if (response.hovered && !response.dragged && !ctx.popup_open() && pointer && canvas.contains(*pointer) &&
        !(panel.over_measurement && panel.over_measurement(*pointer))) {
        const auto hit = sheet_hit::item_at(areas, hits, *mapping, pointer->x, pointer->y);
        if (hit.found) hovered = hit.index;
    }
    // C: the focused item, only while the canvas has the keyboard focus.
    const bool canvas_focused = ctx.focused() == response.id;
    const auto focused = canvas_focused ? focused_index(state.focus, app, items) : std::nullopt;

    // D: area items first, markers on top.
    const tk::Painter painter = ui.painter().with_clip(canvas.intersect(ui.painter().clip()));
    const auto marks = mark_elements(app);
    const sheet_marks::CanvasMapping marks_mapping{mapping->image, mapping->sheet};
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices and leaves the items alone, since hovered, focused and hits all refer to the
    // original positions. With area, marker, area the drawing order is 0, 2, 1; within both halves
    // the Tab order is kept.
    std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return !items[i].is_point; });
    for (std::size_t i : order) {
        // Focus (2) wins over hover and selection (1), so a focused item looks the same with the
        // pointer on it. An empty optional equals no index.
        const std::uint8_t highlight = focused == i ? 2 : (hovered == i || is_selected(app, items[i])) ? 1 : 0;
        sheet_marks::draw_item(ui, painter, canvas, marks_mapping, marks, mark_item(app, items[i]),
                               static_cast<sheet_marks::SheetItemState>(highlight));
    }

    // E: accessible nodes, screen-reader requests and tooltips.
    std::optional<std::size_t> reader_focus;
    bool reader_activate = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const tk::Id id = item_id(items[i]);
        const tk::Rect rect = sheet_hit::item_rect(*mapping, areas, hits[i]);
        const bool needs_text = hovered == i || focused == i;
        // The requests for this id are taken out of the input here. If several items were asked
        // for in one frame, the last in list order gets the focus, and an activation from any of
        // them applies to that item.
        for (const tk::AccessAction a : ctx.input().take_access(id)) {
            if (a == tk::AccessAction::Focus) reader_focus = i;
            if (a == tk::AccessAction::Activate) reader_focus = i, reader_activate = true;
        }
        tk::AccessNode node;
        node.id = id;
        node.role = tk::Role::Link;
        // The text is made for each item, not just those with a tooltip, because it is also the
        // label of the accessible node.
        node.label = sheet_item_text(ctx, app, items[i]);
        node.rect = rect;
        node.focused = focused == i;
        if (needs_text) {
            const tk::Id owner = tk::Id::from("sheet-mark-tooltip").with(static_cast<std::uint64_t>(i));
            tooltip::show(ui, owner, rect, node.label, hovered == i, focused == i && focus_input_mode(ctx, response));
        }
        ctx.add_access_node(std::move(node));
    }
    if (hovered) {
        ctx.set_cursor_icon(tk::CursorIcon::PointingHand);
        remember_hover(state, items[*hovered]);
    }
    // Done after the loop, so that drawing and nodes of this frame describe one state of the
    // application. The new record was not yet known when focused was looked up, so its highlight
    // appears with the next drawing.
    if (reader_focus) {
        state.focus = record_for(app, items[*reader_focus]);
        ctx.request_focus(response.id);
        if (reader_activate) activate_sheet_item(panel, items[*reader_focus]);
    }
}

// Rebuilds the list and finds the focused item in it again. A Tab press moves to a neighbour or,
// past either end, reports in state.exit which way the focus should leave the canvas.
void sheet_item_keys(SheetPanelContext& panel, tk::Ui& ui, tk::Rect canvas, const tk::Response& response) {
    SheetPanelState& state = panel.state;
    application::Application& app = panel.app;
    tk::Context& ctx = ui.ctx();
    const auto mapping = canvas_mapping(app, canvas, ctx.pixels_per_point());
    const std::vector<SheetItem> items = mapping ? sheet_items(state, app, *mapping) : std::vector<SheetItem>{};
    // Without items there is nothing to step through, so the record is dropped and Tab stays in
    // the input for others to take.
    if (items.empty()) {
        state.focus = {};
        return;
    }
    const auto current = focused_index(state.focus, app, items);
    std::optional<std::size_t> next;
    bool moved = false;
    tk::Modifiers shifted;
    shifted.shift = true;
    auto take_tab = [&](bool backwards) {
        // Takes every matching press waiting in this frame, and together they count as one step.
        // Tab with Ctrl or Alt is left alone.
        return ctx.input().take_keys([&](const tk::KeyEvent& e) {
                   return e.pressed && e.key == tk::Key::Tab && e.modifiers.shift == backwards && !e.modifiers.ctrl && !e.modifiers.alt;
               }).size() > 0;
    };
    if (take_tab(true)) {
        moved = true;
        // Without a focused item, Shift+Tab enters at the last item and Tab at the first. With
        // three items, Tab goes 0, 1, 2 and then sets the exit to Next, while Shift+Tab on item 0
        // sets it to Previous.
        if (!current)
            next = items.size() - 1;
        else if (*current > 0)
            next = *current - 1;
        else
            state.exit = FocusExit::Previous;
    } else if (take_tab(false)) {
        moved = true;
        if (!current)
            next = 0;
        else if (*current + 1 < items.size())
            next = *current + 1;
        else
            state.exit = FocusExit::Next;
    }
    // The focus is leaving the canvas: the record is cleared so that a later Tab enters from an
    // end again.
    if (moved && !next) {
        state.focus = {};
        ctx.request_repaint();
    }
    if (next) {
        state.focus = record_for(app, items[*next]);
        const auto areas = link_areas(app);
        const auto hits = hit_items(items);
        const tk::Rect rect = sheet_hit::item_rect(*mapping, areas, hits[*next]);
        const tk::Rect room = canvas.shrink(visible_inset);
        // Both corners must lie in the shrunken canvas, so an item larger than the canvas is
        // centred whenever it is reached by Tab.
        if (!(room.contains(rect.min) && room.contains(rect.max))) {
            // The way from the item's centre to the canvas centre: an item at (900, 300) on a
            // canvas centred at (400, 300) gives (-500, 0).
            const tk::Vec2 d = canvas.center() - rect.center();
            issue(panel, commands::ChangeSheetView{application::sheet_action::Pan{
                             {mapping->sheet.x, mapping->sheet.y, canvas.width(), canvas.height(), ctx.pixels_per_point()}, {d.x, d.y}}});
        }
        // A frame that stepped to an item ends here, so a key activation in the same frame does
        // not open the item just left.
        return;
    }
    // Enter and Space reach the canvas as its keyboard activation.
    if (response.keyboard_activated && current) {
        activate_sheet_item(panel, items[*current]);
        ctx.request_repaint();
        // Set after the activation because they depend on what the command opened: a choice of
        // links, or the details or hit list of an element. A null pointer means the caller does
        // not want the request.
        if (panel.popup_focus_requested) *panel.popup_focus_requested = app.link_choice.has_value();
        if (panel.schedule_row_focus) *panel.schedule_row_focus = app.element_info.has_value() || app.element_hits.has_value();
    }
}

// Rebuilds a partial item from the stored hover. It has no shape or point, which is enough because
// record_for and activate_sheet_item read only kind, target and targets.
void sheet_item_click(SheetPanelContext& panel, const tk::Response& response, bool click_used) {
    if (click_used || !response.clicked || !panel.state.hovered) return;
    const auto hovered = *panel.state.hovered;
    SheetItem item;
    item.kind = hovered.kind;
    item.target = hovered.target;
    item.targets = hovered.targets;
    // Without this test record_for would store key 0 for an empty link item and so name the first
    // link.
    if (item.kind == item_kind::links && item.targets.empty()) return;
    panel.state.focus = record_for(panel.app, item);
    activate_sheet_item(panel, item);
}

void activate_sheet_item(SheetPanelContext& panel, const SheetItem& item) {
    switch (item.kind) {
    // Labels go into the pick's first number with kind 2 and rows into the second with kind 0, the
    // places where is_selected and leave_selection look for them.
    case item_kind::label: issue(panel, commands::PickSheetElement{2, item.target, 0}); break;
    case item_kind::zone: issue(panel, commands::QueryZone{item.target}); break;
    case item_kind::row: issue(panel, commands::PickSheetElement{0, 0, item.target}); break;
    case item_kind::links:
        if (!item.targets.empty()) issue(panel, commands::OfferLinks{item.targets});
        break;
    default: break;
    }
}

// Answers from the reading and the settings alone, with no canvas mapping and no grouping of
// markers. The second value tests that the record belongs to the open sheet; it does not look its
// key up among the items.
std::pair<bool, bool> has_sheet_items(const SheetPanelState& state, const application::Application& app) {
    if (!items_shown(app)) return {false, false};
    const auto& reading = app.reading();
    bool any = reading.sheet_links && std::ranges::any_of(reading.sheet_links->entries, [&](const sheet::LinkEntry& l) {
                   return l.region || (l.marker && app.settings.show_link_markers);
               });
    if (const auto* tables = reading.sheet_tables.get(); tables && !any)
        any = (app.settings.show_sheet_labels && !korvel_app::sheet_items::described_labels(*tables).empty()) ||
              (app.settings.show_sheet_zones && !korvel_app::sheet_items::zones_with_regions(*tables).empty()) ||
              !korvel_app::sheet_items::described_rows(*tables).empty();
    return {any, any && record_on_view(state.focus, app)};
}

// Finds the item behind the open selection, puts the keyboard focus on it and then closes the
// selection. The record has to be made first, as it is read from the element info or hit list
// being closed.
bool leave_selection(SheetPanelContext& panel, tk::Context& ctx) {
    const application::Application& app = panel.app;
    ItemFocusRecord record;
    // A label pick is tested first, then the hit list, and the remaining element info is taken as
    // a row. With nothing open it returns false and changes nothing, leaving the key to the next
    // step.
    if (app.element_info && app.element_info->pick.kind == 2)
        record = focus_record(app, item_kind::label, app.element_info->pick.first);
    else if (app.element_hits)
        record = focus_record(app, item_kind::row, app.element_hits->row);
    else if (app.element_info)
        record = focus_record(app, item_kind::row, app.element_info->pick.second);
    else
        return false;
    panel.state.focus = record;
    ctx.request_focus(canvas_id());
    issue(panel, commands::CloseElementInfo{});
    return true;
}

// The same step for a queried zone: request kind 1 holds the zone's index, which is read before
// the request is cleared.
bool leave_zone(SheetPanelContext& panel, tk::Context& ctx) {
    const application::Application& app = panel.app;
    if (app.work_request.kind != 1) return false;
    panel.state.focus = focus_record(app, item_kind::zone, app.work_request.index);
    ctx.request_focus(canvas_id());
    issue(panel, commands::ClearWorkRequest{});
    return true;
}

bool take_item_focus(SheetPanelContext& panel) {
    // Asked before the record is cleared, as the answer depends on it. The record is cleared even
    // when the answer is false, which also removes one left from another sheet.
    const bool handled = has_sheet_items(panel.state, panel.app).second;
    panel.state.focus = {};
    return handled;
}

}  // namespace ui::shell

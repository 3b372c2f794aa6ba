// Drawing the browser's rows: entry items in list rows and cards, group rows and saved-view rows,
// each with its texts, badge, hover text, pointer and keyboard handling.
#include "ui/browser/index.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>

#include "korvel_l10n/regional.hpp"
#include "korvel_l10n/titles.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/preview_image.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/browser/browser.hpp"
#include "ui/browser/pieces.hpp"

namespace ui::browser::index {

namespace {

namespace cmd = korvel_app::application::commands;
using korvel_app::application::Application;
using localization::UiMessage;

// How far beyond the viewport rows are still laid out.
constexpr float near_viewport = 228;
// Only list rows are indented. show_rows multiplies this step by the row's depth and caps the
// result with indent_room: at depth 3 the indent is 36, but in a panel 150 wide it stops at 30,
// and at 120 or less it is 0.
constexpr float indent_step = 12;
constexpr float indent_room = 120;   // the width an indent always leaves
// Must agree with the 16 and 172 in column_count, which together assume cards at least 156 wide. A
// width of 500 gives floor(516 / 172) = 3 columns, and show_rows then makes each card (500 - 32) /
// 3 = 156 wide.
constexpr float cell_gap = 16;
constexpr float corner = 6;
// Measured from the row's right edge. paint_entry_row draws the 20-wide chevron from 32 to 12
// before that edge, so the zone takes in the icon and 12 units to its left. Move both together.
constexpr float fold_zone = 44;      // the right part of the open model's row that folds its views
// Ends exactly where paint_group_row starts the folder icon, so a single click on the folder or
// the title selects the group without toggling it.
constexpr float chevron_zone = 24;   // the left part of a group row that toggles it
constexpr float title_size = 14;
constexpr float small_size = 12;
constexpr float icon_size = 20;
constexpr std::string_view detail_separator = " \u00B7 ";

// `value` with exactly `decimals` fraction digits, written the same in every locale.
std::string fixed(double value, int decimals) {
    // Large enough for any finite double at the precisions used here: the largest has 309 digits
    // before the point, plus a sign, the point and two decimals. If the conversion fails, the
    // result is an empty string.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return end.ec == std::errc{} ? std::string(buffer, end.ptr) : std::string();
}

tk::TextFormat proportional(float size) { return tk::TextFormat{size, tk::FontFamily::proportional()}; }

tk::Colour primary(const tk::Ui& ui) { return theme::palette(ui).text; }
tk::Colour secondary(const tk::Ui& ui) { return theme::palette(ui).text_secondary; }
tk::Colour accent(const tk::Ui& ui) { return theme::palette(ui).accent; }

// What an entry's item shows.
struct ItemState {
    std::uint64_t entry = 0;
    // Points into the reading's catalog and owns nothing, so an ItemState is meant for the frame
    // that built it. draw_item reads through it before issuing commands and afterwards uses the
    // copied flags.
    const korvel_app::reader::CatalogEntry* catalog = nullptr;
    bool selected = false;
    bool in_view = false;
    bool unreadable = false;
    bool group = false;
    bool collapsed = false;
    // Three states: empty means no chevron and no folding, true means the views are folded away,
    // false means they are listed.
    std::optional<bool> chevron;  // the saved views' collapse flag, when the chevron shows
    std::string title;
    std::string detail;
    // Kept unrounded beside the detail text, which shows no decimals. A denominator of 99.6 reads
    // 100 in the detail line and 99.60 in the hover text.
    std::optional<double> approximate_scale;
};

// A model on view takes precedence over a sheet, and a sheet counts once its content is there.
// With neither, the result is empty, which compares unequal to every entry number, so no item gets
// the in-view badge.
std::optional<std::uint64_t> entry_in_view(const Application& app) {
    const auto& reading = app.reading();
    if (app.model_on_view()) return reading.resident_model->identity;
    if (reading.content_kind == korvel_app::reader::ContentKind::Sheet && reading.sheet_content) return reading.content_index;
    return std::nullopt;
}

// Checks model_on_view() before touching resident_model. A count of 0 therefore covers both a
// model without saved views and no model on view, and callers can use it without a check of their
// own.
std::size_t saved_view_count(const Application& app) {
    return app.model_on_view() ? app.reading().resident_model->view_names.size() : 0;
}

// Gathers everything the painters and the input code need for one entry, once per drawn item.
// `entry` indexes the catalog unchecked, so the caller must have compared it with the catalog
// size, as show_rows does.
ItemState item_state(const tk::Ui& ui, const Application& app, std::uint64_t entry, bool list_row) {
    const auto& reading = app.reading();
    const ContextLocalization store(ui.ctx());
    ItemState s;
    s.entry = entry;
    s.catalog = &reading.catalog[entry];
    const auto& e = *s.catalog;
    s.selected = reading.browser_selection == entry;
    s.in_view = entry_in_view(app) == entry;
    s.unreadable = e.unreadable;
    s.group = e.group;
    s.collapsed = e.group && !reading.expanded.contains(entry);
    // The chevron needs a list row, a model on view and at least one saved view. Cards get none,
    // since the views are not listed in that mode. draw_item repeats these conditions for the
    // click that folds them.
    if (list_row && s.in_view && e.model && saved_view_count(app) > 0) s.chevron = app.model_views_collapsed;
    s.title = localization::occurrence_title_short(store, e.title_fields());

    const auto metadata = app.sheet_entry_c(entry);
    std::vector<std::string> parts;
    if (e.model) {
        if (metadata && metadata->filter) parts.push_back(text(ui, UiMessage::text_value("ui-filter-value", *metadata->filter)));
    } else {
        // An identifier from the sheet's metadata wins over the one in the catalog, which serves
        // until metadata is there or when it has none.
        if (metadata && metadata->identifier)
            parts.push_back(*metadata->identifier);
        else if (e.identifier)
            parts.push_back(*e.identifier);
        if (metadata) {
            using namespace korvel_app::reader::sheet_scale;
            if (const auto* exact = std::get_if<Exact>(&metadata->scale)) {
                parts.push_back("1:" + std::to_string(exact->denominator));
            } else if (const auto* approximate = std::get_if<Approximate>(&metadata->scale)) {
                s.approximate_scale = approximate->denominator;
                parts.push_back(text(ui, UiMessage::text_value("ui-scale-approximate", fixed(approximate->denominator, 0))));
            } else if (std::holds_alternative<Mixed>(metadata->scale)) {
                parts.push_back(text(ui, UiMessage::text("ui-mixed-scales")));
            }
            if (metadata->revision) parts.push_back(text(ui, UiMessage::text_value("ui-revision-value", *metadata->revision)));
        }
    }
    // Separators go between parts and not around them: identifier "A-1" with an exact scale of 50
    // gives "A-1 · 1:50", a lone part stands by itself, and no parts leave the detail empty, which
    // paint_entry_row uses to centre the title.
    for (std::size_t i = 0; i < parts.size(); ++i) s.detail += (i ? std::string(detail_separator) : "") + parts[i];
    return s;
}

// The hover text: the title and the detail line when either was cut; the placed scale; for an
// unreadable entry its failure (or full title); the thumbnail's failure. Empty parts keep their
// line, and the tooltip trims the ends.
std::string hover_text(const tk::Ui& ui, const Application& app, const ItemState& s, bool cut) {
    const ContextLocalization store(ui.ctx());
    std::string lines[4];
    if (cut) lines[0] = s.title + "\n" + s.detail;
    if (s.approximate_scale) {
        const std::string plain = fixed(*s.approximate_scale, 2);
        std::string shown = plain;
        // Regional formatting is optional: without a formatter, or when it rejects the number, the
        // plain form with a decimal point is shown instead.
        if (const auto formatter = localization::regional_formatter_in(store))
            if (auto regional = localization::format_decimal(formatter->numbers(), plain, false)) shown = *regional;
        lines[1] = text(ui, UiMessage::text_value("ui-scale-placed-at", shown));
    }
    if (s.unreadable) {
        lines[2] = s.catalog->failure ? failure_details_text(ui, *s.catalog->failure)
                                      : localization::occurrence_title_text(store, s.catalog->title_fields());
    }
    if (const auto failed = app.sheet_entry_b(s.entry)) lines[3] = failure_details_text(ui, *failed);
    return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3];
}

// Pressed is tested before hovered because a pressed item is normally hovered too. Selection and
// focus are passed separately, so an item can show either or both.
SelectionLook look_of(tk::Ui& ui, const tk::Response& r, bool selected) {
    SelectionLook look;
    look.selected = selected;
    look.focused = focus_input_mode(ui, r);
    look.pointer = r.pressed ? PointerState::Pressed : r.hovered ? PointerState::Hovered : PointerState::Idle;
    return look;
}

// ---- Painting one item ----------------------------------------------------------------------

// Title, detail and badge of a card; whether a text was cut.
bool paint_card(Env& env, tk::Ui& ui, tk::Rect cell, const ItemState& s) {
    // Positions are fixed offsets from the cell's top, apart from the badge, which hangs from the
    // bottom, so the row height set at layout has to leave room for both. The returned flag makes
    // draw_item put the full texts in the hover text.
    const auto& app = env.app;
    const theme::Palette& palette = theme::palette(ui);
    const tk::Painter painter = ui.painter();
    const float x0 = cell.min.x, y0 = cell.min.y, x1 = cell.max.x, y1 = cell.max.y;
    painter.rect(cell, tk::CornerRadius::same(corner), tk::transparent,
                 tk::Stroke{1, s.selected ? palette.accent : palette.text_secondary}, tk::StrokeKind::Inside);

    const tk::Rect area{{x0 + 4, y0 + 4}, {x1 - 4, y0 + 94}};
    const tk::Colour background = drawing_background(app.settings, palette.drawing_background);
    painter.with_clip(area).rect_filled(area, corner, background);
    const auto thumbnail = app.sheet_entry_a(s.entry);
    // Without a texture the card still says why: a thumbnail that exists but has no texture reads
    // as paused, one with a recorded failure as having no preview, and anything else as loading.
    // The order matters, as an existing thumbnail hides a failure.
    if (const auto* texture = textures::thumbnail_texture(env.view.thumbnails.textures, app, s.entry, thumbnail, ui.ctx())) {
        preview_image(ui, preview_of(*texture), area, packed_drawing_shadow(app.settings));
    } else {
        const char* id = thumbnail ? "ui-preview-paused" : app.sheet_entry_b(s.entry) ? "ui-no-preview" : "ui-loading-preview";
        const tk::Galley g = ui.layout(text(ui, UiMessage::text(id)), proportional(small_size));
        // The text colour is derived from the drawing background and not from the palette's text
        // colour, because that background depends on the settings and may contrast badly with the
        // theme's text.
        painter.with_clip(area).text({area.center().x - g.size.x / 2, area.center().y - g.size.y / 2}, g,
                                     theme::readable_text_colour(background));
    }

    const auto [title_cut, h] =
        label_two_lines(ui, s.title, tk::Rect{{x0 + 8, y0 + 104}, {x1 - 8, y0 + 144}}, title_size, primary(ui));
    // The detail starts 2 units below the measured height of the title, so it moves up when the
    // title takes a single row. With a title 18 high it starts at y0 + 124.
    const auto [detail_cut, detail_height] = label_two_lines(
        ui, s.detail, tk::Rect{{x0 + 8, y0 + 104 + h + 2}, {x1 - 8, y0 + 104 + h + 36}}, small_size, secondary(ui));
    (void)detail_height;
    const char* badge = s.unreadable ? "ui-unavailable" : s.in_view ? "ui-in-view" : nullptr;
    if (badge) {
        const tk::Galley g = ui.layout(text(ui, UiMessage::text(badge)), proportional(small_size));
        painter.text({x0 + 8, y1 - 24}, g, s.unreadable ? secondary(ui) : accent(ui));
    }
    return title_cut || detail_cut;
}

bool paint_group_row(tk::Ui& ui, tk::Rect cell, const ItemState& s) {
    const tk::Painter painter = ui.painter();
    const float cy = cell.center().y;
    paint_icon(painter, s.collapsed ? Icon::ChevronRight : Icon::ChevronDown, {cell.min.x, cy - 10}, secondary(ui), icon_size);
    paint_icon(painter, s.collapsed ? Icon::Folder : Icon::FolderOpen, {cell.min.x + 24, cy - 10}, secondary(ui), icon_size);
    return label_single_line(ui, s.title, tk::Rect{{cell.min.x + 52, cell.min.y + 8}, cell.max}, title_size, secondary(ui));
}

bool paint_entry_row(tk::Ui& ui, tk::Rect cell, const ItemState& s) {
    const tk::Painter painter = ui.painter();
    const float x0 = cell.min.x, y0 = cell.min.y, x1 = cell.max.x, y1 = cell.max.y, cy = cell.center().y;
    paint_icon(painter, s.catalog->model ? Icon::Box : Icon::File, {x0 + 12, cy - 10}, secondary(ui), icon_size);
    // Right edge shared by the title, the detail and the badge. With x1 at 300 and a chevron it is
    // 260, which leaves 8 units before the icon at 268.
    const float right = x1 - 12 - (s.chevron ? 28.0f : 0.0f);
    // A row with a badge or a detail has a second line, so the title moves to the top; otherwise
    // it is centred vertically.
    const float ty = s.unreadable || s.in_view || !s.detail.empty() ? y0 + 8 : cy - 10;
    const bool title_cut = label_single_line(ui, s.title, tk::Rect{{x0 + 40, ty}, {right, ty + 20}}, title_size,
                                             s.unreadable ? secondary(ui) : primary(ui));
    const char* badge = s.unreadable ? "ui-unavailable" : s.in_view ? "ui-in-view" : nullptr;
    float reserved = 0;
    std::optional<tk::Galley> badge_text;
    if (badge) {
        badge_text = ui.layout(text(ui, UiMessage::text(badge)), proportional(small_size));
        // The detail gives way to the badge. With `right` at 260 and a badge 50 wide, the detail
        // is cut at 202 and the badge starts at 210.
        reserved = badge_text->size.x + 8;
    }
    const bool detail_cut =
        label_single_line(ui, s.detail, tk::Rect{{x0 + 40, y0 + 30}, {right - reserved, y1 - 4}}, small_size, secondary(ui));
    if (badge_text) painter.text({right - badge_text->size.x, y0 + 30}, *badge_text, s.in_view ? accent(ui) : secondary(ui));
    if (s.chevron)
        paint_icon(painter, *s.chevron ? Icon::ChevronRight : Icon::ChevronDown, {x1 - 32, cy - 10}, secondary(ui), icon_size);
    return title_cut || detail_cut;
}

// ---- Input ----------------------------------------------------------------------------------

bool take_plain_key(tk::Context& ctx, tk::Key key) { return ctx.input().consume_unmodified_key(key); }

// The card entry that an arrow key leads to from the selection, if any.
std::optional<std::uint64_t> grid_target(const std::vector<Row>& rows, std::uint64_t selection, tk::Key key) {
    // Moves by position within the laid-out rows, so it needs card rows that each hold at least
    // one entry. Left and right stop at the row's ends instead of wrapping. A selection that is in
    // no row gives no target.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& entries = rows[r].entries;
        const auto at = std::find(entries.begin(), entries.end(), selection);
        if (at == entries.end()) continue;
        const std::size_t p = static_cast<std::size_t>(at - entries.begin()) + 1;
        // `p` is the one-based column, limited to the length of the other row. With rows {10, 11,
        // 12} and {13, 14}, down from 12 leads to 14; up from there leads to 11, since the earlier
        // column is not remembered.
        const auto in_row = [&](std::size_t row) { return rows[row].entries[std::min(p, rows[row].entries.size()) - 1]; };
        switch (key) {
        case tk::Key::ArrowLeft: return p > 1 ? std::optional(entries[p - 2]) : std::nullopt;
        case tk::Key::ArrowRight: return p < entries.size() ? std::optional(entries[p]) : std::nullopt;
        case tk::Key::ArrowUp: return r > 0 ? std::optional(in_row(r - 1)) : std::nullopt;
        case tk::Key::ArrowDown: return r + 1 < rows.size() ? std::optional(in_row(r + 1)) : std::nullopt;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// Called for the item that holds the focus. Arrow keys change the selection through commands, and
// the focus is then moved after it, so both stay on the same entry.
void keyboard(Env& env, tk::Ui& ui, const tk::Response& r, bool cards) {
    auto& app = env.app;
    tk::Context& ctx = ui.ctx();
    bool arrow = false;
    for (tk::Key key : {tk::Key::ArrowUp, tk::Key::ArrowDown, tk::Key::ArrowLeft, tk::Key::ArrowRight}) {
        // Consuming the key keeps other handlers in the same frame from acting on it as well.
        // Arrows with a modifier are left alone.
        if (!take_plain_key(ctx, key)) continue;
        arrow = true;
        if (!cards) {
            switch (key) {
            case tk::Key::ArrowDown: app.execute(cmd::MoveBrowserSelection{0}); break;
            case tk::Key::ArrowUp: app.execute(cmd::MoveBrowserSelection{1}); break;
            case tk::Key::ArrowLeft: app.execute(cmd::ExpandEntry{false}); break;
            default: app.execute(cmd::ExpandEntry{true}); break;
            }
        } else if (const auto selection = app.reading().browser_selection) {
            if (const auto target = grid_target(env.view.rows, *selection, key)) app.execute(cmd::SelectEntry{*target});
        }
    }
    // The toolkit takes Enter and Space as the focused item's activation.
    const bool enter = r.keyboard_activated || take_plain_key(ctx, tk::Key::Enter) || take_plain_key(ctx, tk::Key::Space);
    // Comes after the arrows, so an arrow and Enter in the same frame activate the newly selected
    // entry.
    if (enter) app.execute(cmd::ActivateEntry{});
    if (arrow) {
        const auto& reading = app.reading();
        if (reading.document_open() && reading.browser_selection)
            ctx.request_focus(item_id(reading.document_revision, *reading.browser_selection));
        // Forgetting the clicked item matters when the arrows lead back to it: draw_item does not
        // scroll for focus gained by the item in click_focus.
        env.view.click_focus.reset();
        env.view.scroll_pending = true;
        ctx.request_repaint();
    }
}

// Order matters: the state is read, the item is registered for input, the frame is painted under
// the content, and commands come last. A command's effect on this item therefore shows at its next
// drawing.
void draw_item(Env& env, tk::Ui& ui, tk::Rect cell, std::uint64_t entry, bool cards) {
    auto& app = env.app;
    auto& view = env.view;
    const auto& reading = app.reading();
    const ItemState s = item_state(ui, app, entry, !cards);
    // The document revision is part of the id, so focus held by an item of one document does not
    // pass to the entry with the same number in another.
    const tk::Id id = item_id(reading.document_revision, entry);
    const tk::Response r = ui.interact(cell, id, env.interaction_blocked ? tk::Sense::hover() : tk::Sense::clickable(),
                                       tk::Role::Button, s.title);
    paint_selection_frame(ui, cell, look_of(ui, r, s.selected));
    const bool cut = cards ? paint_card(env, ui, cell, s) : s.group ? paint_group_row(ui, cell, s) : paint_entry_row(ui, cell, s);
    tooltip::attach(ui, r, hover_text(ui, app, s, cut));
    // A blocked item has already been painted and given its hover text, so it looks the same but
    // issues no commands and takes no keys.
    if (env.interaction_blocked) return;

    const bool clicked = r.activated();
    const auto pointer = ui.ctx().input().pointer();
    // Set before the focus is requested below, so that when the focus arrives it is recognised as
    // coming from a click and does not scroll the list under the pointer.
    if (clicked) view.click_focus = id;
    if (clicked && !cards && s.catalog->model && app.model_on_view() && reading.resident_model->identity == entry &&
        saved_view_count(app) > 0 && pointer && pointer->x > cell.max.x - fold_zone)
        app.execute(cmd::ToggleModelViews{app.model_views_collapsed});
    // Focus that arrives (by Tab, or asked for) takes the selection along; focus that stays does
    // not take it back from a change made elsewhere (sheet navigation, an agent).
    if (clicked || (r.has_focus && r.gained_focus && !s.selected)) {
        ui.ctx().request_focus(id);
        app.execute(cmd::SelectEntry{entry});
        view.scroll_target = entry;
        // A clicked item is already under the pointer, so bringing it into sight would only shift
        // it. Focus from the keyboard may land on an item that is partly hidden.
        view.scroll_pending = !clicked;
    }
    // ActivateEntry names no entry and acts on the selection, so it has to follow the SelectEntry
    // above. The else keeps a double click on a group's chevron from activating it twice in one
    // frame.
    if (r.double_clicked) {
        if (!s.group) env.focus_content = true;
        app.execute(cmd::ActivateEntry{});
    } else if (r.clicked && s.group && pointer && pointer->x < cell.min.x + chevron_zone) {
        app.execute(cmd::ActivateEntry{});
    }
    if (r.gained_focus && view.click_focus != id) view.scroll_pending = true;
    // Runs last, when an item that has just gained focus is already selected, so that an arrow key
    // in the same frame starts from it.
    if (r.has_focus) keyboard(env, ui, r, cards);
}

// Needs a resident model and an index below its number of view names; show_rows checks both before
// the call.
void draw_saved_view(Env& env, tk::Ui& ui, tk::Rect rect, std::uint64_t index) {
    auto& app = env.app;
    const auto& reading = app.reading();
    const auto& names = reading.resident_model->view_names;
    const std::string& name = names[index];
    const tk::Id id = saved_view_id(reading.document_open(), reading.document_revision, index);
    const tk::Response r = ui.interact(rect, id, env.interaction_blocked ? tk::Sense::hover() : tk::Sense::clickable(),
                                       tk::Role::Button, name);
    paint_selection_frame(ui, rect, look_of(ui, r, korvel_app::application::browser::selected_entry(app) == index));
    const float cy = rect.center().y;
    paint_icon(ui.painter(), Icon::Camera, {rect.min.x + 12, cy - 8}, secondary(ui), 16);
    const bool cut = label_single_line(ui, name, tk::Rect{{rect.min.x + 36, cy - 10}, {rect.max.x - 12, cy + 10}},
                                       title_size, primary(ui));
    tooltip::attach(ui, r, cut ? std::string_view(name) : std::string_view());
    if (env.interaction_blocked) return;
    if (r.keyboard_activated || r.accessibility_activated || r.clicked) {
        ui.ctx().request_focus(id);
        // The check is needed because calling an empty std::function throws. The marker is cleared
        // before the view is applied, in the order Env asks for.
        if (env.clear_navigation_marker) env.clear_navigation_marker();
        app.execute(cmd::ApplyView{index});
    }
}

}  // namespace

// Built from numbers alone, so keyboard() can request focus for an item before it is drawn. The
// text prefix keeps it apart from a saved view with the same numbers.
tk::Id item_id(std::uint64_t catalog, std::uint64_t entry) { return tk::Id::from("browser-item").with(catalog).with(entry); }

tk::Id saved_view_id(bool document, std::uint64_t catalog, std::uint64_t view) {
    return tk::Id::from("saved-view").with(std::uint64_t{document}).with(catalog).with(view);
}

// A binary search, so rows must be ordered from top to bottom. With three rows 40 high from 0 and
// `top` at 50, the first ends at 40 and is skipped, giving 1. A row ending exactly at `top` is
// kept, and the row count is returned when all lie above.
std::size_t first_row_from(const std::vector<Row>& rows, float top) {
    const auto at = std::partition_point(rows.begin(), rows.end(), [&](const Row& row) { return row.top + row.height < top; });
    return static_cast<std::size_t>(at - rows.begin());
}

// `shown` is measured from the top of the content, like the rows' tops, while the cells and the
// clip are in the painter's coordinates; `origin` converts between them.
void show_rows(Env& env, tk::Ui& ui, tk::Rect shown) {
    auto& view = env.view;
    const auto& app = env.app;
    const auto& rows = view.rows;
    const tk::Vec2 origin = ui.max_rect().min;
    const float width = ui.max_rect().width();
    const float bottom = rows.empty() ? 0.0f : rows.back().top + rows.back().height;
    // Claims the height of all rows, drawn or not, so the scroll range does not depend on which
    // ones are on screen.
    ui.advance_past(tk::Rect{origin, {origin.x + width, origin.y + bottom}});

    const tk::Rect clip = ui.painter().clip();
    const bool open = app.reading().document_open();
    const std::size_t entries = app.reading().catalog.size();
    const bool cards = !rows.empty() && rows.front().card;
    // The column count is 0 before the first layout; raising it to 1 avoids a division by zero in
    // the cell width.
    const float columns = static_cast<float>(std::max<std::uint64_t>(view.layout_columns, 1));
    const float cell_width = (width - cell_gap * (columns - 1)) / columns;
    for (std::size_t i = first_row_from(rows, shown.min.y - near_viewport); i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Rows run downwards, so everything after this one is out of reach too.
        if (row.top > shown.max.y + near_viewport) break;
        const float y0 = origin.y + row.top;
        const float indent = row.card ? 0.0f : std::min(row.depth * indent_step, std::max(width - indent_room, 0.0f));
        if (row.kind == saved_view_row) {
            const tk::Rect rect{{origin.x + indent + 32, y0}, {origin.x + std::max(width, indent + 32), y0 + row.height}};
            const auto& model = app.reading().resident_model;
            // Rows hold what the last layout saw, and the model on view may have changed since.
            // The first entry of a saved-view row is the model it belongs to; if that is no longer
            // the one on view, or the index is past its views, the row stays blank.
            if (open && model && app.model_on_view() && model->identity == row.entries.front() && view.saved_view_key.expanded &&
                !cards && row.saved_view < model->view_names.size() && rect.intersect(clip).is_positive())
                draw_saved_view(env, ui, rect, row.saved_view);
            continue;
        }
        for (std::size_t c = 0; c < row.entries.size(); ++c) {
            const std::uint64_t entry = row.entries[c];
            const tk::Rect cell = row.card ? tk::Rect::from_min_size({origin.x + static_cast<float>(c) * (cell_width + cell_gap), y0},
                                                                    {cell_width, row.height})
                                           : tk::Rect{{origin.x + indent, y0}, {origin.x + width, y0 + row.height}};
            // The rows near the viewport are visited, but a cell outside the clip is neither drawn
            // nor listed as shown, so the scheduler is not asked for its thumbnail.
            if (!cell.intersect(clip).is_positive()) continue;
            view.thumbnails.shown.push_back(entry);
            if (open && entry < entries) draw_item(env, ui, cell, entry, cards);
        }
    }
}

bool label_single_line(tk::Ui& ui, std::string_view text, tk::Rect rect, float size, tk::Colour colour) {
    // Callers subtract icons and badges from the width, which can go below zero in a narrow panel;
    // it is then treated as 0.
    const tk::Galley g = ui.layout(text, proportional(size), tk::TextWrap::elide(std::max(rect.width(), 0.0f)));
    ui.painter().with_clip(rect).text(rect.min, g, colour);
    return g.elided;
}

// Returns whether the text was shortened and the height it took, which paint_card uses to place
// the next label. Wrapping gets a width of at least 1.
std::pair<bool, float> label_two_lines(tk::Ui& ui, std::string_view text, tk::Rect rect, float size, tk::Colour colour) {
    const float width = std::max(rect.width(), 1.0f);
    const auto lay = [&](std::string_view t) { return ui.layout(t, proportional(size), tk::TextWrap::at(width)); };
    tk::Galley g = lay(text);
    bool cut = false;
    if (g.rows > 2) {
        // The longest start of the text that, ended with "…", still takes two rows.
        constexpr std::string_view ellipsis = "\xE2\x80\xA6";
        std::vector<std::size_t> ends;  // character boundaries
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so no cut is allowed before them.
        // "aé" is the bytes 61 C3 A9 and gives the ends 1 and 3, which keeps the ellipsis from
        // splitting the é.
        for (std::size_t i = 1; i <= text.size(); ++i)
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
        std::size_t lo = 0, hi = ends.size();  // ends[lo - 1] fits; ends[hi] does not
        while (lo < hi) {
            // Rounding up keeps `mid` at 1 or more, so ends[mid - 1] is valid, and makes `lo =
            // mid` advance. With five ends of which three fit, it tries 3, which fits, then 4,
            // which does not, and stops at 3.
            const std::size_t mid = (lo + hi + 1) / 2;
            std::string candidate(text.substr(0, ends[mid - 1]));
            candidate += ellipsis;
            if (lay(candidate).rows <= 2)
                lo = mid;
            else
                hi = mid - 1;
        }
        // `lo` counts the characters kept. If not even one fits beside the ellipsis, the ellipsis
        // stands alone.
        std::string kept(text.substr(0, lo == 0 ? 0 : ends[lo - 1]));
        kept += ellipsis;
        g = lay(kept);
        cut = true;
    }
    ui.painter().with_clip(rect).text(rect.min, g, colour);
    return {cut, g.size.y};
}

}  // namespace ui::browser::index

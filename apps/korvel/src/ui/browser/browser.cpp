// The content browser's section, its row layout, its per-frame reset and upkeep, and the width
// handle.
#include "ui/browser/browser.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "korvel_ui/form_controls/segmented.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/browser/pieces.hpp"

namespace ui::browser {

namespace {

namespace cmd = korvel_app::application::commands;
using korvel_app::application::Application;

namespace layout {
constexpr float section_gap = 16;
// A column's least width plus one gap, as column_count divides by it.
constexpr float column_step = 172;
constexpr std::uint64_t max_columns = 4;
// Equals preview_height plus section_gap (148 + 16); change them together.
constexpr float preview_reserve = 164;  // the preview box and the space above it, in list mode
constexpr float min_list_height = 32;
constexpr float preview_height = 148;
constexpr float group_height = 36;
constexpr float entry_height = 52;
constexpr float saved_view_height = 36;
constexpr float list_gap = 4;
constexpr float card_height = 216;
constexpr float card_gap = 12;
constexpr std::uint64_t max_depth = 32;
constexpr float handle_half_width = 3;
constexpr float min_width = 240;
constexpr float max_width = 600;
}  // namespace layout

const korvel_app::reader::ReadingState& reading(const Application& app) { return app.reading(); }

// Whether an ancestor of `entry` is a group shown closed.
bool hidden(const korvel_app::reader::ReadingState& state, std::uint64_t entry) {
    // The entry must be a valid index; only the parents are checked against the catalog's size.
    std::optional<std::uint64_t> parent = state.catalog[entry].parent;
    // Parents come before their children, which bounds the walk.
    for (std::uint64_t below = entry; parent && *parent < below && *parent < state.catalog.size();) {
        // Any closed group further up hides the entry, even if the groups nearer to it are open.
        if (state.catalog[*parent].group && !state.expanded.contains(*parent)) return true;
        below = *parent;
        parent = state.catalog[*parent].parent;
    }
    return false;
}

// 0 without a parent; else 1 and the further ancestors that have a parent, at most 31 of them.
std::uint64_t depth_of(const korvel_app::reader::ReadingState& state, std::uint64_t entry) {
    std::optional<std::uint64_t> parent = state.catalog[entry].parent;
    if (!parent || *parent >= state.catalog.size()) return 0;
    std::uint64_t depth = 1;
    std::uint64_t below = entry;
    // Each step must lead to a smaller index, so a faulty parent link cannot loop for ever. Entry
    // 5 under 3 under 0 gives a depth of 2.
    while (depth < layout::max_depth && *parent < below) {
        below = *parent;
        parent = state.catalog[below].parent;
        if (!parent || *parent >= state.catalog.size()) break;
        ++depth;
    }
    return depth;
}

// Appends rows with their tops already summed up, so the caller must have cleared view.rows. List
// mode gives one row per visible entry; otherwise cards fill rows of up to `columns` entries.
void rebuild_rows(BrowserView& view, const Application& app, std::uint8_t mode, std::uint64_t columns) {
    const auto& state = reading(app);
    if (!state.document_open()) return;
    float y = 0;
    if (mode == list_mode) {
        for (std::uint64_t entry = 0; entry < state.catalog.size(); ++entry) {
            if (hidden(state, entry)) continue;
            const std::uint64_t depth = depth_of(state, entry);
            const float height = state.catalog[entry].group ? layout::group_height : layout::entry_height;
            view.rows.push_back(index::Row{index::entry_row, 0, {entry}, depth, y, height, false});
            y += height + layout::list_gap;
            // Saved views follow directly below their model's row, taken from the key that
            // section() stored beforehand. For a model row at 0 they start at 56 and then 96.
            if (view.saved_view_key.expanded && entry == view.saved_view_key.model)
                for (std::uint64_t v = 0; v < view.saved_view_key.count; ++v) {
                    view.rows.push_back(index::Row{index::saved_view_row, v, {entry}, depth, y, layout::saved_view_height, false});
                    y += layout::saved_view_height + layout::list_gap;
                }
        }
        return;
    }
    for (std::uint64_t entry = 0; entry < state.catalog.size(); ++entry) {
        // Groups get no card, and cards from different groups share rows. Closed groups hide
        // nothing here.
        if (state.catalog[entry].group) continue;
        // A row starts when there is none or the last is full. The first stays at 0 and the next
        // ones lie at 228 and 456.
        if (view.rows.empty() || view.rows.back().entries.size() >= columns) {
            if (!view.rows.empty()) y += layout::card_height + layout::card_gap;
            view.rows.push_back(index::Row{index::entry_row, 0, {}, 0, y, layout::card_height, true});
        }
        view.rows.back().entries.push_back(entry);
    }
}

// Sums up what the saved view rows depend on, so that section() can tell by one comparison whether
// the rows are out of date. The count is 0 unless the views are unfolded in list mode.
SavedViewKey saved_view_key(const Application& app, std::uint8_t mode) {
    const auto& model = reading(app).resident_model;
    SavedViewKey key;
    key.expanded = mode == list_mode && !app.model_views_collapsed && app.model_on_view() && !model->view_names.empty();
    key.model = model && app.model_on_view() ? model->identity : 0;
    key.count = key.expanded ? model->view_names.size() : 0;
    return key;
}

// Brings the scroll target's row into a list of height `height`, when asked to.
void scroll_to_target(BrowserView& view, std::uint8_t mode, float height) {
    if (view.rows.empty() || !view.scroll_target) return;
    const auto row = std::find_if(view.rows.begin(), view.rows.end(), [&](const index::Row& r) {
        return std::find(r.entries.begin(), r.entries.end(), *view.scroll_target) != r.entries.end() &&
               r.kind == index::entry_row;
    });
    // The target has no row, for example inside a closed group. The request is dropped, so opening
    // that group later does not make the list jump.
    if (row == view.rows.end()) {
        view.scroll_pending = false;
        return;
    }
    if (!view.scroll_pending) return;
    view.scroll_pending = false;
    float& offset = view.slot(mode).offset;
    // Moves the list no further than needed. In a list 300 high at offset 0, a row at 400 with
    // height 52 sets the offset to 152; a row fully in view changes nothing.
    if (row->top < offset)
        offset = row->top;
    else if (row->top + row->height > offset + height)
        offset = std::max(row->top + row->height - height, 0.0f);
}

// The preview box of the selected entry under the list.
void preview_box(Env& env, tk::Ui& ui) {
    auto& app = env.app;
    const auto& state = reading(app);
    const tk::Rect box = ui.allocate({ui.available().width(), layout::preview_height});
    std::optional<std::uint64_t> entry = state.browser_selection;
    const bool valid = entry && *entry < state.catalog.size();
    // A group has nothing that could have a thumbnail.
    if (!valid || state.catalog[*entry].group) entry.reset();
    // An unreadable entry, one without a sheet entry, or blocked input leaves the box sensing
    // hover only.
    const bool opens = entry && !state.catalog[*entry].unreadable && app.sheet_entry_a(*entry) && !env.interaction_blocked;
    const tk::Response r = ui.interact(box, ui.id().with("content-browser-preview"),
                                       opens ? tk::Sense::clickable() : tk::Sense::hover());
    sheet_preview_tile(env.view.thumbnails, app, ui, box, entry);
    // The tile above is still drawn while input is blocked; only the tooltip and the click are
    // left out.
    if (env.interaction_blocked) return;
    if (app.entry_failure) tooltip::attach(ui, r, failure_details_text(ui, *app.entry_failure));
    if (opens && r.activated()) {
        env.focus_content = true;
        app.execute(cmd::ActivateEntry{});
    }
}

void section(tk::Ui& ui, Env& env);

bool tab_pressed(const tk::Context& ctx) {
    const auto& events = ctx.input().raw_events();
    return std::any_of(events.begin(), events.end(), [](const tk::InputEvent& e) {
        const auto* key = std::get_if<tk::KeyEvent>(&e);
        return key && key->key == tk::Key::Tab && key->pressed;
    });
}

}  // namespace

std::uint8_t display_mode(const Application& app) {
    return app.settings.browser_mode == korvel_app::settings::BrowserMode::Thumbnails ? thumbnails_mode : list_mode;
}

// The last column needs no gap after it, so one gap is added before dividing: a width of 328 gives
// 344 / 172 = 2 columns.
std::uint64_t column_count(float available_width) {
    const float columns = std::floor((available_width + layout::section_gap) / layout::column_step);
    if (!(columns >= 1)) return 1;  // also for a width that is no number
    // The limit is tested before the cast, so a huge or infinite width never reaches the
    // conversion to an integer.
    return columns >= layout::max_columns ? layout::max_columns : static_cast<std::uint64_t>(columns);
}

// Drops all that belongs to the previous catalog when the document closes or its revision changes.
// Old row indices and scroll offsets would otherwise be applied to other entries.
void reset_view(BrowserView& view, const Application& app) {
    const auto& state = reading(app);
    const bool open = state.document_open();
    if ((!open && view.document_known) || state.document_revision != view.catalog_id) {
        view.thumbnails = ThumbnailView{};
        view.rows.clear();
        view.list_slot = ScrollSlot{};
        view.thumbnails_slot = ScrollSlot{};
        view.scroll_target.reset();
        view.layout_columns = 0;
        view.expanded_snapshot.clear();
        view.click_focus.reset();
        view.layout_mode = list_mode;
        // Brings the new catalog's selection into view at its first layout.
        view.scroll_pending = true;
    }
    view.document_known = open;
    view.catalog_id = state.document_revision;
}

// Decides whether the selection must be scrolled to, then rebuilds the rows only if something they
// depend on has changed. It runs each frame, so the unchanged case has to stay cheap.
void layout_rows(BrowserView& view, const Application& app, std::uint8_t mode, std::uint64_t columns) {
    reset_view(view, app);
    const auto& selection = reading(app).browser_selection;
    // On a change of mode, the other mode's remembered offset is kept if the selection is still
    // the one it was stored with. This must be read before layout_mode is overwritten below.
    if (mode != view.layout_mode) {
        const ScrollSlot& slot = view.slot(mode);
        view.scroll_pending = !slot.valid || slot.selection != selection;
    } else if (view.scroll_target != selection) {
        view.scroll_pending = true;
    }
    view.scroll_target = selection;
    const auto& expanded = reading(app).expanded;
    // Empty rows always force a rebuild; section() relies on this when it clears them for a new
    // saved view key.
    if (mode == view.layout_mode && columns == view.layout_columns && expanded == view.expanded_snapshot && !view.rows.empty())
        return;
    view.layout_mode = mode;
    view.layout_columns = columns;
    view.expanded_snapshot = expanded;
    view.rows.clear();
    rebuild_rows(view, app, mode, columns);
}

void published_content(tk::Ui& outer, Env& env) {
    // The section's parts follow each other with the gaps given here, and no others.
    outer.style_scope([](tk::Style& style) { style.item_spacing.y = 0; }, [&](tk::Ui& ui) { section(ui, env); });
}

namespace {

void section(tk::Ui& ui, Env& env) {
    auto& view = env.view;
    auto& app = env.app;
    if (tab_pressed(ui.ctx())) view.click_focus.reset();

    const std::uint8_t mode = display_mode(app);
    const form_controls::Segment segments[] = {
        {list_mode, Icon::List, "ui-list"},
        {thumbnails_mode, Icon::Grid, "ui-thumbnails"},
    };
    const std::uint8_t chosen = form_controls::segmented(ui, mode, segments, !env.interaction_blocked);
    if (chosen != mode) app.execute(cmd::SetBrowserLayout{app.settings.browser_width, chosen, true});
    ui.add_space(layout::section_gap);

    // Read again because the command above may have changed the setting; the rest of this frame
    // then follows the new mode.
    const std::uint8_t shown_mode = display_mode(app);
    const std::uint64_t columns = column_count(ui.available().width());
    const SavedViewKey key = saved_view_key(app, shown_mode);
    // The key must be stored before layout_rows, since rebuild_rows reads it. Clearing the rows is
    // what triggers the rebuild, as layout_rows does not compare the key itself.
    if (!(key == view.saved_view_key)) {
        view.saved_view_key = key;
        view.rows.clear();
    }
    layout_rows(view, app, shown_mode, columns);

    // In list mode 500 points of room leave 336 for the list. It never gets less than 32, even if
    // the preview then runs past the room available.
    const float height = std::max(ui.available().height() - (shown_mode == list_mode ? layout::preview_reserve : 0.0f),
                                  layout::min_list_height);
    // Comes after the layout, which provides the row tops, and before the scroll area, which takes
    // the offset set here.
    scroll_to_target(view, shown_mode, height);
    ScrollSlot& slot = view.slot(shown_mode);
    const tk::ScrollState scrolled = ui.scroll_area(tk::FixedScrollSpec{ui.id().with("published-content"), height, slot.offset},
                                                    [&](tk::Ui& body, tk::Rect shown) { index::show_rows(env, body, shown); });
    // Keeps the offset after the user's scrolling. The selection is read after the rows have run,
    // so a change made in them is stored with it.
    slot = ScrollSlot{reading(app).browser_selection, scrolled.offset, true};

    if (shown_mode == list_mode) {
        ui.add_space(layout::section_gap);
        preview_box(env, ui);
    }
}

}  // namespace

void upkeep(BrowserView& view, Application& app, bool sheet_busy, tk::Context& ctx) {
    // Takes the list of shown entries and leaves it empty, so that each call sees only what was
    // added since the last one.
    const std::vector<std::uint64_t> visible = std::exchange(view.thumbnails.shown, {});
    if (reading(app).document_open()) {
        if (korvel_app::application::browser::schedule_thumbnails(app, visible, visible.size(), sheet_busy))
            ctx.request_repaint();
        if (korvel_app::application::browser::schedule_previews(app)) ctx.request_repaint_after(std::chrono::milliseconds(250));
    }
    // Also runs with no document open, outside the check above.
    textures::retain_thumbnails(view.thumbnails.textures, app);
}

void resize(Env& env, tk::Ui& ui, tk::Rect area) {
    auto& app = env.app;
    const float left = area.min.x;
    // The stored width is capped at half the area for display only; the setting keeps its value,
    // so a wider window brings the full width back.
    const float edge = left + std::min(0.5f * area.width(), static_cast<float>(app.settings.browser_width));
    if (left >= edge) return;
    const tk::Rect handle{{edge - layout::handle_half_width, area.min.y}, {edge + layout::handle_half_width, area.max.y}};
    const tk::Response r = ui.interact(handle, tk::Id::from("content-browser-resize"),
                                       env.interaction_blocked ? tk::Sense::hover() : tk::Sense::draggable());
    if (r.hovered || r.dragged) ui.ctx().set_cursor_icon(tk::CursorIcon::ResizeHorizontal);
    const std::uint8_t mode = display_mode(app);
    const auto pointer = ui.ctx().input().pointer();
    if (r.dragged && pointer && std::isfinite(pointer->x)) {
        // An area 1000 wide allows up to 500. One 400 wide still gives 240, because the least
        // width wins over the half.
        const float widest = std::clamp(0.5f * (area.max.x - left), layout::min_width, layout::max_width);
        const float wanted = std::round(std::min(widest, std::max(layout::min_width, pointer->x - left)));
        // Keeps the value in the range of the 16-bit type before the cast.
        const auto width = static_cast<std::uint16_t>(std::clamp(wanted, 0.0f, 65535.0f));
        app.execute(cmd::SetBrowserLayout{width, mode, false});
        if (env.width_dragged) *env.width_dragged = true;
    }
    // Must follow the drag branch: it repeats the width the settings now hold, with the last
    // argument true where the steps of the drag pass false.
    if (r.drag_stopped) app.execute(cmd::SetBrowserLayout{app.settings.browser_width, mode, true});
    // Uses the edge from the start of the call, so a width dragged in this frame moves the line in
    // the next one.
    ui.painter().line({edge, area.min.y}, {edge, area.max.y}, tk::Stroke{1, theme::palette(ui).border});
}

}  // namespace ui::browser

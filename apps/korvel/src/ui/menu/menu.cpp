// The menu's lists as the application state makes them, the opener of sub-lists, the keyboard
// rules, and the cascade of pop-ups under the menu button.
#include <algorithm>
#include <ranges>
#include <string>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/menu_row.hpp"
#include "ui/menu/menu.hpp"
#include "ui/shell/shell.hpp"

namespace ui::menu {

namespace {

using korvel_app::application::Application;
using korvel_app::reader::ContentKind;

// A document can stay open behind the home view, so both conditions are needed before entries that
// act on the visible project may be used.
bool project_shown(const Application& app) { return !app.home_shown && app.reading().document_open(); }
bool model_shown(const Application& app) { return project_shown(app) && app.model_on_view(); }
bool has_sheets(const Application& app) {
    return std::ranges::any_of(app.reading().catalog, [](const auto& entry) { return entry.sheet; });
}
// Sheets an export can take: readable sheet entries.
bool has_exportable_sheets(const Application& app) {
    return std::ranges::any_of(app.reading().catalog, [](const auto& entry) { return entry.sheet && !entry.unreadable && !entry.failed; });
}
bool pending_work(const Application& app) { return app.reading().load_pending(); }
std::uint8_t open_tool(const Application& app) { return app.inspection.mode; }

// Stepping through history waits until no document is being opened and no earlier history
// transition is still running. Both history entries combine this with their own can_go test.
bool history_ready(const Application& app) {
    return project_shown(app) && !app.reading().opening && app.history.transition.idle();
}

MenuEntry entry(std::string_view label, std::uint8_t action, std::uint8_t payload = 0) {
    MenuEntry e;
    e.label = label;
    e.action = action;
    e.payload = payload;
    return e;
}

// Builds a level's full list, with unavailable entries still in it and marked hidden; menu_items
// removes those. Disabled entries stay visible but are skipped by the keyboard walk and ignored
// when pressed.
std::vector<MenuEntry> all_entries(const MenuContext& context, MenuLevel level) {
    const Application& app = context.app;
    std::vector<MenuEntry> out;
    switch (level) {
    case level::project: {
        MenuEntry home = entry("ui-project-home", kind::project_home);
        home.icon = 25;
        home.enabled = !app.home_shown;
        MenuEntry open = entry("ui-open-vuve", kind::open_file);
        open.shortcut = "Ctrl+O";
        open.icon = 24;
        // Back and forward share one action and differ only in the payload: 1 steps back, 0 steps
        // forward.
        MenuEntry back = entry("ui-history-back", kind::history_step, 1);
        back.shortcut = "Alt+Left";
        back.icon = 21;
        back.enabled = history_ready(app) && app.history.can_go_back();
        back.separator_before = true;
        MenuEntry forward = entry("ui-history-forward", kind::history_step, 0);
        forward.shortcut = "Alt+Right";
        forward.icon = 22;
        forward.enabled = history_ready(app) && app.history.can_go_forward();
        // True only while a project is on view, so on the home view the two sheet entries stay
        // listed instead of disappearing.
        const bool without_sheets = project_shown(app) && !has_sheets(app);
        MenuEntry back_to_sheet = entry("ui-return-to-sheet", kind::return_to_sheet);
        back_to_sheet.enabled = app.model_on_view() && app.reading().content_kind == ContentKind::Sheet;
        back_to_sheet.hidden = without_sheets;
        MenuEntry exporting = entry("ui-export-drawings", kind::export_drawings);
        exporting.enabled = project_shown(app) && !pending_work(app) && !context.export_busy && has_exportable_sheets(app);
        // The two sheet entries can differ. With one sheet in the catalog that is unreadable,
        // without_sheets is false and "return to sheet" stays, while exporting is hidden because
        // nothing can be exported.
        exporting.hidden = without_sheets || (project_shown(app) && !has_exportable_sheets(app));
        MenuEntry quit = entry("ui-quit", kind::quit);
        quit.separator_before = true;
        out = {home, open, back, forward, back_to_sheet, exporting, quit};
        break;
    }
    case level::view: {
        const bool project = project_shown(app), model = model_shown(app);
        const auto* resident = app.reading().resident_model.get();
        MenuEntry browser = entry("ui-content-browser", kind::content_browser);
        browser.enabled = project;
        browser.ticked = project && app.browser_shown;
        MenuEntry light = entry("ui-light-appearance", kind::model_tool, 2);
        light.enabled = model;
        light.ticked = open_tool(app) == 2;
        MenuEntry style = entry("ui-drawing-style", kind::model_tool, 3);
        style.enabled = model;
        style.ticked = open_tool(app) == 3;
        // Either drawings in the scene or room volumes are enough for the style entry. The scene
        // may be null even when a resident model exists, hence the inner test.
        const bool drawings = resident && ((resident->scene && !resident->scene->drawings.empty()) || !resident->room_volumes.empty());
        // Hidden only when a model is on view and has nothing to style; without a model the entry
        // stays listed but disabled. Tags work the other way round and are listed only for a shown
        // model that has some.
        style.hidden = model && !drawings;
        MenuEntry tags = entry("ui-tags", kind::model_tool, 4);
        tags.ticked = open_tool(app) == 4;
        tags.hidden = !(model && resident && !resident->tags.empty());
        MenuEntry full = entry("ui-fullscreen", kind::fullscreen);
        full.shortcut = "F11";
        full.enabled = context.fullscreen != fullscreen_state::headless;
        full.ticked = context.fullscreen == fullscreen_state::fullscreen;
        full.separator_before = true;
        MenuEntry theme = entry("ui-theme", kind::open_level, level::theme);
        theme.separator_before = true;
        out = {browser, light, style, tags, full, theme};
        break;
    }
    case level::theme: {
        const auto current = static_cast<std::uint8_t>(app.settings.theme);
        out = {entry("ui-light", kind::theme, 0), entry("ui-dark", kind::theme, 1), entry("ui-system", kind::theme, 2)};
        // The payloads 0, 1 and 2 are compared with the numeric value of the theme setting, so
        // they must stay in step with the values of that enumeration.
        for (auto& e : out) e.ticked = e.payload == current;
        break;
    }
    case level::help: {
        MenuEntry controls = entry("ui-model-controls", kind::model_controls);
        controls.hidden = !(model_shown(app) && context.model_controls_available);
        controls.ticked = context.model_help_shown;
        MenuEntry shortcuts = entry("ui-keyboard-mouse-shortcuts", kind::shortcuts);
        shortcuts.shortcut = "F1";
        MenuEntry about = entry("ui-about-tavlix", kind::about);
        about.separator_before = true;
        out = {controls, shortcuts, entry("ui-diagnostics", kind::diagnostics), about};
        break;
    }
    default:
        // The root list also serves as the answer for a level value that no case names.
        out = {entry("ui-project", kind::open_level, level::project), entry("ui-view", kind::open_level, level::view),
               entry("ui-settings-alt", kind::settings), entry("ui-help", kind::open_level, level::help)};
        break;
    }
    return out;
}

// Theme is the only list opened from another sub-list, so the longest chain of open levels is view
// followed by theme.
MenuLevel parent_of(MenuLevel level) { return level == level::theme ? level::view : level::root; }

// open_levels runs from the outermost sub-list to the deepest and never holds the root, so empty
// means that only the root list is open.
MenuLevel current_level(const MenuNavigation& navigation) {
    return navigation.open_levels.empty() ? level::root : navigation.open_levels.back();
}

// Cuts the open lists after `parent` (to empty for the root) and opens `level` after it.
void open_after_parent(MenuNavigation& navigation, MenuLevel level) {
    // With {view, theme} open, opening help clears the chain and leaves {help}. Opening theme from
    // {view} keeps the parent and gives {view, theme}; from {project}, where view is not open, the
    // chain is rebuilt as {view, theme}.
    const MenuLevel parent = parent_of(level);
    auto& open = navigation.open_levels;
    if (parent == level::root)
        open.clear();
    else if (auto it = std::ranges::find(open, parent); it != open.end())
        open.erase(it + 1, open.end());
    else
        open = {parent};
    open.push_back(level);
}

void close_menu(const MenuContext& context, tk::Context& ctx) {
    context.open_dialog = shell::dialog::none;
    // Focus returns to the menu button, so keyboard users continue from where the menu was opened.
    ctx.request_focus(tk::Id::from(button_id));
}

// The next enabled entry after `start` walking by `step` (1 forwards, N − 1 backwards).
std::optional<std::size_t> walk(const std::vector<MenuEntry>& entries, std::size_t start, std::size_t step) {
    const std::size_t n = entries.size();
    // Counting up to n tries the start itself last, so a sole enabled entry finds itself again. An
    // empty list skips the loop and with it the modulo by zero.
    for (std::size_t i = 1; i <= n; ++i) {
        // A step of n − 1 goes backwards without unsigned underflow: with n = 4 and start 0, step
        // 3 visits 3, 2, 1 and then 0.
        const std::size_t at = (start + i * step) % n;
        if (entries[at].enabled) return at;
    }
    return std::nullopt;
}

}  // namespace

// Highlight indices count positions in this filtered list, not in all_entries. Code that reads or
// sets an index must therefore use this function for the same level, and an index may go stale
// when the application state hides an entry.
std::vector<MenuEntry> menu_items(const MenuContext& context, MenuLevel level) {
    auto entries = all_entries(context, level);
    std::erase_if(entries, [](const MenuEntry& e) { return e.hidden; });
    return entries;
}

// Any action other than opening a level is handed back for the caller to carry out, with
// navigation and the open dialog untouched. Opening a level is completed here by changing
// navigation, and the returned kind::none tells the caller that nothing is left to do.
MenuAction activate(MenuNavigation& navigation, const MenuContext& context, std::uint8_t action, std::uint8_t payload) {
    if (action != kind::open_level) return {action, payload};
    // A payload beyond the last level falls back to the root, which closes the sub-lists instead
    // of recording an unknown level.
    const MenuLevel level = payload <= level::help && payload != level::root ? payload : level::root;
    if (level == level::root) {
        navigation.open_levels.clear();
    } else {
        open_after_parent(navigation, level);
    }
    const auto entries = menu_items(context, level);
    // The highlight lands on the first entry that can be used. In the project list shown on the
    // home view, the disabled home entry at 0 is passed over and open at 1 is highlighted.
    const auto first = std::ranges::find_if(entries, [](const MenuEntry& e) { return e.enabled; });
    if (first == entries.end()) {
        navigation.highlight_level = level::none;
    } else {
        navigation.highlight_level = level;
        navigation.highlight_index = static_cast<std::size_t>(first - entries.begin());
    }
    return {kind::none, payload};
}

MenuAction handle_keys(MenuNavigation& navigation, const MenuContext& context, tk::Context& ctx) {
    // Must run before show in the same pass: the flag set here tells show and application_menu to
    // ignore button presses that stem from the same keys. It is cleared first, so a closed menu
    // leaves Enter on the menu button free to open it.
    navigation.keys_handled = false;
    if (context.open_dialog != shell::dialog::menu) return {};
    context.dialog_was_open = true;
    static constexpr tk::Key menu_keys[] = {tk::Key::ArrowDown, tk::Key::ArrowLeft, tk::Key::ArrowRight, tk::Key::ArrowUp,
                                            tk::Key::Escape,    tk::Key::Enter,     tk::Key::Space};
    // Keys with a modifier are left alone, so Alt+Left still reaches the history shortcut while
    // the menu is open.
    const auto taken = ctx.input().take_keys([](const tk::KeyEvent& e) {
        return !e.modifiers.alt && !e.modifiers.ctrl && !e.modifiers.shift && !e.modifiers.command && !e.modifiers.mac_cmd &&
               std::ranges::find(menu_keys, e.key) != std::end(menu_keys);
    });
    // Releases count as handled too, although the loop below acts on presses only.
    navigation.keys_handled = !taken.empty();
    MenuAction chosen;
    for (const auto& key : taken) {
        if (!key.pressed) continue;
        // Several keys can arrive in one pass. Once Escape has closed the menu or Enter has chosen
        // an action, the remaining keys are dropped rather than applied to a menu that is
        // finished.
        if (context.open_dialog != shell::dialog::menu || chosen.chosen()) break;
        navigation.keyboard_mode = true;
        const MenuLevel level = current_level(navigation);
        // Rebuilt for each key, because the key before it may have opened or closed a level.
        const auto entries = menu_items(context, level);
        const std::size_t n = entries.size();
        // The highlight counts only when it lies in the deepest open list and its index still
        // exists; otherwise the pointer stays null and Enter, Space and the right arrow do
        // nothing.
        const bool in_level = navigation.highlight_level == level && navigation.highlight_index < n;
        const MenuEntry* highlighted = in_level ? &entries[navigation.highlight_index] : nullptr;
        switch (key.key) {
        case tk::Key::ArrowDown:
        case tk::Key::ArrowUp: {
            if (n == 0) break;
            const bool down = key.key == tk::Key::ArrowDown;
            // Without a highlight the walk starts so that the first (down) or last (up) entry is tried first.
            const std::size_t start = in_level ? navigation.highlight_index : down ? n - 1 : 0;
            // With six entries and no highlight, down tries (5 + 1) % 6 = 0 first and up tries (0
            // + 5) % 6 = 5. If no entry is enabled the highlight is removed.
            if (auto next = walk(entries, start, down ? 1 : n - 1)) {
                navigation.highlight_level = level;
                navigation.highlight_index = *next;
            } else {
                navigation.highlight_level = level::none;
            }
            break;
        }
        case tk::Key::ArrowRight:
            // The right arrow only opens sub-lists and never triggers an ordinary entry, so the
            // result of activate holds no action and can be dropped.
            if (highlighted && highlighted->enabled && highlighted->action == kind::open_level)
                activate(navigation, context, highlighted->action, highlighted->payload);
            break;
        case tk::Key::Enter:
        case tk::Key::Space:
            if (highlighted && highlighted->enabled) chosen = activate(navigation, context, highlighted->action, highlighted->payload);
            break;
        case tk::Key::ArrowLeft:
        case tk::Key::Escape: {
            // With no sub-list open, the left arrow closes the whole menu just as Escape does.
            if (navigation.open_levels.empty()) {
                close_menu(context, ctx);
                break;
            }
            const MenuLevel removed = navigation.open_levels.back();
            // The level has to be removed before current_level is asked, which then names the
            // parent list.
            navigation.open_levels.pop_back();
            const MenuLevel parent = current_level(navigation);
            const auto parents = menu_items(context, parent);
            // The highlight returns to the entry that opened the closed list. Leaving theme while
            // the view list shows browser, light, style, full screen and theme gives index 4; if
            // the opener is no longer listed, index 0 is used.
            const auto opener = std::ranges::find_if(parents, [&](const MenuEntry& e) {
                return e.action == kind::open_level && e.payload == removed;
            });
            navigation.highlight_level = parent;
            navigation.highlight_index = opener == parents.end() ? 0 : static_cast<std::size_t>(opener - parents.begin());
            break;
        }
        default: break;
        }
    }
    return chosen;
}

// ---- The pop-ups ----

namespace {

constexpr float content_width = 256;
constexpr float frame_margin = 4;
constexpr float frame_radius = 10;
constexpr float separator_gap = 4;
constexpr std::string_view sublist_mark = "\u203A";

// Accepts activation by key or a click of the primary button, so clicks of other buttons on a row
// have no effect.
bool pressed_now(const tk::Response& response, const tk::Context& ctx) {
    return response.keyboard_activated || (response.clicked && ctx.input().primary_click());
}

}  // namespace

// Must match what application_menu lays out, since the pop-up's rectangle is fixed before its rows
// are drawn. A separator takes 4 + 1 + 4 = 9 units, and the width is 256 + 2 × 4 = 264.
tk::Vec2 popup_size(const std::vector<MenuEntry>& entries) {
    float height = 2 * frame_margin;
    for (const auto& e : entries) height += menu_row::row_height + (e.separator_before ? 2 * separator_gap + 1 : 0.0f);
    return {content_width + 2 * frame_margin, height};
}

// The list hangs below the button with their right edges aligned. If that would cross the left
// edge of the screen, the left edges are aligned instead: a button ending at x = 200 with a width
// of 264 would start at −64.
tk::Vec2 root_position(tk::Rect anchor, tk::Vec2 size, tk::Rect screen) {
    float x = anchor.max.x - size.x;
    if (x < screen.min.x) x = anchor.min.x;
    return {x, anchor.max.y};
}

tk::Vec2 sublist_position(tk::Rect row, tk::Vec2 size, tk::Rect screen) {
    // Beside the parent pop-up's frame, which lies one margin outside its rows.
    float x = row.min.x - frame_margin - size.x;
    // Sub-lists open to the left of their parent and move to its right side when the left has too
    // little room.
    if (x < screen.min.x) x = row.max.x + frame_margin;
    // The list starts level with its row and is moved up until its bottom fits: on a screen from 0
    // to 600, a row at 500 and a height of 200 give 400. The outer maximum wins for a list taller
    // than the screen, so its top stays visible.
    const float y = std::max(screen.min.y, std::min(row.min.y, screen.max.y - size.y));
    return {x, y};
}

// Draws one list and then calls itself for the open sub-list, with that sub-list's row as the new
// anchor. The calls end because theme has no sub-lists, so at most three pop-ups are drawn.
MenuAction application_menu(MenuNavigation& navigation, const MenuContext& context, tk::Context& ctx, const tk::Response& anchor,
                            MenuLevel level, std::vector<tk::Rect>& rects) {
    if (level > level::help) level = level::root;
    const auto entries = menu_items(context, level);
    const tk::Vec2 size = popup_size(entries);
    const tk::Vec2 at = level == level::root ? root_position(anchor.rect, size, ctx.screen_rect())
                                             : sublist_position(anchor.rect, size, ctx.screen_rect());
    const tk::Rect rect = tk::Rect::from_min_size(at, size);
    // Each list adds its frame here, so show can tell a click outside the whole cascade from one
    // inside it.
    rects.push_back(rect);
    MenuAction result;
    std::optional<std::pair<MenuLevel, tk::Response>> open_child;
    tk::AreaSpec area{"application-menu" + std::to_string(level), tk::Layer::Foreground, rect};
    ctx.area(area, [&](tk::Ui& ui) {
        const tk::Style& style = ui.style();
        const tk::Painter painter = ui.painter();
        painter.shadow(rect, tk::CornerRadius::same(frame_radius), style.popup_shadow);
        painter.rect(rect, tk::CornerRadius::same(frame_radius), style.window_fill, style.window_stroke, tk::StrokeKind::Inside);
        ui.child(rect.shrink(frame_margin), tk::Direction::TopDown, [&](tk::Ui& list) {
            // popup_size counts no space between rows, so the style's vertical item spacing has to
            // be zero here.
            list.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, [&](tk::Ui& rows) {
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const MenuEntry& e = entries[i];
                    if (e.separator_before) {
                        rows.add_space(separator_gap);
                        const tk::Rect line = rows.allocate({content_width, 1});
                        rows.painter().line({line.min.x, line.center().y}, {line.max.x, line.center().y},
                                            tk::Stroke{1, style.widgets.noninteractive.outline.colour});
                        rows.add_space(separator_gap);
                    }
                    menu_row::RowRecord record;
                    record.trailing = std::string(e.action == kind::open_level ? sublist_mark : e.shortcut);
                    record.min_width = content_width;
                    record.icon = e.icon;
                    record.enabled = e.enabled;
                    record.ticked = e.ticked;
                    // The stored highlight is shown only in keyboard mode. Pointer movement over
                    // an enabled row ends that mode, and the next menu key starts it again.
                    const bool highlighted = navigation.keyboard_mode && navigation.highlight_level == level && navigation.highlight_index == i;
                    const tk::Response row = theme::themed_button(rows, e.label, record, highlighted);
                    // Requiring real movement keeps a resting pointer from taking the highlight
                    // back while the arrow keys are in use.
                    if (ctx.input().pointer_moved() && row.hovered && e.enabled) {
                        navigation.keyboard_mode = false;
                        navigation.highlight_level = level;
                        navigation.highlight_index = i;
                        if (e.action == kind::open_level && e.payload != level::root && e.payload <= level::help) {
                            open_after_parent(navigation, e.payload);
                            // Replaces the highlight just set on the row: the opened list is now
                            // the deepest one, and handle_keys honours a highlight only there.
                            navigation.highlight_level = e.payload;
                            navigation.highlight_index = 0;
                        } else if (level == level::root) {
                            // Resting on a plain row closes the lists opened from its neighbours.
                            // At the root that means all of them; elsewhere only those after this
                            // list's own level.
                            navigation.open_levels.clear();
                        } else if (auto it = std::ranges::find(navigation.open_levels, level); it != navigation.open_levels.end()) {
                            navigation.open_levels.erase(it + 1, navigation.open_levels.end());
                        }
                    }
                    // Without the keys_handled test, an Enter already used by handle_keys could
                    // also activate a focused row and run a second action.
                    if (e.enabled && !navigation.keys_handled && pressed_now(row, ctx)) {
                        const MenuAction chosen = activate(navigation, context, e.action, e.payload);
                        // Opening a sub-list returns no chosen action, so it cannot overwrite a
                        // result found earlier.
                        if (chosen.chosen()) result = chosen;
                    }
                    // Tested after hover and press are handled, so a sub-list opened by this row
                    // is drawn in the same pass. The row's response is kept because its rectangle
                    // places the child.
                    if (e.action == kind::open_level && std::ranges::find(navigation.open_levels, e.payload) != navigation.open_levels.end())
                        open_child = {e.payload, row};
                }
            });
        });
    });
    // The child is drawn once the parent's area is finished, which makes it a separate area with
    // its own rectangle instead of content inside the parent's frame.
    if (open_child && context.open_dialog == shell::dialog::menu) {
        const MenuAction chosen = application_menu(navigation, context, ctx, open_child->second, open_child->first, rects);
        if (chosen.chosen()) result = chosen;
    }
    return result;
}

// Toggles the menu from its button, draws the cascade and closes it on a click outside. The
// returned action is for the caller to carry out.
MenuAction show(MenuNavigation& navigation, const MenuContext& context, tk::Ui& ui, const tk::Response& button) {
    tk::Context& ctx = ui.ctx();
    const bool by_key = button.keyboard_activated || button.accessibility_activated;
    const bool pressed = by_key || (button.clicked && ctx.input().primary_click());
    // While the menu is open, an Enter meant for the highlighted entry may also activate the menu
    // button if it has focus. The keys_handled test keeps that press from closing the menu.
    if (pressed && !navigation.keys_handled) {
        context.open_dialog = context.open_dialog == shell::dialog::menu ? shell::dialog::none : shell::dialog::menu;
        // Navigation is reset on closing as well as opening, so the menu starts at the root list
        // each time.
        navigation.open_levels.clear();
        navigation.highlight_level = level::none;
        navigation.highlight_index = 0;
        // Opening by key highlights the root's first position at once; after a pointer click
        // nothing is highlighted until the pointer moves over a row or a key is pressed.
        navigation.keyboard_mode = by_key && !button.clicked;
        if (navigation.keyboard_mode) navigation.highlight_level = level::root;
    }
    MenuAction chosen;
    if (context.open_dialog == shell::dialog::menu) {
        context.dialog_was_open = true;
        // The button's own rectangle counts as inside. Otherwise the click that opens the menu
        // would be taken for an outside click below and close it in the same pass.
        std::vector<tk::Rect> rects{button.rect};
        chosen = application_menu(navigation, context, ctx, button, level::root, rects);
        const auto pointer = ctx.input().pointer();
        // A click of any button outside closes the menu, but only when the pointer's position is
        // known.
        if (ctx.input().any_click() && pointer &&
            std::ranges::none_of(rects, [&](const tk::Rect& r) { return r.contains(*pointer); })) {
            close_menu(context, ctx);
        }
    }
    return chosen;
}

}  // namespace ui::menu

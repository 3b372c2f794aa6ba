#pragma once
// The content browser: the panel on the left of the main window that lists the open project's
// groups, sheets, models and other entries (with the saved views of the model on screen), as an
// indented list with a preview box of the selected entry, or as a grid of cards with thumbnails.
// It owns no project data: it reads the application's browser state every frame and changes it
// only through application commands. What it keeps is its view: the rows it last laid out, one
// remembered scroll position per display mode, the entries that were on screen and the textures
// of the thumbnails it shows.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/browser/index.hpp"
#include "ui/sheet/sheet_preview_tile.hpp"

namespace ui::browser {

// The display modes, as the settings store them.
inline constexpr std::uint8_t list_mode = 0;
inline constexpr std::uint8_t thumbnails_mode = 1;

// The scroll position a display mode had, with the selection at the time.
struct ScrollSlot {
    std::optional<std::uint64_t> selection;
    float offset = 0;
    bool valid = false;
    bool operator==(const ScrollSlot&) const = default;
};

// What decides whether the open model's saved views are listed under its entry.
struct SavedViewKey {
    bool expanded = false;
    std::uint64_t model = 0;
    std::uint64_t count = 0;
    bool operator==(const SavedViewKey&) const = default;
};

// One per main window, owned by the shell.
struct BrowserView {
    bool document_known = false;
    std::uint64_t catalog_id = 0;  // the catalog the rows were built for
    ScrollSlot list_slot;
    ScrollSlot thumbnails_slot;
    std::optional<std::uint64_t> scroll_target;  // the entry the view keeps in sight
    SavedViewKey saved_view_key;
    std::vector<index::Row> rows;
    // The entries drawn this frame (emptied by the upkeep) and the thumbnails' textures.
    ThumbnailView thumbnails;
    std::uint64_t layout_columns = 0;  // 0 before the first layout
    // The groups shown open at the last layout (the collapsed groups are the others).
    std::set<std::uint64_t> expanded_snapshot;
    std::optional<tk::Id> click_focus;  // the item that last took keyboard focus through a click
    std::uint8_t layout_mode = list_mode;
    bool scroll_pending = false;  // the next frame brings the scroll target into sight

    ScrollSlot& slot(std::uint8_t mode) { return mode == list_mode ? list_slot : thumbnails_slot; }
};

// What the shell hands the section each frame.
struct Env {
    BrowserView& view;
    korvel_app::application::Application& app;
    // Set while a modal dialog or a pop-up is open: items are drawn but take no input.
    bool interaction_blocked = false;
    // Set by the browser when it opens an entry: the shell then moves the keyboard focus to the
    // content once it shows.
    bool& focus_content;
    // Clears the shell's transient navigation marker, as before every history step.
    std::function<void()> clear_navigation_marker;
    // Set while the width handle is dragged (the shell commits the layout once it is let go).
    bool* width_dragged = nullptr;
};

// The whole section, drawn each frame inside the panel.
void published_content(tk::Ui& ui, Env& env);
// The width handle on the panel's right edge, each frame after the panel; `area` is the whole
// area beside which the panel stands.
void resize(Env& env, tk::Ui& ui, tk::Rect area);

// Rebuilds the rows when the mode, the column count, the collapsed groups or the saved-view key
// changed, or when there are none; otherwise keeps them.
void layout_rows(BrowserView& view, const korvel_app::application::Application& app, std::uint8_t mode,
                 std::uint64_t columns);
// Empties the view when the document closed or another catalog was loaded.
void reset_view(BrowserView& view, const korvel_app::application::Application& app);
// After drawing: hands the entries drawn to the thumbnail scheduler (paused while the sheet on
// screen still waits for tiles), asks for the repaints the previews need, and releases the
// textures of thumbnails that went away.
void upkeep(BrowserView& view, korvel_app::application::Application& app, bool sheet_busy, tk::Context& ctx);

// The display mode the settings hold.
std::uint8_t display_mode(const korvel_app::application::Application& app);
// The number of card columns for an available width: floor((width + 16) / 172), 1 to 4.
std::uint64_t column_count(float available_width);

}  // namespace ui::browser

#pragma once
// The home page, shown while no document is on view: the welcome form with the illustration and
// "Open file", or the recent files with the details card of the selected one (its preview, title,
// project facts and availability). The page opens nothing itself: it leaves its wish in the
// shell's pending-open slot. Its pictures and facts come from the home workers, which the
// preparation step feeds once per frame before the page is drawn.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "host/memory.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"
#include "platform/picker.hpp"
#include "platform/recent_metadata/workers.hpp"
#include "render/sheets/images.hpp"
#include "render/sheets/overview.hpp"
#include "ui/dialogs/dialog_contents.hpp"

namespace ui::shell {

// The shell's pending-open slot as the home page fills it: the open dialog, or a recent file.
struct OpenRecent {
    std::filesystem::path path;
    bool operator==(const OpenRecent&) const = default;
};
using OpenRequest = std::variant<std::monostate, platform::picker::OpenDialogRequest, OpenRecent>;

}  // namespace ui::shell

namespace ui::home {

namespace rm = platform::recent_metadata;

// One uploaded preview and the preview it was made from.
struct PreviewTexture {
    render::sheets::overview::OverviewTexture texture;
    rm::SharedPreview preview;
};

// What the shell keeps for the home page between frames.
struct HomeUiState {
    // The clear-history question (the request of the header's "Clear history").
    dialog_contents::ClearHistoryQuestion clear;
    // The row last selected by a pointer click (0: none).
    std::uint64_t last_clicked = 0;
    // A row to bring into view in the next frame, and the list's scroll position.
    std::optional<std::size_t> reveal;
    tk::ScrollState list_scroll;
    std::map<rm::Entry, PreviewTexture> textures;
    // The last page drawn showed every recent file's metadata and preview.
    bool page_complete = false;
};

// The home page's lasting parts: its UI state, the two worker states and the illustration.
struct HomeState {
    HomeUiState ui;
    rm::HomePreviews previews;
    rm::HomeMetadataWorker metadata;
    render::sheets::images::ScaledPicture illustration{"tavlix-home-illustration", {}, {896, 1000}, {}, {0, 0}};
};

// The per-frame bundle the home code works on.
struct HomeView {
    HomeUiState& state;
    korvel_app::application::Application& app;
    rm::HomePreviews& previews;
    rm::HomeMetadataWorker& metadata;
    shell::OpenRequest& open_request;
    render::sheets::images::ScaledPicture& illustration;
    bool busy = false;  // the open dialog cannot be asked for now
    std::uint32_t max_texture_side = 8192;
    // Whether the first twelve recent files get previews besides the selected one.
    bool prefetch = true;
    std::optional<rm::PreparationBudget> budget;
};

// Whether the first twelve recent files get previews besides the selected one: yes while no
// memory budget is known, and under every memory policy but pressure, when only the selected
// file's preview is kept.
bool prefetch_previews(const std::optional<host::services::MemoryBudget>& budget);

// The selected recent entry when it is in the list, else the first entry, else none.
std::optional<rm::Entry> effective_selection(const korvel_app::application::Application& app);

// ---- The page layout ----

// Where the parts of the page go for a page rectangle and the height the notices drew.
struct PageGeometry {
    float margin = 0, top_inset = 0;
    float left = 0, content_width = 0;
    bool two_columns = false;
    float list_width = 0;  // the list column (the content width in one column)
    tk::Rect header, heading, list, card;
};
PageGeometry page_geometry(tk::Rect page, float notices_height);

// Draws the whole page in `page` (the window's content rectangle).
void page_layout(HomeView& view, tk::Ui& ui, tk::Rect page);
// The details card of the shown entry, `width` × `height`.
void details_card(HomeView& view, tk::Ui& ui, float width, float height);
// The text part of the details card.
void details_body(HomeView& view, tk::Ui& ui, const rm::Entry& entry, const std::filesystem::path& path, float preview_height);
// The preview area's height for a card of `width` × `height` in a window `screen_width` wide.
float preview_height(float screen_width, float width, float height);

// ---- The recent files list ----

void recent_store_status(HomeView& view, tk::Ui& ui);
void recent_header(HomeView& view, tk::Ui& ui);
void recent_list(HomeView& view, tk::Ui& ui);
// Shows the clear-history question while it is asked; never over an opening.
void clear_history_dialog(HomeView& view, tk::Context& ctx);

// The row texts' parts of a path: its file name and its stem (the whole path without either).
std::string file_name_text(const std::filesystem::path& path);
std::string file_stem_text(const std::filesystem::path& path);

// Feeds the workers (the recent list only while the page is shown and nothing opens) and turns
// newly loaded previews into textures; a refused upload becomes the entry's failure.
void prepare(HomeView& view, tk::Context& ctx, const std::optional<std::filesystem::path>& cache_root);

}  // namespace ui::home

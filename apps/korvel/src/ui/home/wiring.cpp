/*
 * Connects the home page to the host: each entry point builds a short-lived view over the host's
 * records, runs the page's code on it and lets it go. Preparation and drawing are separate calls,
 * and both do nothing until the host has its app and home state. While drawing, the page only
 * writes a wish into a local slot, which is turned into a host or shell request once the drawing
 * is done.
 */
#include "ui/home/wiring.hpp"

#include "host/record.hpp"
#include "host/settings.hpp"
#include "ui/home/home.hpp"

namespace ui::home {

namespace {

// Dereferences `app` and `home`, so callers check both first. The view writes into `slot`, which
// must outlive it.
HomeView view_of(host::HostUi& host, shell::OpenRequest& slot) {
    HomeState& home = *host.home;
    host::HostApp& record = *host.app;
    // Copies the picture once, as soon as it is there; afterwards the width is no longer zero.
    if (home.illustration.picture.width == 0 && record.images.home_illustration)
        home.illustration.picture = *record.images.home_illustration;
    HomeView view{home.ui, record.app, home.previews, home.metadata, slot, home.illustration};
    view.busy = record.picker_open || host.shell.picker_open;
    view.max_texture_side = record.max_texture_side;
    view.budget = record.app.preparation_budget;
    view.prefetch = prefetch_previews(host::services::memory_budget(host.memory_probe));
    return view;
}

// The page's wish, carried out by the shell's own ways of opening.
void take_request(host::HostUi& host, shell::OpenRequest& slot) {
    if (auto* dialog = std::get_if<platform::picker::OpenDialogRequest>(&slot))
        host.shell.picker_request = std::move(*dialog);
    else if (auto* recent = std::get_if<shell::OpenRecent>(&slot))
        host.app->host_request = host::request::OpenPath{std::move(recent->path)};
    // Emptied so that one wish can't be carried out twice.
    slot = std::monostate{};
}

// "home-p1" in the program's cache folder, as the saving service joins it.
std::optional<std::filesystem::path> cache_root() {
    auto folder = host::settings::cache_folder();
    if (!folder) return std::nullopt;
    return *folder / std::string(rm::names::cache_root);
}

}  // namespace

void shell_prepare(host::HostUi& host, tk::Context& ctx) {
    if (!host.app || !host.home) return;
    shell::OpenRequest slot;
    HomeView view = view_of(host, slot);
    prepare(view, ctx, cache_root());
    // The question is never left open behind another view or an opening.
    if (!view.app.home_shown || view.app.reading().opening) view.state.clear.open = false;
}

void shell_page(tk::Ui& area, host::HostUi& host) {
    if (!host.app || !host.home) return;
    shell::OpenRequest slot;
    HomeView view = view_of(host, slot);
    page_layout(view, area, area.max_rect());
    clear_history_dialog(view, area.ctx());
    // Comes last, so that a wish written during the page's drawing is taken up in the same frame.
    take_request(host, slot);
}

}  // namespace ui::home

// The opening-progress card in the shell root's opening branch.
#include "host/record.hpp"
#include "korvel_ui/store.hpp"
#include "ui/shell/opening_progress.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"

namespace ui::shell {

// Builds a fresh feed each call, while the progress memory lives in the shell and carries over
// between frames. A true result from the card means cancel was activated, and the cleanup below
// then runs.
void opening_progress_view(tk::Ui& area, host::HostUi& host) {
    auto& app = host.app->app;
    tk::Context& ctx = area.ctx();
    opening_progress::Feed feed;
    status::StatusView view{app};
    view.localization = host.localization ? &*host.localization : nullptr;
    auto label = status::loading_label(ctx, view);
    feed.title = label ? std::move(*label) : text(ctx, localization::UiMessage::text("ui-loading-content"));
    // The generation is copied even when there is no cell to snapshot, so that the card can still
    // tell a new opening from the last one.
    if (auto source = app.reader->opening_progress()) {
        if (source->cell) feed.published = korvel_app::application::opening_progress::snapshot(*source->cell);
        feed.generation = source->generation;
    }
    feed.model = app.reading().model_loading();
    feed.renderer = host.renderer_diagnostics.get();
    feed.now = host.clock->now();
    // Without a cancel the loading state, picker request and tiles stay as they are.
    if (!opening_progress::show(area, area.max_rect(), host.shell.opening_memory, feed, host.shell.floating_rects)) return;
    app.execute(korvel_app::application::commands::CancelLoading{});
    host.shell.picker_request.reset();
    if (host.tiles) host.tiles->reset(false);
}

}  // namespace ui::shell

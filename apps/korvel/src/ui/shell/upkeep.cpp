// The shell's per-frame preparation and upkeep outside the UI pass: the localisation follows the
// settings, the tile renderer follows the settings and the open document, and frames keep coming
// while anything is in flight.
#include "host/record.hpp"
#include "ui/home/wiring.hpp"
#include "ui/shell/shell.hpp"

namespace ui::shell {

namespace {

constexpr auto in_flight_repaint = std::chrono::milliseconds(16);

localization::LocaleSetting locale(const korvel_app::settings::LocaleSetting& setting) {
    if (!setting) return localization::LocaleSetting::system_default();
    return localization::LocaleSetting::explicit_tag(std::string(setting->text()));
}

bool host_idle(const host::HostUi& host) {
    const auto& app = host.app->app;
    if (app.reading().load_pending() || host.shell.picker_open || host.shell.picker_result_pending) return false;
    if (host.tiles && host.tiles->work_pending()) return false;
    return !host.app->host_busy;
}

}  // namespace

void prepare_frame(host::HostUi& host, tk::Context& ctx) {
    auto& app = host.app->app;
    const auto& settings = app.settings;
    if (host.localization)
        localization::apply_settings(*host.localization, {locale(settings.language), locale(settings.format_locale)});
    if (host.tiles) {
        host.tiles->set_ring_count(settings.prefetch_rings);
        if (app.reading().document_open() && !app.reading().catalog.empty()) host.tiles->trim();
        if (host.tiles->work_pending()) ctx.request_repaint_after(in_flight_repaint);
    }
    // Another document (or another session of it): all tile work and images go.
    const std::uint64_t generation = app.reading().document_revision;
    if (generation != host.shell.document_generation_seen) {
        host.shell.document_generation_seen = generation;
        if (host.tiles) host.tiles->reset(true);
    }
    home::shell_prepare(host, ctx);
}

void home_page_view(tk::Ui& ui, host::HostUi& host) { home::shell_page(ui, host); }

void frame_upkeep(host::HostUi& host, tk::Context& ctx) {
    // 3. The content browser hands the entries it drew to the thumbnail schedule, which waits
    // while the sheet on view still waits for its tiles.
    auto& app = host.app->app;
    const bool sheet_busy = app.sheet_on_view() && host.tiles && host.tiles->work_pending();
    browser::reset_view(host.shell.browser, app);
    browser::upkeep(host.shell.browser, app, sheet_busy, ctx);
    if (!host_idle(host)) ctx.request_repaint_after(in_flight_repaint);
}

void tile_cache_indicators(host::HostUi& host, tk::Context& ctx) {
    const auto& app = host.app->app;
    const bool sheet_idle = !host.tiles || !host.tiles->work_pending();
    if (!sheet_idle || app.reading().load_pending() || host.app->host_busy) ctx.request_repaint_after(in_flight_repaint);
}

}  // namespace ui::shell

#include "host/services.hpp"

#include "host/record.hpp"
#include "korvel_app/application/work.hpp"
#include "ui/shell.hpp"

namespace host::services {

bool sample_count_supported(const FormatFeatures& adapter, std::uint32_t samples) {
    if (samples == 1) return true;
    bool SampleFlags::*flag = nullptr;
    switch (samples) {
    case 2: flag = &SampleFlags::x2; break;
    case 4: flag = &SampleFlags::x4; break;
    case 8: flag = &SampleFlags::x8; break;
    case 16: flag = &SampleFlags::x16; break;
    default: return false;
    }
    for (SampleFormat format : multisample_formats)
        if (!(adapter.sample_flags(format).*flag)) return false;
    return true;
}

std::array<bool, 3> multisample_support(const FormatFeatures& adapter) {
    return {sample_count_supported(adapter, 2), sample_count_supported(adapter, 4), sample_count_supported(adapter, 8)};
}

std::uint32_t multisample_count(korvel_app::settings::EdgeSmoothing setting, const std::array<bool, 3>& support) {
    using korvel_app::settings::EdgeSmoothing;
    const auto [x2, x4, x8] = support;
    const std::uint32_t automatic = x4 ? 4 : x2 ? 2 : 1;
    switch (setting) {
    case EdgeSmoothing::Automatic:
    case EdgeSmoothing::Sample4: return automatic;
    case EdgeSmoothing::Sample2: return x2 ? 2 : 1;
    case EdgeSmoothing::Sample8: return x8 ? 8 : automatic;
    case EdgeSmoothing::Off:
    case EdgeSmoothing::Smaa:
    case EdgeSmoothing::Taa: return 1;
    }
    return 1;
}

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

// The host's flags for the shell: an open dialog is pending, host work is in flight.
void copy_flags(HostUi& host) {
    HostApp& record = *host.app;
    record.picker_open = host.shell.picker_request.has_value() || host.shell.picker_open;
    const auto* saving = host.preferences.get();
    record.host_busy = saving && (saving->settings_thread || saving->history_thread || saving->pending_settings || saving->pending_history);
}

// Critical memory pressure or broken accounting stops the loading in progress, visibly.
void check_budget(korvel_app::application::Application& app) {
    if (app.home_shown || !app.reading().document_open() || !app.preparation_budget) return;
    const auto state = app.preparation_budget->check_pressure();
    if (state) return;
    const auto& error = state.error();
    app.execute(commands::CancelLoading{});
    app.execute(commands::ReportFailure{Failure::with_detail(
        UserFailure::LimitResource, std::string(korvel_content::kind_name(error.kind)) + ": " + error.message)});
}

}  // namespace

void install_tile_renderer(HostUi& host) {
    host.tile_renderer = std::make_shared<render::sheets::tiles::Renderer>(
        render::sheets::tiles::SheetTiles::create(korvel_base::system_clock()->now()));
    host.tiles = host.tile_renderer;
}

void update_memory_and_history(HostUi& host, ::ui::tk::Context& ctx, std::uint8_t, std::uint64_t) {
    auto& app = host.app->app;
    copy_flags(host);
    check_budget(app);
    // No memory probe thread runs in this build: the local decision steers the tile renderer.
    if (host.tile_renderer) {
        const korvel_base::Instant now = korvel_base::system_clock()->now();
        auto& tiles = *host.tile_renderer;
        tiles.apply_memory(ctx, now, render::sheets::tiles::local_snapshot(tiles.state(), std::chrono::nanoseconds(now.nanos())),
                           nullptr);
        tiles.trim();
    }
    ::ui::shell::prepare_frame(host, ctx);
    (void)korvel_app::application::work::poll(app);
    ::ui::shell::frame_upkeep(host, ctx);
    ::ui::shell::tile_cache_indicators(host, ctx);
}

void release_and_pace(HostUi& host, ::ui::tk::Context& ctx) {
    auto& app = host.app->app;
    if (host.preferences) {
        korvel_app::application::PersistencePort port(app);
        korvel_app::persistence::service::step(*host.preferences, port);
    }
    copy_flags(host);
    const bool idle = !host.app->host_busy && !host.app->picker_open;
    if (!idle || app.reading().load_pending()) ctx.request_repaint();
}

}  // namespace host::services

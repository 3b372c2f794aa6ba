#include "host/services.hpp"

#include <limits>

#include "host/record.hpp"
#include "host/canvas.hpp"
#include "host/services/navigation.hpp"
#include "host/requests.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/trace.hpp"
#include "runtime/cache_diagnostics.hpp"
#include "platform/open_link.hpp"
#include "render/sheets/overview.hpp"
#include "render/sheets/texture_memory.hpp"
#include "ui/shell/shell.hpp"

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
    record.picker_open = host.shell.picker_request.has_value() || host.shell.picker_open || host.requests.open_dialog.has_value();
    const auto* saving = host.preferences.get();
    const bool pickers_busy = host.requests.pickers && platform::export_job::in_progress(*host.requests.pickers);
    record.host_busy = pickers_busy ||
                       (saving && (saving->settings_thread || saving->history_thread || saving->pending_settings || saving->pending_history));
}

// The allowances of this frame, kept for the shell, the tiles and agents.
void apply_memory_observation(HostUi& host, const MemoryObservation& observation) {
    host.app->memory = observation;
    if (host.tiles) host.tiles->trim();
}

// The budget's six counts from the ledger: what it holds in all, what sheet images hold, and what
// GPU textures hold; none when the ledger cannot be read.
std::optional<std::array<std::uint64_t, 6>> budget_counts(const korvel_app::application::Application& app) {
    const auto* reader = dynamic_cast<const korvel_app::reader::ProjectReader*>(app.reader.get());
    if (!reader) return std::nullopt;
    auto held = reader->ledger().snapshot(false);
    if (!held) return std::nullopt;
    using korvel_content::reservation::ResourceCategory;
    const auto& sheets = held->category(ResourceCategory::Sheets);
    const auto& textures = held->category(ResourceCategory::GpuTextures);
    return std::array<std::uint64_t, 6>{held->host_used, held->device_used, sheets.host, sheets.device, textures.host, textures.device};
}

// The ledger's totals as the memory report reads them: in use, in admitted work and awaiting
// release, with a limit where the budget is not unbounded.
std::optional<::ui::information::LedgerTotals> ledger_totals(const korvel_app::application::Application& app) {
    const auto* reader = dynamic_cast<const korvel_app::reader::ProjectReader*>(app.reader.get());
    if (!reader) return std::nullopt;
    auto held = reader->ledger().snapshot(false);
    if (!held) return std::nullopt;
    using korvel_content::reservation::ResourceLifetime;
    constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
    ::ui::information::LedgerTotals t;
    t.committed_cpu_bytes = held->host_used;
    t.committed_gpu_bytes = held->device_used;
    t.reserved_cpu_bytes = held->lifetime(ResourceLifetime::Working).host;
    t.reserved_gpu_bytes = held->lifetime(ResourceLifetime::Working).device;
    t.retiring_cpu_bytes = held->lifetime(ResourceLifetime::PendingRelease).host;
    t.retiring_gpu_bytes = held->lifetime(ResourceLifetime::PendingRelease).device;
    if (held->effective_host_budget != unbounded) t.cpu_limit_bytes = held->effective_host_budget;
    if (held->effective_device_budget != unbounded) t.gpu_limit_bytes = held->effective_device_budget;
    return t;
}

// The frame's memory report: the memory texts with their repaint, and the trace events.
void memory_report_step(HostUi& host, ::ui::tk::Context& ctx) {
    ::ui::information::MemoryReport report;
    report.ledger = ledger_totals(host.app->app);
    if (host.tiles)
        if (auto figures = host.tiles->cache_figures()) report.tiles = std::move(*figures);
    // The probe's reading of the device while its thread runs, else what the tile state last
    // observed.
    if (host.memory_probe && host.memory_probe->has_thread())
        report.device = driver_reading(host.memory_probe->snapshot().observation.device);
    else if (host.tile_renderer)
        report.device = driver_reading(host.tile_renderer->state().device_observation);
    const korvel_base::Instant now = host.clock->now();
    std::optional<std::string> disk;
    if (host.disk_cache && korvel_base::trace::enabled(runtime::cache_diagnostics::target, korvel_base::trace::Level::Debug))
        disk = platform::disk_cache::status_text(*host.disk_cache);
    runtime::cache_diagnostics::report(host.cache_trace, now, report, disk);
    if (auto delay = ::ui::information::update_memory_texts(host.memory_texts, std::move(report), now))
        ctx.request_repaint_after(*delay);
}

// What the host holds, for the probe: the ledger's figures and the tile renderer's.
void publish_usage(HostUi& host, const ::ui::tk::Context& ctx) {
    if (!host.memory_probe) return;
    const ProbeReport report = probe_report(host, ctx);
    host.memory_probe->report(report.ownership, report.busy, report.cache_rejected);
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

::ui::information::DriverMemoryReading driver_reading(const korvel_content::preparation_budget::DeviceMemory& device) {
    namespace budget = korvel_content::preparation_budget;
    using Kind = ::ui::information::DriverMemoryReading::Kind;
    ::ui::information::DriverMemoryReading out;
    if (std::holds_alternative<budget::DeviceShared>(device)) {
        out.kind = Kind::SharedAllowance;
    } else if (const auto* shared = std::get_if<budget::DeviceSharedBudget>(&device)) {
        out.kind = Kind::SharedWithRecommendation;
        out.recommended = shared->recommended;
    } else if (const auto* whole = std::get_if<budget::DeviceDedicatedDevice>(&device)) {
        out.kind = Kind::DeviceWide;
        out.total = whole->total;
        out.usage = whole->used;
        out.available = whole->available;
    } else if (const auto* process = std::get_if<budget::DeviceDedicated>(&device)) {
        out.kind = Kind::ProcessBudget;
        out.budget = process->budget;
        out.usage = process->usage;
    }
    return out;
}

void cache_maintenance_step(HostUi& host, ::ui::tk::Context& ctx) {
    using ::ui::settings::MaintenanceRequest;
    auto& dialog = host.settings_dialog;
    // A finished run was taken by the background poll earlier in the frame.
    auto& job = host.cache_maintenance;
    if (dialog.maintenance_request != MaintenanceRequest::None && !job.receiver) {
        const bool clear = dialog.maintenance_request == MaintenanceRequest::Clear;
        dialog.maintenance_request = MaintenanceRequest::None;
        auto repaint = ctx.repaint_handle();
        runtime::launch::start_cache_maintenance(job, clear, host.disk_cache,
                                                 std::make_shared<const std::function<void()>>([repaint] { repaint.request(); }));
    }
    const auto& state = job.state;
    auto& storage = dialog.storage;
    storage.usage = state.outcome;
    storage.location = state.location.empty() ? std::nullopt : std::optional<std::string>(state.location);
    storage.failure = state.failure;
    storage.busy = state.running;
    storage.clearing = state.clearing;
    storage.cleared = state.cleared;
    if (job.receiver || dialog.maintenance_request != MaintenanceRequest::None) ctx.request_repaint_after(std::chrono::milliseconds(50));
}

::ui::settings::DeviceFacts device_facts(const HostUi& host) {
    ::ui::settings::DeviceFacts facts;
    // This platform reads no system appearance and matches no preset to the device.
    facts.appearance = ::ui::settings::SystemAppearance::Unavailable;
    if (host.app) {
        facts.samples = host.app->sample_support;
        facts.shadow_limit = host.app->max_texture_side;
    }
    return facts;
}

bool steady_viewing(const korvel_app::application::Application& app) {
    return !app.home_shown && !app.model_shown && app.reading().document_open() && app.sheet_on_view() &&
           !app.reading().opening.has_value();
}

ProbeReport probe_report(HostUi& host, const ::ui::tk::Context& ctx) {
    ProbeReport out;
    auto& app = host.app->app;
    platform::memory_probe::Ownership tiles;
    if (host.tile_renderer) tiles = render::sheets::tiles::memory::ownership(host.tile_renderer->state(), nullptr);
    const auto* reader = dynamic_cast<const korvel_app::reader::ProjectReader*>(app.reader.get());
    // A ledger that cannot be read reports only what the tile renderer holds.
    std::optional<korvel_content::reservation::LedgerSnapshot> held;
    if (reader)
        if (auto snapshot = reader->ledger().snapshot(false)) held = std::move(*snapshot);
    out.ownership = platform::memory_probe::host_ownership(held ? *held : korvel_content::reservation::LedgerSnapshot{}, tiles);
    out.busy = app.reading().load_pending() || (host.tiles && host.tiles->work_pending());
    if (auto memory = render::sheets::texture_memory::find(ctx)) {
        const auto [host_bytes, device_bytes] = render::sheets::texture_memory::take_rejected(*memory);
        out.cache_rejected = host_bytes != 0 || device_bytes != 0;
    }
    return out;
}

void reserve_tile_memory(HostUi& host, const ::ui::tk::Context* ctx) {
    if (!host.tiles || !host.app) return;
    const auto need = host.tiles->memory_need();
    if (!need) return;
    const auto& app = host.app->app;
    // Without a budget there is nothing to reserve from: the tile state keeps its allowances.
    if (!app.preparation_budget) return;
    reservations::Inputs in;
    in.steady = steady_viewing(app);
    in.need = *need;
    const auto* budget = &*app.preparation_budget;
    if (auto snapshot = budget->memory_snapshot()) in.snapshot = *snapshot;
    // Drawing textures refused for want of memory get it before the tiles grow again.
    if (ctx)
        if (auto memory = render::sheets::texture_memory::find(*ctx)) {
            const auto [waiting_host, waiting_device] = render::sheets::texture_memory::waiting(*memory);
            in.sheet_textures = {waiting_host, waiting_device};
        }
    const auto totals = reservations::step(host.tile_leases, in, budget);
    host.tiles->store_reservations(totals.host, totals.device, totals.steady);
}

void install_tile_renderer(HostUi& host) {
    host.tile_renderer = std::make_shared<render::sheets::tiles::Renderer>(
        render::sheets::tiles::SheetTiles::create(korvel_base::system_clock()->now()));
    host.tiles = host.tile_renderer;
    host.bodies.plan_canvas = canvas::plan_canvas_body;
    host.bodies.navigation_content = navigation_content;
}

void update_memory_and_history(HostUi& host, ::ui::tk::Context& ctx, std::uint8_t report_state, std::uint64_t report_generation) {
    auto& app = host.app->app;
    poll_background(host, app);
    apply_memory_observation(host, latest_observation(host.memory_probe, korvel_base::system_clock()->now()));
    // No prepared sheet images or tile memory are held outside the ledger yet.
    host.app->memory_usage = usage_report(UsageInputs{budget_counts(app)});
    copy_flags(host);
    cache_maintenance_step(host, ctx);
    check_budget(app);
    // The memory probe's snapshot steers the tile renderer; without a probe thread, the local
    // decision for what the renderer holds.
    if (host.tile_renderer) {
        const korvel_base::Instant now = korvel_base::system_clock()->now();
        auto& tiles = *host.tile_renderer;
        const auto snapshot = host.memory_probe && host.memory_probe->has_thread()
                                  ? host.memory_probe->snapshot()
                                  : render::sheets::tiles::local_snapshot(tiles.state(), std::chrono::nanoseconds(now.nanos()));
        tiles.apply_memory(ctx, now, snapshot, nullptr);
        tiles.trim();
    }
    ::ui::shell::prepare_frame(host, ctx);
    settle_activation(host, ctx, report_state, report_generation);
    if (korvel_app::application::work::poll(app)) finish_sheet_activation(host, ctx);
    ::ui::shell::frame_upkeep(host, ctx);
    ::ui::shell::tile_cache_indicators(host, ctx);
    memory_report_step(host, ctx);
    reserve_tile_memory(host, &ctx);
    heap::give_back_after_opening(host.heap, app.reading());
    heap::give_back_after_work(host.heap, app.reading().load_pending() || (host.tiles && host.tiles->work_pending()));
}

void release_and_pace(HostUi& host, ::ui::tk::Context& ctx) {
    auto& app = host.app->app;
    // The shell's Ctrl+O asks for the open dialog where the host has one to show.
    if (!host.app->host_request && host.shell.picker_request && host.requests.open_launcher) {
        auto asked = std::move(*host.shell.picker_request);
        host.shell.picker_request.reset();
        host.app->host_request = request::OpenDialog{std::move(asked.title), std::move(asked.filter_label)};
    }
    // A request carried out after the UI pass changes what the next frame shows (a failure in
    // the status line, an opening under way): that frame is drawn even when the window is idle.
    if (auto request = std::exchange(host.app->host_request, std::nullopt)) {
        perform_request(host, app, std::move(*request));
        ctx.request_repaint();
    }
    if (host.preferences) {
        korvel_app::application::PersistencePort port(app);
        korvel_app::persistence::service::step(*host.preferences, port);
    }
    copy_flags(host);
    // The about view's link list: the support page, or a document beside the program.
    if (auto about = std::exchange(host.shell.about_request, std::nullopt)) {
        if (const auto* web = std::get_if<std::string>(&about->target))
            (void)platform::open_link::open(*web);
        else if (host.requests.open_shipped_document)
            host.requests.open_shipped_document(std::get<::ui::information::DocumentKind>(about->target));
    }
    const bool idle = !host.app->host_busy && !host.app->picker_open;
    if (!idle || app.reading().load_pending() || host.app->settling != 2) ctx.request_repaint();
    publish_usage(host, ctx);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

MemoryUsage usage_report(const UsageInputs& in) {
    if (!in.budget) return {};
    const auto [a, c, b, e, d, f] = *in.budget;
    const auto& h = in.tile_host;
    const auto& t = in.tile_device;
    auto sum = [](std::uint64_t x, const std::array<std::uint64_t, 3>& parts) {
        for (auto p : parts) x = saturating_add(x, p);
        return x;
    };
    return MemoryUsage{true,
                       {sum(saturating_sub(a, in.prepared_host), h), sum(saturating_sub(c, in.prepared_device), t),
                        saturating_sub(b, in.prepared_host), saturating_sub(e, in.prepared_device), saturating_add(d, h[0]),
                        saturating_add(f, t[0])}};
}

MemoryObservation latest_observation(const std::optional<platform::memory_probe::MemoryProbe>& probe,
                                     korvel_base::Instant now) {
    if (!probe) return MemoryObservation{.made = now};
    const auto snapshot = probe->snapshot();
    const auto& decision = snapshot.decision;
    return MemoryObservation{decision.limits.cpu, decision.limits.gpu,
                             static_cast<std::uint8_t>(static_cast<std::uint8_t>(decision.state) | (decision.speculate ? 0x80 : 0)),
                             now};
}

std::optional<MemoryBudget> memory_budget(const std::optional<platform::memory_probe::MemoryProbe>& probe) {
    if (!probe || !probe->has_thread()) return std::nullopt;
    const auto snapshot = probe->snapshot();
    if (!snapshot.observed) return std::nullopt;
    return MemoryBudget{snapshot.decision.limits.cpu, snapshot.decision.limits.gpu, snapshot.decision.state};
}

void apply_model_report(HostApp& record, ReportFields fields, korvel_render::model::bridge::HandOver pending,
                        ViewportTextures viewport, const korvel_render::completion::GpuCompletion& clock) {
    auto& app = record.app;
    const bool was_loading = app.reading().model_loading();
    apply_model_report(record.model_view, app, std::move(fields), std::move(pending), std::move(viewport), clock);
    if (was_loading && !app.reading().model_loading() && app.model_shown && app.reading().resident_model) record.settling = 1;
}

bool sheet_settled(HostUi& host, ::ui::tk::Context& ctx) {
    const auto& clock = host.app->model_view.clock;
    // 1. Sheet texture memory whose GPU work is done goes back.
    if (clock) render::sheets::texture_memory::release(ctx, *clock);
    // 2. The previous sheet's images are released with the tiles when the activation is finished
    // (`finish_sheet_activation`); nothing is held back for this step. 3. The tiles are trimmed.
    if (host.tiles) host.tiles->trim();
    // 4.
    if (host.tiles && host.tiles->work_pending()) return false;
    if (!clock) return true;
    return clock->completed->load(std::memory_order_acquire) >= clock->submitted->load(std::memory_order_acquire);
}

void settle_activation(HostUi& host, ::ui::tk::Context& ctx, std::uint8_t report_state, std::uint64_t report_generation) {
    HostApp& record = *host.app;
    auto& app = record.app;
    // Content no longer on view has nothing left to settle (the home page, or the other kind shown
    // without a new activation): waiting for it would keep the host drawing for ever.
    if ((record.settling == 0 && !app.sheet_on_view()) || (record.settling == 1 && (app.home_shown || !app.model_on_view()))) {
        record.settling = 2;
        return;
    }
    switch (record.settling) {
    case 0: {
        const std::uint64_t generation = app.reading().load_generation;
        if (sheet_settled(host, ctx) && app.reading().load_generation == generation) record.settling = 2;
        break;
    }
    case 1: {
        const bool inspecting = (app.services && app.services->pick_running(app)) || app.inspection.pick.has_value();
        if (report_state == 1 && report_generation == app.reading().load_generation && !inspecting) record.settling = 2;
        break;
    }
    default: break;
    }
}

void finish_sheet_activation(HostUi& host, ::ui::tk::Context& ctx) {
    HostApp& record = *host.app;
    auto& app = record.app;
    // Only a host that takes activations finds content parked; the work pump took it otherwise.
    if (!app.host_takes_activations) return;
    const bool had_sheet = app.reading().sheet_content != nullptr;
    const auto before = app.reading().sheet_content;
    if (const auto picture = app.reader->parked_overview()) {
        // Content prepared with an overview: the picture goes to the GPU first; a refusal fails
        // the activation.
        auto uploaded = render::sheets::overview::upload(ctx, record.max_texture_side,
                                                         {picture->width, picture->height, picture->pixels});
        if (!uploaded) {
            app.execute(korvel_app::application::commands::SheetLoaded{
                korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::ViewerFailed, uploaded.error())});
            return;
        }
        app.execute(korvel_app::application::commands::SheetLoaded{std::nullopt});
        // The previous overview's memory goes back once the GPU is past it.
        record.overview = std::make_shared<render::sheets::overview::OverviewTexture>(std::move(*uploaded));
        record.overview_coverage = picture->coverage;
        record.overview_sheet = {app.reading().document_revision, app.reading().content_index};
        // The tiles of the sheet shown before go with it: the overview stands in until the new
        // sheet's own arrive.
        if (host.tiles && app.reading().sheet_content != before) host.tiles->reset(false);
        record.settling = 0;
        return;
    }
    // Content prepared without an overview: taken as it is; the previous overview goes.
    app.execute(korvel_app::application::commands::SheetLoaded{std::nullopt});
    record.overview.reset();
    const auto& reading = app.reading();
    if (reading.sheet_content && (!had_sheet || reading.sheet_content != before)) {
        if (host.tiles) host.tiles->reset(false);
        record.settling = 0;
    }
}

const render::sheets::overview::OverviewTexture* sheet_overview(const HostApp& record) {
    const auto& reading = record.app.reading();
    if (!record.overview || !record.app.sheet_on_view()) return nullptr;
    if (record.overview_sheet != std::pair{reading.document_revision, reading.content_index}) return nullptr;
    return record.overview.get();
}

void start_background(HostUi& host, korvel_app::application::Application& app, korvel_app::application::WakeHook wake) {
    if (host.preferences) {
        korvel_app::application::PersistencePort port(app);
        korvel_app::persistence::recents::load(*host.preferences, port);
        korvel_app::persistence::settings::load(*host.preferences, port);
    }
    app.set_wake_hook(wake);
    // An earlier probe stops before the new one starts.
    host.memory_probe.reset();
    std::optional<korvel_content::reservation::ResourceLedger> ledger;
    if (const auto* reader = dynamic_cast<const korvel_app::reader::ProjectReader*>(app.reader.get())) ledger = reader->ledger();
    host.memory_probe.emplace(platform::memory_probe::start(
        [wake] {
            if (wake && *wake) (*wake)();
        },
        std::move(ledger)));
    if (host.disk_cache) host.disk_cache->set_limits(app.settings.disk_cache_bytes(), app.settings.disk_cache_enabled);
}

}  // namespace host::services

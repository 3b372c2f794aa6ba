/*
 * Forwards the calls of the host and the shell to free functions that work on one tile state, and
 * turns their answers into the types the UI and the reservation step take. The queries derive
 * their result from that state on every call and store nothing, so they follow whatever the canvas
 * or the jobs last changed in it. The per-frame memory step attaches the GPU completion counters
 * first and applies the decision after that.
 */
#include "render/sheets/tiles/renderer.hpp"

namespace render::sheets::tiles {

void Renderer::reset(bool release) {
    if (release)
        reset_and_release(state_);
    else
        tiles::reset(state_);
}

void Renderer::trim() { tiles::trim(state_); }

// Running jobs and a parked arrival count as work, but keys that only wait in a queue do not. A
// cancelled job still counts while it sits in the state, because reset only raises its cancel
// flag.
bool Renderer::work_pending() const {
    if (state_.tile_job || state_.disk_job || state_.parked) return true;
    // Being resident is not enough: a texture that is not ready yet keeps work pending, while a
    // tile without a texture does not.
    for (const auto& [key, tile] : state_.resident)
        if (tile.texture && !native::ready(*tile.texture)) return true;
    return false;
}

std::optional<::ui::status::SheetStatus> Renderer::status() const {
    using Kind = ::ui::status::SheetStatus::Kind;
    const CoverageState coverage = coverage_state(state_);
    switch (coverage.kind) {
    case CoverageKind::Complete: return std::nullopt;
    case CoverageKind::Loading: return ::ui::status::SheetStatus{Kind::Loading, std::nullopt};
    case CoverageKind::MemoryLimited: return ::ui::status::SheetStatus{Kind::Reduced, std::nullopt};
    case CoverageKind::Failed: {
        // coverage_state fills in the failure whenever it answers Failed, so it is read without a
        // check. A failure that carries no kind is shown as ResourceLimit.
        korvel_content::ContentError error(coverage.failure->kind.value_or(korvel_content::ContentErrorKind::ResourceLimit),
                                           coverage.failure->message);
        return ::ui::status::SheetStatus{Kind::Failed, std::move(error)};
    }
    }
    return std::nullopt;
}

std::optional<::ui::information::TileCaches> Renderer::cache_figures() const {
    const memory::TileReport r = memory::report(state_);
    ::ui::information::TileCaches out;
    // The pair holds the document first and the content second, so {2, 7} reads "sheet content 7
    // of document 2".
    if (r.shown) out.source = "sheet content " + std::to_string(r.shown->second) + " of document " + std::to_string(r.shown->first);
    else out.source = "none";
    out.state = std::string(r.cache_status);
    if (r.coverage) {
        out.required_tiles = (*r.coverage)[0];
        out.active_tiles = (*r.coverage)[1];
        out.active_gpu_bytes = (*r.coverage)[2];
    } else {
        // Without coverage figures this counts every resident tile, and the required count and
        // active bytes keep their defaults.
        out.active_tiles = state_.resident.size();
    }
    out.total_gpu_bytes = r.resident_device_bytes;
    out.gpu_budget_bytes = r.device_budget;
    out.ram_rgb_bytes = r.registry_bytes;
    out.ram_budget_bytes = r.host_budget;
    out.pending_gpu_bytes = r.pending_release_device_bytes;
    out.complete_sheet_gpu_bytes = r.target_device_bytes;
    out.speculate = r.speculate;
    out.rings_enabled = r.ring_count > 0;
    out.queued = state_.warm_queue.size() + state_.disk_queue.size();
    out.worker_remaining = r.tile_job_keys;
    out.deferred_upload = r.parked;
    // Any value other than 1 or 2 reads as Conservative.
    switch (r.policy_state) {
    case 1: out.policy = ::ui::information::MemoryPolicy::Adaptive; break;
    case 2: out.policy = ::ui::information::MemoryPolicy::Pressure; break;
    default: out.policy = ::ui::information::MemoryPolicy::Conservative; break;
    }
    return out;
}

std::optional<host::reservations::TileMemoryNeed> Renderer::memory_need() const {
    const memory::MemoryNeed n = memory::need(state_);
    return host::reservations::TileMemoryNeed{n.host, n.device, n.host_base, n.device_base, n.device_headroom, n.host_reserve};
}

void Renderer::apply_memory(::ui::tk::Context& ctx, korvel_base::Instant now,
                            const platform::memory_probe::ProbeSnapshot& snapshot,
                            korvel_content::lib::ContentByteRegistry* registry) {
    // Tried again on each call until the host exists and its state can be locked, then left alone.
    // Only with the counters set does evict record a dropped texture as a pending release.
    if (!state_.completion)
        if (auto host = images::find(ctx))
            if (auto guard = host->state().lock()) state_.completion = (*guard)->counters;
    memory::apply_decision(state_, now, snapshot, registry);
}

platform::memory_probe::ProbeSnapshot local_snapshot(const tiles::SheetTiles& state, std::chrono::nanoseconds now) {
    platform::memory_probe::ProbeSnapshot snapshot;
    snapshot.observation.sampled_at = now;
    const auto owned = memory::ownership(state, nullptr);
    snapshot.decision = platform::memory_probe::local_decision(now, snapshot.observation, owned);
    return snapshot;
}

}  // namespace render::sheets::tiles

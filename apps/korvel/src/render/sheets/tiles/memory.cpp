// Tile memory: the memory policy's decision applied once per frame (ceilings, pause, speculation,
// eviction down to the ceiling), the spare host memory lent to the source's caches, the figures
// the host reports, the end of finished jobs and released textures, and the disk job that
// stores one tile ahead of need in the disk tile cache.
#include <algorithm>
#include <chrono>

#include "render/sheets/tiles.hpp"
#include "render/sheets/tiles/internal.hpp"

namespace render::sheets::tiles {

namespace probe = platform::memory_probe;
using korvel_content::lib::ContentByteRegistry;

namespace memory {

// Sums saturate, so an enormous total reads as the maximum and never wraps round to a small one.
platform::memory_probe::Bytes pending_release(const SheetTiles& state) {
    probe::Bytes out;
    for (const TextureRelease& r : state.releases) {
        out.cpu = sat_add(out.cpu, r.host_bytes);
        out.gpu = sat_add(out.gpu, r.device_bytes);
    }
    return out;
}

std::uint64_t resident_host_bytes(const SheetTiles& state) {
    std::uint64_t sum = 0;
    for (const auto& [key, tile] : state.resident) {
        // A tile whose marker the GPU has reached counts as 4,096 host bytes; one without a
        // texture, or still short of its marker, counts its full host_bytes.
        const bool reached = tile.texture && native::marker_reached(*tile.texture);
        sum = sat_add(sum, reached ? 4'096 : tile.host_bytes);
    }
    return sum;
}

// Host budget left after twice the larger of the held and the needed device bytes, and after the
// largest working size. With 300 resident, 100 pending, 350 visible, a budget of 1,000 and 150
// working: the larger is 400, doubled 800, which leaves 200 and then 50. The result stops at zero.
std::uint64_t spare_host(const SheetTiles& state) {
    const std::uint64_t s = sat_add(state.resident_device_bytes, pending_release(state).gpu);
    const std::uint64_t larger = std::max(s, state.visible_device_bytes);
    const std::uint64_t doubled = larger >= (std::uint64_t{1} << 63) ? UINT64_MAX : larger * 2;
    return floor_sub(floor_sub(state.host_budget, doubled), state.largest_working);
}

// Without a registry its share counts as zero; need() passes null because it reads only the
// working figure.
probe::Ownership ownership(const SheetTiles& state, ContentByteRegistry* registry) {
    probe::Ownership out;
    const std::uint64_t registered = registry ? korvel_content::lib::registry_bytes(*registry) : 0;
    out.retained = {sat_add(resident_host_bytes(state), registered), state.resident_device_bytes};
    std::uint64_t working = 0;
    if (state.disk_job) working += state.disk_job->working_bytes;
    if (state.parked) working += state.parked->tile.data.size();
    if (state.tile_job) working += state.tile_job->host_estimate;
    out.working = {working, 0};
    out.pending_release = pending_release(state);
    return out;
}

MemoryNeed need(const SheetTiles& state) {
    const probe::Bytes pending = pending_release(state);
    const std::uint64_t next_working = std::max(state.largest_working, state.focus_allowance);
    MemoryNeed out;
    // While a tile job runs, its estimate is already in the working figure, so the next working
    // size is given as zero to avoid counting it twice.
    out.host = {used_host(state), ownership(state, nullptr).working.cpu, state.tile_job ? 0 : next_working};
    out.device = {used_device(state), floor_sub(state.visible_device_bytes, state.resident_device_bytes),
                  state.largest_device};
    out.host_base = next_working;
    out.device_base = state.device_budget;
    out.device_headroom = sat_add(std::max(state.largest_device, limits::full_tile), pending.gpu);
    out.host_reserve = state.speculate ? spare_host(state) : 0;
    return out;
}

// The allowance counts as held only when both amounts are non-zero: 500 host and 0 device is
// stored as sized but not held.
void store_reservations(SheetTiles& state, std::uint64_t host, std::uint64_t device, bool steady) {
    state.host_allowance = host;
    state.device_allowance = device;
    state.allowance_held = host != 0 && device != 0;
    state.allowance_sized = true;
    state.steady_viewing = steady;
}

// The slots do not follow the format numbers: format 0 is first, formats 2 and above second, and
// format 1 last.
std::array<std::uint64_t, 3> resident_counts(const SheetTiles& state) {
    std::array<std::uint64_t, 3> counts{};
    for (const auto& [key, tile] : state.resident) {
        if (tile.format == 0)
            ++counts[0];
        else if (tile.format >= 2)
            ++counts[1];
        else
            ++counts[2];
    }
    return counts;
}

TileReport report(const SheetTiles& state) {
    TileReport r;
    r.resident_device_bytes = state.resident_device_bytes;
    r.device_budget = state.device_budget;
    r.host_budget = state.host_budget;
    r.registry_bytes = state.registry_bytes;
    r.pending_release_device_bytes = pending_release(state).gpu;
    r.cache_status = state.cache_status;
    r.shown = state.shown;
    r.coverage = state.coverage;
    r.target_device_bytes = state.target_device_bytes;
    r.device_observation = state.device_observation;
    for (const TileKey& k : state.rings)
        if (state.resident.empty() || !state.resident.contains(k)) ++r.missing_ring_keys;
    // The added one counts the running job itself, so a job with an empty queue still reports 1.
    r.tile_job_keys = state.tile_job ? state.tile_job->queue.size() + 1 : 0;
    r.speculate = state.speculate;
    r.policy_state = static_cast<std::uint8_t>(state.policy_state);
    r.ring_count = state.ring_count;
    r.parked = state.parked.has_value();
    return r;
}

// Ring work counts as unfinished until warming has ended, by exhaustion or memory pressure, and
// the disk work has stopped too. With warming exhausted but the disk work not stopped, the answer
// is still busy.
bool is_busy(const SheetTiles& state) {
    if (state.memory_limited) return true;
    if (state.ring_count != 0 && !state.planned_for.empty() &&
        ((!state.warm_exhausted && !state.memory_pressed) || !state.disk_stopped))
        return true;
    return has_missing(state);
}

// The order of steps matters: the previous policy state is compared before it is overwritten, and
// the new budgets are stored before spare_host reads them.
void apply_decision(SheetTiles& state, korvel_base::Instant now, const probe::ProbeSnapshot& snapshot,
                    ContentByteRegistry* registry) {
    using korvel_content::preparation_budget::MemoryPressure;
    // 1. Figures kept for reports.
    state.registry_bytes = registry ? korvel_content::lib::registry_bytes(*registry) : 0;
    state.device_observation = snapshot.observation.device;
    // 2. Critical pressure pauses everything new and stops what runs.
    state.paused = snapshot.observation.pressure == MemoryPressure::Critical;
    if (state.paused) {
        // This only raises the flag; the job stays in the state until trim finds its thread
        // finished.
        if (state.disk_job) state.disk_job->cancel->store(true);
        state.disk_retry.reset();
        state.planned_for.clear();
        state.warm_queue.clear();
        state.disk_queue.clear();
        if (state.tile_job) state.tile_job->cancel->store(true);
    }
    // 3. A fall to pressure, or from adaptive back to conservative, holds speculation off.
    const probe::MemoryPolicyState decided = snapshot.decision.state;
    // Pressure counts as a fall on each frame it lasts, so the hold runs 30 seconds from the last
    // such frame. The step from adaptive to conservative counts once, on the frame where it
    // happens.
    const bool fell = decided == probe::MemoryPolicyState::Pressure ||
                      (state.policy_state == probe::MemoryPolicyState::Adaptive &&
                       decided == probe::MemoryPolicyState::Conservative);
    state.policy_state = decided;
    if (fell) state.hold_until = now + std::chrono::seconds(30);
    // 4–5. Ceilings, speculation and the registry's share.
    state.device_budget = snapshot.decision.limits.gpu;
    state.host_budget = snapshot.decision.limits.cpu;
    std::uint64_t registry_limit = 0;
    // The hold set just above already applies in this frame. The registry limit stays zero in this
    // branch, so the registry gets no spare memory while speculation is held off.
    if (snapshot.observation.pressure == MemoryPressure::Warning || now < state.hold_until) {
        state.speculate = false;
    } else if (snapshot.decision.speculate) {
        state.speculate = true;
        registry_limit = spare_host(state);
    } else {
        state.speculate = decided == probe::MemoryPolicyState::Conservative;
        if (state.speculate) registry_limit = spare_host(state);
    }
    if (registry) korvel_content::lib::registry_set_limit(*registry, registry_limit);
    // 6. After a fall, every tile the view does not need goes.
    auto unprotected = [&](const TileKey& k) {
        return std::find(state.visible.begin(), state.visible.end(), k) == state.visible.end() &&
               !state.fallback.contains(k);
    };
    if (fell) {
        // The keys are gathered first so that evicting cannot disturb the walk over the resident
        // map.
        std::vector<TileKey> gone;
        for (const auto& [key, tile] : state.resident)
            if (unprotected(key)) gone.push_back(key);
        for (const TileKey& k : gone) evict(state, k);
    }
    // 7. Down to the device ceiling, least recently needed first.
    while (state.resident_device_bytes > state.device_budget) {
        auto victim = worker::pick_victim(state);
        // When no tile may be given up, the loop ends with the resident bytes still above the
        // ceiling.
        if (!victim) break;
        evict(state, *victim);
    }
}

}  // namespace memory

void set_source_cache_budget(SheetTiles& state, TileSession& session) {
    // Trying the lock keeps the frame from waiting while the disk thread stores a tile. That
    // thread sets the budget to zero, and a later call that gets the lock sets it again.
    auto guard = session.try_lock();
    if (!guard) return;  // held elsewhere this frame, or poisoned
    (*guard)->set_cache_budget(state.speculate ? memory::spare_host(state) : 0);
}

// Clears only cancelled jobs whose threads have finished, so the joins do not hold up the frame. A
// job that finished without being cancelled stays, with its result channel.
void trim(SheetTiles& state) {
    auto ended = [](const auto& job) {
        return job && job->cancel->load() && (!job->thread.joinable() || job->thread.is_finished());
    };
    if (ended(state.disk_job)) {
        if (state.disk_job->thread.joinable()) (void)state.disk_job->thread.join();
        state.disk_job.reset();
    }
    if (ended(state.tile_job)) {
        if (state.tile_job->thread.joinable()) (void)state.tile_job->thread.join();
        state.tile_job.reset();
    }
    // Without a completion clock no marker can be checked, so all pending releases are dropped at
    // once; otherwise each stays, and counts in pending_release, until its marker is reached.
    if (!state.completion)
        state.releases.clear();
    else
        std::erase_if(state.releases, [&](const TextureRelease& r) { return native::reached(*state.completion, r.marker); });
}

}  // namespace render::sheets::tiles

// The tile worker: one requested tile becomes a running tile job once it fits the memory budgets;
// room is made among the resident tiles, further missing tiles join the batch while its running
// figures fit, and a "korvel-sheet-image" batch thread prepares them one after another.
#include <algorithm>
#include <chrono>

#include "korvel_content/sheet_image/worker.hpp"
#include "render/sheets/tiles.hpp"
#include "render/sheets/tiles/internal.hpp"

namespace render::sheets::tiles::worker {

namespace {

using namespace std::chrono_literals;

bool in_visible(const SheetTiles& state, const TileKey& key) {
    return std::find(state.visible.begin(), state.visible.end(), key) != state.visible.end();
}

// The host bytes kept back for the tiles the view needs when warming may run; none when the
// host's reservation step sized the allowances, since it kept them out already.
std::uint64_t speculation_reserve(const SheetTiles& state) {
    if (state.allowance_sized) return 0;
    const std::uint64_t larger = std::max(used_device(state), state.visible_device_bytes);
    const std::uint64_t doubled = larger > UINT64_MAX / 2 ? UINT64_MAX : larger * 2;
    return floor_sub(floor_sub(state.host_budget, doubled), state.largest_working);
}

bool held_back(const SheetTiles& state) { return state.paused || !state.allowance_held; }

}  // namespace

std::optional<std::string> start_job(SheetTiles& state, ui::tk::Context& ctx, const SheetTarget& target,
                                     const TileKey& requested) {
    // 1. A running disk job gives way first.
    if (state.disk_job) {
        state.disk_job->cancel->store(true);
        state.disk_retry.reset();
        state.planned_for.clear();
        state.warm_queue.clear();
        state.disk_queue.clear();
        ctx.request_repaint_after(16ms);
        return std::nullopt;
    }
    // 2–4. The address, the device's format and the tile's device bytes.
    const KeyFigures f = figures(target, requested);
    if (!f.working) return std::string(texts::invalid_address);
    auto format = native::block_format(ctx);
    if (!format) return std::move(format).error();
    const std::uint64_t device = f.device_bytes ? *f.device_bytes : f.working->output_bytes;
    const bool visible = in_visible(state, requested);

    // 5. A warming tile must fit without eviction.
    if (!visible) {
        if (sat_add(used_device(state), device) > floor_sub(state.device_budget, limits::full_tile)) return std::nullopt;
        if (device > floor_sub(state.device_allowance, used_device(state))) return std::nullopt;
    }
    // 6. Paused, or no allowance granted.
    if (held_back(state)) {
        ctx.request_repaint_after(50ms);
        return std::nullopt;
    }
    // 7. Device room within the allowance.
    while (sat_add(used_device(state), device) > state.device_allowance) {
        auto victim = pick_victim(state);
        if (!victim) break;
        evict(state, *victim);
    }
    // 8. The same check once more.
    if (held_back(state)) {
        ctx.request_repaint_after(50ms);
        return std::nullopt;
    }
    // 9. Host room for the requested tile.
    const std::uint64_t reserve = state.speculate ? speculation_reserve(state) : 0;
    const std::uint64_t host_room = floor_sub(state.host_allowance, sat_add(used_host(state), reserve));
    if (f.working->working_bytes > host_room || device > floor_sub(state.device_allowance, used_device(state))) {
        ctx.request_repaint_after(50ms);
        return std::nullopt;
    }

    // 10. Candidates: the requested key, the visible keys, the rings; each once.
    const double now = frame_time(ctx);
    std::vector<TileKey> candidates;
    auto offer = [&](const TileKey& key) {
        if (candidates.size() >= limits::batch_keys) return;
        if (!wanted(state, key, now)) return;
        if (std::find(candidates.begin(), candidates.end(), key) != candidates.end()) return;
        candidates.push_back(key);
    };
    offer(requested);
    for (const TileKey& k : state.visible) offer(k);
    for (const TileKey& k : state.rings) offer(k);

    // 11. Batch limits.
    const std::uint64_t device_memory_room = floor_sub(state.device_budget, limits::full_tile);
    const std::uint64_t device_allowance_room = floor_sub(state.device_allowance, used_device(state));

    // 12. The batch.
    std::vector<TileKey> batch;
    std::uint64_t z = 0, m = 0, host_estimate = 0, device_estimate = 0;
    for (const TileKey& key : candidates) {
        const KeyFigures c = figures(target, key);
        if (!c.working) break;
        const std::uint64_t bytes = !c.rect ? c.working->output_bytes : *c.device_bytes;
        const std::uint64_t p = z;
        const std::uint64_t z_next = sat_add(z, bytes);
        const std::uint64_t m_next = std::max(m, c.working->working_bytes);
        if (!in_visible(state, key) && sat_add(used_device(state), z_next) > device_memory_room) break;
        if (z_next > device_allowance_room) break;
        const std::uint64_t twice = z_next > UINT64_MAX / 2 ? UINT64_MAX : z_next * 2;
        if (sat_add(sat_add(p, m_next), twice) > host_room) break;
        z = z_next;
        m = m_next;
        batch.push_back(key);
        host_estimate = sat_add(p, m_next);
        device_estimate = z_next;
        if (!state.speculate) break;
    }
    // 13. Nothing fitted: the requested key alone.
    if (batch.empty()) {
        batch.push_back(requested);
        host_estimate = f.working->working_bytes;
        device_estimate = f.working->output_bytes;
    }

    // 14. Start.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = korvel_base::Channel<korvel_content::display::Reply>::bounded(batch.size());
    std::vector<NativeSheetAddress> addresses;
    for (const TileKey& k : batch) addresses.push_back(k.address);
    korvel_content::display::JobContext job{target.session, target.sheet, cancel, state.resource_flag};
    ui::tk::RepaintHandle repaint = ctx.repaint_handle();
    auto thread = korvel_content::sheet_image::start_worker(std::move(addresses), std::move(job), *format,
                                                            std::move(sender), [repaint] { repaint.request(); },
                                                            *state.spawner);
    if (!thread) return std::move(thread).error();

    // 15. The job.
    state.tile_job.reset();
    state.tile_job.emplace(TileJob{std::move(receiver), std::deque<TileKey>(batch.begin(), batch.end()), requested,
                                   std::move(cancel), std::move(*thread), host_estimate, device_estimate});
    return std::nullopt;
}

}  // namespace render::sheets::tiles::worker

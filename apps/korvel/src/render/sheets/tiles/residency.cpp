// Residency: which prepared tiles stay as GPU textures. Each arriving tile gets room within the
// device budget by evicting the tiles needed least recently, is uploaded and recorded; a failed
// reply becomes a failure record with its retry time.
#include <chrono>

#include "render/sheets/tiles.hpp"
#include "render/sheets/tiles/internal.hpp"

namespace render::sheets::tiles {

namespace {

// Among the resident tiles in key order whose keys `skip` does not protect, the one with the
// smallest use stamp; the first in key order among equal stamps.
template <class Skip>
std::optional<TileKey> least_recent(const SheetTiles& state, Skip skip) {
    std::optional<TileKey> victim;
    std::uint64_t best = 0;
    for (const auto& [key, tile] : state.resident) {
        if (skip(key)) continue;
        if (!victim || tile.stamp < best) {
            victim = key;
            best = tile.stamp;
        }
    }
    return victim;
}

bool in_list(const std::vector<TileKey>& list, const TileKey& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

}  // namespace

namespace worker {
std::optional<TileKey> pick_victim(const SheetTiles& state) {
    return least_recent(state, [&](const TileKey& k) { return in_list(state.visible, k) || state.fallback.contains(k); });
}
}  // namespace worker

namespace residency {
std::optional<TileKey> pick_victim(const SheetTiles& state, const std::set<TileKey>& demand) {
    return least_recent(state, [&](const TileKey& k) { return demand.contains(k) || state.fallback.contains(k); });
}
}  // namespace residency

void evict(SheetTiles& state, const TileKey& key) {
    auto it = state.resident.find(key);
    if (it == state.resident.end()) return;
    state.resident_device_bytes = floor_sub(state.resident_device_bytes, it->second.device_bytes);
    if (state.completion) {
        const bool reached = it->second.texture && native::marker_reached(*it->second.texture);
        state.releases.push_back(TextureRelease{native::stamp(*state.completion), it->second.device_bytes,
                                                reached ? 4'096 : it->second.host_bytes});
    }
    state.cache_status = texts::limited_by_budget;
    state.resident.erase(it);
}

namespace residency {

std::optional<std::string> accept(SheetTiles& state, ui::tk::Context& ctx, const TileKey& key, Arrival arrival,
                                  const std::set<TileKey>& demand) {
    if (!demand.contains(key)) return std::nullopt;
    if (auto* failure = std::get_if<TileFailure>(&arrival)) {
        if (state.failures.size() >= limits::failure_records && !state.failures.contains(key)) {
            state.speculate = false;
            return std::nullopt;
        }
        retry::schedule(state, ctx, key, std::move(*failure));
        return std::nullopt;
    }
    auto& tile = std::get<korvel_content::sheet_image::NativeSheetTile>(arrival);
    state.use_tick = sat_add(state.use_tick, 1);
    const std::uint64_t b = native::device_bytes(ctx, tile);

    while (sat_add(state.resident_device_bytes, b) > state.device_budget) {
        auto victim = pick_victim(state, demand);
        if (!victim) {
            TileFailure waiting;
            waiting.retry = true;
            waiting.message = std::string(texts::waiting_for_memory);
            retry::schedule(state, ctx, key, std::move(waiting));
            return std::string(texts::residency_exceeds);
        }
        evict(state, *victim);
    }

    // Frames in flight may still read the memory of tiles evicted lately: the tile waits for it.
    if (state.completion &&
        sat_add(sat_add(state.resident_device_bytes, memory::pending_release(state).gpu), b) > state.device_budget) {
        state.parked = ParkedArrival{key, std::move(tile)};
        ctx.request_repaint_after(std::chrono::milliseconds(16));
        return std::nullopt;
    }

    if (state.resident.contains(key)) evict(state, key);
    state.failures.erase(key);

    auto uploaded = native::upload(ctx, std::move(tile));
    if (!uploaded) return std::move(uploaded).error();
    state.resident_device_bytes = sat_add(state.resident_device_bytes, b);
    state.resident[key] = ResidentTile{state.use_tick, std::move(uploaded->image), uploaded->device_bytes,
                                       uploaded->host_bytes, uploaded->uv_scale, uploaded->format};
    return std::nullopt;
}

}  // namespace residency

}  // namespace render::sheets::tiles

#pragma once
// Helpers shared by the tile renderer's own files.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "render/sheets/tiles.hpp"

namespace render::sheets::tiles {

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}
inline std::uint64_t floor_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

korvel_content::display::PixelSize level_size(const SheetTarget& target, std::uint32_t level);
std::uint64_t block_bytes(const korvel_content::display::TileRect& rect);
bool is_current(const SheetTarget& target, const TileKey& key);

// Device bytes in use: the resident tiles and the releases still pending.
inline std::uint64_t used_device(const SheetTiles& state) {
    return sat_add(state.resident_device_bytes, memory::pending_release(state).gpu);
}
// Host bytes in use: what the resident tiles hold and the releases still pending.
inline std::uint64_t used_host(const SheetTiles& state) {
    return sat_add(memory::resident_host_bytes(state), memory::pending_release(state).cpu);
}
// device_budget − 67,600 − used device bytes, each floored.
inline std::uint64_t free_device_room(const SheetTiles& state) {
    return floor_sub(floor_sub(state.device_budget, limits::full_tile), used_device(state));
}
// The device bytes a warming tile may still take: the free device room, and no more than the
// allowance the host granted leaves (a warming job never evicts to make room within it). Once
// this is below one full tile, warming has reached its limit and stops: the view is settled.
inline std::uint64_t warming_room(const SheetTiles& state) {
    return std::min(free_device_room(state), floor_sub(state.device_allowance, used_device(state)));
}

// A key is wanted for preparation when it is not resident and has no failure record, or a due one.
inline bool wanted(const SheetTiles& state, const TileKey& key, double now) {
    if (state.resident.contains(key)) return false;
    auto it = state.failures.find(key);
    return it == state.failures.end() || retry::due(it->second, now);
}

inline double frame_time(const ui::tk::Context& ctx) { return ctx.input().time(); }

}  // namespace render::sheets::tiles

// The tile renderer's state: creation, the resets, the queries the host, the shell and the agents
// read, and the geometry and byte figures of a key.
#include <algorithm>
#include <cmath>

#include "korvel_content/display_working.hpp"
#include "korvel_vuve/helpers.hpp"
#include "render/sheets/tiles.hpp"
#include "render/sheets/tiles/internal.hpp"

namespace render::sheets::tiles {

namespace display = korvel_content::display;

// Compares the corners and the scale exactly, with no tolerance, so the smallest pan or zoom makes
// a different view.
bool same_view(const TileView& a, const TileView& b) {
    const float fa[9] = {a.sheet_min[0], a.sheet_min[1], a.sheet_max[0], a.sheet_max[1], a.visible_min[0],
                         a.visible_min[1], a.visible_max[0], a.visible_max[1], a.scale};
    const float fb[9] = {b.sheet_min[0], b.sheet_min[1], b.sheet_max[0], b.sheet_max[1], b.visible_min[0],
                         b.visible_min[1], b.visible_max[0], b.visible_max[1], b.scale};
    // Written as a negated equality so that a NaN in either view counts as a difference; a view
    // holding NaN does not even equal itself.
    for (int i = 0; i < 9; ++i)
        if (!(fa[i] == fb[i])) return false;
    return true;
}

// The spawner is needed before the first tile job, since start_job dereferences it.
SheetTiles SheetTiles::create(korvel_base::Instant now, std::shared_ptr<korvel_base::Spawner> spawner,
                              std::shared_ptr<const korvel_base::Clock> clock) {
    SheetTiles state;
    state.validation_tried_at = now;
    // One flag shared by pointer: start_job hands it to every batch it starts, so it can outlive a
    // single job.
    state.resource_flag = std::make_shared<std::atomic<bool>>(false);
    // The earliest instant there is, so no hold is in force at the start.
    state.hold_until = korvel_base::Instant::from_nanos(std::numeric_limits<std::int64_t>::min());
    state.spawner = std::move(spawner);
    state.clock = std::move(clock);
    return state;
}

// Drops the plan, the queues and the failure records but keeps the resident textures and their
// byte count. With nothing visible, coverage_state then answers Complete unless memory_limited is
// still set.
void reset(SheetTiles& state) {
    // The job is only told to stop and stays in its slot. While it is there, start_job starts no
    // tile batch and asks for a repaint instead.
    if (state.disk_job) state.disk_job->cancel->store(true);
    state.disk_retry.reset();
    state.planned_for.clear();
    state.warm_queue.clear();
    state.disk_queue.clear();
    state.visible.clear();
    state.rings.clear();
    state.focus_allowance = 0;
    state.resource_limited_key.reset();
    // Both victim searches skip fallback keys, so clearing the set makes those tiles evictable
    // again.
    state.fallback.clear();
    state.failures.clear();
    if (state.tile_job) state.tile_job->cancel->store(true);
    state.parked.reset();
}

// Resets first, then sends every resident tile through evict instead of clearing the map, so that
// the resident byte count falls with each tile and, with completion counters present, each one is
// recorded as a pending release.
void reset_and_release(SheetTiles& state) {
    reset(state);
    state.validation.reset();
    state.validation_failure.reset();
    state.shown.reset();
    state.target_device_bytes.reset();
    state.coverage.reset();
    while (!state.resident.empty()) evict(state, state.resident.begin()->first);
}

namespace {

bool is_ready(const SheetTiles& state, const TileKey& key) {
    auto it = state.resident.find(key);
    return it != state.resident.end() && it->second.texture && native::ready(*it->second.texture);
}

}  // namespace

// Uses the same order of precedence as coverage_state, so the two must change together: the memory
// limit first, then the first failure in visible order, then missing tiles. A failure is reported
// even if its tile is resident.
std::optional<std::string> status_text(const SheetTiles& state) {
    if (state.memory_limited) return std::string(texts::memory_limited);
    for (const TileKey& key : state.visible)
        if (auto it = state.failures.find(key); it != state.failures.end()) return it->second.message;
    const bool missing = std::any_of(state.visible.begin(), state.visible.end(),
                                     [&](const TileKey& k) { return !state.resident.contains(k); });
    if (state.resident.empty()) return state.visible.empty() ? std::nullopt : std::optional(std::string(texts::loading));
    if (missing) return std::string(texts::loading);
    return std::nullopt;
}

// A Failed answer always carries its failure record, which Renderer::status relies on. Loading
// here means a visible tile is not resident; a resident tile whose texture is not ready yet
// already counts as covered.
CoverageState coverage_state(const SheetTiles& state) {
    if (state.memory_limited) return {CoverageKind::MemoryLimited, std::nullopt};
    for (const TileKey& key : state.visible)
        if (auto it = state.failures.find(key); it != state.failures.end()) return {CoverageKind::Failed, it->second};
    if (state.resident.empty()) return {state.visible.empty() ? CoverageKind::Complete : CoverageKind::Loading, std::nullopt};
    const bool missing = std::any_of(state.visible.begin(), state.visible.end(),
                                     [&](const TileKey& k) { return !state.resident.contains(k); });
    return {missing ? CoverageKind::Loading : CoverageKind::Complete, std::nullopt};
}

bool is_degraded(const SheetTiles& state) {
    if (state.memory_limited) return true;
    return std::any_of(state.visible.begin(), state.visible.end(),
                       [&](const TileKey& k) { return state.failures.contains(k); });
}

// Stricter than Complete coverage: each visible texture must be ready and have no failure record.
// An empty view answers false, where all_of alone would answer true.
bool visible_ready(const SheetTiles& state) {
    if (state.visible.empty()) return false;
    return std::all_of(state.visible.begin(), state.visible.end(),
                       [&](const TileKey& k) { return is_ready(state, k) && !state.failures.contains(k); });
}

// Looks at the rings as well as the visible tiles, and a failed tile that is not resident still
// counts as missing.
bool has_missing(const SheetTiles& state) {
    for (const TileKey& k : state.visible)
        if (!state.resident.contains(k)) return true;
    for (const TileKey& k : state.rings)
        if (!state.resident.contains(k)) return true;
    return false;
}

display::PixelSize level_size(const SheetTarget& target, std::uint32_t level) {
    if (!target.description) return {};
    const auto [w, h] = korvel_vuve::helpers::level_lookup(target.description->levels, level);
    return {w, h};
}

// Counts 16 bytes for each 4 by 4 block, with partial blocks at the edges counted whole: 510 by
// 254 gives 128 * 64 blocks, or 131072 bytes.
std::uint64_t block_bytes(const display::TileRect& rect) {
    return 16 * ((std::uint64_t{rect.width} + 3) / 4) * ((std::uint64_t{rect.height} + 3) / 4);
}

// Each figure can be absent by itself. When the grid yields no rectangle, device_bytes stays empty
// and start_job falls back to the working view's output bytes.
KeyFigures figures(const SheetTarget& target, const TileKey& key) {
    KeyFigures out;
    if (!target.description) return out;
    out.rect = display::tile_grid(key.address, level_size(target, key.address.level));
    out.working = korvel_content::display_working::working_view(target.description->levels, key.address);
    // Dividing by 16 gives back the exact block count, which is then priced at the device's block
    // size: 131072 bytes are 8192 blocks, or 65536 bytes at 8 per block.
    if (out.rect) out.device_bytes = block_bytes(*out.rect) / 16 * target.device_block_bytes;
    return out;
}

// Rounds both sides up to whole blocks, takes 64 bytes per pixel and adds a fixed part of 32 MiB
// for format 0 or 64 KiB otherwise. For 510 by 254 in format 0 that is 512 * 256 * 64 + 33554432 =
// 41943040.
std::uint64_t preparation_allowance(const display::TileRect& rect, std::uint8_t block_format) {
    const std::uint64_t w = (std::uint64_t{rect.width} + 3) / 4 * 4;
    const std::uint64_t h = (std::uint64_t{rect.height} + 3) / 4 * 4;
    return w * h * 64 + (block_format == 0 ? 33'554'432u : 65'536u);
}

bool is_current(const SheetTarget& target, const TileKey& key) {
    // The description is tested before its identity is read, so a target without one matches no
    // key.
    return key.generation == target.generation && target.description && key.content == target.description->identity;
}

}  // namespace render::sheets::tiles

#pragma once
// The tile renderer of the shown sheet: which native tiles the view needs (coarser levels
// standing in until finer ones are ready), the one tile job and the one disk job that prepare
// them on short-lived threads, the tiles kept as GPU textures within the memory ceilings the
// memory policy steers, their drawing with cross-fades between levels, and the retries of tiles
// that failed. Everything here runs on the frame loop's thread and never waits: the threads'
// answers are polled, and waiting becomes a later repaint request.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_app/sheet/preparation.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/display.hpp"
#include "korvel_content/display/tiles.hpp"
#include "korvel_content/display_working.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/model_textures.hpp"
#include "platform/memory_probe.hpp"
#include "render/sheets/tiles/disk.hpp"
#include "render/sheets/tiles/native.hpp"
#include "korvel_ui/tk.hpp"

namespace render::sheets::tiles {

using korvel_content::display::NativeSheetAddress;
using korvel_content::display::TileSession;
using korvel_content::model_textures::TileFailure;

namespace limits {
// One full 258 × 258 tile's device bytes: the unit of every headroom rule.
inline constexpr std::uint64_t full_tile = 67'600;
inline constexpr std::uint64_t initial_device_budget = 67'108'864;  // 64 MiB
inline constexpr std::uint64_t initial_host_budget = 16'777'216;    // 16 MiB
inline constexpr std::size_t replies_per_frame = 32;
inline constexpr std::size_t batch_keys = 32;
inline constexpr std::size_t ring_keys = 64;
inline constexpr std::uint64_t sweep_batch = 64;
inline constexpr std::size_t failure_records = 4'096;
inline constexpr double settle_seconds = 0.2;
inline constexpr double min_retry_seconds = 1;
inline constexpr double max_retry_seconds = 30;
}  // namespace limits

namespace texts {
inline constexpr std::string_view preparing = "Preparing";
inline constexpr std::string_view fully_cached = "Fully cached";
inline constexpr std::string_view paused_for_pressure = "Paused for pressure";
inline constexpr std::string_view limited_by_budget = "Limited by budget";
inline constexpr std::string_view invalid_address = "Invalid sheet address";
inline constexpr std::string_view invalid_disk_tile = "Invalid disk tile";
inline constexpr std::string_view worker_failed = "Tile worker failed before returning pixels";
inline constexpr std::string_view validation_failed = "Source validation worker failed; reopen the project";
inline constexpr std::string_view cannot_validate = "Cannot validate source: ";
inline constexpr std::string_view poisoned = "poisoned lock: another task failed inside";
inline constexpr std::string_view residency_exceeds = "Visible tile residency exceeds GPU budget";
inline constexpr std::string_view waiting_for_memory =
    "Reduced detail: memory budget cannot hold visible tiles; waiting for memory";
inline constexpr std::string_view memory_limited = "Reduced detail / memory budget limited; coarser coverage retained";
inline constexpr std::string_view loading = "Loading plan detail…";
}  // namespace texts

inline constexpr std::string_view validate_thread_name = "korvel-validate";

// One native tile of one sheet, ordered field by field.
struct TileKey {
    std::uint64_t generation = 0;  // of the shown sheet; a key of another generation is never used
    std::uint64_t content = 0;     // the content identity of the sheet's source description
    NativeSheetAddress address;
    auto operator<=>(const TileKey&) const = default;
};

// Nine floats in screen points: where the whole sheet maps to, the visible rectangle, and how
// many points one level-0 pixel covers.
struct TileView {
    std::array<float, 2> sheet_min{}, sheet_max{};
    std::array<float, 2> visible_min{}, visible_max{};
    float scale = 1;
};
// Float by float; a NaN never equals anything.
bool same_view(const TileView& a, const TileView& b);

// What the caller passes with every call: the tile session, the sheet's levels and identity, the
// generation of the shown sheet and the sheet's index within its source.
struct SheetTarget {
    std::shared_ptr<TileSession> session;
    korvel_content::lib::SheetDescription description;
    std::uint64_t generation = 0;
    std::uint64_t sheet = 0;
    // The bytes the device holds for each 4-by-4 block of a tile: 16, or 64 where it holds the
    // blocks decoded (`images::device_block_bytes`), so that the device budget and allowance
    // bound what the device really holds.
    std::uint64_t device_block_bytes = 16;
};

struct ResidentTile {
    std::uint64_t stamp = 0;  // use_tick when last needed
    std::shared_ptr<NativeSheetImage> texture;
    std::uint64_t device_bytes = 0;
    std::uint64_t host_bytes = 0;
    std::array<float, 2> uv_scale{1, 1};
    std::uint8_t format = 0;
};

struct TileJob {
    korvel_base::Receiver<korvel_content::display::Reply> replies;
    std::deque<TileKey> queue;  // keys still to be answered, in the batch's order
    TileKey current;
    std::shared_ptr<std::atomic<bool>> cancel;
    korvel_base::JoinHandle<void> thread;
    std::uint64_t host_estimate = 0;
    std::uint64_t device_estimate = 0;
};

// An evicted tile's memory, still counted until the GPU has passed its marker.
struct TextureRelease {
    std::uint64_t marker = 0;
    std::uint64_t device_bytes = 0;
    std::uint64_t host_bytes = 0;
};

struct ParkedArrival {
    TileKey key;
    korvel_content::sheet_image::NativeSheetTile tile;
};

enum class CoverageKind : std::uint8_t { MemoryLimited, Failed, Loading, Complete };
struct CoverageState {
    CoverageKind kind = CoverageKind::Complete;
    std::optional<TileFailure> failure;  // Failed only
};

struct SheetTiles {
    // The initial state: `now` is the monotonic instant of creation; `spawner` starts the
    // threads (tests pass one that runs a body to its end before returning).
    static SheetTiles create(korvel_base::Instant now,
                             std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner(),
                             std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock());

    std::optional<TileView> view;
    double settle_at = 0;
    std::vector<TileKey> visible;
    std::vector<TileKey> rings;
    std::map<TileKey, ResidentTile> resident;
    std::set<TileKey> fallback;
    std::map<TileKey, TileFailure> failures;
    std::uint64_t resident_device_bytes = 0;
    std::uint64_t use_tick = 0;
    std::optional<TileJob> tile_job;
    std::optional<TileKey> resource_limited_key;
    std::optional<DiskJob> disk_job;
    TileKey disk_key;  // the key of the running disk job
    std::optional<std::pair<TileKey, TileFailure>> disk_retry;
    bool disk_stopped = false;
    std::deque<TileKey> warm_queue;
    std::deque<TileKey> disk_queue;
    korvel_app::sheet::preparation::PreparationPlan warm_plan;
    korvel_app::sheet::preparation::PreparationPlan disk_plan;
    bool warm_exhausted = false;
    bool memory_pressed = false;
    std::vector<TileKey> planned_for;
    bool memory_limited = false;
    std::uint64_t visible_device_bytes = 0;
    std::uint64_t largest_working = 0;
    std::uint64_t largest_device = 0;
    std::uint64_t focus_allowance = 0;
    std::uint64_t device_budget = limits::initial_device_budget;
    std::uint64_t host_budget = limits::initial_host_budget;
    std::uint64_t host_allowance = UINT64_MAX;
    std::uint64_t device_allowance = UINT64_MAX;
    bool allowance_held = true;
    // The allowances were sized by the host's reservation step, which keeps the spare host memory
    // lent to the source's caches out of them; a job then takes no second reserve from them.
    bool allowance_sized = false;
    // The host's last reservation step found a sheet viewed steadily.
    bool steady_viewing = false;
    bool paused = false;
    bool speculate = true;
    std::uint8_t ring_count = 2;
    std::string_view cache_status = texts::preparing;
    std::optional<std::array<std::uint64_t, 3>> coverage;
    std::optional<std::uint64_t> target_device_bytes;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> shown;
    std::shared_ptr<std::atomic<bool>> resource_flag;
    std::optional<std::pair<korvel_base::Receiver<std::optional<std::string>>, std::uint64_t>> validation;
    std::optional<std::pair<std::uint64_t, std::string>> validation_failure;
    korvel_base::Instant validation_tried_at;

    // The memory policy's fields.
    platform::memory_probe::MemoryPolicyState policy_state = platform::memory_probe::MemoryPolicyState::Conservative;
    korvel_base::Instant hold_until;
    std::uint64_t registry_bytes = 0;
    korvel_content::preparation_budget::DeviceMemory device_observation{};

    // Deferred texture release: with the GPU's completion counters an evicted tile's memory stays
    // counted until the GPU has passed the frames that may still read it.
    std::optional<GpuCounters> completion;
    std::vector<TextureRelease> releases;
    std::optional<ParkedArrival> parked;

    std::shared_ptr<korvel_base::Spawner> spawner;
    std::shared_ptr<const korvel_base::Clock> clock;
};

// ---- Per-frame driver and state --------------------------------------------------------------

namespace background {
// The per-frame driver; gives a failure text for the plan canvas to report.
std::optional<std::string> update(SheetTiles& state, ui::tk::Context& ctx, const SheetTarget& target,
                                  const TileView& view);
}  // namespace background

void reset(SheetTiles& state);
void reset_and_release(SheetTiles& state);
std::optional<std::string> status_text(const SheetTiles& state);
CoverageState coverage_state(const SheetTiles& state);
bool is_degraded(const SheetTiles& state);
bool visible_ready(const SheetTiles& state);
bool has_missing(const SheetTiles& state);

// Removes that resident tile, if there is one.
void evict(SheetTiles& state, const TileKey& key);

// ---- Tile geometry and figures ----------------------------------------------------------------

// The figures of one key on the target's sheet; each absent when the key has none.
struct KeyFigures {
    std::optional<korvel_content::display::TileRect> rect;  // with apron
    std::optional<korvel_content::display_working::WorkingView> working;
    // 16 × ⌈w/4⌉ × ⌈h/4⌉ of the rectangle (64 × where the device holds the blocks decoded).
    std::optional<std::uint64_t> device_bytes;
};
KeyFigures figures(const SheetTarget& target, const TileKey& key);
// ⌈w/4⌉·4 × ⌈h/4⌉·4 × 64, plus 32 MiB for ASTC, else 64 KiB.
std::uint64_t preparation_allowance(const korvel_content::display::TileRect& rect, std::uint8_t block_format);

// ---- Tile worker ---------------------------------------------------------------------------------

namespace worker {
std::optional<std::string> start_job(SheetTiles& state, ui::tk::Context& ctx, const SheetTarget& target,
                                     const TileKey& requested);
std::optional<TileKey> pick_victim(const SheetTiles& state);
}  // namespace worker

// ---- Residency -----------------------------------------------------------------------------------

namespace residency {
using Arrival = std::variant<korvel_content::sheet_image::NativeSheetTile, TileFailure>;
std::optional<std::string> accept(SheetTiles& state, ui::tk::Context& ctx, const TileKey& key, Arrival arrival,
                                  const std::set<TileKey>& demand);
std::optional<TileKey> pick_victim(const SheetTiles& state, const std::set<TileKey>& demand);
}  // namespace residency

// ---- Presentation and retries --------------------------------------------------------------------

namespace presentation {
std::optional<std::set<TileKey>> fallback_tiles(const SheetTiles& state, const SheetTarget& target,
                                                const TileView& view);
void draw(const SheetTiles& state, ui::tk::Context& ctx, const ui::tk::Painter& painter, const SheetTarget& target,
          const TileView& view);
}  // namespace presentation

namespace retry {
void schedule(SheetTiles& state, ui::tk::Context& ctx, const TileKey& key, TileFailure failure);
// Whether the record waits for a retry whose time has come.
bool due(const TileFailure& failure, double now);
}  // namespace retry

// ---- Memory ---------------------------------------------------------------------------------------

namespace memory {
// What the host's cache diagnostics show of the tile renderer.
struct TileReport {
    std::uint64_t resident_device_bytes = 0;
    std::uint64_t device_budget = 0;
    std::uint64_t host_budget = 0;
    std::uint64_t registry_bytes = 0;
    std::uint64_t pending_release_device_bytes = 0;
    std::string_view cache_status;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> shown;
    std::optional<std::array<std::uint64_t, 3>> coverage;
    std::optional<std::uint64_t> target_device_bytes;
    korvel_content::preparation_budget::DeviceMemory device_observation{};
    std::uint64_t missing_ring_keys = 0;  // all ring keys while nothing is resident
    std::uint64_t tile_job_keys = 0;      // the keys still queued plus one; 0 without a job
    bool speculate = false;
    std::uint8_t policy_state = 0;
    std::uint8_t ring_count = 0;
    bool parked = false;
};
TileReport report(const SheetTiles& state);

void apply_decision(SheetTiles& state, korvel_base::Instant now, const platform::memory_probe::ProbeSnapshot& snapshot,
                    korvel_content::lib::ContentByteRegistry* registry);
std::uint64_t resident_host_bytes(const SheetTiles& state);
platform::memory_probe::Ownership ownership(const SheetTiles& state, korvel_content::lib::ContentByteRegistry* registry);
std::array<std::uint64_t, 3> resident_counts(const SheetTiles& state);
bool is_busy(const SheetTiles& state);
// The host bytes the source's caches may hold now.
std::uint64_t spare_host(const SheetTiles& state);
// Device and host bytes of releases still waiting for their marker.
platform::memory_probe::Bytes pending_release(const SheetTiles& state);

// What the tile state needs of the host's memory reservations now, and how they are sized.
// Host: what the resident tiles and pending releases hold, the running jobs' and parked
// arrival's working bytes, and the working bytes of the next preparation (none while a tile job
// runs: its estimate is already counted). Device: what the resident tiles and pending releases
// hold, the visible tiles' bytes not yet resident, and room for one arriving tile.
// Sizing: the host base is one preparation's working bytes; the device base is the policy's
// device ceiling; the device headroom is one tile and the pending releases; the host reserve is
// the spare host memory lent to the source's caches while speculating.
struct MemoryNeed {
    std::array<std::uint64_t, 3> host{};
    std::array<std::uint64_t, 3> device{};
    std::uint64_t host_base = 0;
    std::uint64_t device_base = 0;
    std::uint64_t device_headroom = 0;
    std::uint64_t host_reserve = 0;
};
MemoryNeed need(const SheetTiles& state);

// The reservation totals the host sized for the need become the allowances; with nothing
// reserved on either side the allowances are not held and no preparation starts.
void store_reservations(SheetTiles& state, std::uint64_t host, std::uint64_t device, bool steady);
}  // namespace memory

void set_source_cache_budget(SheetTiles& state, TileSession& session);
void trim(SheetTiles& state);

}  // namespace render::sheets::tiles

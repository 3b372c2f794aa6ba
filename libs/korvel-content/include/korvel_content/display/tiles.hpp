#pragma once
// Native sheet tiles prepared from source pixels: a tile of a sheet's level grid is filtered
// exactly from the coarsest source resolution that covers the level, block-compressed in the
// device's format and handed back, reusing the tile store's copy when it still fits. All the
// work for one tile happens while the tile session's lock is held, and its cost is bounded before
// any source pixel is read.

#include <atomic>
#include <cstdint>
#include <memory>

#include "korvel_base/poison_mutex.hpp"
#include "korvel_content/display.hpp"
#include "korvel_content/error.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/sheet_image.hpp"

namespace korvel_content::display {

inline constexpr std::string_view session_unavailable_text = "Tile session unavailable: ";
inline constexpr std::string_view invalid_address_text = "Invalid native sheet address";
inline constexpr std::string_view outside_grid_text = "display tile outside grid";

// The open project's source, shared by the tile worker's batches and the disk thread, each of
// which holds the lock for the whole preparation of one tile.
using TileSession = korvel_base::PoisonMutex<lib::Source>;

// What every tile of one job shares.
struct JobContext {
    std::shared_ptr<TileSession> session;
    std::uint64_t sheet = 0;  // the sheet's index within its source, passed on every access
    std::shared_ptr<const std::atomic<bool>> cancel;
    // Raised (never cleared here) whenever a tile fails for want of memory.
    std::shared_ptr<std::atomic<bool>> resource_limit;
};

// A prepared tile, or why there is none.
using Reply = ContentResult<sheet_image::NativeSheetTile>;

// Prepares (or reuses from the tile store) the tile at `address` in block format `block_format`
// under the session's lock, after emptying the source's caches. A ResourceLimit failure raises
// the job's flag.
Reply prepare_tile(const JobContext& job, NativeSheetAddress address, std::uint8_t block_format);

// Makes sure the tile is in the source's tile store, for the disk thread, which holds the
// session's lock around the call: true when it is stored (already, or prepared and stored now);
// false without a tile store, when the store has no room or when it refuses the tile.
ContentResult<bool> store_tile_ahead(const lib::Source& source, std::uint64_t sheet, NativeSheetAddress address,
                                     std::uint8_t block_format, const std::atomic<bool>& cancel);

}  // namespace korvel_content::display

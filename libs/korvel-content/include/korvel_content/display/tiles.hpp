#pragma once
// Native sheet tiles prepared from source pixels: a tile of a sheet's level grid is filtered
// exactly from the coarsest source resolution that covers the level, block-compressed in the
// device's format and handed back, reusing the tile store's copy when it still fits. All the
// work for one tile happens while the tile session's lock is held, and its cost is bounded before
// any source pixel is read.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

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

namespace limits {
// The most decoded source tiles one batch keeps for its later tiles, in bytes.
inline constexpr std::uint64_t batch_source_bytes = 50'331'648;  // 48 MiB
}  // namespace limits

// The decoded source tiles that the tiles of one batch share. A display tile with its apron
// usually reaches into several source tiles, and its neighbours in the batch into the same ones;
// the source's own caches are emptied before every tile, so the batch keeps, in its own working
// memory, each source tile that one of its later addresses still needs, from the tile that first
// decodes it until the last tile that uses it. Every kept tile is charged to the preparation
// budget (category Sheets) while it is kept; when the budget refuses, or the batch holds
// `limits::batch_source_bytes` already, the tile is not kept and a later address decodes it
// again. A kept tile is handed out only after the same checks of the file that reading it gives,
// so every reply is what preparing the tile on its own gives. Owned by the batch's thread and used
// under the tile session's lock.
class BatchSourceTiles {
public:
    // `served`: the batch's addresses in the order they are prepared.
    explicit BatchSourceTiles(std::vector<NativeSheetAddress> served);

    // What the batch holds now, and how many source tiles it has read from the source.
    std::size_t kept_tiles() const { return kept_.size(); }
    std::uint64_t kept_bytes() const { return kept_bytes_; }
    std::uint64_t read_tiles() const { return read_; }

    // The steps of one tile's preparation, in this order: the turn of `address` begins with the
    // sheet's description, which tells which source tiles the later addresses need; source tiles
    // are fetched; the turn ends with what became of the tile (a failure lets everything go).
    void begin_turn(NativeSheetAddress address, const lib::SheetDescription& description);
    ContentResult<lib::SharedImage> source_tile(const lib::Source& source, std::uint64_t sheet, std::uint64_t resolution,
                                                std::uint32_t column, std::uint32_t row);
    void end_turn(bool succeeded);
    // Lets every kept tile go, and their budget with them.
    void release();

private:
    using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t>;  // identity, resolution, column, row
    struct Need {
        std::uint64_t resolution;
        SourceTileRange tiles;
    };
    struct Kept {
        lib::SharedImage image;
        reservation::Lease lease;
    };
    bool needed_later(std::uint64_t resolution, std::uint32_t column, std::uint32_t row) const;

    std::vector<NativeSheetAddress> served_;
    std::size_t next_ = 0;         // the first address whose turn has not begun
    std::uint64_t identity_ = 0;   // the content identity of this turn's sheet
    std::vector<Need> later_;      // what the addresses after this turn's read
    std::map<Key, Kept> kept_;
    std::uint64_t kept_bytes_ = 0;
    std::uint64_t read_ = 0;
};

// Prepares (or reuses from the tile store) the tile at `address` in block format `block_format`
// under the session's lock, after emptying the source's caches. A ResourceLimit failure raises
// the job's flag.
Reply prepare_tile(const JobContext& job, NativeSheetAddress address, std::uint8_t block_format);
// The same, as one address of a batch whose decoded source tiles `batch` shares between its
// tiles; the reply is the one the tile alone gives.
Reply prepare_tile(const JobContext& job, NativeSheetAddress address, std::uint8_t block_format,
                   BatchSourceTiles& batch);

// Makes sure the tile is in the source's tile store, for the disk thread, which holds the
// session's lock around the call: true when it is stored (already, or prepared and stored now);
// false without a tile store, when the store has no room or when it refuses the tile.
ContentResult<bool> store_tile_ahead(const lib::Source& source, std::uint64_t sheet, NativeSheetAddress address,
                                     std::uint8_t block_format, const std::atomic<bool>& cancel);

}  // namespace korvel_content::display

/*
 * Produces encoded sheet tiles, from the disk store when a usable one is there and otherwise by
 * filtering source pixels. prepare_tile takes the session lock, tries the store, renders on a miss
 * and turns exceptions into error replies. A batch can share source tiles between its requests:
 * begin_turn works out what later addresses need, source_tile keeps matching tiles, and end_turn
 * drops those no longer needed. These three run in that order under the lock, once per request
 * that gets as far as rendering. store_tile_ahead fills the disk store without returning a tile.
 */
#include "korvel_content/display/tiles.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include "korvel_base/result.hpp"
#include "korvel_vuve/helpers.hpp"
#include "saturating.hpp"

namespace korvel_content::display {

namespace {

using lib::Source;
using sheet_image::NativeSheetTile;

ContentError failure(ContentErrorKind kind, std::string_view text) { return {kind, std::string(text)}; }

// Everything derived from an address in one go. The rectangle comes from tile_grid, so it includes
// the one-pixel border, and stored tiles are compared with that size and not with the bare cell.
struct Placed {
    lib::SheetDescription description;
    PixelSize level;
    TileRect rect;
};

// The sheet's description with the level's size and the address's rectangle; `outside` is the
// failure text for an address outside the level's grid.
ContentResult<Placed> place(const Source& source, std::uint64_t sheet, NativeSheetAddress address,
                            std::string_view outside) {
    lib::SheetDescription description = TRY(source.sheet_description(sheet));
    const auto [width, height] = korvel_vuve::helpers::level_lookup(description->levels, address.level);
    const auto rect = tile_grid(address, {width, height});
    if (!rect) return std::unexpected(failure(ContentErrorKind::Malformed, outside));
    return Placed{std::move(description), {width, height}, *rect};
}

// A stored tile is used only when it is sound, of the rectangle's size and in the asked format.
bool reusable(const NativeSheetTile& tile, TileRect rect, std::uint8_t block_format) {
    return sheet_image::is_valid_tile(tile) && tile.width == rect.width && tile.height == rect.height &&
           tile.block_format == block_format;
}

// Filters and encodes one tile from source pixels; with a batch, its source tiles come through the
// batch's shared ones.
ContentResult<NativeSheetTile> render_tile(const Source& source, std::uint64_t sheet, NativeSheetAddress address,
                                           std::uint8_t block_format, const std::atomic<bool>& cancel,
                                           BatchSourceTiles* batch = nullptr) {
    TRY(place(source, sheet, address, invalid_address_text));
    TRY(check_cancelled(cancel));
    const Placed placed = TRY(place(source, sheet, address, outside_grid_text));
    const korvel_vuve::SourceResolution resolution = TRY(covering_resolution(placed.description->levels, placed.level));
    const PixelSize source_size{resolution.width, resolution.height};
    DisplayAccumulator accumulator = TRY(DisplayAccumulator::create(placed.level, placed.rect, source_size));

    // The work is bounded before any source pixel is read.
    const SourceTileRange tiles = TRY(check_source_work(source_span(placed.level, placed.rect, source_size)));
    // The range has exclusive ends and each source tile is visited once, so the batch can only
    // save reads between requests, not within this one. Cancellation is checked before each read,
    // and the flag is also handed to the accumulation.
    for (std::uint32_t row = tiles.first_row; row < tiles.end_row; ++row)
        for (std::uint32_t column = tiles.first_column; column < tiles.end_column; ++column) {
            TRY(check_cancelled(cancel));
            const lib::SharedImage tile = TRY(batch ? batch->source_tile(source, sheet, resolution.index, column, row)
                                                    : source.source_tile(sheet, resolution.index, column, row));
            // The last coordinates are the source tile's origin in source pixels, which places its
            // pixels within the whole resolution.
            TRY(accumulate_source_tile(accumulator, *tile, column * limits::source_tile_side,
                                       row * limits::source_tile_side, cancel));
        }
    const std::vector<std::uint8_t> pixels = TRY(accumulator.finish());

    const TileRect rect = placed.rect;
    const std::uint64_t encoding_bytes = sheet_image::encoding_memory(block_format, rect.width, rect.height);
    // The memory for encoding is reserved before the encoder runs, so a refused budget fails the
    // request without starting that work.
    auto reserved = source.budget().reserve(reservation::ResourceCategory::Sheets, encoding_bytes, 0);
    // What the batch keeps for its later tiles never stands in the way of this one.
    if (!reserved && batch && batch->kept_tiles() > 0) {
        // Kept tiles hold leases on the same budget. Dropping them may free enough for a second
        // attempt, at the price of reading them again for later addresses.
        batch->release();
        reserved = source.budget().reserve(reservation::ResourceCategory::Sheets, encoding_bytes, 0);
    }
    reservation::Lease lease = TRY(std::move(reserved));
    auto tile = sheet_image::encode_tile({rect.width, rect.height, pixels}, block_format);
    // The reservation covers the encoding only; the finished tile is returned without a lease.
    lease.release();
    return tile;
}

// What leaves with a tile: the file is still what was opened and nobody cancelled.
ContentResult<void> check_leaving(const Source& source, const std::atomic<bool>& cancel) {
    TRY(source.revalidate());
    return check_cancelled(cancel);
}

// Must run with the session lock held, which prepare_guarded ensures. Whether the tile comes from
// the store or is rendered, check_leaving runs before it is returned.
Reply prepare_locked(const Source& source, const JobContext& job, NativeSheetAddress address,
                     std::uint8_t block_format, BatchSourceTiles* batch) {
    // Every cached source tile and decoded page goes before the request is prepared.
    source.set_cache_budget(0);
    TRY(check_cancelled(*job.cancel));
    const Placed placed = TRY(place(source, job.sheet, address, invalid_address_text));
    // The turn starts before the store lookup, so the batch moves on past this address even when a
    // stored tile answers it and no source tile is read.
    if (batch) batch->begin_turn(address, placed.description);
    const lib::TileStoreKey key{placed.description->identity, address};
    const std::shared_ptr<lib::TileStore>& store = source.disk_store();
    // A stored tile that fails the reusable test counts as a miss; it is rendered anew and stored
    // under the same key.
    if (store)
        if (auto stored = store->load(key, block_format); stored && reusable(*stored, placed.rect, block_format)) {
            TRY(check_leaving(source, *job.cancel));
            return std::move(*stored);
        }
    NativeSheetTile tile = TRY(render_tile(source, job.sheet, address, block_format, *job.cancel, batch));
    // This check stands before the store call, so a tile rendered from a file that has since
    // changed, or for a cancelled job, is not written to disk.
    TRY(check_leaving(source, *job.cancel));
    if (store) store->store(key, block_format, tile);
    return tile;
}

// Prepares under the lock. An exception leaves the lock poisoned (its guard goes away while it
// unwinds), as a holder that failed should, and becomes the reply.
Reply prepare_guarded(const JobContext& job, NativeSheetAddress address, std::uint8_t block_format,
                      BatchSourceTiles* batch) {
    try {
        auto session = job.session->lock();
        if (!session)
            return std::unexpected(ContentError(ContentErrorKind::Malformed,
                                                std::string(session_unavailable_text) + std::string(poisoned_lock_text)));
        // The batch's turn is closed while the session is still locked. A failed reply makes
        // end_turn give up all kept tiles, as the exception handlers below do through release.
        Reply reply = prepare_locked(**session, job, address, block_format, batch);
        if (batch) batch->end_turn(reply.has_value());
        return reply;
    } catch (const std::bad_alloc& e) {
        if (batch) batch->release();
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, e.what()));
    } catch (const std::exception& e) {
        if (batch) batch->release();
        return std::unexpected(ContentError(ContentErrorKind::Internal, e.what()));
    } catch (...) {
        if (batch) batch->release();
        return std::unexpected(ContentError(ContentErrorKind::Internal, "sheet tile preparation failed"));
    }
}

// A ResourceLimit failure raises the job's flag.
Reply flagged(const JobContext& job, Reply reply) {
    if (!reply && reply.error().kind == ContentErrorKind::ResourceLimit)
        job.resource_limit->store(true, std::memory_order_release);
    return reply;
}

}  // namespace

BatchSourceTiles::BatchSourceTiles(std::vector<NativeSheetAddress> served) : served_(std::move(served)) {}

// Moves the batch to this address and lists what the addresses after it will read. With A, B, C
// served and B asked first, next_ becomes 2 and only C counts as later; A has been passed over and
// keeps nothing alive.
void BatchSourceTiles::begin_turn(NativeSheetAddress address, const lib::SheetDescription& description) {
    // The address's place in the batch; one the batch does not list leaves the later ones as they are.
    for (std::size_t at = next_; at < served_.size(); ++at)
        if (served_[at] == address) {
            next_ = at + 1;
            break;
        }
    // Resolution, column and row mean something only within one sheet identity, so tiles kept for
    // another are given up before identity_ changes.
    if (identity_ != description->identity) release();
    identity_ = description->identity;
    later_.clear();
    const auto& levels = description->levels;
    for (std::size_t at = next_; at < served_.size(); ++at) {
        const auto [width, height] = korvel_vuve::helpers::level_lookup(levels, served_[at].level);
        const PixelSize level{width, height};
        const auto rect = tile_grid(served_[at], level);
        const auto resolution = covering_resolution(levels, level);
        // Addresses that would fail before reading a source tile (outside the grid, no covering
        // resolution, too much work) are left out, so nothing is kept on their behalf.
        if (!rect || !resolution) continue;
        const auto tiles = check_source_work(source_span(level, *rect, {resolution->width, resolution->height}));
        if (tiles) later_.push_back({resolution->index, *tiles});
    }
}

// Looks only at the requests after the current one, because begin_turn leaves the current address
// out of later_. Range ends are exclusive, as in source_tiles.
bool BatchSourceTiles::needed_later(std::uint64_t resolution, std::uint32_t column, std::uint32_t row) const {
    return std::any_of(later_.begin(), later_.end(), [&](const Need& need) {
        return need.resolution == resolution && column >= need.tiles.first_column && column < need.tiles.end_column &&
               row >= need.tiles.first_row && row < need.tiles.end_row;
    });
}

// Serves a kept tile or reads it from the source, keeping it only if a later address needs it.
// Keeping is optional: a full batch or a refused reservation still returns the tile, which is then
// read again next time.
ContentResult<lib::SharedImage> BatchSourceTiles::source_tile(const Source& source, std::uint64_t sheet,
                                                               std::uint64_t resolution, std::uint32_t column,
                                                               std::uint32_t row) {
    if (const auto found = kept_.find({identity_, resolution, column, row}); found != kept_.end()) {
        // The checks of the file that reading the tile makes.
        TRY(source.sheet_description(sheet));
        TRY(source.revalidate());
        return found->second.image;
    }
    lib::SharedImage tile = TRY(source.source_tile(sheet, resolution, column, row));
    ++read_;
    const std::uint64_t bytes = tile->pixels.size();
    // kept_bytes_ never exceeds the limit, so the subtraction cannot wrap, and comparing with the
    // remaining room avoids a sum that could overflow. Tiles without pixels are not kept.
    if (bytes > 0 && bytes <= limits::batch_source_bytes - kept_bytes_ && needed_later(resolution, column, row))
        if (auto lease = source.budget().reserve(reservation::ResourceCategory::Sheets, bytes, 0)) {
            // The lease is stored beside the image, so the reservation lasts as long as the entry
            // and ends when the entry is erased.
            kept_.emplace(Key{identity_, resolution, column, row}, Kept{tile, std::move(*lease)});
            kept_bytes_ += bytes;
        }
    return tile;
}

void BatchSourceTiles::end_turn(bool succeeded) {
    if (!succeeded) return release();
    for (auto at = kept_.begin(); at != kept_.end();) {
        const auto& [identity, resolution, column, row] = at->first;
        if (identity == identity_ && needed_later(resolution, column, row)) {
            ++at;
            continue;
        }
        // The size is read from the entry before erase destroys it; kept_bytes_ must stay equal to
        // the sum of the kept images' pixel bytes.
        kept_bytes_ -= at->second.image->pixels.size();
        at = kept_.erase(at);
    }
}

// Empties the kept tiles but leaves the place in the batch and the list of later needs, so tiles
// read after this can be kept again, even within the same turn.
void BatchSourceTiles::release() {
    kept_.clear();
    kept_bytes_ = 0;
}

Reply prepare_tile(const JobContext& job, NativeSheetAddress address, std::uint8_t block_format) {
    return flagged(job, prepare_guarded(job, address, block_format, nullptr));
}

Reply prepare_tile(const JobContext& job, NativeSheetAddress address, std::uint8_t block_format,
                   BatchSourceTiles& batch) {
    return flagged(job, prepare_guarded(job, address, block_format, &batch));
}

// Returns true when a usable tile is already stored, and false when there is no store or no room.
// Otherwise it renders and returns the outcome of storing. Unlike prepare_tile it takes no lock
// and catches no exceptions; the caller supplies the source and deals with both.
ContentResult<bool> store_tile_ahead(const Source& source, std::uint64_t sheet, NativeSheetAddress address,
                                     std::uint8_t block_format, const std::atomic<bool>& cancel) {
    TRY(check_cancelled(cancel));
    const std::shared_ptr<lib::TileStore>& store = source.disk_store();
    if (!store) return false;
    const Placed placed = TRY(place(source, sheet, address, invalid_address_text));
    const lib::TileStoreKey key{placed.description->identity, address};
    if (auto stored = store->load(key, block_format); stored && reusable(*stored, placed.rect, block_format)) {
        TRY(source.revalidate());
        return true;
    }
    const std::uint64_t stored_bytes = sheet_image::block_bytes(placed.rect.width, placed.rect.height);
    // The size is known from the rectangle alone, so a full store is noticed before the costly
    // rendering. The addition saturates, so a huge size cannot wrap into one that seems to fit.
    if (!store->has_room(korvel_content::detail::saturating_add(stored_bytes, 512))) return false;
    const NativeSheetTile tile = TRY(render_tile(source, sheet, address, block_format, cancel));
    TRY(check_leaving(source, cancel));
    return store->store_reporting(key, tile);
}

}  // namespace korvel_content::display

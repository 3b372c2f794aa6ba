#include "korvel_content/display/tiles.hpp"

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

// Filters and encodes one tile from source pixels.
ContentResult<NativeSheetTile> render_tile(const Source& source, std::uint64_t sheet, NativeSheetAddress address,
                                           std::uint8_t block_format, const std::atomic<bool>& cancel) {
    TRY(place(source, sheet, address, invalid_address_text));
    TRY(check_cancelled(cancel));
    const Placed placed = TRY(place(source, sheet, address, outside_grid_text));
    const korvel_vuve::SourceResolution resolution = TRY(covering_resolution(placed.description->levels, placed.level));
    const PixelSize source_size{resolution.width, resolution.height};
    DisplayAccumulator accumulator = TRY(DisplayAccumulator::create(placed.level, placed.rect, source_size));

    // The work is bounded before any source pixel is read.
    const SourceTileRange tiles = TRY(check_source_work(source_span(placed.level, placed.rect, source_size)));
    for (std::uint32_t row = tiles.first_row; row < tiles.end_row; ++row)
        for (std::uint32_t column = tiles.first_column; column < tiles.end_column; ++column) {
            TRY(check_cancelled(cancel));
            const lib::SharedImage tile = TRY(source.source_tile(sheet, resolution.index, column, row));
            TRY(accumulate_source_tile(accumulator, *tile, column * limits::source_tile_side,
                                       row * limits::source_tile_side, cancel));
        }
    const std::vector<std::uint8_t> pixels = TRY(accumulator.finish());

    const TileRect rect = placed.rect;
    reservation::Lease lease = TRY(source.budget().reserve(
        reservation::ResourceCategory::Sheets, sheet_image::encoding_memory(block_format, rect.width, rect.height), 0));
    auto tile = sheet_image::encode_tile({rect.width, rect.height, pixels}, block_format);
    lease.release();
    return tile;
}

// What leaves with a tile: the file is still what was opened and nobody cancelled.
ContentResult<void> check_leaving(const Source& source, const std::atomic<bool>& cancel) {
    TRY(source.revalidate());
    return check_cancelled(cancel);
}

Reply prepare_locked(const Source& source, const JobContext& job, NativeSheetAddress address,
                     std::uint8_t block_format) {
    // Every cached source tile and decoded page goes before the request is prepared.
    source.set_cache_budget(0);
    TRY(check_cancelled(*job.cancel));
    const Placed placed = TRY(place(source, job.sheet, address, invalid_address_text));
    const lib::TileStoreKey key{placed.description->identity, address};
    const std::shared_ptr<lib::TileStore>& store = source.disk_store();
    if (store)
        if (auto stored = store->load(key, block_format); stored && reusable(*stored, placed.rect, block_format)) {
            TRY(check_leaving(source, *job.cancel));
            return std::move(*stored);
        }
    NativeSheetTile tile = TRY(render_tile(source, job.sheet, address, block_format, *job.cancel));
    TRY(check_leaving(source, *job.cancel));
    if (store) store->store(key, block_format, tile);
    return tile;
}

// Prepares under the lock. An exception leaves the lock poisoned (its guard goes away while it
// unwinds), as a holder that failed should, and becomes the reply.
Reply prepare_guarded(const JobContext& job, NativeSheetAddress address, std::uint8_t block_format) {
    try {
        auto session = job.session->lock();
        if (!session)
            return std::unexpected(ContentError(ContentErrorKind::Malformed,
                                                std::string(session_unavailable_text) + std::string(poisoned_lock_text)));
        return prepare_locked(**session, job, address, block_format);
    } catch (const std::bad_alloc& e) {
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, e.what()));
    } catch (const std::exception& e) {
        return std::unexpected(ContentError(ContentErrorKind::Internal, e.what()));
    } catch (...) {
        return std::unexpected(ContentError(ContentErrorKind::Internal, "sheet tile preparation failed"));
    }
}

}  // namespace

Reply prepare_tile(const JobContext& job, NativeSheetAddress address, std::uint8_t block_format) {
    Reply reply = prepare_guarded(job, address, block_format);
    if (!reply && reply.error().kind == ContentErrorKind::ResourceLimit)
        job.resource_limit->store(true, std::memory_order_release);
    return reply;
}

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
    if (!store->has_room(korvel_content::detail::saturating_add(stored_bytes, 512))) return false;
    const NativeSheetTile tile = TRY(render_tile(source, sheet, address, block_format, cancel));
    TRY(check_leaving(source, cancel));
    return store->store_reporting(key, tile);
}

}  // namespace korvel_content::display

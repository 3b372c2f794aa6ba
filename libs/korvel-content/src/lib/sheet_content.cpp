// The sheet side of a content source: its budgets and stores, its two caches, and the images it
// makes of a sheet (source tiles, thumbnails, previews and the first image).

#include "korvel_base/result.hpp"
#include "korvel_content/display.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_vuve/metadata/previews.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/raster/sheets.hpp"
#include "png_encoder.hpp"

namespace korvel_content::lib {

namespace {

using korvel_vuve::image::RgbImage;

namespace sheet_limits {
// Comes into effect for total budgets above 768 MiB, where a third would exceed it.
inline constexpr std::uint64_t tile_cache_ceiling = 268'435'456;  // 256 MiB
inline constexpr std::uint32_t first_image_side = 256;
}  // namespace sheet_limits

constexpr std::string_view no_pdf_preview = "PDF pages have no stored preview";
constexpr std::string_view no_pdf_level = "PDF page has no resolution level";

ContentError failure(ContentErrorKind kind, std::string_view text) { return {kind, std::string(text)}; }

}  // namespace

// Admission in first_image takes the standing reserve and the budget together, so the reserve is
// cleared before the budget it goes with is replaced. Like the other with_ methods it consumes the
// source it is called on and hands it back, so calls can be chained.
Source Source::with_budget(reservation::ResourceLedger ledger) && {
    standing_reserve_.borrow_mut()->reset();
    budget_ = preparation_budget::PreparationBudget(std::move(ledger));
    return std::move(*this);
}

Source Source::with_disk_store(std::shared_ptr<TileStore> store) && {
    disk_store_ = std::move(store);
    return std::move(*this);
}

Source Source::with_spool(std::shared_ptr<SpoolProvider> provider) && {
    spool_ = std::move(provider);
    return std::move(*this);
}

// Both caches get the same registry and so count against one shared limit. The first takes a copy
// and the second takes the pointer itself, so the two lines cannot trade places as written.
Source Source::with_registry(std::shared_ptr<ContentByteRegistry> registry) && {
    tile_cache_.borrow_mut()->reset(registry);
    second_cache_.borrow_mut()->reset(std::move(registry));
    return std::move(*this);
}

// A third goes to the tiles, up to the ceiling, and the second cache gets all the rest, rounding
// included: 300 MiB splits into 100 and 200, 1200 MiB into 256 and 944. The subtraction cannot
// wrap, since the tile share is at most a third of the total.
void Source::set_cache_budget(std::uint64_t total) const {
    const std::uint64_t tiles = std::min(total / 3, sheet_limits::tile_cache_ceiling);
    tile_cache_.borrow_mut()->set_capacity(tiles);
    second_cache_.borrow_mut()->set_capacity(total - tiles);
}

// Narrower than drop_cached: the tile cache also holds thumbnails under keys of another kind, and
// here it is asked to drop just the source tiles.
void Source::clear_caches() const {
    tile_cache_.borrow_mut()->drop_source_tiles();
    second_cache_.borrow_mut()->clear();
}

void Source::drop_cached() const {
    {
        // The inner block ends this borrow before the second cache is borrowed. Passing the cache
        // its own registry keeps it registered in the same place after the reset.
        auto tiles = tile_cache_.borrow_mut();
        tiles->reset(tiles->registry());
    }
    second_cache_.borrow_mut()->clear();
}

CacheFigures Source::cache_figures() const {
    const auto tiles = tile_cache_.borrow();
    const auto second = second_cache_.borrow();
    return CacheFigures{
        .tile_capacity = tiles->capacity(),
        .tile_used = tiles->used(),
        .tile_entries = tiles->size(),
        .second_capacity = second->capacity(),
        .second_used = second->used(),
        .second_entries = second->size(),
    };
}

// The file is checked before the cache is consulted, so even a hit is returned only once the file
// has passed. Pixels are cached after the read has succeeded, which means a failed read leaves no
// entry behind.
ContentResult<SharedImage> Source::source_tile(std::uint64_t sheet, std::uint64_t resolution, std::uint32_t column,
                                               std::uint32_t row) const {
    const SheetDescription description = TRY(sheet_description(sheet));
    TRY(revalidate());
    // Keyed by the sheet's identity and not its number, unlike the thumbnails below.
    const auto key = cache::TileCacheKey::source_tile(description->identity, resolution, column, row);
    if (SharedImage hit = tile_cache_.borrow_mut()->get(key)) return hit;
    // Read between two checks of the file, so nothing of a changed file is kept.
    RgbImage pixels;
    if (pdf_) {
        pdf::TileImage tile = TRY(pdf::level_tile(*pdf_, sheet, resolution, column, row));
        TRY(revalidate());
        pixels = RgbImage{std::move(tile.rgb), tile.width, tile.height};
    } else {
        pixels = TRY(read_raster_tile(sheet, korvel_vuve::RasterTileAddress{resolution, column, row}));
    }
    // Cache and caller share one immutable image, so a tile dropped from the cache stays valid for
    // whoever still holds it.
    SharedImage entry = std::make_shared<const RgbImage>(std::move(pixels));
    tile_cache_.borrow_mut()->insert(key, entry);
    return entry;
}

// An empty optional means the sheet has no thumbnail, which is different from an error. That
// absence is not cached, so a sheet without one is read again at the next call.
ContentResult<std::optional<SharedImage>> Source::sheet_thumbnail(std::uint64_t sheet) const {
    if (kind_ == SourceKind::Pdf) {
        TRY(revalidate());
        return std::optional<SharedImage>();
    }
    // The project itself is not needed yet; asking for it here lets its error come out before the
    // cache is consulted.
    TRY(vuve_project());
    TRY(revalidate());
    const auto key = cache::TileCacheKey::numbered(cache::TileCacheKey::thumbnail_kind, sheet);
    if (SharedImage hit = tile_cache_.borrow_mut()->get(key)) return std::optional(hit);
    auto thumbnail = TRY(read_checked<std::optional<RgbImage>>(
        [&](const VuveProject& project) { return korvel_vuve::raster::read_thumbnail(project, sheet); }));
    if (!thumbnail) return std::optional<SharedImage>();
    SharedImage entry = std::make_shared<const RgbImage>(std::move(*thumbnail));
    tile_cache_.borrow_mut()->insert(key, entry);
    return std::optional(entry);
}

ContentResult<std::vector<std::uint8_t>> Source::stored_preview(std::uint64_t occurrence) const {
    switch (kind_) {
    case SourceKind::Vuve: break;
    case SourceKind::SketchUp: {
        TRY(revalidate());
        // Kept as a result and not unwrapped at once, so that the check after it runs even when
        // the extraction failed. A file that changed meanwhile is then reported as such, and not
        // as a bad thumbnail.
        auto thumbnail = sketchup::sketchup_thumbnail(*bytes_, occurrence);
        TRY(revalidate());
        return thumbnail;
    }
    case SourceKind::Pdf: return std::unexpected(failure(ContentErrorKind::Missing, no_pdf_preview));
    }
    return read_checked<std::vector<std::uint8_t>>(
        [&](const VuveProject& project) { return korvel_vuve::metadata::read_occurrence_preview(project, occurrence); });
}

// Cancellation is asked about once before a stored preview is read; the PDF path asks again before
// it renders. Bytes that do not decode become a Malformed error carrying the decoder's message.
ContentResult<RgbImage> Source::preview_image(std::uint64_t occurrence, const std::function<bool()>& is_cancelled) const {
    TRY(check_cancelled(is_cancelled));
    if (kind_ == SourceKind::Pdf) return pdf_preview(occurrence, is_cancelled);
    const std::vector<std::uint8_t> bytes = TRY(stored_preview(occurrence));
    auto image = korvel_vuve::image::decode_embedded_image(bytes);
    if (!image) return std::unexpected(ContentError(ContentErrorKind::Malformed, std::move(image.error().message)));
    return std::move(*image);
}

// A stored preview that is absent or does not decode falls through to rendering, which then offers
// a new one to the store. Without a disk store the page still goes through the tile cache.
ContentResult<RgbImage> Source::pdf_preview(std::uint64_t page, const std::function<bool()>& is_cancelled) const {
    const SheetDescription description = TRY(sheet_description(page));
    // A preview rendered once is kept in the disk store under the page's identity, as PNG.
    if (disk_store_)
        if (auto stored = disk_store_->load_thumbnail(description->identity))
            if (auto image = korvel_vuve::image::decode_embedded_image(*stored)) return std::move(*image);
    TRY(check_cancelled(is_cancelled));
    if (description->levels.empty()) return std::unexpected(failure(ContentErrorKind::Missing, no_pdf_level));
    // The preview is the first tile of the level listed last; the test above guarantees that there
    // is one.
    const SharedImage tile = TRY(source_tile(page, description->levels.back().index, 0, 0));
    // Copied because the tile is shared with the cache and immutable, while the caller gets an
    // image of its own.
    RgbImage image = *tile;
    // Storing is a bonus: if the encoding fails, the preview is returned all the same.
    if (disk_store_)
        if (auto png = png_encoder::encode_rgb(image)) disk_store_->store_thumbnail(description->identity, *png);
    return image;
}

// Memory is admitted before the sheet is read, and the lease moves into the result, so the
// reservation lasts as long as the image it covers. The thumbnail is preferred, with a tile of the
// coarsest level as the fallback.
ContentResult<FirstImage> Source::first_image(std::uint64_t sheet, const std::atomic<bool>& cancel) const {
    TRY(check_cancelled(cancel));
    // The lambda limits the borrow of the reserve to the admission itself, so it is not held
    // during the slow reads that follow.
    reservation::Lease lease = TRY([&] {
        auto reserve = standing_reserve_.borrow_mut();
        return initial_admission::admit(budget_, *reserve);
    }());
    TRY(revalidate());
    TRY(check_cancelled(cancel));
    const SheetDescription description = TRY(sheet_description(sheet));
    // Comes before the thumbnail, so an incomplete sheet fails here even if it has a thumbnail to
    // show.
    TRY(check_sheet_complete(sheet));

    // A thumbnail that cannot be read is only a missing thumbnail, unless the file itself failed.
    std::optional<SharedImage> thumbnail;
    if (auto read = sheet_thumbnail(sheet))
        thumbnail = std::move(*read);
    else if (read.error().kind == ContentErrorKind::Io || read.error().kind == ContentErrorKind::SourceChanged)
        return std::unexpected(std::move(read).error());

    std::optional<FirstImage> made;
    if (thumbnail) {
        RgbImage image = TRY(display::bounded_preview(**thumbnail, sheet_limits::first_image_side, cancel));
        // The tile branch gives the tile's size and its level's size, for example {256, 256} and
        // {1024, 512} for a tile that covers part of the sheet. Equal pairs here say that the
        // thumbnail covers all of it.
        made.emplace(FirstImage{std::move(image), std::move(lease), {1, 1}, {1, 1}});
    } else {
        const korvel_vuve::SourceResolution coarsest = TRY(display::covering_resolution(description->levels, {0, 0}));
        const SharedImage tile = TRY(source_tile(sheet, coarsest.index, 0, 0));
        RgbImage image = TRY(display::bounded_preview(*tile, sheet_limits::first_image_side, cancel));
        made.emplace(FirstImage{std::move(image), std::move(lease), {tile->width, tile->height},
                                {coarsest.width, coarsest.height}});
    }
    // Scaling takes time too, so the file is checked once more before the image is handed out.
    TRY(revalidate());
    return std::move(*made);
}

}  // namespace korvel_content::lib

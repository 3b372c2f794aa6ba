/*
 * Opens a PDF through a pool of helpers and serves its pages as a ladder of resolutions, tiles,
 * regions, a preview and links. Opening sniffs the head, reads the whole file into one shared
 * buffer, starts the pool on it and builds the page list from the labels. Later calls check the
 * page number first, then take the page's levels from a mutex-guarded cache in the document or
 * compute them from the helper's page info. Rendered pixels come back with four bytes each and are
 * repacked as RGB. Helper errors are turned into content errors by helper_failure.
 */
#include "korvel_content/pdf/document.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/helpers.hpp"

namespace korvel_content::pdf {

namespace {

using korvel_vuve::source::ByteSource;

// Every request made for a document runs to its answer, a helper failure or the deadline.
const CancelCheck never_cancelled;

// There are 72 points to an inch of 0.0254 metres, so a width of 612 points is 0.2159 metres.
constexpr double metres_per_point = 0.0254 / 72.0;

ContentError error(ContentErrorKind kind, std::string_view text) { return ContentError(kind, std::string(text)); }

template <class T>
ContentResult<T> from_helper(HelperResult<T> result) {
    if (!result) return std::unexpected(helper_failure(std::move(result).error()));
    return std::move(*result);
}

// Steps 4 and 5 of opening: the whole file into one buffer. The buffer is sized to the length
// that passed the size check; a file whose length moves meanwhile is a changed file, and nothing
// of it is read.
ContentResult<std::vector<std::uint8_t>> read_whole(const ByteSource& source) {
    const std::uint64_t length = source.len();
    if (length > limits::document_bytes) return std::unexpected(error(ContentErrorKind::ResourceLimit, texts::too_large));
    std::vector<std::uint8_t> bytes;
    if (auto room = korvel_base::alloc::resize(bytes, length); !room)
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, std::move(room).error()));
    if (source.len() != length) return std::unexpected(error(ContentErrorKind::SourceChanged, texts::changed_length));
    TRY(reported(source.read_exact_at(0, bytes)));
    // This check follows the read, so it covers the time in which the bytes were being fetched as
    // well.
    TRY(reported(source.ensure_unchanged()));
    return bytes;
}

// The number of labels is taken as the number of pages. For the labels "iv" and "", page 1 of 2
// gets the title "iv", and page 2 of 2 has no title and is marked untitled.
std::vector<PageEntry> page_entries(const std::vector<std::string>& labels) {
    std::vector<PageEntry> entries;
    entries.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        PageEntry entry;
        const std::string_view title = korvel_base::unicode::trim(labels[i]);
        if (!title.empty()) entry.title = std::string(title);
        entry.untitled = !entry.title;
        entry.page_number = i + 1;
        entry.page_count = labels.size();
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A page side in pixels at `dpi`, rounded half away from zero into the u32 range (a value
// below 0 or not a number is 0).
std::uint32_t pixels_at(double dpi, float points) {
    const double pixels = std::round(dpi / 72.0 * static_cast<double>(points));
    // Written as a negation because every comparison with NaN is false. Both range tests come
    // before the cast, since converting a double outside the u32 range is undefined.
    if (!(pixels >= 0)) return 0;
    if (pixels > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(pixels);
}

// The sum is 64-bit so that a side near the u32 maximum does not wrap.
std::uint64_t tiles_along(std::uint32_t pixels) { return (std::uint64_t{pixels} + limits::tile_side - 1) / limits::tile_side; }

// Pages count from 0 here. The second test lets callers narrow the number to the 32-bit index of
// the helper requests without loss.
ContentResult<void> check_page(const PdfDocument& document, std::uint64_t page) {
    if (page >= document.page_count() || page > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(error(ContentErrorKind::Missing, texts::missing_page));
    return {};
}

// The first loop halves the resolution until the page fits both the side and the tile limit; the
// second lists that level and halves on. The result runs from finest to coarsest, for example 3400
// by 4400, 1700 by 2200 and 850 by 1100, with indexes from 0.
ContentResult<std::vector<ResolutionLevel>> level_ladder(const protocol::PageInfo& info) {
    double dpi = limits::top_dpi;
    while (true) {
        const std::uint32_t width = pixels_at(dpi, info.width);
        const std::uint32_t height = pixels_at(dpi, info.height);
        if (std::max(width, height) <= limits::level_side && tiles_along(width) * tiles_along(height) <= limits::level_tiles)
            break;
        dpi /= 2;
    }
    std::vector<ResolutionLevel> levels;
    for (std::uint64_t index = 0;; ++index) {
        // Sizes are computed from the dpi, not by halving the previous pixels, so rounding does
        // not build up and each level matches its stored dpi: 612 points give 425 at 50 dpi, 213
        // at 25 and 106 at 12.5, where halving 213 would round to 107.
        const std::uint32_t width = pixels_at(dpi, info.width);
        const std::uint32_t height = pixels_at(dpi, info.height);
        if (width == 0 || height == 0) break;
        levels.push_back({index, dpi, width, height});
        if (std::max(width, height) <= limits::tile_side || index + 1 == limits::levels) break;
        dpi /= 2;
    }
    // Empty means that a side rounded to 0 pixels already at the first level.
    if (levels.empty()) return std::unexpected(error(ContentErrorKind::Malformed, texts::no_area));
    return levels;
}

}  // namespace

// The marker may start anywhere as long as it lies wholly within the first sniff_bytes, so leading
// bytes before it are accepted. An empty or shorter head is simply not a PDF.
bool is_pdf_head(std::span<const std::uint8_t> head) {
    static constexpr std::array<std::uint8_t, 5> marker = {'%', 'P', 'D', 'F', '-'};
    head = head.first(std::min<std::size_t>(head.size(), limits::sniff_bytes));
    return std::search(head.begin(), head.end(), marker.begin(), marker.end()) != head.end();
}

std::shared_ptr<const PageLevels> PdfDocument::cached_levels(std::uint64_t page) const {
    std::lock_guard guard(levels_mutex_);
    auto it = levels_.find(page);
    return it == levels_.end() ? nullptr : it->second;
}

// The lock is not held while levels are computed, so two threads can both miss the cache for one
// page. The first to store wins, and the other gets that stored object in place of its own.
std::shared_ptr<const PageLevels> PdfDocument::store_levels(std::uint64_t page,
                                                            std::shared_ptr<const PageLevels> levels) const {
    std::lock_guard guard(levels_mutex_);
    return levels_.try_emplace(page, std::move(levels)).first->second;
}

ContentResult<Opened> open_document(std::shared_ptr<const ByteSource> source, const std::optional<HelperCommand>& command,
                                    const HelperRuntime& runtime) {
    const std::uint64_t length = source->len();
    const auto head = TRY(reported(
        korvel_vuve::source::read_range(*source, 0, std::min(length, limits::sniff_bytes), limits::sniff_bytes)));
    // A file without the marker is a normal result that hands the source back. This comes before
    // the command test, so a missing engine is an error for PDFs only.
    if (!is_pdf_head(head)) return Opened{NotPdf{std::move(source)}};
    if (!command) return std::unexpected(error(ContentErrorKind::EngineUnavailable, texts::unavailable));

    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(TRY(read_whole(*source)));
    PoolSettings settings{limits::helpers, limits::start_deadline, limits::request_deadline, runtime};
    auto pool = TRY(from_helper(HelperPool::create(*command, std::move(bytes), std::move(settings))));
    auto labels = TRY(from_helper(pool->labels(never_cancelled)));
    return Opened{std::make_unique<PdfDocument>(page_entries(labels), std::move(pool),
                                                std::move(source), command->build)};
}

ContentResult<std::shared_ptr<const PageLevels>> page_levels(const PdfDocument& document, std::uint64_t page) {
    TRY(check_page(document, page));
    if (auto cached = document.cached_levels(page)) return cached;
    const protocol::PageInfo info =
        TRY(from_helper(document.pool().page_info(static_cast<std::uint32_t>(page), never_cancelled)));
    auto levels = std::make_shared<PageLevels>();
    levels->levels = TRY(level_ladder(info));
    // user_unit scales the physical size alone; the pixel ladder uses the bare width and height.
    // With a unit of 2, 612 points make 0.4318 metres.
    const double scale = static_cast<double>(info.user_unit) * metres_per_point;
    levels->physical_size =
        korvel_vuve::PhysicalSize{static_cast<double>(info.width) * scale, static_cast<double>(info.height) * scale};
    // The identity counts from 0 and the page from 1.
    levels->identity = page;
    levels->page = page + 1;
    return document.store_levels(page, std::move(levels));
}

ContentResult<TileImage> level_tile(const PdfDocument& document, std::uint64_t page, std::uint64_t level,
                                    std::uint32_t column, std::uint32_t row) {
    TRY(check_page(document, page));
    const auto levels = TRY(page_levels(document, page));
    const ResolutionLevel* found = korvel_vuve::helpers::find_by_key(levels->levels, level);
    if (!found) return std::unexpected(error(ContentErrorKind::Missing, texts::missing_level));
    // The index bounds are tested first, which limits the values multiplied after them. Passing
    // the whole test also means the tile starts inside the level, so the subtractions below cannot
    // wrap.
    if (column >= limits::tile_index || row >= limits::tile_index || column * limits::tile_side >= found->width ||
        row * limits::tile_side >= found->height)
        return std::unexpected(error(ContentErrorKind::Malformed, texts::outside_level));

    TileRect rect;
    rect.x = column * limits::tile_side;
    rect.y = row * limits::tile_side;
    rect.width = std::min(found->width - rect.x, limits::tile_side);
    rect.height = std::min(found->height - rect.y, limits::tile_side);
    auto tile = TRY(from_helper(
        document.pool().render_tile(static_cast<std::uint32_t>(page), rect, found->dpi / 72.0, never_cancelled)));

    TileImage image{tile.width, tile.height, {}};
    image.rgb.resize(std::size_t{tile.width} * tile.height * 3);
    // The first and third bytes change places and the fourth is dropped: 10, 20, 30, 255 becomes
    // 30, 20, 10. The output is sized from the tile's sides, so the pixels must hold four bytes
    // for each of them.
    for (std::size_t from = 0, to = 0; from + 4 <= tile.pixels.size(); from += 4, to += 3) {
        image.rgb[to] = tile.pixels[from + 2];
        image.rgb[to + 1] = tile.pixels[from + 1];
        image.rgb[to + 2] = tile.pixels[from];
    }
    return image;
}

ContentResult<TileImage> level_region(const PdfDocument& document, std::uint64_t page, std::uint64_t level,
                                      const LevelRegion& region, const CancelCheck& cancel) {
    TRY(check_page(document, page));
    const auto levels = TRY(page_levels(document, page));
    const ResolutionLevel* found = korvel_vuve::helpers::find_by_key(levels->levels, level);
    if (!found) return std::unexpected(error(ContentErrorKind::Missing, texts::missing_level));
    if (!(region.left < region.right && region.top < region.bottom && region.right <= found->width &&
          region.bottom <= found->height && region.width > 0 && region.height > 0))
        return std::unexpected(error(ContentErrorKind::Malformed, texts::outside_level));
    // One factor, taken from the widths, scales both axes; region.height only sets how many rows
    // are rendered. For left 100, right 300 and width 100 at 144 dpi, the factor is 0.5, the scale
    // 1 pixel per point and x0 50. The test above keeps the divisor above 0.
    const double factor = static_cast<double>(region.width) / (region.right - region.left);
    const double scale = found->dpi / 72.0 * factor;
    const auto x0 = static_cast<std::uint32_t>(std::llround(region.left * factor));
    const auto y0 = static_cast<std::uint32_t>(std::llround(region.top * factor));
    // Pieces follow the protocol's own tile limit, since each one is a single render request.
    constexpr std::uint32_t piece = protocol::limits::tile_side;

    TileImage image{region.width, region.height, {}};
    if (auto room = korvel_base::alloc::resize(image.rgb, std::size_t{region.width} * region.height * 3); !room)
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, std::move(room).error()));
    for (std::uint32_t top = 0; top < region.height; top += piece) {
        for (std::uint32_t left = 0; left < region.width; left += piece) {
            TRY(check_cancelled(cancel));
            const TileRect rect{x0 + left, y0 + top, std::min(piece, region.width - left), std::min(piece, region.height - top)};
            const auto tile = TRY(from_helper(document.pool().render_tile(static_cast<std::uint32_t>(page), rect, scale, cancel)));
            for (std::uint32_t y = 0; y < rect.height; ++y) {
                const std::uint8_t* from = &tile.pixels[std::size_t{y} * rect.width * 4];
                std::uint8_t* to = &image.rgb[(std::size_t{top + y} * region.width + left) * 3];
                for (std::uint32_t x = 0; x < rect.width; ++x, from += 4, to += 3) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                }
            }
        }
    }
    return image;
}

// Cancellation is tested only at the start, as the requests made below run with never_cancelled. A
// document without pages yields the caption and no image. The image is the first tile of the
// coarsest level, which shows the whole page when that level fits in one tile.
ContentResult<Preview> first_page_preview(const PdfDocument& document, const CancelCheck& cancel) {
    TRY(check_cancelled(cancel));
    Preview preview{std::string(texts::preview_caption), std::nullopt, std::nullopt};
    if (document.page_count() == 0) return preview;
    const auto levels = TRY(page_levels(document, 0));
    if (levels->levels.empty()) return std::unexpected(error(ContentErrorKind::Missing, texts::missing_level));
    preview.image = TRY(level_tile(document, 0, levels->levels.back().index, 0, 0));
    return preview;
}

ContentError helper_failure(HelperError failure) {
    using Kind = HelperError::Kind;
    // Malformed is the fallback for whatever the switch does not map, such as an Internal failure,
    // a Rejected request other than ResourceLimit, or a broken pipe. The message comes from the
    // helper error in each case.
    ContentErrorKind kind = ContentErrorKind::Malformed;
    switch (failure.kind()) {
    case Kind::Failure:
        switch (failure.pdf_kind()) {
        case PdfErrorKind::PasswordRequired: kind = ContentErrorKind::PasswordRequired; break;
        case PdfErrorKind::Unsupported: kind = ContentErrorKind::Unsupported; break;
        case PdfErrorKind::ResourceLimit: kind = ContentErrorKind::ResourceLimit; break;
        case PdfErrorKind::Malformed:
        case PdfErrorKind::InvalidRequest:
        case PdfErrorKind::Internal: break;
        }
        break;
    case Kind::Rejected:
        if (failure.pdf_kind() == PdfErrorKind::ResourceLimit) kind = ContentErrorKind::ResourceLimit;
        break;
    case Kind::Deadline: kind = ContentErrorKind::WorkLimit; break;
    case Kind::Io: {
        // A helper program that is not there or may not be run: PDF rendering is unavailable.
        const auto io = failure.io_error().kind;
        if (io == korvel_base::IoErrorKind::NotFound || io == korvel_base::IoErrorKind::PermissionDenied)
            kind = ContentErrorKind::EngineUnavailable;
        break;
    }
    case Kind::Cancelled: kind = ContentErrorKind::Cancelled; break;
    }
    return ContentError(kind, failure.text());
}

ContentResult<PageLinks> page_links(const PdfDocument& document, std::uint64_t page, const CancelCheck& cancel) {
    TRY(check_page(document, page));
    const auto index = static_cast<std::uint32_t>(page);
    // Page info is requested again here, not taken from the levels cache, so both requests obey
    // the caller's cancel. Links and page size share one scale: with a unit of 1, a left edge of
    // 72 lies 0.0254 metres in.
    const protocol::PageInfo info = TRY(from_helper(document.pool().page_info(index, cancel)));
    const auto links = TRY(from_helper(document.pool().links(index, cancel)));
    const double scale = static_cast<double>(info.user_unit) * metres_per_point;
    PageLinks out;
    out.links.reserve(links.size());
    for (const protocol::Link& link : links)
        out.links.push_back({link.left * scale, link.top * scale, link.right * scale, link.bottom * scale, link.target});
    out.page = page;
    out.page_end = page + 1;
    out.width_m = static_cast<double>(info.width) * scale;
    out.height_m = static_cast<double>(info.height) * scale;
    return out;
}

// The build number is part of both the key prefix and the namespace suffix, so another build
// yields different keys. Build 6000 gives "pdf1-pdfium6000-" and "-pdf1-pdfium6000".
std::string renderer_identity(std::uint32_t build) { return "pdf1-pdfium" + std::to_string(build); }
std::string source_key_prefix(std::uint32_t build) { return renderer_identity(build) + "-"; }
std::string cache_namespace_suffix(std::uint32_t build) { return "-" + renderer_identity(build); }

}  // namespace korvel_content::pdf

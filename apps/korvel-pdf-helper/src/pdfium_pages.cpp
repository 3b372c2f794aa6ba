/*
 * Answers requests for page sizes, labels, rendered tiles and links of one open document, calling
 * the engine through its table of functions. The document is loaded from bytes kept in the object,
 * so they must outlive it. Sizes, tiles and links get their page handle from a small cache ordered
 * by last use, while labels are read from the document itself. Opening another document or
 * destroying the object closes the cached pages first and then the document.
 */
#include "pdfium_pages.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf16.hpp"

namespace pdf_helper {

namespace {

using korvel_pdf::protocol::Link;
using korvel_pdf::protocol::PageInfo;
using korvel_pdf::protocol::PdfErrorKind;
using korvel_pdf::protocol::TilePlacement;

std::unexpected<PdfErrorKind> failure(PdfErrorKind kind) { return std::unexpected(kind); }

// Codes not listed become Internal, so a failed load always has an error kind to report.
PdfErrorKind load_error_kind(unsigned long code) {
    switch (code) {
    case PDF_ENGINE_ERR_FILE:
    case PDF_ENGINE_ERR_FORMAT: return PdfErrorKind::Malformed;
    case PDF_ENGINE_ERR_PASSWORD: return PdfErrorKind::PasswordRequired;
    case PDF_ENGINE_ERR_SECURITY: return PdfErrorKind::Unsupported;
    default: return PdfErrorKind::Internal;
    }
}

// A link raster side: the page side in points times 16, rounded half away from zero.
std::optional<int> link_raster_side(float points) {
    const double side = std::round(static_cast<double>(points) * limits::link_raster_per_point);
    // The finite test must stay: NaN fails both comparisons and would reach the cast, which is
    // undefined for it. A side of 612 points gives 9792, while 0.03 points rounds to 0 and is
    // refused.
    if (!std::isfinite(side) || side < 1 || side > limits::link_raster_side) return std::nullopt;
    return static_cast<int>(side);
}

}  // namespace

PdfiumPages::PdfiumPages(std::unique_ptr<const PdfiumLibrary> library) : library_(std::move(library)) {}

// The body runs before the members are destroyed, so the library is still loaded while pages and
// document are closed.
PdfiumPages::~PdfiumPages() { close_document(); }

// Pages belong to the document and go first. A second call finds an empty cache and a null
// document and does nothing, which lets both `open` and the destructor call it freely.
void PdfiumPages::close_document() {
    for (const auto& [index, page] : page_cache_) library_->FPDF_ClosePage(page);
    page_cache_.clear();
    if (document_) library_->FPDF_CloseDocument(document_);
    document_ = nullptr;
    open_ = false;
}

PdfiumPages::Result<std::uint32_t> PdfiumPages::open(std::vector<std::uint8_t> document) {
    // The old document goes before its bytes are replaced, because the engine reads from that
    // memory for as long as the document is open.
    close_document();
    bytes_ = std::move(document);
    document_ = library_->FPDF_LoadMemDocument64(bytes_.data(), bytes_.size(), "");
    // `open_` is still false here, so after a failed load later requests are refused with
    // Internal.
    if (!document_) return failure(load_error_kind(library_->FPDF_GetLastError()));
    open_ = true;
    // A negative count leaves the document loaded; it is closed with the page source.
    const int count = library_->FPDF_GetPageCount(document_);
    if (count < 0) return failure(PdfErrorKind::Malformed);
    return static_cast<std::uint32_t>(count);
}

// The cache keeps the page used longest ago at the front and the latest at the back. A returned
// handle is borrowed: a later load may evict and close it, so callers fetch it anew for each
// request.
PdfiumPages::Result<FPDF_PAGE> PdfiumPages::load_page(std::uint32_t page) {
    const auto index = static_cast<std::int32_t>(page);
    auto cached = std::find_if(page_cache_.begin(), page_cache_.end(), [&](const auto& e) { return e.first == index; });
    if (cached != page_cache_.end()) {
        // Moves the hit to the back and keeps the order of the rest: with pages 3, 7, 9 cached,
        // asking for 7 leaves 3, 9, 7.
        std::rotate(cached, cached + 1, page_cache_.end());
        return page_cache_.back().second;
    }
    // Page numbers above 2147483647 turn negative in the conversion and are refused here; they
    // never enter the cache.
    if (index < 0) return failure(PdfErrorKind::InvalidRequest);
    FPDF_PAGE loaded = library_->FPDF_LoadPage(document_, index);
    if (!loaded) return failure(PdfErrorKind::Malformed);
    page_cache_.emplace_back(index, loaded);
    // The new page is already at the back, so the one closed is the least recently used. The cache
    // holds one page over its limit for a moment.
    if (page_cache_.size() > limits::page_cache) {
        library_->FPDF_ClosePage(page_cache_.front().second);
        page_cache_.erase(page_cache_.begin());
    }
    return loaded;
}

// Refuses a request when no document is open or when a page load is already under way, so the
// cache is not changed from within its own update.
PdfiumPages::Result<FPDF_PAGE> PdfiumPages::cached_page(std::uint32_t page) {
    if (!open_ || busy_) return failure(PdfErrorKind::Internal);
    busy_ = true;
    auto loaded = load_page(page);
    busy_ = false;
    return loaded;
}

PdfiumPages::Result<PageInfo> PdfiumPages::page_info(std::uint32_t page) {
    FPDF_PAGE handle = TRY(cached_page(page));
    const float width = library_->FPDF_GetPageWidthF(handle);
    const float height = library_->FPDF_GetPageHeightF(handle);
    const int rotation = library_->FPDFPage_GetRotation(handle);
    // The request loop refuses rotations above 3 and sizes that are not positive.
    if (rotation < 0 || rotation > 255) return failure(PdfErrorKind::Malformed);
    // The range check makes this narrowing lossless; 256 would otherwise become 0 and pass for an
    // unrotated page.
    return PageInfo{width, height, static_cast<std::uint8_t>(rotation), 1.0f};
}

PdfiumPages::Result<std::optional<std::string>> PdfiumPages::label(std::uint32_t page) {
    if (!open_) return failure(PdfErrorKind::Internal);
    const auto index = static_cast<std::int32_t>(page);
    if (index < 0) return failure(PdfErrorKind::InvalidRequest);
    // The first call gives the size in bytes of the UTF-16LE label with its terminator.
    const unsigned long size = library_->FPDF_GetPageLabel(document_, index, nullptr, 0);
    // A label of only its terminator takes 2 bytes, so anything below 3 means no label; "iv" takes
    // 6. An oversized label is treated as absent, not as an error.
    if (size < 3 || size > limits::label_bytes) return std::nullopt;
    std::vector<std::uint8_t> buffer(size, 0);
    // A different size on the second call means the buffer may not hold the whole label, so it is
    // dropped.
    if (library_->FPDF_GetPageLabel(document_, index, buffer.data(), size) != size) return std::nullopt;
    std::u16string units;
    for (std::size_t at = 0; at + 1 < buffer.size(); at += 2) {
        // Low byte first, whatever the host's byte order: 0x41 then 0x00 gives "A". The loop
        // condition leaves out an odd last byte.
        const auto unit = static_cast<char16_t>(buffer[at] | buffer[at + 1] << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    const std::string text = korvel_base::utf16::to_utf8_lossy(units);
    const std::string_view trimmed = korvel_base::unicode::trim(text);
    if (trimmed.empty()) return std::nullopt;
    // `trimmed` only views `text`, so the result has to be a copy.
    return std::string(trimmed);
}

// Draws the whole page's raster shifted so that the wanted part falls on a bitmap of the tile's
// size. With `start_x` at -256, the tile's first column shows the raster's column 256.
PdfiumPages::Result<std::vector<std::uint8_t>> PdfiumPages::render_tile(std::uint32_t page,
                                                                          const TilePlacement& placement) {
    // Negative sides must stop here, before the casts to size_t below turn them into huge values.
    if (placement.tile_width < 0 || placement.tile_height < 0) return failure(PdfErrorKind::ResourceLimit);
    FPDF_PAGE handle = TRY(cached_page(page));
    FPDF_BITMAP bitmap = library_->FPDFBitmap_CreateEx(placement.tile_width, placement.tile_height,
                                                       PDF_ENGINE_BITMAP_BGRA, nullptr, 0);
    if (!bitmap) return failure(PdfErrorKind::ResourceLimit);
    // Frees the bitmap on every way out, so the pixels must be copied before the function returns.
    struct Destroy {
        const PdfiumLibrary& library;
        FPDF_BITMAP bitmap;
        ~Destroy() { library.FPDFBitmap_Destroy(bitmap); }
    } destroy{*library_, bitmap};

    // The engine hands out the bitmap's memory unfilled and leaves pixels outside the page
    // untouched, so the white must come before the drawing.
    library_->FPDFBitmap_FillRect(bitmap, 0, 0, placement.tile_width, placement.tile_height, 0xFFFFFFFF);
    library_->FPDF_RenderPageBitmap(bitmap, handle, placement.start_x, placement.start_y, placement.raster_width,
                                    placement.raster_height, 0, FPDF_ANNOT);

    const auto* memory = static_cast<const std::uint8_t*>(library_->FPDFBitmap_GetBuffer(bitmap));
    const int stride = library_->FPDFBitmap_GetStride(bitmap);
    const int rows = library_->FPDFBitmap_GetHeight(bitmap);
    const auto row_bytes = static_cast<std::size_t>(placement.tile_width) * 4;
    if (stride < 0 || static_cast<std::size_t>(stride) < row_bytes) return failure(PdfErrorKind::Internal);
    // A null buffer or no rows counts as length 0, which the check below refuses for any tile with
    // rows.
    const std::size_t length = memory && rows > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows) : 0;

    // Each row is appended once to a buffer reserved for all of them, never zeroed first.
    const auto rows_wanted = static_cast<std::size_t>(placement.tile_height);
    // The last row needs only its pixels, not its padding: 3 rows of 1024 bytes at a stride of
    // 1040 need 3104 bytes. Testing for zero rows first keeps the subtraction from wrapping.
    if (rows_wanted > 0 && (rows_wanted - 1) * static_cast<std::size_t>(stride) + row_bytes > length)
        return failure(PdfErrorKind::Internal);
    std::vector<std::uint8_t> pixels;
    pixels.reserve(row_bytes * rows_wanted);
    // Copying row by row drops any padding, so the result is packed at four bytes a pixel.
    for (std::size_t row = 0; row < rows_wanted; ++row) {
        const std::uint8_t* from = memory + row * static_cast<std::size_t>(stride);
        pixels.insert(pixels.end(), from, from + row_bytes);
    }
    return pixels;
}

PdfiumPages::Result<std::vector<Link>> PdfiumPages::links(std::uint32_t page) {
    FPDF_PAGE handle = TRY(cached_page(page));
    const auto raster_width = link_raster_side(library_->FPDF_GetPageWidthF(handle));
    const auto raster_height = link_raster_side(library_->FPDF_GetPageHeightF(handle));
    if (!raster_width || !raster_height) return failure(PdfErrorKind::Malformed);

    // A destination that leads to no page gives an empty target; the link itself is still listed.
    auto target_of = [&](FPDF_DEST dest) -> std::optional<std::uint32_t> {
        const int index = library_->FPDFDest_GetDestPageIndex(document_, dest);
        if (index < 0) return std::nullopt;
        return static_cast<std::uint32_t>(index);
    };

    std::vector<Link> links;
    int position = 0;
    // The step limit ends the loop even if the enumeration never does; skipped links count towards
    // it too.
    for (int step = 0; step < limits::link_steps; ++step) {
        FPDF_LINK link = nullptr;
        if (!library_->FPDFLink_Enumerate(handle, &position, &link)) break;
        FPDF_RECTF rect{};
        if (!library_->FPDFLink_GetAnnotRect(link, &rect)) continue;

        std::optional<std::uint32_t> target;
        // A direct destination wins, and the action is consulted only when there is none.
        if (FPDF_DEST dest = library_->FPDFLink_GetDest(document_, link)) {
            target = target_of(dest);
        } else {
            FPDF_ACTION action = library_->FPDFLink_GetAction(link);
            // Only links within the document are kept: web links, other documents and the
            // other actions never appear.
            if (!action || library_->FPDFAction_GetType(action) != PDF_ENGINE_ACTION_GOTO) continue;
            if (FPDF_DEST goto_dest = library_->FPDFAction_GetDest(document_, action)) target = target_of(goto_dest);
        }

        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Mapping through the engine turns page coordinates into positions on the page as
        // displayed. A link is dropped if either corner cannot be mapped.
        if (!library_->FPDF_PageToDevice(handle, 0, 0, *raster_width, *raster_height, 0, rect.left, rect.top, &x1, &y1) ||
            !library_->FPDF_PageToDevice(handle, 0, 0, *raster_width, *raster_height, 0, rect.right, rect.bottom, &x2,
                                         &y2))
            continue;
        // Device positions are whole numbers, so the enlarged raster keeps sixteenths of a point:
        // 1605 becomes 100.3125.
        constexpr double per_point = limits::link_raster_per_point;
        links.push_back(Link{static_cast<float>(x1 / per_point), static_cast<float>(y1 / per_point),
                             static_cast<float>(x2 / per_point), static_cast<float>(y2 / per_point), target});
    }
    return links;
}

}  // namespace pdf_helper

#pragma once
// A PDF file opened as a project whose sheets are its pages. The whole file is read once into
// one shared block that every page helper gets at its start; each page has a ladder of
// resolution levels cut into 512-pixel tiles, rendered through the document's helper pool.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/pdf/pool.hpp"
#include "korvel_vuve/raster.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_content::pdf {

namespace limits {
// The largest PDF file that is opened (1 GiB); exactly this much is allowed.
inline constexpr std::uint64_t document_bytes = protocol::limits::document_bytes;
// The bytes whose "%PDF-" makes a file a PDF.
inline constexpr std::uint64_t sniff_bytes = 1024;
// A document's helpers and their deadlines.
inline constexpr std::uint32_t helpers = 2;
inline constexpr std::chrono::seconds start_deadline{30};
inline constexpr std::chrono::seconds request_deadline{20};
// Tiles, and the sharpest level of a page: at most this many pixels a side and this many tiles.
inline constexpr std::uint32_t tile_side = 512;
inline constexpr double top_dpi = 600;
inline constexpr std::uint64_t level_side = 262'144;
inline constexpr std::uint64_t level_tiles = 4096;
inline constexpr std::uint64_t levels = 32;
// Columns and rows whose first pixel fits 32 bits.
inline constexpr std::uint32_t tile_index = 8'388'608;
}  // namespace limits

namespace texts {
inline constexpr std::string_view unavailable = "PDF rendering is not available";
inline constexpr std::string_view too_large = "PDF exceeds the 1 GiB limit";
inline constexpr std::string_view changed_length = "PDF file changed its length while it was read";
inline constexpr std::string_view missing_page = "Missing PDF page";
inline constexpr std::string_view no_area = "PDF page has no area";
inline constexpr std::string_view missing_level = "PDF resolution level";
inline constexpr std::string_view outside_level = "PDF tile outside its level";
inline constexpr std::string_view preview_caption = "First PDF page";
}  // namespace texts

// A page as a catalog entry: its label trimmed of white space (none when nothing is left), its
// 1-based number and the document's page count.
struct PageEntry {
    std::optional<std::string> title;
    bool untitled = true;
    std::uint64_t page_number = 0;
    std::uint64_t page_count = 0;
    bool operator==(const PageEntry&) const = default;
};

// A level of a page raster: its index (0 is the sharpest), dots per inch and size in pixels.
using ResolutionLevel = korvel_vuve::SourceResolution;

// A page's source description, as every sheet has one: its levels from the sharpest to the
// smallest, its size in metres, its index (the content identity) and its index + 1 (`page`).
using PageLevels = korvel_vuve::RasterLevels;

// RGB pixels, rows top to bottom without gaps.
struct TileImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
    bool operator==(const TileImage&) const = default;
};

// The small picture of the first page that the home page shows.
struct Preview {
    std::string caption;
    std::optional<std::string> detail;
    std::optional<TileImage> image;
};

// A link of a page, its area in metres from the page's top-left corner, and the page of this
// document it leads to, if any.
struct PageLink {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    std::optional<std::uint32_t> target;
    bool operator==(const PageLink&) const = default;
};

struct PageLinks {
    std::vector<PageLink> links;
    std::uint64_t page = 0;
    std::uint64_t page_end = 0;  // page + 1
    double width_m = 0;
    double height_m = 0;
};

class PdfDocument {
public:
    PdfDocument(std::vector<PageEntry> entries, std::unique_ptr<HelperPool> pool,
                std::shared_ptr<const korvel_vuve::source::ByteSource> source, std::uint32_t build)
        : entries_(std::move(entries)), pool_(std::move(pool)), source_(std::move(source)), build_(build) {}

    // One entry per page, in page order.
    const std::vector<PageEntry>& entries() const { return entries_; }
    std::uint64_t page_count() const { return entries_.size(); }
    HelperPool& pool() const { return *pool_; }
    const korvel_vuve::source::ByteSource& source() const { return *source_; }
    const std::shared_ptr<const korvel_vuve::source::ByteSource>& shared_source() const { return source_; }
    // The PDF library build the document's helpers were started for.
    std::uint32_t build() const { return build_; }

    // The page-levels cache: a lookup, and a store that keeps what another caller stored first.
    std::shared_ptr<const PageLevels> cached_levels(std::uint64_t page) const;
    std::shared_ptr<const PageLevels> store_levels(std::uint64_t page, std::shared_ptr<const PageLevels> levels) const;

private:
    std::vector<PageEntry> entries_;
    std::unique_ptr<HelperPool> pool_;
    std::shared_ptr<const korvel_vuve::source::ByteSource> source_;
    std::uint32_t build_;
    // Guards the page levels only while one is looked up or stored, never while a helper works.
    mutable std::mutex levels_mutex_;
    mutable std::map<std::uint64_t, std::shared_ptr<const PageLevels>> levels_;
};

// The answer for bytes that are no PDF: the source, given back for the next reader.
struct NotPdf {
    std::shared_ptr<const korvel_vuve::source::ByteSource> source;
};

using Opened = std::variant<NotPdf, std::unique_ptr<PdfDocument>>;

// Whether the first bytes of a file (at most limits::sniff_bytes of them) hold "%PDF-".
bool is_pdf_head(std::span<const std::uint8_t> head);

// Recognises a PDF by its first kilobyte; without a helper command a PDF fails with
// EngineUnavailable. A PDF is read whole (at most 1 GiB), its helper pool started and its page
// labels asked for.
ContentResult<Opened> open_document(std::shared_ptr<const korvel_vuve::source::ByteSource> source,
                                    const std::optional<HelperCommand>& command, const HelperRuntime& runtime = {});

// The page's resolution levels, made once per page: the sharpest at 600 dpi halved until the
// page has at most 262144 pixels a side and 4096 tiles, then halving down to a single tile, at
// most 32 levels.
ContentResult<std::shared_ptr<const PageLevels>> page_levels(const PdfDocument& document, std::uint64_t page);

// Tile (column, row) of a level of a page as RGB.
ContentResult<TileImage> level_tile(const PdfDocument& document, std::uint64_t page, std::uint64_t level,
                                    std::uint32_t column, std::uint32_t row);

// A rectangle of a level, `left` to `right` and `top` to `bottom` (exclusive) in the level's
// pixels, to be drawn `width` × `height` pixels large.
struct LevelRegion {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t width = 0, height = 0;
};

// The rectangle drawn by the page helpers straight at its output size, at the level's resolution
// times width / (right − left) on both axes (the height is meant to keep the rectangle's
// aspect), rather than drawn at the level's resolution and then shrunk: what the page shows at
// that size. Its first pixel is the level's `left`, `top` scaled and rounded. Asked of the
// helpers in pieces of at most 1,024 pixels a side; `cancel` is asked before each.
ContentResult<TileImage> level_region(const PdfDocument& document, std::uint64_t page, std::uint64_t level,
                                      const LevelRegion& region, const CancelCheck& cancel);

// The first tile of the first page's smallest level, captioned "First PDF page"; no picture for
// a document without pages.
ContentResult<Preview> first_page_preview(const PdfDocument& document, const CancelCheck& cancel);

// A helper failure as a content failure: the helper error's text with the kind its callers act on.
ContentError helper_failure(HelperError error);

// The page's links in metres with the page's size.
ContentResult<PageLinks> page_links(const PdfDocument& document, std::uint64_t page, const CancelCheck& cancel);

// "pdf1-pdfium" and the build: what names material made by this PDF engine, so that it never
// mixes with another engine's.
std::string renderer_identity(std::uint32_t build);
// The identity and "-", put before a PDF document's source key.
std::string source_key_prefix(std::uint32_t build);
// "-" and the identity, put after a PDF document's cache namespace.
std::string cache_namespace_suffix(std::uint32_t build);

}  // namespace korvel_content::pdf

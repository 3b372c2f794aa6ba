#pragma once
// Sheets written as PDF: one sheet as a one-page file, or a drawing set of 1 to 4096 sheets as
// one page each, with bookmarks and the sheets' links when asked. Every page is the sheet's
// raster in 512-pixel tiles with its marks drawn over it as vectors; the tiles are fetched,
// checked, compressed and written one at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_content/sheet_pdf/links.hpp"
#include "korvel_content/sheet_pdf/object_table.hpp"
#include "korvel_content/sheet_pdf/page.hpp"
#include "korvel_content/sheet_raster.hpp"
#include "korvel_content/sheet_raster/export_source.hpp"

namespace korvel_content::sheet_pdf {

namespace limits {
inline constexpr std::uint64_t set_pages = 4096;
inline constexpr std::uint64_t set_links = 65'536;  // link annotations in one file
}  // namespace limits

namespace texts {
inline constexpr std::string_view set_page_count = "PDF drawing set must contain between 1 and 4096 pages";
inline constexpr std::string_view link_count = "PDF link count limit exceeded";
}  // namespace texts

struct Plain {
    std::uint64_t pages = 0;
};
struct Bookmarked {
    std::uint64_t pages = 0;
    std::vector<std::string> titles;  // one per page
    bool links = false;
    LinkStyle style;
};
using SetOptions = std::variant<Plain, Bookmarked>;

struct SetSheet {
    std::uint64_t entry = 0;
    std::string title;
};

// The sheets of a set, one per page in page order, and where they are read.
struct SetRequest {
    std::span<const SetSheet> sheets;
    sheet_raster::ExportSource& source;
    bool collect_links = false;
    sheet_raster::SetPages pages;  // where the links lead
};

// The marks as the page's vector items: from millimetres on the marks' paper to millimetres on
// the page, so that they lie over the same raster pixels as in a picture of the sheet.
std::vector<VectorItem> vector_items(const sheet_raster::ExportMarks& marks, const sheet_raster::PageGeometry& page);

// All tile images of one page, row by row from the top and within a row from the left, directly
// after the page object; progress counts the tiles written of `total`.
std::expected<void, std::string> write_tiles(const sheet_raster::PageGeometry& geometry, ObjectTable& table,
                                             const sheet_raster::ReadingContext& reading, const sheet_raster::CancelCheck& cancelled,
                                             sheet_raster::ExportProgress& progress, std::uint32_t total);

// One sheet as a one-page file (catalog 1, page tree 2, page 3). The caller has set the
// progress to 0 of the page's tile count.
std::expected<void, std::string> export_pass_a(const sheet_raster::PageGeometry& geometry, OutputSink& sink,
                                               const sheet_raster::ExportMarks* marks, const sheet_raster::ReadingContext& reading,
                                               const sheet_raster::CancelCheck& cancelled,
                                               sheet_raster::ExportProgress& progress);

// A set of sheets, page after page; progress counts the pages written of `total`. The first
// failure ends the file, which is then of no use. ("export" itself is a C++ keyword.)
std::expected<void, std::string> export_(OutputSink& sink, const SetOptions& options, const SetRequest& request,
                                         const sheet_raster::CancelCheck& cancelled,
                                         sheet_raster::ExportProgress& progress, std::uint32_t total);

}  // namespace korvel_content::sheet_pdf

/*
 * Writes sheets as PDF, either one sheet with progress counted in tiles (export_pass_a) or a set
 * with progress counted in pages (export_). Both open an ObjectTable on the sink, write the
 * catalog with page numbers worked out beforehand, take those numbers from the table, then write
 * each page followed by its tile images, and finish the table last. Marks are scaled to page
 * millimetres on the way. The first error or cancel ends the run through TRY, before finish is
 * reached.
 */
#include "korvel_content/sheet_pdf/export.hpp"

#include <cmath>
#include <limits>

#include "korvel_base/overloaded.hpp"
#include "korvel_base/result.hpp"

namespace korvel_content::sheet_pdf {

namespace {

using korvel_base::fail;
using sheet_raster::ExportProgress;

// A writer failure as the export reports it.
template <class T>
std::expected<T, std::string> written(OutputResult<T> result) {
    // Turning OutputError into text here lets writer calls sit under TRY in functions whose error
    // type is a string.
    if (!result) return fail(write_error_text(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// The lowest byte comes first: 0x80332211 gives 0x11, 0x22, 0x33, 0x80.
Rgba colour_of(marks::Colour c) {
    return Rgba{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                static_cast<std::uint8_t>(c >> 24)};
}

// Millimetres of the marks' paper per millimetre of the page; 1 when either is unusable.
double paper_scale(double page_mm, double marks_mm) {
    // A 420 mm page over 210 mm marks gives 2, so a point at 10 lands at 20. Zero marks_mm yields
    // infinity or NaN, which the next line turns into 1, as it does a negative ratio.
    const double scale = page_mm / marks_mm;
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

// Steps 1 to 4 of every tile of a page: cancel check, fetch, size check, image. `written_tile`
// hears of each tile written.
template <class OnTile>
std::expected<void, std::string> page_tiles(const sheet_raster::PageGeometry& g, ObjectTable& table,
                                            const sheet_raster::ReadingContext& reading, const sheet_raster::CancelCheck& cancelled,
                                            OnTile&& written_tile) {
    const sheet_raster::TileGrid grid = sheet_raster::grid_of(g);
    std::uint32_t count = 0;
    for (std::uint32_t r = 0; r < g.rows; ++r)
        for (std::uint32_t c = 0; c < g.columns; ++c) {
            // Checked before each fetch, so a cancel waits for at most the tile in hand.
            TRY(check_cancel(cancelled));
            const sheet_raster::ExportTile tile =
                TRY(reading.source.export_tile(reading.entry, reading.raster, c, r, reading.title));
            // Must precede write_image, so that a tile that doesn't fit the grid fails the export
            // without being written.
            TRY(sheet_raster::check_tile(grid, c, r, tile));
            TRY(written(write_image(table, tile)));
            // Counted only after the write succeeds; the first tile reports 1.
            written_tile(++count);
        }
    return {};
}

}  // namespace

std::vector<VectorItem> vector_items(const sheet_raster::ExportMarks& marks, const sheet_raster::PageGeometry& page) {
    const auto sx = static_cast<float>(paper_scale(page.width_mm, marks.width_mm));
    const auto sy = static_cast<float>(paper_scale(page.height_mm, marks.height_mm));
    const auto point = [&](const marks::Point& p) { return VectorPoint{p.x * sx, p.y * sy}; };
    std::vector<VectorItem> items;
    items.reserve(marks.marks.marks().size());
    // Items keep the order of the marks, one item per mark.
    for (const marks::Mark& mark : marks.marks.marks()) {
        std::visit(korvel_base::Overloaded{
                       [&](const marks::Stroke& s) {
                           Stroke stroke;
                           stroke.points.reserve(s.points.size());
                           for (const auto& p : s.points) stroke.points.push_back(point(p));
                           // A width has no direction of its own, so it takes the mean of both
                           // scales: width 4 with sx 2 and sy 1 becomes 6.
                           stroke.width = s.width * (sx + sy) / 2;
                           stroke.colour = colour_of(s.colour);
                           stroke.closed = s.closed;
                           items.emplace_back(std::move(stroke));
                       },
                       [&](const marks::Area& a) {
                           Fill fill;
                           fill.rings.reserve(a.rings.size());
                           for (const auto& ring : a.rings) {
                               auto& out = fill.rings.emplace_back();
                               out.reserve(ring.size());
                               for (const auto& p : ring) out.push_back(point(p));
                           }
                           fill.colour = colour_of(a.colour);
                           items.emplace_back(std::move(fill));
                       },
                   },
                   mark);
    }
    return items;
}

std::expected<void, std::string> write_tiles(const sheet_raster::PageGeometry& geometry, ObjectTable& table,
                                             const sheet_raster::ReadingContext& reading, const sheet_raster::CancelCheck& cancelled,
                                             ExportProgress& progress, std::uint32_t total) {
    TRY(page_tiles(geometry, table, reading, cancelled, [&](std::uint32_t done) {
        progress.done.store(done);
        progress.total.store(total);
    }));
    // Catches a cancel made during the last tile, which the check ahead of each tile can't see.
    return check_cancel(cancelled);
}

std::expected<void, std::string> export_pass_a(const sheet_raster::PageGeometry& geometry, OutputSink& sink,
                                               const sheet_raster::ExportMarks* marks, const sheet_raster::ReadingContext& reading,
                                               const sheet_raster::CancelCheck& cancelled, ExportProgress& progress) {
    // Comes before the table is begun, so an export already cancelled leaves the sink untouched.
    TRY(check_cancel(cancelled));
    ObjectTable table = TRY(written(ObjectTable::begin(sink)));
    // The catalog names the page before its number is taken, so 3 has to be what the reference
    // call below returns. Taking another number in between would point the catalog at the wrong
    // object.
    const std::int32_t pages[] = {3};
    TRY(written(write_catalog(table, pages, 0)));
    const std::int32_t page = TRY(written(reference(table)));
    const std::vector<VectorItem> items = marks ? vector_items(*marks, geometry) : std::vector<VectorItem>{};
    TRY(written(write_page(geometry, table, page, {}, items)));
    TRY(write_tiles(geometry, table, reading, cancelled, progress, geometry.columns * geometry.rows));
    return written(std::move(table).finish());
}

std::expected<void, std::string> export_(OutputSink& sink, const SetOptions& options, const SetRequest& request,
                                         const sheet_raster::CancelCheck& cancelled, ExportProgress& progress,
                                         std::uint32_t total) {
    const Bookmarked* bookmarked = std::get_if<Bookmarked>(&options);
    const std::uint64_t count = bookmarked ? bookmarked->pages : std::get<Plain>(options).pages;
    // Counts above 2147483647 get their own error text, and the cast to int32 below relies on this
    // check. Both count checks run before anything goes to the sink.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return fail(std::string(integer_conversion_text));
    if (count == 0 || count > limits::set_pages) return fail(std::string(texts::set_page_count));
    TRY(check_cancel(cancelled));

    const auto p = static_cast<std::int32_t>(count);
    std::vector<std::int32_t> pages(static_cast<std::size_t>(p));
    for (std::int32_t i = 0; i < p; ++i) pages[static_cast<std::size_t>(i)] = 3 + i;
    ObjectTable table = TRY(written(ObjectTable::begin(sink)));
    // The outline's number follows the pages': five pages take 3 to 7, so the outline is 8. Zero
    // stands for no outline.
    TRY(written(write_catalog(table, pages, bookmarked ? p + 3 : 0)));
    // All page numbers are taken up front, so the outline and links can point to pages not yet
    // written. The returned values are dropped because pages already holds them, which is true
    // only while nothing else takes a number between the catalog and this loop.
    for (std::int32_t i = 0; i < p; ++i) TRY(written(reference(table)));
    if (bookmarked) {
        // Has to be the next number taken after the pages, to match the p + 3 given to the
        // catalog.
        const std::int32_t root = TRY(written(reference(table)));
        TRY(written(write_outline(table, root, pages, bookmarked->titles)));
    }
    std::optional<LinkResolver> resolver;
    if (bookmarked && bookmarked->links) resolver.emplace(pages, bookmarked->style);
    // One allowance for the whole set, not one per page.
    std::uint64_t links_left = limits::set_links;

    sheet_raster::ExportSource& source = request.source;
    for (std::uint64_t i = 0; i < count; ++i) {
        TRY(check_cancel(cancelled));
        // A list shorter than the page count fails only when the missing sheet is reached, after
        // the earlier pages were written; surplus sheets are ignored.
        if (request.sheets.size() <= i) return fail(source.record(sheet_raster::NothingToExport{}, std::nullopt));
        const SetSheet& sheet = request.sheets[static_cast<std::size_t>(i)];
        const std::string_view title = sheet.title;

        const sheet_raster::SheetRaster raster = TRY(source.sheet_raster(sheet.entry, title));
        auto geometry = sheet_raster::page_geometry(raster);
        if (!geometry) return fail(source.record(geometry.error(), title));
        std::vector<display::ExportArea> areas;
        if (request.collect_links) areas = TRY(source.export_links(sheet.entry, request.pages, cancelled, title));
        auto marks = source.export_marks(sheet.entry, raster);
        // A failed fetch ends the export, whereas a successful but empty result just gives a page
        // without vector items.
        if (!marks) return fail(source.record(sheet_raster::MarksUnavailable{std::move(marks.error())}, title));

        // Compared before subtracting, since the unsigned remainder would wrap: with 10 left, 10
        // areas leave 0 and 11 fail. Collected areas count even when there is no resolver to write
        // them.
        if (areas.size() > links_left) return fail(std::string(texts::link_count));
        links_left -= areas.size();
        std::vector<std::int32_t> annotations;
        // Runs ahead of write_page, which needs the annotation numbers for the page. The areas are
        // moved away here, so their count had to be taken above.
        if (resolver)
            annotations = TRY(display::write_zone_shapes(geometry->width_pt, geometry->height_pt, std::move(areas),
                                                         *resolver, table, cancelled));
        const std::vector<VectorItem> items = *marks ? vector_items(**marks, *geometry) : std::vector<VectorItem>{};
        TRY(written(write_page(*geometry, table, pages[static_cast<std::size_t>(i)], annotations, items)));
        if (resolver) TRY(written(resolver->resolve(table, i, geometry->width_pt, geometry->height_pt)));

        const sheet_raster::ReadingContext reading{source, sheet.entry, raster, title};
        // Tiles go unreported here, because progress counts whole pages in a set.
        TRY(page_tiles(*geometry, table, reading, cancelled, [](std::uint32_t) {}));
        TRY(check_cancel(cancelled));
        progress.done.store(static_cast<std::uint32_t>(i + 1));
        // The caller's figure is stored as given, without being compared with count.
        progress.total.store(total);
    }
    return written(std::move(table).finish());
}

}  // namespace korvel_content::sheet_pdf

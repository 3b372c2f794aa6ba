#pragma once
// Shared pieces of the PDF writer's tests: a sink that fails on demand, synthetic tiles and the
// one-page calling order (catalog, page, tiles, table end).

#include <cstdint>
#include <string>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_content/sheet_pdf/object_table.hpp"
#include "korvel_content/sheet_pdf/page.hpp"
#include "korvel_testkit/pdf_walker.hpp"
#include "korvel_testkit/testkit.hpp"

namespace sheet_pdf_fixtures {

namespace pdf = korvel_content::sheet_pdf;
namespace raster = korvel_content::sheet_raster;

// Keeps bytes like the memory sink; the write-all call numbered `fail_at` (from 0) fails.
class FailingSink final : public pdf::OutputSink {
public:
    explicit FailingSink(int fail_at) : fail_at_(fail_at) {}
    pdf::OutputResult<void> write_all(std::span<const std::uint8_t> bytes) override {
        if (calls_++ == fail_at_)
            return std::unexpected(pdf::OutputError{korvel_base::IoError::from_errno(28)});  // ENOSPC
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::string text() const { return {bytes_.begin(), bytes_.end()}; }
    int fail_at_;

private:
    int calls_ = 0;
    std::vector<std::uint8_t> bytes_;
};

inline raster::PageGeometry geometry(std::uint32_t width, std::uint32_t height, double width_pt, double height_pt) {
    raster::PageGeometry g;
    g.width = width;
    g.height = height;
    g.columns = (width + raster::tile_edge - 1) / raster::tile_edge;
    g.rows = (height + raster::tile_edge - 1) / raster::tile_edge;
    g.width_pt = width_pt;
    g.height_pt = height_pt;
    g.width_mm = width_pt * 25.4 / 72;
    g.height_mm = height_pt * 25.4 / 72;
    return g;
}

// The colour of raster pixel (x, y) of a synthetic sheet: smooth ramps with a fine check near
// every tile edge, so that a tile placed one pixel off shows.
inline void pixel(std::uint32_t x, std::uint32_t y, std::uint8_t* rgb) {
    const bool check = ((x % 512) < 3 || (x % 512) > 508 || (y % 512) < 3 || (y % 512) > 508) && ((x + y) % 2 == 0);
    rgb[0] = static_cast<std::uint8_t>(check ? 0 : x * 255 / 1000);
    rgb[1] = static_cast<std::uint8_t>(check ? 0 : y * 255 / 600);
    rgb[2] = static_cast<std::uint8_t>(check ? 255 : (x / 64 + y / 64) % 2 * 120);
}

inline raster::ExportTile tile(const raster::PageGeometry& g, std::uint32_t column, std::uint32_t row) {
    raster::ExportTile t;
    const std::uint32_t left = column * raster::tile_edge, top = row * raster::tile_edge;
    t.width = std::min(raster::tile_edge, g.width - left);
    t.height = std::min(raster::tile_edge, g.height - top);
    t.pixels.resize(std::size_t{t.width} * t.height * 3);
    for (std::uint32_t y = 0; y < t.height; ++y)
        for (std::uint32_t x = 0; x < t.width; ++x) pixel(left + x, top + y, &t.pixels[(std::size_t{y} * t.width + x) * 3]);
    return t;
}

// Every tile of the page in row-major order, as the page named them.
inline pdf::OutputResult<void> write_tiles(pdf::ObjectTable& table, const raster::PageGeometry& g) {
    for (std::uint32_t r = 0; r < g.rows; ++r)
        for (std::uint32_t c = 0; c < g.columns; ++c) {
            auto written = pdf::write_image(table, tile(g, c, r));
            if (!written) return written;
        }
    return {};
}

// A one-page file: catalog and page tree, page 3, its tiles, the table's end.
inline pdf::OutputResult<void> one_page(pdf::OutputSink& sink, const raster::PageGeometry& g,
                                        std::span<const pdf::VectorItem> vectors = {}) {
    auto table = pdf::ObjectTable::begin(sink);
    if (!table) return std::unexpected(table.error());
    const std::int32_t pages[] = {3};
    if (auto r = pdf::write_catalog(*table, pages, 0); !r) return r;
    if (auto r = pdf::reference(*table); !r) return std::unexpected(r.error());
    if (auto r = pdf::write_page(g, *table, 3, {}, vectors); !r) return r;
    if (auto r = write_tiles(*table, g); !r) return r;
    return std::move(*table).finish();
}

inline korvel_testkit::Bytes bytes_of(std::string_view text) {
    return korvel_testkit::Bytes(text.begin(), text.end());
}

inline std::string text_of(const korvel_testkit::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace sheet_pdf_fixtures

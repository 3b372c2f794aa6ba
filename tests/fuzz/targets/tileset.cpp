// The tile-set description reader (tileset.xml of a sheet package): the page count, and one page
// with its resolutions; the first byte picks the page (0 to 3, 0 being none).
//
// Invariants: a failure has a text; the document declares 1 to 256 pages, and a page exists only
// within them; a page has a positive, finite paper size and 1 to 128 resolutions, highest DPI
// first, each at least one pixel on both edges and its extent the floor of paper size × DPI.

#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_vuve/raster.hpp"
#include "vuve_checks.hpp"

namespace raster = korvel_vuve::raster;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 4);
    auto count = raster::read_tileset_document(input.text());
    if (count) {
        FUZZ_CHECK(*count >= 1 && *count <= raster::limits::pages);
    } else {
        korvel_fuzz::check_failure(count.error());
    }

    auto page = raster::read_tileset_xml(input.text(), input.choice);
    if (!page) {
        korvel_fuzz::check_failure(page.error());
        return 0;
    }
    FUZZ_CHECK_MSG(count, "a page of a tile set whose page count is refused");
    FUZZ_CHECK(input.choice >= 1 && input.choice <= *count);
    FUZZ_CHECK(std::isfinite(page->paper_width) && page->paper_width > 0);
    FUZZ_CHECK(std::isfinite(page->paper_height) && page->paper_height > 0);
    FUZZ_CHECK(!page->levels.empty() && page->levels.size() <= raster::limits::levels);
    for (std::size_t i = 0; i < page->levels.size(); ++i) {
        const korvel_vuve::SourceResolution& level = page->levels[i];
        if (i > 0) FUZZ_CHECK(page->levels[i - 1].dpi >= level.dpi);
        FUZZ_CHECK(level.index < page->levels.size());
        FUZZ_CHECK(level.width >= 1 && level.height >= 1);
        FUZZ_CHECK(level.width == static_cast<std::uint32_t>(std::floor(page->paper_width * level.dpi)));
        FUZZ_CHECK(level.height == static_cast<std::uint32_t>(std::floor(page->paper_height * level.dpi)));
    }
    return 0;
}

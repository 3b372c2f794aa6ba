// A raster sheet page whose tileset.xml, member names and tile bytes come from the input
// (raster_input.hpp): its levels, completeness, tiles and thumbnail.
//
// Invariants: reconciled levels are sorted by DPI and no coarser level is larger than a finer
// one; every tile lies in its level's grid; a tile read returns the size the grid expects (512
// pixels, or what is left of the level in the last column and row); a thumbnail keeps its
// limits; every failure has a text.

#include <algorithm>

#include "fuzz_check.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/raster/sheets.hpp"
#include "raster_input.hpp"
#include "vuve_checks.hpp"

namespace raster = korvel_vuve::raster;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::parse_raster_input(data, size);
    auto source = std::make_shared<korvel_testkit::MemorySource>(korvel_fuzz::raster_project(input));
    auto opened = korvel_vuve::bxcn::open_source(*source);
    if (!opened) return 0;
    const korvel_vuve::VuveProject project{.source = source, .opened = std::move(*opened)};

    const auto levels = raster::sheet_levels(project, 0);
    if (!levels) {
        korvel_fuzz::check_failure(levels.error());
        FUZZ_CHECK(project.raster_cache.borrow()->empty());
        return 0;
    }
    const auto& list = (*levels)->levels;
    FUZZ_CHECK(!list.empty());
    for (std::size_t i = 1; i < list.size(); ++i) {
        FUZZ_CHECK(list[i].dpi <= list[i - 1].dpi);
        FUZZ_CHECK(list[i].width <= list[i - 1].width && list[i].height <= list[i - 1].height);
    }
    const auto sheet = project.raster_cache.borrow()->at((*levels)->identity);
    FUZZ_CHECK(sheet->levels == *levels);

    std::size_t read = 0;
    for (const auto& entry : sheet->tiles) {
        const korvel_vuve::RasterTileAddress address = entry.first;
        const auto level = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.index == address.level; });
        FUZZ_CHECK(level != list.end());
        FUZZ_CHECK(std::uint64_t{address.x} * 512 < level->width && std::uint64_t{address.y} * 512 < level->height);
        if (read++ >= 8) continue;
        const auto tile = raster::read_occurrence_tile(project, 0, address.level, address.x, address.y);
        if (!tile) {
            korvel_fuzz::check_failure(tile.error());
            continue;
        }
        FUZZ_CHECK(tile->width == std::min<std::uint64_t>(level->width - std::uint64_t{address.x} * 512, 512));
        FUZZ_CHECK(tile->height == std::min<std::uint64_t>(level->height - std::uint64_t{address.y} * 512, 512));
        FUZZ_CHECK(tile->pixels.size() == std::size_t{tile->width} * tile->height * 3);
    }
    if (const auto complete = raster::check_complete(project, 0); !complete) korvel_fuzz::check_failure(complete.error());
    const auto thumbnail = raster::read_thumbnail(project, 0);
    if (!thumbnail) {
        korvel_fuzz::check_failure(thumbnail.error());
    } else if (*thumbnail) {
        FUZZ_CHECK((*thumbnail)->width <= 1024 && (*thumbnail)->height <= 1024);
    }
    return 0;
}

// The BXCN container reader on a whole source held in memory, then what the program reads of the
// items it found: each member located again, each metadata member's sheet canvas, and each "TL"
// member's tile index.
//
// Invariants: a failure has a text; the opened members and entries keep their limits and refer
// only to what exists (see vuve_checks.hpp); every located member, canvas level and tile lies
// inside the source and its limits.

#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/raster/bxcn.hpp"
#include "vuve_checks.hpp"

namespace bxcn = korvel_vuve::bxcn;

namespace {

void check_canvas(const bxcn::SheetCanvas& canvas) {
    FUZZ_CHECK(std::isfinite(canvas.width) && canvas.width > 0);
    FUZZ_CHECK(std::isfinite(canvas.height) && canvas.height > 0);
    FUZZ_CHECK(!canvas.levels.empty() && canvas.levels.size() <= bxcn::limits::resolution_array_bytes / 8);
    for (std::size_t i = 0; i < canvas.levels.size(); ++i) {
        const korvel_vuve::SourceResolution& level = canvas.levels[i];
        FUZZ_CHECK(level.index == i);
        FUZZ_CHECK(level.dpi >= 1 && level.dpi <= bxcn::limits::max_dpi);
        FUZZ_CHECK(level.width >= 1 && level.height >= 1);
    }
}

void check_tiles(const korvel_vuve::raster::bxcn::TileTable& tiles, const korvel_vuve::SourceRange& stream,
                 std::uint64_t level) {
    namespace limits = korvel_vuve::raster::bxcn::limits;
    FUZZ_CHECK(!tiles.empty() && tiles.size() <= limits::tiles);
    std::uint64_t previous_end = 0;
    std::map<std::uint64_t, std::uint64_t> ranges;
    for (const auto& [address, tile] : tiles) {
        FUZZ_CHECK(address.level == level && address.x <= limits::max_column && address.y <= limits::max_row);
        FUZZ_CHECK(tile.location.is_direct() && tile.kind == korvel_vuve::BxpkMemberKind::Png);
        FUZZ_CHECK(tile.length >= 1 && tile.length <= limits::tile_bytes);
        FUZZ_CHECK(tile.offset >= stream.start + 4 && tile.offset + tile.length <= stream.end);
        FUZZ_CHECK(ranges.emplace(tile.offset, tile.offset + tile.length).second);
    }
    for (const auto& [start, end] : ranges) {
        FUZZ_CHECK_MSG(start >= previous_end, "overlapping tiles");
        previous_end = end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const korvel_testkit::MemorySource source(korvel_fuzz::as_bytes(data, size));
    auto opened = bxcn::read_container(source);
    if (!opened) {
        korvel_fuzz::check_failure(opened.error());
        return 0;
    }
    FUZZ_CHECK(opened->catalog_document.form == korvel_vuve::CatalogDocument::Form::BxcnContainer);
    korvel_fuzz::check_opened(*opened, source);

    for (const korvel_vuve::BxpkMember& member : opened->members) {
        auto range = bxcn::member_range(source, member);
        if (!range) continue;  // checked by check_opened
        const std::string tag(member.path.back());
        if (member.path.size() == 2 && tag == bxcn::metadata_tag) {
            auto canvas = bxcn::read_sheet_canvas(source, member);
            if (canvas) {
                check_canvas(*canvas);
            } else {
                korvel_fuzz::check_failure(canvas.error());
            }
        }
        if (member.path.size() == 2 && tag.starts_with("TL")) {
            const std::uint64_t level = tag.size() > 2 ? static_cast<std::uint8_t>(tag[2]) : 0;
            auto tiles = korvel_vuve::raster::bxcn::read_tile_index(source, member, level);
            if (tiles) {
                check_tiles(*tiles, *range, level);
            } else {
                korvel_fuzz::check_failure(tiles.error());
            }
        }
    }
    return 0;
}

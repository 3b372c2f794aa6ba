// Seeds of the raster sheet target, written by the raster sheet writer's tiles: a page of two
// complete levels with a thumbnail, one with a gap, one with a stray member, one with a corner
// tile that is no PNG, and one of two pages.

#include <string>

#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "raster_input.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::raster_seeds {

void add_raster_seeds(std::map<std::string, SeedSet>& out) {
    namespace writer = korvel_testkit::raster_sheet;
    SeedSet& seeds = out["raster_sheet"];
    // 6 × 4 inches at 100 and 50 DPI: 600 × 400 in two tiles and 300 × 200 in one.
    const auto page = [](std::size_t pages) {
        RasterInput input{.tileset = korvel_testkit::vuve::tileset_xml(pages, {100, 50}, 6, 4)};
        for (std::size_t p = 1; p <= pages; ++p) {
            const std::string n = std::to_string(p);
            input.members.emplace_back("0_" + n + "_0_0.png", writer::tile_png(512, 400, 1));
            input.members.emplace_back("0_" + n + "_1_0.png", writer::tile_png(88, 400, 2));
            input.members.emplace_back("1_" + n + "_0_0.png", writer::tile_png(300, 200, 3));
            input.members.emplace_back("thumb_" + n + "_.png", writer::tile_png(8, 6, 4));
        }
        input.members.emplace_back("signature.txt", korvel_testkit::ascii("signed"));
        return input;
    };
    seeds.emplace_back("complete", encode_raster_input(page(1)));
    seeds.emplace_back("two_pages", encode_raster_input(page(2)));
    RasterInput gap = page(1);
    gap.members.erase(gap.members.begin());
    seeds.emplace_back("gap", encode_raster_input(gap));
    RasterInput stray = page(1);
    stray.members.emplace_back("notes.txt", korvel_testkit::ascii("x"));
    seeds.emplace_back("stray_member", encode_raster_input(stray));
    RasterInput broken = page(1);
    broken.members[1].second = korvel_testkit::ascii("GIF89a");
    seeds.emplace_back("corner_not_png", encode_raster_input(broken));
}

}  // namespace korvel_fuzz::seeds::raster_seeds

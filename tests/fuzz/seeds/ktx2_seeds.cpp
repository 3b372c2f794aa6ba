// Seeds of the tile cache file target, written by the test kit's KTX 2.0 writer: a tile of each
// block format at its smallest, an odd and its largest size, the two files laid out by hand, and
// one file of each kind the reader refuses; and, from the tile cache's own writer, tiles of
// each format encoded from a small drawing.

#include <string>

#include "korvel_content/sheet_container.hpp"
#include "korvel_content/sheet_image.hpp"
#include "korvel_testkit/ktx2_writer.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::ktx2_seeds {

void add_ktx2_seeds(std::map<std::string, SeedSet>& out) {
    namespace ktx2 = korvel_testkit::ktx2;
    SeedSet& seeds = out["ktx2_tile"];
    seeds.emplace_back("bc7_1x1_by_hand", korvel_testkit::from_hex(ktx2::bc7_1x1_hex));
    seeds.emplace_back("etc2_5x3_by_hand", korvel_testkit::from_hex(ktx2::etc2_5x3_hex));
    for (const std::uint32_t format : {146u, 152u, 158u})
        for (const auto& [width, height] : {std::pair{1u, 1u}, std::pair{7u, 258u}, std::pair{258u, 258u}})
            seeds.emplace_back("tile_" + std::to_string(format) + "_" + std::to_string(width) + "x" + std::to_string(height),
                               ktx2::write(ktx2::tile(format, width, height)));

    const auto broken = [&](const std::string& name, auto change) {
        ktx2::File file = ktx2::tile(146, 9, 5);
        change(file);
        seeds.emplace_back(name, ktx2::write(file));
    };
    broken("other_format", [](ktx2::File& f) { f.vk_format = 145; });
    broken("too_wide", [](ktx2::File& f) {
        f.pixel_width = 259;
        f.levels[0].data = ktx2::blocks(259, 5);
    });
    broken("two_levels", [](ktx2::File& f) { f.levels.push_back({.data = ktx2::blocks(4, 2)}); });
    broken("level_count_beyond_index", [](ktx2::File& f) { f.level_count = 1000; });
    broken("supercompressed", [](ktx2::File& f) { f.supercompression_scheme = 2; });
    broken("short_level", [](ktx2::File& f) { f.levels[0].byte_length = 16; });
    broken("level_outside_file", [](ktx2::File& f) { f.levels[0].byte_offset = 1u << 20; });
    broken("array_of_layers", [](ktx2::File& f) { f.layer_count = 2; });
    broken("padded_past_limit", [](ktx2::File& f) { f.pad_to = 274'497; });

    // Encoded tiles as the disk tile cache writes them: black lines on white paper with a red
    // stroke, at the smallest, an odd and the largest size.
    namespace si = korvel_content::sheet_image;
    for (const auto& [width, height] : {std::pair{1u, 1u}, std::pair{13u, 7u}, std::pair{258u, 258u}}) {
        Bytes rgb(static_cast<std::size_t>(width) * height * 3, 255);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                if (x % 9 == 4 || y % 11 == 5) p[0] = p[1] = p[2] = 0;
                if ((x + y) % 17 == 0) p[1] = p[2] = 40;
            }
        for (std::uint8_t code : {si::astc_4x4_srgb, si::etc2_rgba8_srgb, si::bc7_srgb}) {
            const auto tile = si::encode_tile({width, height, rgb}, code);
            const auto file = tile ? korvel_content::sheet_container::write_tile(*tile) : std::nullopt;
            if (!file) continue;
            seeds.emplace_back("cache_writer_" + std::to_string(code) + "_" + std::to_string(width) + "x" +
                                   std::to_string(height),
                               *file);
        }
    }
}

}  // namespace korvel_fuzz::seeds::ktx2_seeds

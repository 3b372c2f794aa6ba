/*
 * Checks the writer that turns a native tile into a KTX2 container, using tiles whose block data
 * comes from the test kit, so no encoder takes part. Written files are compared with bytes laid
 * out by hand, with the test kit's own writer, and with what the reader gives back. The last test
 * starts from a valid tile, breaks one thing and expects no file.
 */
#include "korvel_content/sheet_container.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "korvel_testkit/ktx2_writer.hpp"

namespace sheet_container_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using korvel_testkit::to_hex;
namespace ktx2 = korvel_testkit::ktx2;
namespace si = korvel_content::sheet_image;
namespace sc = korvel_content::sheet_container;

// The padded size comes back as one 64-bit value holding both sides, which the two accessors
// split. A 5 by 3 tile is padded to 8 by 4, two blocks.
si::NativeSheetTile tile_of(std::uint8_t code, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t padded = si::padded_size(width, height);
    return {ktx2::blocks(width, height), width, height, si::padded_width_of(padded), si::padded_height_of(padded), code};
}

TEST(SheetContainer, OneByOneBc7IsTheHandLaidFile) {
    const auto file = sc::write_tile(tile_of(si::bc7_srgb, 1, 1));
    ASSERT_TRUE(file);
    // Both sides go through the same to_hex, so a mismatch is printed as readable hex and the
    // constant's own spelling doesn't matter.
    EXPECT_EQ(to_hex(*file), to_hex(from_hex(ktx2::bc7_1x1_hex)));
}

// The test kit's writer lays a tile out as the cache does (the descriptor after the index, the
// level on the next 16-byte boundary), so every field, descriptors included, can be compared.
TEST(SheetContainer, MatchesTheTestKitWriterForEveryFormatAndSize) {
    struct Case {
        std::uint8_t code;
        // The writer takes the tile's code and the test kit takes this number, so each pair must
        // name the same format.
        std::uint32_t vk_format;
    };
    for (const Case c : {Case{si::astc_4x4_srgb, 158}, Case{si::etc2_rgba8_srgb, 152}, Case{si::bc7_srgb, 146}})
        for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{5u, 3u}, std::pair{258u, 258u}, std::pair{258u, 1u}}) {
            const auto file = sc::write_tile(tile_of(c.code, w, h));
            ASSERT_TRUE(file) << c.vk_format << " " << w << "x" << h;
            EXPECT_EQ(*file, ktx2::write(ktx2::tile(c.vk_format, w, h))) << c.vk_format << " " << w << "x" << h;
            // The descriptor on its own, as the test kit lays it out for the format.
            const Bytes dfd = ktx2::data_format_descriptor(c.vk_format);
            // With one level, the 80 bytes of header and index and a 24-byte level entry put the
            // descriptor at 104.
            EXPECT_EQ(Bytes(file->begin() + 104, file->begin() + 104 + static_cast<std::ptrdiff_t>(dfd.size())), dfd)
                << c.vk_format;
        }
    // The ETC2 descriptor as laid out by hand, 60 bytes at 104.
    const Bytes etc2 = *sc::write_tile(tile_of(si::etc2_rgba8_srgb, 5, 3));
    const Bytes by_hand = from_hex(ktx2::etc2_5x3_hex);
    EXPECT_EQ(Bytes(etc2.begin() + 104, etc2.begin() + 164), Bytes(by_hand.begin() + 104, by_hand.begin() + 164));
}

TEST(SheetContainer, EveryWrittenFileReadsBackToTheSameTile) {
    for (std::uint8_t code : {si::astc_4x4_srgb, si::etc2_rgba8_srgb, si::bc7_srgb})
        for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{5u, 3u}, std::pair{7u, 258u}, std::pair{258u, 258u}}) {
            const si::NativeSheetTile tile = tile_of(code, w, h);
            const auto file = sc::write_tile(tile);
            ASSERT_TRUE(file);
            EXPECT_LE(file->size(), si::limits::container_bytes);
            // A refused read gives an empty result, which never equals a tile, so it fails here
            // without a check of its own.
            EXPECT_EQ(si::read_container(*file), tile) << int{code} << " " << w << "x" << h;
        }
}

TEST(SheetContainer, RefusesTilesThatAreNotValid) {
    struct Case {
        std::string_view name;
        std::function<void(si::NativeSheetTile&)> spoil;
    };
    // The 5 by 7 start pads to 8 by 8, four blocks or 64 bytes, so the size cases hold 63 and 80.
    // A padded width of 12 is a whole number of blocks but not the 8 that 5 rounds up to.
    const Case cases[] = {
        {"width 0", [](auto& t) { t.width = 0; }},
        {"width 259", [](auto& t) { t = tile_of(si::bc7_srgb, 259, 4); }},
        {"padded width not rounded", [](auto& t) { t.padded_width = 12; }},
        {"one byte short", [](auto& t) { t.data.pop_back(); }},
        {"a block long", [](auto& t) { t.data.resize(t.data.size() + 16); }},
        {"code 3", [](auto& t) { t.block_format = 3; }},
        {"code 255", [](auto& t) { t.block_format = 255; }},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so one case's damage can't cause the next one's refusal.
        si::NativeSheetTile tile = tile_of(si::bc7_srgb, 5, 7);
        c.spoil(tile);
        EXPECT_FALSE(sc::write_tile(tile)) << c.name;
    }
}

}  // namespace
}  // namespace sheet_container_test

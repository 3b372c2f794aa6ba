// The SDA and ZRES writers checked against bytes laid out by hand from the two formats, so that a
// reader tested with them and the writers cannot share a misreading.

#include <gtest/gtest.h>

#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/zres_writer.hpp"

namespace model_store_writer_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using korvel_testkit::to_hex;
namespace sda = korvel_testkit::sda;
namespace zres = korvel_testkit::zres;

std::string slice_hex(const Bytes& bytes, std::size_t at, std::size_t n) {
    return to_hex(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
}

TEST(SdaWriter, MinimalPayloadWithOneStoredPool) {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1), .data = ascii("abcd")});
    EXPECT_EQ(to_hex(b.build()),
              "4144532e" "0100" "0000" "1400000000000000"  // "ADS.", version 1, flag 0, T = 20
              "61626364"                                   // the pool's bytes
              "0100000000000000"                           // one pool
              "01000000000000000000000000000000"           // identity 00..01, reversed
              "00" "1000000000000000" "0400000000000000"   // stored, offset 16, length 4
              "0000000000000000" "0000000000000000" "0000000000000000"  // no objects, textures, materials
              "0000000000000000");                         // closing section
}

TEST(SdaWriter, BlockedPoolAndCatalogRecords) {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(2), .blocked = true, .data = ascii("xyz"), .compress = false});
    b.materials.push_back({.id = sda::id(3), .word = 0x01020304, .half_word = 0x0506, .texture = sda::id(4)});
    const Bytes payload = b.build();
    // One stored QuickLZ block 4c 06 03 "xyz" at offset 16; T = 22.
    EXPECT_EQ(slice_hex(payload, 8, 14), "1600000000000000" "4c0603" "78797a");
    // Directory entry: identity, codec 2, offset 16, length 6, block codec 2, block size 4,096, one
    // block of 6 bytes.
    EXPECT_EQ(slice_hex(payload, 30, 54),
              "02000000000000000000000000000000" "02" "1000000000000000" "0600000000000000" "02"
              "0010000000000000" "0100000000000000" "06000000");
    // Objects 0, textures 0, materials 1: identity, 14 zero floats, u32, u16, texture identity.
    const std::size_t material = 30 + 54 + 8 + 8 + 8;
    EXPECT_EQ(slice_hex(payload, material, 16), "03000000000000000000000000000000");
    EXPECT_EQ(slice_hex(payload, material + 16 + 56, 22), "04030201" "0605" "04000000000000000000000000000000");
    EXPECT_EQ(payload.size(), material + 94 + 8);
}

TEST(SdaWriter, GeometryBytesAndExactBlocks) {
    sda::Geometry g;
    g.positions = {{1.0f, 0, 0}};
    g.attributes = {{1, 2, 3, 4, 5, 6, 7, 8}};
    g.triangles = {{0, 0, 0}};
    g.index_width = 2;
    EXPECT_EQ(to_hex(g.bytes()), "0000803f" "00000000" "00000000" "0102030405060708" "eeee" "000000000000");
    EXPECT_EQ(to_hex(Bytes(sda::vertex_format_22.begin(), sda::vertex_format_22.end())), "a843437704e7a8e9a55806c72d814180");
    EXPECT_EQ(to_hex(sda::file_bytes(sda::vertex_format_22)), "8041812dc70658a5e9a8e704774343a8");

    const Bytes block = sda::exact_block(4096, 4096);
    EXPECT_EQ(block.size(), 4096u);
    EXPECT_EQ(slice_hex(block, 0, 9), "4f" "00100000" "00100000");
}

TEST(ZresWriter, EmptyStoreIsItsTrailer) {
    EXPECT_EQ(to_hex(zres::StoreBuilder().build()), "00000000" "5a524553");
}

TEST(ZresWriter, ResourcesSlotsAndTrailer) {
    zres::StoreBuilder b;
    b.add("x", ascii("ab"));
    b.empty_slot();
    b.add("Settings.bin", zres::wrapped(ascii("abc"), false));
    const Bytes store = b.build();
    // Payload: "ab", then "QLZ" 01 and the stored block 4c 06 03 "abc".
    EXPECT_EQ(slice_hex(store, 0, 12), "6162" "514c5a01" "4c0603616263");
    ASSERT_EQ(store.size(), 12u + 3 * 520 + 8);
    const std::size_t first = 12, second = first + 520, third = second + 520;
    EXPECT_EQ(slice_hex(store, first, 2), "7800");
    EXPECT_EQ(slice_hex(store, first + 512, 8), "00000000" "02000000");
    EXPECT_EQ(Bytes(store.begin() + second, store.begin() + third), Bytes(520, 0));
    EXPECT_EQ(slice_hex(store, third, 13), to_hex(ascii("Settings.bin")) + "00");
    EXPECT_EQ(slice_hex(store, third + 512, 8), "02000000" "0a000000");
    EXPECT_EQ(slice_hex(store, third + 520, 8), "03000000" "5a524553");
}

TEST(ZresWriter, SettingsBinLayout) {
    const Bytes settings = zres::settings_bin({.background = 4});
    ASSERT_EQ(settings.size(), 104u);
    EXPECT_EQ(slice_hex(settings, 0, 4), "01000000");
    EXPECT_EQ(slice_hex(settings, 20, 4), "04000000");
    EXPECT_EQ(slice_hex(settings, 60, 16), "3c000000" "40000000" "44000000" "0000803f");
    EXPECT_EQ(zres::settings_bin({.extension = true}).size(), 200u);
    EXPECT_EQ(zres::settings_bin({.length = 150}).size(), 150u);
}

}  // namespace
}  // namespace model_store_writer_test

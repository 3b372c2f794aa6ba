// The SDA and ZRES writers checked against bytes laid out by hand from the two formats, so that a
// reader tested with them and the writers cannot share a misreading.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "korvel_testkit/legacy_export.hpp"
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

// The legacy export writer's anchors, one mesh record and the ELM lookup, by hand.
TEST(LegacyExportWriter, AnchorsMeshRecordAndLookup) {
    namespace lx = korvel_testkit::legacy_export;
    const lx::Pair pair = lx::write();
    const Bytes& x = pair.exported;
    const auto at = [&x](std::uint64_t from, std::size_t n) {
        return to_hex(Bytes(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(from + n)));
    };
    EXPECT_EQ(pair.layout.tex_anchor, 850u);
    EXPECT_EQ(at(850, 7), "54455800000000");                  // "TEX", no textures
    EXPECT_EQ(pair.layout.elm_anchor, 857u);
    EXPECT_EQ(at(857, 11), "454c4d0100000001000000");  // "ELM", E 1, H 1
    EXPECT_EQ(at(868 + 400, 7), "4d534801000000");          // "MSH", one mesh
    const std::uint64_t mesh = pair.layout.meshes[0];
    EXPECT_EQ(mesh, 868u + 407);
    // c 3, b 3, d 0, material 1, flag A 1, flag B 0.
    EXPECT_EQ(at(mesh + 4, 18), "030003000000010000000100000000000000");
    EXPECT_EQ(at(mesh + 60 + 96, 6), "000001000200");          // the indices
    EXPECT_EQ(pair.layout.mat_anchor, mesh + 60 + 96 + 6);
    EXPECT_EQ(at(pair.layout.mat_anchor, 11), "4d41540100000001000000");  // "MAT", 1, then id 1
    EXPECT_EQ(x.size(), pair.layout.mat_anchor + 7 + 608);
    // ELM section: "ELM" 1, G 2, the sentinel at the anchor, element 0 at its header.
    EXPECT_EQ(to_hex(Bytes(pair.offsets.begin() + 268, pair.offsets.begin() + 292)), "454c4d0102000000ffffffff590300000000000064030000");
}

// The legacy loader's test spools keep the content layer's texts.
TEST(LegacyExportWriter, SpoolsAppendSealLendAndClean) {
    namespace lx = korvel_testkit::legacy_export;
    const Bytes four{1, 2, 3, 4};
    lx::MemorySpool memory(4, {});
    ASSERT_TRUE(memory.append(std::span(four).first(3)));
    EXPECT_EQ(memory.seal().error().message, "Legacy export length differs from header");
    EXPECT_EQ(memory.append(std::span(four).first(2)).error(),
              (korvel_zres::Error{korvel_zres::ErrorKind::ResourceLimit, "Legacy export exceeds admitted RAM backing"}));
    ASSERT_TRUE(memory.append(std::span(four).first(1)));
    ASSERT_TRUE(memory.seal());
    ASSERT_TRUE(memory.borrow(1, 3));
    EXPECT_EQ(memory.borrow(1, 3)->size(), 2u);

    korvel_testkit::TempDir dir;
    std::filesystem::path path;
    {
        lx::FileSpool file(dir / ".tmp-model-spool-1", 4);
        path = file.path();
        ASSERT_TRUE(file.append(four));
        ASSERT_TRUE(file.seal());
        EXPECT_FALSE(file.borrow(0, 4));
        std::array<std::uint8_t, 2> two{};
        ASSERT_TRUE(file.read_at(2, two));
        EXPECT_EQ(two, (std::array<std::uint8_t, 2>{3, 4}));
        EXPECT_EQ(file.read_at(3, two).error().message, "Spool read outside range");
        EXPECT_EQ(file.append(four).error().message, "Cannot append to sealed legacy spool");
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace model_store_writer_test

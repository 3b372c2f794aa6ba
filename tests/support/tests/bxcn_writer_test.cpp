// The BXCN writers checked against bytes laid out by hand from the container format, so that a
// reader tested with them and the writers cannot share a misreading.

#include "korvel_testkit/bxcn_writer.hpp"

#include <gtest/gtest.h>

namespace bxcn_writer_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using korvel_testkit::to_hex;
namespace bxcn = korvel_testkit::bxcn;

std::string slice_hex(const Bytes& file, std::size_t at, std::size_t n) {
    return to_hex(Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(at + n)));
}

TEST(BxcnWriter, OneItemContainerLaidOutPageByPage) {
    const auto id = bxcn::guid("00112233-4455-6677-8899-aabbccddeeff");
    bxcn::BxcnBuilder b(512);
    b.add_item({.id = id, .members = {{.tag = "MTD", .bytes = korvel_testkit::ascii("abc")}}});
    const Bytes file = b.finish();
    // Pages: 1 MTD data, 2 its map, 3 member table, 4 its map, 5 publication index, 6 its map,
    // 7 the item directory.
    ASSERT_EQ(file.size(), 8u * 512);
    EXPECT_EQ(slice_hex(file, 0, 9), "4258434e" "01" "00020000");
    EXPECT_EQ(slice_hex(file, 85, 16), "06000000" "4400000000000000" "07000000");
    EXPECT_EQ(slice_hex(file, 512, 4), "61626300");
    // A chain's first page: version, u64 length, u32 next, then the page-map bytes (one entry).
    EXPECT_EQ(slice_hex(file, 1024, 17), "01" "0400000000000000" "00000000" "01000000");
    EXPECT_EQ(slice_hex(file, 1536, 36), "4d5444" "01" "02000000" "0300000000000000" + std::string(40, '0'));
    // A stream's page map holds one u32 entry per page, so its length is 4 here.
    EXPECT_EQ(slice_hex(file, 2048, 17), "01" "0400000000000000" "00000000" "03000000");
    EXPECT_EQ(slice_hex(file, 2560, 28), "00112233445566778899aabbccddeeff" "04000000" "2400000000000000");
    EXPECT_EQ(slice_hex(file, 3072, 17), "01" "0400000000000000" "00000000" "05000000");
    EXPECT_EQ(slice_hex(file, 3584, 33), "01" "1400000000000000" "00000000" "00112233445566778899aabbccddeeff" "00000000");
}

TEST(BxcnWriter, ChainSplitsAcrossPages) {
    bxcn::BxcnBuilder b(512);
    Bytes bytes(600);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(b.page_map(bytes), 1u);
    const Bytes file = b.finish();
    // 499 bytes after the 13-byte first header, 101 after the 4-byte next field of page 2.
    EXPECT_EQ(slice_hex(file, 512, 14), "01" "5802000000000000" "02000000" "00");
    EXPECT_EQ(file[512 + 511], static_cast<std::uint8_t>(498));
    EXPECT_EQ(slice_hex(file, 1024, 6), "00000000" "f3f4");  // byte 499 = 0x1f3
    EXPECT_EQ(file[1024 + 4 + 100], static_cast<std::uint8_t>(599));
}

TEST(BxcnWriter, MetadataStream) {
    bxcn::MtdBuilder m;
    m.title("A-101", "Ground floor");
    m.compress = false;
    const Bytes mtd = m.build();
    // Method 1; a stored block 4c, 30 bytes, 27 decoded: the strings "Ground floor" (ref 1) and
    // "A-101" (ref 2); then the records, record 8 with A = 1 at 16 and B = 2 at 20.
    EXPECT_EQ(to_hex(Bytes(mtd.begin(), mtd.begin() + 34)),
              "01000000" "4c1e1b" "000c000000" "47726f756e6420666c6f6f72" "0005000000" "412d313031");
    std::size_t at = 34;
    const std::size_t sizes[] = {83, 36, 4, 4, 4, 4, 4, 4, 84};
    for (std::size_t size : sizes) {
        ASSERT_EQ(mtd[at] | mtd[at + 1] << 8, static_cast<int>(size));
        at += 2 + size;
    }
    EXPECT_EQ(at, mtd.size());
    const std::size_t record8 = mtd.size() - 84;
    EXPECT_EQ(slice_hex(mtd, record8 + 16, 8), "01000000" "02000000");

    bxcn::MtdBuilder sheet;
    sheet.sheet(8.5, 11, {100, 300});
    sheet.compress = false;
    const Bytes pool = sheet.pool_bytes();
    EXPECT_EQ(to_hex(pool), "02" "10000000" "0000000000005940" "0000000000c07240");
    const auto records = sheet.record_list();
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(to_hex(records.back()), "0000000000002140" "0000000000002640" "00000000");
}

TEST(BxcnWriter, TileIndex) {
    const Bytes stream = bxcn::tile_index_stream({{.x = 3, .y = 7, .bytes = korvel_testkit::ascii("PNG")}});
    EXPECT_EQ(to_hex(stream), "01000000" "00000000" "03000000" "07000000" "1c00000000000000" "03000000" "504e47");
}

}  // namespace
}  // namespace bxcn_writer_test

// The KTX 2.0 writer checked against files laid out by hand from the container format, so that
// a reader tested with it and the writer cannot share a misreading.

#include "korvel_testkit/ktx2_writer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ktx2_writer_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using korvel_testkit::to_hex;
namespace ktx2 = korvel_testkit::ktx2;

std::uint64_t u64_at(const Bytes& b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

TEST(Ktx2Writer, TilesMatchTheirHandLaidBytes) {
    const Bytes bc7 = from_hex(ktx2::bc7_1x1_hex);
    ASSERT_EQ(bc7.size(), 176u);
    EXPECT_EQ(to_hex(ktx2::write(ktx2::tile(146, 1, 1))), to_hex(bc7));

    const Bytes etc2 = from_hex(ktx2::etc2_5x3_hex);
    ASSERT_EQ(etc2.size(), 208u);
    auto file = ktx2::tile(152, 5, 3);
    file.key_values = {{"ab", korvel_testkit::ascii("c")}};
    EXPECT_EQ(to_hex(ktx2::write(file)), to_hex(etc2));
}

TEST(Ktx2Writer, LevelsAreLaidOutSmallestFirstWithExtraEntries) {
    ktx2::File file = ktx2::tile(146, 8, 8);
    file.levels.push_back({.data = ktx2::blocks(4, 4, 0xA0)});
    file.levels.push_back({.data = ktx2::blocks(4, 4, 0xB0)});
    file.level_count = 1;  // two entries beyond what the count covers
    const Bytes out = ktx2::write(file);
    EXPECT_EQ(out[40], 1);
    // Index of three entries (80..152), 44-byte descriptor to 196, data from 208: level 2, level
    // 1, then the 64 bytes of level 0.
    EXPECT_EQ(u64_at(out, 48) & 0xFFFFFFFF, 152u);
    EXPECT_EQ(u64_at(out, 128), 208u);
    EXPECT_EQ(u64_at(out, 104), 224u);
    EXPECT_EQ(u64_at(out, 80), 240u);
    EXPECT_EQ(u64_at(out, 88), 64u);
    EXPECT_EQ(out.size(), 304u);
    EXPECT_EQ(out[208], 0xB0);
    EXPECT_EQ(out[240], 0x00);
}

TEST(Ktx2Writer, OverridesAndPadding) {
    ktx2::File file = ktx2::tile(146, 1, 1);
    file.levels[0].byte_length = 17;
    file.levels[0].byte_offset = 7;
    file.supercompression_global_data = {1, 2, 3};
    file.pad_to = 300;
    const Bytes out = ktx2::write(file);
    ASSERT_EQ(out.size(), 300u);
    EXPECT_EQ(u64_at(out, 64), 152u);  // after the 44-byte descriptor at 104, on 8 bytes
    EXPECT_EQ(u64_at(out, 72), 3u);
    EXPECT_EQ(u64_at(out, 80), 7u);
    EXPECT_EQ(u64_at(out, 88), 17u);
    EXPECT_EQ(u64_at(out, 96), 17u);
    EXPECT_EQ(out[160 + 1], 1);  // level data at 160, zeros after it
    EXPECT_EQ(out[299], 0);

    ktx2::File before = ktx2::tile(146, 1, 1);
    before.pad_to = 1001;
    before.padding = ktx2::Padding::BeforeLevels;
    const Bytes ends = ktx2::write(before);
    ASSERT_EQ(ends.size(), 1001u);
    EXPECT_EQ(u64_at(ends, 80), 985u);
    EXPECT_EQ(ends[1000], 0x0F);

    before.pad_to = 150;
    EXPECT_THROW(ktx2::write(before), std::invalid_argument);
}

}  // namespace
}  // namespace ktx2_writer_test

// Stored and encoded mip layouts, level sizes, and legacy DDS chains.

#include "korvel_texture/mip_stream.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "korvel_testkit/texture_writers.hpp"

namespace mip_stream_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture;
namespace writers = korvel_testkit::texture;

// A zero side gets this text too, not just one above 8192: the cases below expect it for 16 × 0
// stored and 0 × 4 encoded.
constexpr std::string_view too_big = "Texture dimensions exceed the 8192-pixel limit";
constexpr std::string_view truncated = "Truncated stored mip";

// Block formats cost ceil(width / 4) × ceil(height / 4) blocks, of 8 bytes for BC1 and ETC and 16
// for BC3 and UASTC. So 5 × 3 BC1 is 2 × 1 blocks, 16 bytes, and 9 × 1 UASTC is 3 × 1 blocks, 48
// bytes. RGBA8 does not round: 3 × 2 × 4 is 24.
TEST(LevelByteSize, BlocksRoundUpAndEncodedFormatsHaveNoSize) {
    const struct {
        SourceFormat format;
        std::uint32_t width, height;
        // The alternative held says which outcome a row expects. Sizes need the u suffix:
        // std::variant refuses a plain int for std::uint64_t as a narrowing conversion.
        std::variant<std::uint64_t, std::string_view> expected;
    } cases[] = {
        {SourceFormat::Bc1, 5, 3, 16u},
        {SourceFormat::Bc1Bgr, 5, 3, 16u},
        {SourceFormat::EtcRgb, 6, 6, 32u},
        {SourceFormat::Bc3, 1, 1, 16u},
        {SourceFormat::Bc3Bgr, 8, 4, 32u},
        {SourceFormat::Uastc, 9, 1, 48u},
        {SourceFormat::Rgba8, 3, 2, 24u},
        {SourceFormat::Rgba8, 8193, 1, too_big},
        {SourceFormat::Bc1, 8193, 1, 16392u},  // block formats leave the extent to their callers
        {SourceFormat::Png, 4, 4, "Encoded images have no fixed mip size; use MipLayout::encoded"},
        {SourceFormat::Jpeg, 4, 4, "Encoded images have no fixed mip size; use MipLayout::encoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format) << " " << c.width << "x" << c.height);
        const auto size = mip_stream::level_byte_size(c.format, c.width, c.height);
        if (std::holds_alternative<std::uint64_t>(c.expected))
            EXPECT_EQ(size, std::get<std::uint64_t>(c.expected));
        else
            EXPECT_EQ(size.error(), std::get<std::string_view>(c.expected));
    }
}

TEST(StoredLayout, LevelsFollowEachOtherWithinTheRange) {
    // Height stays at 1 while the width halves, so 14 levels hold 8192 + 4096 + … + 1 = 16383
    // pixels of 4 bytes. The range is exactly that long. Starting it at 100 shows that level
    // offsets count from the source's start, not the range's.
    const auto chain = MipLayout::stored({8192, 1}, 14, SourceFormat::Rgba8, 100, 100 + 16383 * 4);
    ASSERT_TRUE(chain.has_value()) << chain.error();
    ASSERT_EQ(chain->levels.size(), 14u);
    EXPECT_EQ(chain->levels.front(), (MipLevel{100, 100 + 32768, 8192, 1}));
    EXPECT_EQ(chain->levels.back(), (MipLevel{100 + 16382 * 4, 100 + 16383 * 4, 1, 1}));
    for (std::size_t i = 1; i < chain->levels.size(); ++i)
        EXPECT_EQ(chain->levels[i].start, chain->levels[i - 1].end);

    // 4 × 4 and 2 × 2 and 1 × 1 BC3: one block each; spare bytes after the chain are allowed.
    const auto spare = MipLayout::stored({4, 4}, 3, SourceFormat::Bc3, 10, 100);
    ASSERT_TRUE(spare.has_value()) << spare.error();
    // The pair is the first level's start and the last level's end, not the range's end: 10 + 3 ×
    // 16 = 58, although the range runs to 100.
    EXPECT_EQ(mip_stream::last_mip_end(*spare), (std::pair<std::uint64_t, std::uint64_t>{10, 58}));
    EXPECT_EQ(MipLayout::base(*spare), (std::pair{Extent{4, 4}, 3u}));
    EXPECT_EQ(mip_stream::slice_range(*spare), MipLayout::base(*spare));

    // Levels from 4096 down to 4 take 4^10 + … + 1 = 1398101 blocks, and 2 × 2 and 1 × 1 add one
    // each, so the chain is 1398103 × 8 = 11184824 bytes. The exact length passes and one byte
    // less fails.
    EXPECT_TRUE(MipLayout::stored({4096, 4096}, 13, SourceFormat::Bc1, 0, 11'184'824).has_value());
    EXPECT_EQ(MipLayout::stored({4096, 4096}, 13, SourceFormat::Bc1, 0, 11'184'823).error(), truncated);
}

// The first row breaks four rules at once: 8193 wide, no levels, an encoded format, and an end of
// 1 before a start of 9. Expecting the size text there pins the extent check ahead of the others.
TEST(StoredLayout, RefusalsComeInOrder) {
    // For the last row: one 8-byte block from max - 3 would end at max + 5, which wraps to 4 and
    // would seem to fit below the range's end. Only 3 bytes are there, so the answer must be a
    // truncation.
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* name;
        Extent extent;
        std::uint32_t levels;
        SourceFormat format;
        std::uint64_t start, end;
        std::string_view message;
    } cases[] = {
        {"8193 wide before anything else", {8193, 16}, 0, SourceFormat::Png, 9, 1, too_big},
        {"zero high", {16, 0}, 1, SourceFormat::Rgba8, 0, 64, too_big},
        {"two levels of 1×1", {1, 1}, 2, SourceFormat::Rgba8, 0, 64, "Invalid stored mip count"},
        {"no levels", {4, 4}, 0, SourceFormat::Bc1, 0, 64, "Invalid stored mip count"},
        {"end before start", {4, 4}, 1, SourceFormat::Bc1, 9, 8, "Invalid texture source range"},
        {"encoded format", {4, 4}, 1, SourceFormat::Jpeg, 0, 64,
         "Encoded images have no fixed mip size; use MipLayout::encoded"},
        {"one byte short of the last level", {4, 4}, 3, SourceFormat::Bc1, 0, 23, truncated},
        {"end past the 64-bit range", {4, 4}, 1, SourceFormat::Bc1, max - 3, max, truncated},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MipLayout::stored(c.extent, c.levels, c.format, c.start, c.end).error(), c.message) << c.name;
}

TEST(EncodedLayout, OneLevelOverANonEmptyRange) {
    const auto png = MipLayout::encoded({300, 200}, SourceFormat::Png, 5, 900);
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(*png, (MipLayout{{{5, 900, 300, 200}}, SourceFormat::Png}));

    const char* const only = "Only PNG and JPEG images use an encoded layout";
    // The range is empty as well, so this also fixes the order: the format is judged before the
    // range.
    EXPECT_EQ(MipLayout::encoded({4, 4}, SourceFormat::Rgba8, 7, 7).error(), only);
    EXPECT_EQ(MipLayout::encoded({4, 4}, SourceFormat::Uastc, 0, 8).error(), only);
    EXPECT_EQ(MipLayout::encoded({0, 4}, SourceFormat::Jpeg, 0, 8).error(), too_big);
    EXPECT_EQ(MipLayout::encoded({4, 4}, SourceFormat::Jpeg, 7, 7).error(), "Empty encoded image range");
    EXPECT_EQ(MipLayout::encoded({4, 4}, SourceFormat::Png, 8, 7).error(), "Empty encoded image range");
}

// With no levels there is no first or last level to read, so both queries have to answer zeros
// instead of reaching into the vector.
TEST(MipLayoutQueries, EmptyLayoutAnswersZero) {
    EXPECT_EQ(MipLayout::base(MipLayout{}), (std::pair{Extent{0, 0}, 0u}));
    EXPECT_EQ(mip_stream::last_mip_end(MipLayout{}), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(SdaMipSlices, ClassLevelCountAndAvailableBytes) {
    // Class 3 is BC3: 8 × 8 in two levels is 64 + 16 bytes from the variant's start.
    const auto bc3 = mip_stream::read_mip_slices(3, 2, {8, 8}, 80);
    ASSERT_TRUE(bc3) << bc3.error();
    EXPECT_EQ(bc3->format, SourceFormat::Bc3);
    EXPECT_EQ(bc3->levels, (std::vector<MipLevel>{{0, 64, 8, 8}, {64, 80, 4, 4}}));
    EXPECT_EQ(mip_stream::read_mip_slices(3, 2, {8, 8}, 79).error(), truncated);
    // An 8 × 8 image has four levels at most (8, 4, 2, 1). The available bytes are ample, so the
    // refusal comes from the count alone.
    EXPECT_EQ(mip_stream::read_mip_slices(0, 5, {8, 8}, 1 << 20).error(), "Invalid stored mip count");
    EXPECT_EQ(mip_stream::read_mip_slices(0, 0, {8, 8}, 1 << 20).error(), "Invalid stored mip count");
    EXPECT_EQ(mip_stream::read_mip_slices(5, 1, {8'193, 8}, 1 << 30).error(), too_big);
    EXPECT_EQ(mip_stream::read_mip_slices(6, 1, {4, 4}, 1 << 20).error(), "Unsupported stored mip format");
    EXPECT_EQ(mip_stream::read_mip_slices(5, 1, {4, 4}, 16)->format, SourceFormat::Bc3Bgr);
}

TEST(LegacyDds, ChainsOfDxt1AndDxt5) {
    // 64 × 64 DXT5 of 7 levels: 256 + 64 + 16 + 4 + 1 + 1 + 1 blocks of 16 bytes.
    const Bytes dxt5 = writers::write(writers::dds_blocks(64, 64, 7, "DXT5"));
    ASSERT_EQ(dxt5.size(), 128u + 343 * 16);
    // The offsets place the file at 1000 in a larger source. Level offsets come out absolute: the
    // first starts at 1000 + 128, after the header.
    const auto exact = mip_stream::read_legacy_mips(dxt5, 1000, 1000 + dxt5.size());
    ASSERT_TRUE(exact.has_value()) << exact.error();
    EXPECT_EQ(exact->format, SourceFormat::Bc3);
    EXPECT_EQ(exact->levels.size(), 7u);
    EXPECT_EQ(exact->levels.front(), (MipLevel{1128, 1128 + 4096, 64, 64}));
    EXPECT_EQ(mip_stream::last_mip_end(*exact).second, 1000 + dxt5.size());
    EXPECT_EQ(mip_stream::read_legacy_mips(dxt5, 1000, 1000 + dxt5.size() - 1).error(), truncated);

    const auto dxt1 = mip_stream::read_legacy_mips(writers::write(writers::dds_blocks(8, 2, 4, "DXT1")), 0, 500);
    ASSERT_TRUE(dxt1.has_value()) << dxt1.error();
    EXPECT_EQ(dxt1->format, SourceFormat::Bc1);
    // 8 × 2 needs two 8-byte blocks; 4 × 1, 2 × 1 and 1 × 1 need one each, so the chain ends at
    // 168, short of the range's 500.
    EXPECT_EQ(mip_stream::last_mip_end(*dxt1), (std::pair<std::uint64_t, std::uint64_t>{128, 128 + 16 + 8 + 8 + 8}));
}

TEST(LegacyDds, RefusedHeaders) {
    const std::string header = "Unsupported legacy DDS header; need single 2D BC1/BC3 image";
    // Starts from a valid 16 × 16 DXT1 file with one level and applies one edit, so a row fails
    // for the field it names.
    const auto changed = [](auto change) {
        writers::DdsFile file = writers::dds_blocks(16, 16, 1, "DXT1");
        change(file);
        return writers::write(file);
    };
    Bytes short_header = changed([](auto&) {});
    short_header.resize(127);
    const struct {
        const char* name;
        Bytes dds;
        std::uint64_t offset;
        std::string message;
    } cases[] = {
        {"shorter than 128 bytes", short_header, 0, header},
        {"magic", changed([](auto& f) { f.magic = "DDS!"; }), 0, header},
        {"header size", changed([](auto& f) { f.header_size = 128; }), 0, header},
        {"pixel format size", changed([](auto& f) { f.pixel_format_size = 31; }), 0, header},
        {"pixel format flags 5", changed([](auto& f) { f.pixel_format_flags = 5; }), 0, header},
        {"depth 2", changed([](auto& f) { f.depth = 2; }), 0, header},
        {"cube map", changed([](auto& f) { f.caps2 = 0xFE00; }), 0, header},
        {"DXT3", changed([](auto& f) { f.four_cc = "DXT3"; }), 0, "Unsupported legacy DDS encoding; need DXT1/DXT5"},
        {"offset overflow", changed([](auto&) {}), std::numeric_limits<std::uint64_t>::max() - 127,
         "DDS source range overflow"},
        {"8193 wide", changed([](auto& f) { f.width = 8193; }), 0, std::string(too_big)},
        {"no mip maps", changed([](auto& f) { f.mip_count = 0; }), 0, "Invalid stored mip count"},
        {"six levels of 16 × 16", changed([](auto& f) { f.mip_count = 6; }), 0, "Invalid stored mip count"},
    };
    // In the offset overflow row the end wraps too: max - 127 + 256 is 128, far below the offset.
    // The overflow text is expected all the same, so adding the 128-byte header to the offset has
    // to be checked before the range is compared.
    for (const auto& c : cases)
        EXPECT_EQ(mip_stream::read_legacy_mips(c.dds, c.offset, c.offset + c.dds.size()).error(), c.message) << c.name;

    // Depth 1 is a 2D image; the data start past the range's end is an inverted range.
    EXPECT_TRUE(mip_stream::read_legacy_mips(changed([](auto& f) { f.depth = 1; }), 0, 1000).has_value());
    EXPECT_EQ(mip_stream::read_legacy_mips(changed([](auto&) {}), 0, 100).error(), "Invalid texture source range");
}

}  // namespace
}  // namespace mip_stream_test

// Native crop copies of stored blocks.

#include "korvel_content/model_textures/native.hpp"

#include <gtest/gtest.h>

#include "model_texture_fixtures.hpp"

namespace {

using namespace model_texture_fixtures;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using mt::TextureEncoding;
using mt::native::upload_native;
namespace writers = korvel_testkit::texture;

// A 16×16 BC1 level whose block (column c, row r) is solid colour c + 4r, so copies show which
// blocks they took.
TextureUse numbered_bc1(SourceFormat format = SourceFormat::Bc1, Extent extent = {16, 16}) {
    // The sixteen blocks are written row by row, 128 bytes in all, whatever extent is passed. A
    // 14-pixel width still rounds up to four blocks per row, so the numbering holds for the edge
    // case too.
    Bytes bytes;
    for (std::uint16_t b = 0; b < 16; ++b) {
        const Bytes block = writers::bc1_solid(b);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return stored_use(format, extent, 1, bytes, extent, zero_origins(1));
}

// A BC1 block is 8 bytes and begins with its first endpoint colour, low byte first, so these two
// bytes give back the number the block was written with.
std::uint16_t colour_of(const Bytes& level, std::size_t block) { return level[block * 8] | level[block * 8 + 1] << 8; }

TEST(UploadNative, CopiesWholeBlockRows) {
    Ledger ledger;
    const TextureUse use = numbered_bc1();
    // The origin (4, 4) is column 1, row 1, so the 8×8 crop must take blocks 5 and 6, then 9 and
    // 10. A copy that ignored the source's row stride would give 5, 6, 7, 8.
    auto copy = upload_native(use, {{8, 8}, {{4, 4}}}, TextureEncoding::bc1(), ledger.budget, {});
    ASSERT_TRUE(copy.has_value()) << copy.error().message;
    ASSERT_EQ(copy->levels.size(), 1u);
    ASSERT_EQ(copy->levels[0].size(), 32u);  // two block rows of 16 bytes
    EXPECT_EQ(colour_of(copy->levels[0], 0), 5);
    EXPECT_EQ(colour_of(copy->levels[0], 1), 6);
    EXPECT_EQ(colour_of(copy->levels[0], 2), 9);
    EXPECT_EQ(colour_of(copy->levels[0], 3), 10);
    EXPECT_EQ(copy->flags, 0u);
    EXPECT_EQ(copy->extent, (Extent{8, 8}));
    // The lease charges 512 bytes on top of the 32 bytes of pixels, and the ledger keeps that sum
    // for as long as the copy lives.
    EXPECT_EQ(copy->lease.host_bytes(), 32u + 512);
    EXPECT_EQ(ledger.retained(), 32u + 512);

    // A width of 6 is accepted where it ends at the level's right edge (of a 14-wide level).
    const auto edge = upload_native(numbered_bc1(SourceFormat::Bc1, {14, 16}), {{6, 4}, {{8, 0}}},
                                    TextureEncoding::bc1(), ledger.budget, {});
    // 8 + 6 = 14 is the level's edge, so the part-filled last block may be copied whole: two
    // blocks, of which the second is column 3 of row 0.
    ASSERT_TRUE(edge.has_value()) << edge.error().message;
    EXPECT_EQ(edge->levels[0].size(), 16u);
    EXPECT_EQ(colour_of(edge->levels[0], 1), 3);

    // Swapped sources and three-colour blocks with index 3 are flagged.
    const auto swapped = upload_native(numbered_bc1(SourceFormat::Bc1Bgr), {{4, 4}, {{0, 0}}}, TextureEncoding::bc1(),
                                       ledger.budget, {});
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(swapped->flags, mt::flags::swap_red_blue);
    // A first endpoint not greater than the second selects BC1's three-colour mode, where index 3
    // means transparent. The index bits 0x3 give that index to one pixel, which is enough to set
    // the flag.
    const Bytes punch = writers::bc1_block(1, 2, 0x3);
    const auto transparent = upload_native(stored_use(SourceFormat::Bc1, {4, 4}, 1, punch, {4, 4}, zero_origins(1)),
                                           {{4, 4}, {{0, 0}}}, TextureEncoding::bc1(), ledger.budget, {});
    ASSERT_TRUE(transparent.has_value());
    EXPECT_EQ(transparent->flags, mt::flags::bc1_transparent);
}

TEST(UploadNative, Refusals) {
    const TextureUse use = numbered_bc1();
    TextureUse short_level = use;
    // The level's range now holds 127 of its 128 bytes. The case that uses it crops the full
    // 16×16, so the last block row is really needed.
    short_level.layout.levels[0].end -= 1;
    // An origin of 2 is no multiple of 4; 4 + 6 = 10 ends inside the 16-wide level; 12 + 8 = 20
    // runs past it; two origins ask for two levels where the layout has one. Unsupported marks a
    // crop that only the block copy cannot make, Malformed one that does not fit the source.
    const struct {
        const char* name;
        TextureUse use;
        mt::Crop crop;
        ContentError expected;
    } cases[] = {
        {"not on block bounds", use, {{8, 8}, {{2, 4}}},
         {ContentErrorKind::Unsupported, "Native Bc1 atlas crop requires new blocks at mip 0"}},
        {"width 6 inside the level", use, {{6, 4}, {{4, 0}}},
         {ContentErrorKind::Unsupported, "Native Bc1 atlas crop requires new blocks at mip 0"}},
        {"one pixel past the edge", use, {{8, 8}, {{12, 0}}},
         {ContentErrorKind::Malformed, "Source atlas rectangle exceeds mip bounds"}},
        {"a second level the layout lacks", use, {{8, 8}, {{0, 0}, {0, 0}}},
         {ContentErrorKind::Malformed, "Missing source mip"}},
        {"a short last row", short_level, {{16, 16}, {{0, 0}}}, {ContentErrorKind::Malformed, "Truncated source mip"}},
    };
    for (const auto& c : cases) {
        // A fresh ledger for each case, so that a zero afterwards speaks for that refusal alone.
        Ledger ledger;
        const auto result = upload_native(c.use, c.crop, TextureEncoding::bc1(), ledger.budget, {});
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
        EXPECT_EQ(ledger.used(), 0u) << c.name;
    }

    Ledger ledger;
    int polls = 0;
    // The first two polls let the copy go on and the third stops it, so the copy has to poll at
    // least three times for this level, and whatever it had reserved by then must be given back.
    const auto cancelled = upload_native(use, {{16, 16}, {{0, 0}}}, TextureEncoding::bc1(), ledger.budget,
                                         [&] { return ++polls > 2; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), (ContentError{ContentErrorKind::Cancelled, "content preparation canceled"}));
    EXPECT_EQ(ledger.used(), 0u);

    // A limit of 100 is below even the 128 bytes of the level's blocks, so no room can be granted.
    Ledger tiny(100);
    const auto refused = upload_native(use, {{16, 16}, {{0, 0}}}, TextureEncoding::bc1(), tiny.budget, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ContentErrorKind::ResourceLimit);
}

}  // namespace

// The size rules of texture sources and the BC1 opacity test.

#include "korvel_texture/texture.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/texture_writers.hpp"
#include "printers.hpp"

namespace texture_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture;
namespace writers = korvel_testkit::texture;

constexpr std::string_view too_big = "Texture dimensions exceed the 8192-pixel limit";
constexpr std::string_view bad_count = "Invalid stored mip count";

TEST(TextureSizes, RgbaSizeAndDecodedChainSize) {
    EXPECT_EQ(texture::rgba_size(8192, 8192), 268'435'456u);
    EXPECT_EQ(texture::rgba_size(1, 1), 4u);
    for (const auto& [w, h] : {std::pair{8193u, 1u}, {1u, 8193u}, {0u, 16u}, {16u, 0u}})
        EXPECT_EQ(texture::rgba_size(w, h).error(), too_big) << w << "x" << h;

    // Sides halve rounding down but stay at least 1, so 5 × 3 gives 5 × 3, 2 × 1 and 1 × 1: 18
    // pixels, 72 bytes. A zero extent fails here on its level count, while rgba_size gives the
    // size text for a zero side.
    const struct {
        Extent extent;
        std::uint32_t levels;
        std::variant<std::uint64_t, std::string_view> expected;
    } cases[] = {
        {{1, 1}, 1, 4u},
        {{1, 1}, 2, bad_count},
        {{1, 1}, 0, bad_count},
        {{8192, 1}, 14, (8192u + 4096 + 2048 + 1024 + 512 + 256 + 128 + 64 + 32 + 16 + 8 + 4 + 2 + 1) * 4u},
        {{8192, 1}, 15, bad_count},
        {{4096, 4096}, 13, 89'478'484u},  // 4 × (4^13 − 1) / 3
        {{4096, 4096}, 14, bad_count},
        {{8193, 4}, 1, too_big},
        {{0, 0}, 1, bad_count},  // no level fits a zero extent
        {{5, 3}, 3, (15u + 2 + 1) * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extent.width << "x" << c.extent.height << ", " << c.levels << " levels");
        const auto size = texture::decoded_chain_size(c.extent, c.levels);
        if (std::holds_alternative<std::uint64_t>(c.expected))
            EXPECT_EQ(size, std::get<std::uint64_t>(c.expected));
        else
            EXPECT_EQ(size.error(), std::get<std::string_view>(c.expected));
    }
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Bc1Opacity, OnlyAThreeColourBlockWithIndexThreeIsTransparent) {
    // Each component of low is smaller than high's, so low packs to the smaller number. A block's
    // kind depends on whether its first colour is the larger, so swapping the arguments below
    // switches it.
    const std::uint16_t low = writers::rgb565(1, 2, 3);
    const std::uint16_t high = writers::rgb565(20, 40, 20);
    const Bytes four_colour = writers::bc1_block(high, low, 0xFFFF'FFFF);  // colour 0 > colour 1: index 3 is a colour
    const Bytes three_colour = writers::bc1_block(low, high, 0x2AAA'A6A4);  // indices 0 to 2 only
    const Bytes with_index_3 = writers::bc1_block(low, high, 0x0000'0300);  // texel 4 takes index 3
    // Bits 30 and 31 belong to texel 15, so a scan that stops before the last texel would call
    // this block opaque.
    const Bytes equal_ends = writers::bc1_block(low, low, 0xC000'0000);      // equal colours count as three-colour
    const struct {
        const char* name;
        Bytes bytes;
        bool opaque;
    } cases[] = {
        {"no blocks", {}, true},
        {"four-colour block with index 3", four_colour, true},
        {"three-colour block with indices 0 to 2", concat({four_colour, three_colour}), true},
        {"three-colour block with one index 3", concat({four_colour, three_colour, with_index_3}), false},
        {"equal colours with index 3", equal_ends, false},
        {"a partial block after the last is ignored", concat({three_colour, Bytes(7, 0)}), true},
    };
    // An error result equals neither true nor false, so it fails the row too.
    for (const auto& c : cases) EXPECT_EQ(texture::bc1_blocks_opaque(c.bytes, {}), c.opaque) << c.name;
}

TEST(Bc1Opacity, AsksTheCancellationQueryBeforeEvery4096thBlock) {
    const Bytes block = writers::bc1_solid(writers::rgb565(3, 3, 3));
    Bytes blocks;
    // One block more than 4096, so the query is due before block 0 and again before block 4096,
    // which makes two calls.
    for (int i = 0; i < 4097; ++i) blocks.insert(blocks.end(), block.begin(), block.end());
    int asked = 0;
    // The query would cancel from its sixth call on, so asking for every block would end in an
    // error here instead of true.
    EXPECT_EQ(texture::bc1_blocks_opaque(blocks, [&] { return ++asked > 5; }), true);
    EXPECT_EQ(asked, 2);

    const auto cancelled = texture::bc1_blocks_opaque(blocks, [] { return true; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), (TextureError{TextureErrorKind::Cancelled, "Model mip loading canceled"}));
}

TEST(TextureFields, ReadU32FieldIsBounded) {
    const Bytes bytes{1, 2, 3, 4, 5};
    // Offset 1 is unaligned and the field ends on the last byte; the bytes 2, 3, 4, 5 are read
    // lowest first.
    EXPECT_EQ(texture::read_u32_field(bytes, 1), 0x0504'0302u);
    EXPECT_EQ(texture::read_u32_field(bytes, 2).error(), "Truncated texture field");
    // Adding 4 to this offset wraps to 3, which is inside the 5 bytes, so the bound has to hold
    // without relying on that sum.
    EXPECT_EQ(texture::read_u32_field(bytes, ~0ull).error(), "Truncated texture field");
}

}  // namespace
}  // namespace texture_test

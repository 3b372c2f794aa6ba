// Alpha planes of used rectangles taken from stored RGBA rows, BC3 and UASTC blocks and PNG levels.

#include "korvel_texture/source_alpha.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/png_writer.hpp"
#include "korvel_texture/texture/blocks.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "printers.hpp"

namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture;
using source_alpha::Rect;
namespace writers = korvel_testkit::texture;

TextureUse use_of(Bytes bytes, MipLayout layout) {
    TextureUse use;
    use.layout = std::move(layout);
    use.extent = {use.layout.levels.front().width, use.layout.levels.front().height};
    use.bytes = std::make_shared<const Bytes>(std::move(bytes));
    return use;
}

// A 4 × 2 RGBA level whose pixel (x, y) has alpha 10 × (y × 4 + x).
TextureUse rgba_use() {
    Bytes bytes;
    for (std::uint8_t p = 0; p < 8; ++p) bytes.insert(bytes.end(), {1, 2, 3, std::uint8_t(p * 10)});
    return use_of(bytes, *MipLayout::stored({4, 2}, 1, SourceFormat::Rgba8, 0, 8 * 4));
}

// An 8 × 4 BC3 level of two blocks: alpha 40 on the left, 90 on the right.
TextureUse bc3_use() {
    Bytes bytes = writers::bc3_solid(writers::rgb565(31, 0, 0), 40);
    const Bytes right = writers::bc3_solid(writers::rgb565(0, 63, 0), 90);
    bytes.insert(bytes.end(), right.begin(), right.end());
    return use_of(bytes, *MipLayout::stored({8, 4}, 1, SourceFormat::Bc3, 0, bytes.size()));
}

TEST(RegionAlpha, ReadsTheRectangleFromEachKindOfSource) {
    const auto rows = source_alpha::region_alpha(rgba_use(), 0, Rect{2, 2, 1, 0}, {});
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    EXPECT_EQ(*rows, (Bytes{10, 20, 50, 60}));

    // A rectangle across the seam of two BC3 blocks takes each pixel's alpha from its own block.
    const auto blocks = source_alpha::region_alpha(bc3_use(), 0, Rect{3, 2, 2, 1}, {});
    ASSERT_TRUE(blocks.has_value()) << blocks.error().message;
    EXPECT_EQ(*blocks, (Bytes{40, 40, 90, 40, 40, 90}));

    const Bytes uastc = writers::uastc_solid(1, 2, 3, 77);
    const auto unpacked =
        source_alpha::region_alpha(use_of(uastc, *MipLayout::stored({4, 4}, 1, SourceFormat::Uastc, 0, 16)), 0,
                                   Rect{1, 1, 3, 3}, {});
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message;
    EXPECT_EQ(*unpacked, Bytes{77});

    // BC1 carries no alpha here, even with a block that selects transparent black; its data is not read.
    const Bytes punch = writers::bc1_block(0, 0xFFFF, 0xFFFFFFFF);
    const auto bc1 = source_alpha::region_alpha(use_of(punch, *MipLayout::stored({4, 4}, 1, SourceFormat::Bc1, 0, 8)),
                                                0, Rect{4, 4, 0, 0}, {});
    ASSERT_TRUE(bc1.has_value());
    EXPECT_EQ(*bc1, Bytes(16, 255));

    namespace png = korvel_testkit::png;
    const Bytes file = png::write({.width = 2, .height = 1, .colour_type = png::colour::grey_alpha, .samples = {9, 0, 9, 128}});
    const auto picture = source_alpha::region_alpha(use_of(file, *MipLayout::encoded({2, 1}, SourceFormat::Png, 0, file.size())),
                                                    0, Rect{2, 1, 0, 0}, {});
    ASSERT_TRUE(picture.has_value()) << picture.error().message;
    EXPECT_EQ(*picture, (Bytes{0, 128}));
}

TEST(RegionAlpha, Bc3AlphaMatchesTheWholeBlockDecoder) {
    // Both endpoint orders (eight-value and six-value palettes), every index pattern position.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        Bytes block(16);
        for (int b = 0; b < 16; ++b) block[b] = static_cast<std::uint8_t>(seed >> (b % 8 * 8) ^ b * 29);
        const auto plane = source_alpha::region_alpha(use_of(block, *MipLayout::stored({4, 4}, 1, SourceFormat::Bc3, 0, 16)),
                                                      0, Rect{4, 4, 0, 0}, {});
        ASSERT_TRUE(plane.has_value());
        std::array<std::uint8_t, 64> whole{};
        texture::blocks::decode_bc3(std::span<const std::uint8_t, 16>(block.data(), 16), whole);
        for (int t = 0; t < 16; ++t) EXPECT_EQ((*plane)[t], whole[t * 4 + 3]) << i << " texel " << t;
    }
}

TEST(RegionAlpha, Refusals) {
    struct Case {
        const char* name;
        TextureUse use;
        std::uint32_t level;
        Rect rect;
        TextureError expected;
    };
    const TextureError outside{TextureErrorKind::Malformed, "Alpha region outside source mip"};
    TextureUse short_rgba = rgba_use();
    short_rgba.bytes = std::make_shared<const Bytes>(Bytes(short_rgba.bytes->begin(), short_rgba.bytes->end() - 1));
    // The layout still claims the whole level, so the row check must catch the short level.
    short_rgba.layout.levels[0].end = 31;
    TextureUse short_bc3 = bc3_use();
    short_bc3.layout.levels[0].end = 31;
    const Case cases[] = {
        {"level past the layout", rgba_use(), 1, Rect{1, 1, 0, 0}, {TextureErrorKind::Malformed, "Missing alpha mip"}},
        {"one pixel past the right edge", rgba_use(), 0, Rect{2, 1, 3, 0}, outside},
        {"zero wide", rgba_use(), 0, Rect{0, 1, 0, 0}, outside},
        {"origin overflowing 32 bits", rgba_use(), 0, Rect{2, 1, 0xFFFFFFFF, 0}, outside},
        {"short last row", short_rgba, 0, Rect{4, 2, 0, 0}, {TextureErrorKind::Malformed, "Truncated alpha row"}},
        {"short last block touched", short_bc3, 0, Rect{1, 1, 4, 0}, {TextureErrorKind::Malformed, "Truncated alpha block"}},
    };
    for (const Case& c : cases) {
        const auto result = source_alpha::region_alpha(c.use, c.level, c.rect, {});
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
    // The short BC3 level is read without complaint while the rectangle stays in its first block.
    EXPECT_TRUE(source_alpha::region_alpha(short_bc3, 0, Rect{4, 4, 0, 0}, {}).has_value());

    const Bytes bad = writers::uastc_with_mode_code(0x45);
    const auto malformed = source_alpha::region_alpha(
        use_of(bad, *MipLayout::stored({4, 4}, 1, SourceFormat::Uastc, 0, 16)), 0, Rect{4, 4, 0, 0}, {});
    ASSERT_FALSE(malformed.has_value());
    EXPECT_EQ(malformed.error(), (TextureError{TextureErrorKind::Malformed, "Malformed UASTC alpha"}));

    const TextureError cancelled{TextureErrorKind::Cancelled, "Alpha preparation canceled"};
    EXPECT_EQ(source_alpha::region_alpha(rgba_use(), 0, Rect{1, 1, 0, 0}, [] { return true; }).error(), cancelled);
    EXPECT_EQ(source_alpha::region_alpha(bc3_use(), 0, Rect{1, 1, 0, 0}, [] { return true; }).error(), cancelled);
}

}  // namespace

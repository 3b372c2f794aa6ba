// One level of a texture use's source decoded to RGBA.

#include "korvel_texture/source_textures.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "printers.hpp"

namespace source_textures_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture;
namespace writers = korvel_testkit::texture;

// An RGBA chain of 16 × 16 with 5 levels, each level's pixels holding its level index in red.
TextureUse rgba_chain() {
    Bytes bytes(3, 0xEE);  // the chain starts inside the source
    for (std::uint32_t level = 0; level < 5; ++level) {
        const std::uint32_t side = 16u >> level;
        for (std::uint32_t p = 0; p < side * side; ++p) bytes.insert(bytes.end(), {std::uint8_t(level), 1, 2, 3});
    }
    TextureUse use;
    use.layout = *MipLayout::stored({16, 16}, 5, SourceFormat::Rgba8, 3, bytes.size());
    use.bytes = std::make_shared<const Bytes>(std::move(bytes));
    use.extent = {16, 16};
    return use;
}

TEST(LoadSourceTexture, DecodesTheWholeLevel) {
    const TextureUse use = rgba_chain();
    const auto level = source_textures::load_source_texture(use, 2, {});
    ASSERT_TRUE(level.has_value()) << level.error().message;
    EXPECT_EQ(level->width, 4u);
    EXPECT_EQ(level->height, 4u);
    Bytes expected;
    for (int p = 0; p < 16; ++p) expected.insert(expected.end(), {2, 1, 2, 3});
    EXPECT_EQ(level->pixels, expected);

    // An encoded source: its one level, at the extent the layout declares.
    namespace png = korvel_testkit::png;
    const Bytes file = png::write({.width = 1, .height = 2, .colour_type = png::colour::grey, .samples = {9, 200}});
    TextureUse picture;
    picture.layout = *MipLayout::encoded({1, 2}, SourceFormat::Png, 0, file.size());
    picture.bytes = std::make_shared<const Bytes>(file);
    const auto decoded = source_textures::load_source_texture(picture, 0, {});
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->pixels, (Bytes{9, 9, 9, 255, 200, 200, 200, 255}));
}

TEST(LoadSourceTexture, Refusals) {
    const TextureUse use = rgba_chain();
    const TextureError missing{TextureErrorKind::Malformed, "Missing source mip"};
    EXPECT_EQ(source_textures::load_source_texture(use, 5, {}).error(), missing);

    TextureUse three = use;
    three.layout.levels.resize(3);
    EXPECT_EQ(source_textures::load_source_texture(three, 3, {}).error(), missing);

    TextureUse inverted = use;
    std::swap(inverted.layout.levels[1].start, inverted.layout.levels[1].end);
    EXPECT_EQ(source_textures::load_source_texture(inverted, 1, {}).error(), missing);

    TextureUse past_end = use;
    past_end.layout.levels[4].end += 1;
    EXPECT_EQ(source_textures::load_source_texture(past_end, 4, {}).error(), missing);

    TextureUse no_bytes = use;
    no_bytes.bytes.reset();
    EXPECT_EQ(source_textures::load_source_texture(no_bytes, 0, {}).error(), missing);

    // The decoder's own failure, as Malformed.
    TextureUse short_level = use;
    short_level.layout.levels[1].end -= 1;
    EXPECT_EQ(source_textures::load_source_texture(short_level, 1, {}).error(),
              (TextureError{TextureErrorKind::Malformed, "Truncated stored mip"}));

    TextureUse malformed;
    const Bytes blocks = writers::uastc_with_mode_code(0x45);
    malformed.layout = *MipLayout::stored({4, 4}, 1, SourceFormat::Uastc, 0, blocks.size());
    malformed.bytes = std::make_shared<const Bytes>(blocks);
    EXPECT_EQ(source_textures::load_source_texture(malformed, 0, {}).error(),
              (TextureError{TextureErrorKind::Malformed, "Malformed UASTC source block"}));
}

TEST(LoadSourceTexture, ACancellationDuringTheLevelWinsOverTheResult) {
    const TextureUse use = rgba_chain();
    const TextureError canceled{TextureErrorKind::Cancelled, "Model mip loading canceled"};
    // The decoder asks once, before the level, and finishes; the question after it is the one
    // that answers true.
    int asked = 0;
    EXPECT_EQ(source_textures::load_source_texture(use, 0, [&] { return ++asked == 2; }).error(), canceled);
    // Cancelled before the level: the decoder's own text gives way to the cancellation.
    EXPECT_EQ(source_textures::load_source_texture(use, 0, [] { return true; }).error(), canceled);
}

}  // namespace
}  // namespace source_textures_test

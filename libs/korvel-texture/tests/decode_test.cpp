// Stored levels decoded to RGBA: each format's rules, the budget tested before decoding, the
// order of the refusals and the cancellation points.

#include <gtest/gtest.h>

#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_texture/texture.hpp"

namespace decode_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture;
namespace writers = korvel_testkit::texture;
using Rgba = std::array<std::uint8_t, 4>;

// Blocks from the test kit's writers are joined into stored levels by small helpers and decoded
// through one wrapper around decode_levels, whose output is tightly packed RGBA with the levels
// one after another. The expected pixels are worked out by hand from solid or patterned blocks.
// Other tests count or time the answers of a cancellation query, which shows both where decoding
// can stop and that refusals come before the first question. The block writer and the budget
// helper underneath are also tested on their own.
Bytes repeat(const Bytes& block, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), block.begin(), block.end());
    return out;
}

// Joins blocks or levels without padding, the way decode_levels expects to find them.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Nothing is checked against the image, so x may run past the width. With width 1, x is simply a
// pixel index into the whole buffer, which is how the chain test reaches its smaller levels.
Rgba pixel(const Bytes& image, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

// The defaults suit the plain cases: one level, a budget of 16 MiB that no small image reaches,
// and an empty query.
TextResult<texture::DecodedLevels> decode(const Bytes& bytes, Extent extent, SourceFormat format,
                                          std::uint32_t levels = 1, std::uint64_t budget = 1 << 24,
                                          const CancelQuery& cancel = {}) {
    return texture::decode_levels(bytes, extent, format, levels, budget, cancel);
}

TEST(DecodeLevels, Bc1LevelsAreOpaqueAndClippedToTheLevel) {
    // 5 × 3: two blocks; the first a three-colour block selecting transparent black everywhere,
    // the second solid green. Its columns 5 to 7 and row 3 fall outside the level.
    const std::uint16_t green = writers::rgb565(0, 63, 0);
    // Colour 0 is below colour 1, which selects the three-colour mode, and the index bits are all
    // ones, so every texel takes index 3. BC1 can read that as transparent black; here alpha must
    // still come out as 255.
    const Bytes blocks = concat({writers::bc1_block(0, green, 0xFFFF'FFFF), writers::bc1_solid(green)});
    const auto decoded = decode(blocks, {5, 3}, SourceFormat::Bc1);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // 5 × 3 × 4 bytes: the clipped columns and row take no room in the output.
    ASSERT_EQ(decoded->pixels.size(), 60u);
    EXPECT_EQ(decoded->level_count, 1u);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(decoded->pixels, 5, x, y), x < 4 ? (Rgba{0, 0, 0, 255}) : (Rgba{0, 255, 0, 255}))
                << x << "," << y;
    }
}

TEST(DecodeLevels, RedAndBlueExchangeForTheBgrFormats) {
    const std::uint16_t blue = writers::rgb565(0, 0, 31);
    const struct {
        SourceFormat format;
        Bytes block;
        Rgba expected;
    } cases[] = {
        {SourceFormat::Bc1, writers::bc1_solid(blue), {0, 0, 255, 255}},
        {SourceFormat::Bc1Bgr, writers::bc1_solid(blue), {255, 0, 0, 255}},
        {SourceFormat::Bc3, writers::bc3_solid(blue, 77), {0, 0, 255, 77}},
        {SourceFormat::Bc3Bgr, writers::bc3_solid(blue, 77), {255, 0, 0, 77}},
        {SourceFormat::Uastc, writers::uastc_solid(1, 2, 3, 4), {1, 2, 3, 4}},
    };
    // Four equal blocks fill 8 × 8, so every pixel must match and the order of the blocks plays no
    // part. Alpha 77 has to survive the exchange of red and blue.
    for (const auto& c : cases) {
        const auto decoded = decode(repeat(c.block, 4), {8, 8}, c.format);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(pixel(decoded->pixels, 8, i % 8, i / 8), c.expected) << int(c.format);
    }
}

TEST(DecodeLevels, EtcLevelsDropThePaddingOfTheirLastBlocks) {
    // 6 × 6: 2 × 2 blocks of 8 bytes, each its own grey (17 × c + 2).
    const Bytes blocks = concat({writers::etc1_solid(1, 1, 1), writers::etc1_solid(2, 2, 2),
                                 writers::etc1_solid(3, 3, 3), writers::etc1_solid(4, 4, 4)});
    ASSERT_EQ(blocks.size(), 32u);
    const auto decoded = decode(blocks, {6, 6}, SourceFormat::EtcRgb);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_EQ(decoded->pixels.size(), 6u * 6 * 4);
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            // Blocks run row by row, so pixel (5, 5) lies in block 1 + 1 + 2 = 4 and is 17 × 4 + 2
            // = 70, while (0, 5) lies in block 3 and is 53. A decoder that mixed up rows and
            // columns of blocks would swap 36 and 53.
            const auto grey = static_cast<std::uint8_t>(17 * (1 + x / 4 + 2 * (y / 4)) + 2);
            EXPECT_EQ(pixel(decoded->pixels, 6, x, y), (Rgba{grey, grey, grey, 255})) << x << "," << y;
        }
}

TEST(DecodeLevels, ChainsDecodeLevelAfterLevel) {
    // An RGBA chain 4 × 2, 2 × 1, 1 × 1 is copied as it is; a BC3 chain of the same size is
    // one block a level.
    Bytes rgba(4 * 2 * 4 + 2 * 4 + 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
    // The five bytes behind the chain are not part of any level; they must neither fail the
    // decoding nor reach the output.
    const auto copied = decode(concat({rgba, Bytes(5, 0)}), {4, 2}, SourceFormat::Rgba8, 3);
    ASSERT_TRUE(copied.has_value()) << copied.error();
    EXPECT_EQ(copied->pixels, rgba);
    EXPECT_EQ(copied->level_count, 3u);

    const Bytes bc3 = concat({writers::bc3_solid(writers::rgb565(31, 0, 0), 10), writers::bc3_solid(0, 20),
                              writers::bc3_solid(writers::rgb565(0, 0, 31), 30)});
    // The budget of 44 is exactly (8 + 2 + 1) × 4 bytes, so the clipped sizes are what counts.
    // Three whole blocks would come to 192.
    const auto levels = decode(bc3, {4, 2}, SourceFormat::Bc3, 3, 44);
    ASSERT_TRUE(levels.has_value()) << levels.error();
    ASSERT_EQ(levels->pixels.size(), 44u);
    EXPECT_EQ(pixel(levels->pixels, 4, 3, 1), (Rgba{255, 0, 0, 10}));
    // Level 0 holds pixels 0 to 7, level 1 pixels 8 and 9, and level 2 pixel 10.
    EXPECT_EQ(pixel(levels->pixels, 1, 8, 0), (Rgba{0, 0, 0, 20}));
    EXPECT_EQ(pixel(levels->pixels, 1, 10, 0), (Rgba{0, 0, 255, 30}));
}

TEST(DecodeLevels, RefusalsComeBeforeAnyDecoding) {
    const Bytes bc1 = repeat(writers::bc1_solid(7), 4 + 1 + 1 + 1);  // 8 × 8 down to 1 × 1
    const struct {
        const char* name;
        Bytes bytes;
        Extent extent;
        SourceFormat format;
        std::uint32_t levels;
        std::uint64_t budget;
        std::string_view message;
    } cases[] = {
        {"budget one byte short of the chain", bc1, {8, 8}, SourceFormat::Bc1, 4, (64 + 16 + 4 + 1) * 4 - 1,
         "Decoded texture budget exceeded"},
        {"encoded image of two levels", Bytes(10, 0), {8, 8}, SourceFormat::Png, 2, 1 << 20,
         "Encoded images have exactly one level"},
        {"too many levels", bc1, {8, 8}, SourceFormat::Bc1, 5, 1 << 20, "Invalid stored mip count"},
        {"8193 wide", bc1, {8193, 1}, SourceFormat::Bc1, 1, 1 << 20, "Texture dimensions exceed the 8192-pixel limit"},
        {"bytes short of the last level", Bytes(bc1.begin(), bc1.end() - 1), {8, 8}, SourceFormat::Bc1, 4, 1 << 20,
         "Truncated stored mip"},
        {"RGBA one byte short", Bytes(63, 0), {4, 4}, SourceFormat::Rgba8, 1, 1 << 20, "Truncated stored mip"},
    };
    // The query never cancels and merely counts, so a count of zero proves that the refusal came
    // before the first level was begun.
    for (const auto& c : cases) {
        int asked = 0;
        const auto decoded = decode(c.bytes, c.extent, c.format, c.levels, c.budget, [&] { return ++asked, false; });
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), c.message) << c.name;
        EXPECT_EQ(asked, 0) << c.name << ": the cancellation query was asked";
    }
    // The same chain with the missing byte restored, 85 × 4 = 340, is accepted: the budget is
    // inclusive.
    EXPECT_TRUE(decode(bc1, {8, 8}, SourceFormat::Bc1, 4, (64 + 16 + 4 + 1) * 4).has_value());
}

TEST(DecodeLevels, CancellationPoints) {
    // A query that answers true from its n-th question on.
    const auto from = [](int n) {
        // The count lives inside the returned lambda, which needs `mutable` to change it. Every
        // call of `from` starts again at zero, so the expectations do not disturb each other.
        return [n, asked = 0]() mutable { return ++asked >= n; };
    };
    // Two levels of 128 × 64 UASTC (512 and 128 blocks): asked before each level and before
    // block 0 of each.
    const Bytes uastc = repeat(writers::uastc_solid(1, 2, 3, 4), 512 + 128);
    // The two places can be told apart by their texts: questions 1 and 3 come before a level,
    // question 2 before a block, with "mip" in its message.
    EXPECT_EQ(decode(uastc, {128, 64}, SourceFormat::Uastc, 2, 1 << 20, from(1)).error(), "Model loading canceled");
    EXPECT_EQ(decode(uastc, {128, 64}, SourceFormat::Uastc, 2, 1 << 20, from(2)).error(), "Model mip loading canceled");
    EXPECT_EQ(decode(uastc, {128, 64}, SourceFormat::Uastc, 2, 1 << 20, from(3)).error(), "Model loading canceled");
    // Two levels ask four questions in all, so a query that would cancel on the fifth lets the
    // decoding finish.
    EXPECT_TRUE(decode(uastc, {128, 64}, SourceFormat::Uastc, 2, 1 << 20, from(5)).has_value());

    // BC blocks: before every 4096th block of a 256 × 512 level (8192 blocks).
    const Bytes bc1 = repeat(writers::bc1_solid(1), 64 * 128);
    int asked = 0;
    EXPECT_TRUE(decode(bc1, {256, 512}, SourceFormat::Bc1, 1, 1 << 20, [&] { return ++asked, false; }).has_value());
    EXPECT_EQ(asked, 3);  // before the level, before blocks 0 and 4096 of its 8192
    // The third question falls before block 4096, halfway through the level, and its text is the
    // one used before a level, unlike that of UASTC.
    EXPECT_EQ(decode(bc1, {256, 512}, SourceFormat::Bc1, 1, 1 << 20, from(3)).error(), "Model loading canceled");

    // ETC: before every row of blocks.
    asked = 0;
    EXPECT_TRUE(decode(repeat(writers::etc1_solid(1, 1, 1), 6), {8, 12}, SourceFormat::EtcRgb, 1, 1 << 20,
                       [&] { return ++asked, false; })
                    .has_value());
    // 8 × 12 is two blocks across and three down: one question before the level and three before
    // its rows. Cancelling on the fourth stops before the last row.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(decode(repeat(writers::etc1_solid(1, 1, 1), 6), {8, 12}, SourceFormat::EtcRgb, 1, 1 << 20, from(4))
                  .error(),
              "Model loading canceled");

    // Encoded images: once, before the codec starts.
    EXPECT_EQ(decode(Bytes(10, 0), {4, 4}, SourceFormat::Jpeg, 1, 1 << 20, from(1)).error(), "Model loading canceled");
}

TEST(DecodeLevels, AMalformedUastcBlockFailsTheLevel) {
    // The good block comes first, so the failure is met after part of the level has been decoded,
    // and it still turns the whole result into an error.
    const Bytes reserved = concat({writers::uastc_solid(1, 2, 3, 4), writers::uastc_with_mode_code(0x45)});
    EXPECT_EQ(decode(reserved, {8, 4}, SourceFormat::Uastc).error(), "Malformed UASTC source block");
}

TEST(DecodeLevels, PngSourcesDecodeThroughTheCodec) {
    namespace png = korvel_testkit::png;
    // The file has no alpha samples; the decoder has to add 255 to both pixels.
    const Bytes file = png::write({.width = 2, .height = 1, .colour_type = png::colour::rgb, .samples = {1, 2, 3, 4, 5, 6}});
    const auto decoded = decode(file, {2, 1}, SourceFormat::Png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_EQ(decoded->level_count, 1u);
}

TEST(WriteBlock, ClipsAtTheEdgesAndRefusesRowsPastTheImage) {
    std::array<std::uint8_t, 64> block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i + 1);
    Bytes image(5 * 3 * 4, 0);
    // Written at column 4 of an image 5 wide and 3 high, the block keeps its first column and its
    // first three rows.
    ASSERT_TRUE(texture::write_block(block, image, 5, 3, 4, 0).has_value());
    EXPECT_EQ(pixel(image, 5, 4, 0), (Rgba{1, 2, 3, 4}));
    // Row 2 of the block starts at byte 2 × 16 = 32, which holds 33.
    EXPECT_EQ(pixel(image, 5, 4, 2), (Rgba{33, 34, 35, 36}));
    EXPECT_EQ(pixel(image, 5, 3, 0), (Rgba{0, 0, 0, 0}));
    Bytes small(5 * 2 * 4, 0);
    // The height says 3 but the buffer holds two rows of 20 bytes. Clipping to the stated size
    // would let row 2 through, so the buffer's own length must be checked as well.
    EXPECT_EQ(texture::write_block(block, small, 5, 3, 0, 0).error(), "Invalid BC output row");
}

TEST(ReserveDecoded, TheBudgetBoundsTheOutputsLength) {
    Bytes output(10, 0);
    // The limit applies to what the output already holds plus what is added: 10 + 6 = 16 fits, 10
    // + 7 does not.
    EXPECT_TRUE(texture::reserve_decoded(output, 6, 16).has_value());
    EXPECT_GE(output.capacity(), 16u);
    EXPECT_EQ(texture::reserve_decoded(output, 7, 16).error(), "Decoded texture budget exceeded");
    // 10 plus the largest 64-bit value wraps round to 9, which a plain sum would find within the
    // budget. The refusal must hold even then.
    EXPECT_EQ(texture::reserve_decoded(output, ~0ull, ~0ull).error(), "Decoded texture budget exceeded");
}

}  // namespace
}  // namespace decode_test

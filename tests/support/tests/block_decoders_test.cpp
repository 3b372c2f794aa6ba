// The block decoders checked against blocks whose pixels were taken from an independent decoder
// (a GPU driver's software decoder, reading the same bytes), one block per mode, so that an
// encoder and a decoder cannot share a misreading of a format unseen.

#include "korvel_testkit/block_decoders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace block_decoders_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using korvel_testkit::to_hex;
namespace blocks = korvel_testkit::blocks;

std::span<const std::uint8_t, 16> first_block(const Bytes& b) { return std::span<const std::uint8_t, 16>(b.data(), 16); }

TEST(BlockDecoders, Etc2ModesMatchAnIndependentDecoder) {
    struct Case {
        blocks::Etc2Mode mode;
        std::string_view block, pixels;
    };
    // Random bytes: every alpha half has a random multiplier and table.
    const Case cases[] = {
        {blocks::Etc2Mode::Individual, "a762cef6dd6c8146e1e43ef16ffe18c9",
         "ffffead1bfbf0459bfbf0459ffffea9bbfbf0459bfbf0459bfbf0459bfbf04bf0032dcbf0008b2590032dc890032dc9b0008b2ef0008b2bf"
         "0008b29b2356ffd1"},
        {blocks::Etc2Mode::Differential, "ed258c9639ff05d2ffb6a7bb1819f457",
         "af6555f1af6555d7ffcdbdffaf6555dbfffff5d7ffcdbde7ffcdbdfffffff5ffffffffdffffffffffffffffdffffffdbd6847bdfffc6bddf"
         "d6847be7ffffffdb"},
        {blocks::Etc2Mode::Planar, "4a21d811666ffc7e4a281c9e93f6a1f4",
         "9628655c7f438b44675eb0305078d65ca622815c8f3ca6567757cc306072f13cb71b9c449f36c24e8851e762706bff62c715b83caf2fdd5c"
         "984aff628065ff5c"},
        {blocks::Etc2Mode::T, "ac746be7f447dcea140936fa35ce295d",
         "4a7dff584a7dff581c4fe8743366ffdd3366ff74880099f9880099821c4fe8581c4fe8f91c4fe8dd3366fff9880099cf1c4fe8dd3366ffba"
         "4a7dffcf88009974"},
        {blocks::Etc2Mode::H, "f5c5c4989e0567a8520d8e8eac3fc1c6",
         "31fd31ff31fd31ff8a249bd1ca64db7100bd00a131fd3189ca64dba131fd31ff00bd00a18a249b7131fd31898a249bff31fd31a18a249bff"
         "31fd31ff00bd00d1"},
    };
    for (const auto& c : cases) {
        const Bytes block = from_hex(c.block);
        EXPECT_EQ(blocks::etc2_mode(first_block(block)), c.mode) << c.block;
        const auto pixels = blocks::decode_etc2_rgba8(block, 4, 4);
        ASSERT_TRUE(pixels) << c.block;
        EXPECT_EQ(to_hex(*pixels), c.pixels) << blocks::etc2_mode_name(c.mode);
    }
}

TEST(BlockDecoders, Etc2DifferentialOverflowSelectsTheOtherModes) {
    // Differential colour words whose base plus offset leaves 0 to 31 in red (T), else in green
    // (H), else in blue (planar); in range everywhere, they stay differential.
    struct Case {
        std::string_view colour;
        blocks::Etc2Mode mode;
    };
    const Case cases[] = {
        {"fb000002 00000000", blocks::Etc2Mode::T},             // red 31 + 3
        {"03000002 00000000", blocks::Etc2Mode::Differential},  // red 0 + 3
        {"04000002 00000000", blocks::Etc2Mode::T},             // red 0 - 4
        {"00fb0002 00000000", blocks::Etc2Mode::H},             // green 31 + 3
        {"0000fb02 00000000", blocks::Etc2Mode::Planar},        // blue 31 + 3
        {"fbfbfb00 00000000", blocks::Etc2Mode::Individual},    // the same bits without the diff bit
    };
    for (const auto& c : cases) {
        const Bytes block = from_hex(std::string("ff1d924924924924").append(c.colour));
        EXPECT_EQ(blocks::etc2_mode(first_block(block)), c.mode) << c.colour;
        EXPECT_TRUE(blocks::decode_etc2_rgba8(block, 4, 4)) << c.colour;
    }
}

TEST(BlockDecoders, Bc7ModesMatchAnIndependentDecoder) {
    struct Case {
        int mode;
        std::string_view block, pixels;
    };
    const Case cases[] = {
        {6, "c0a59cd23f0ca2b0b52cfdc037005a41",
         "a2470e9ad0c30973d5d0096ea2470e9adadd086ae5fb076197290fa3d5d0096ebc8b0b84a7540d9697290fa397290fa3cbb60a77b16e0c8d"
         "9c360f9fac610d91"},
        // Partition 60, whose second subset is anchored at texel 2.
        {1, "f235fdf1d8e0e229d18f7a56b1ec9059",
         "d4487bffd10c10ffd32f4fffd2243aff9fc6daff8ec1e8ffe3dd9eff9fc6daffd21825ffd21825ff8ec1e8ffc2d2bbffd32f4fffd45490ff"
         "afcccbff8ec1e8ff"},
    };
    for (const auto& c : cases) {
        const Bytes block = from_hex(c.block);
        EXPECT_EQ(blocks::bc7_mode(first_block(block)), c.mode);
        const auto pixels = blocks::decode_bc7(block, 4, 4);
        ASSERT_TRUE(pixels) << c.block;
        EXPECT_EQ(to_hex(*pixels), c.pixels) << "mode " << c.mode;
    }
}

TEST(BlockDecoders, Bc7RefusesTheModesOurEncoderNeverWrites) {
    Bytes image = from_hex("c0a59cd23f0ca2b0b52cfdc037005a41 c0a59cd23f0ca2b0b52cfdc037005a41");
    ASSERT_TRUE(blocks::decode_bc7(image, 8, 4));
    for (const std::uint8_t mode_byte : {0x00, 0x01, 0x04, 0x08, 0x10, 0x20, 0x80}) {
        image[16] = mode_byte;
        EXPECT_FALSE(blocks::decode_bc7(image, 8, 4)) << int{mode_byte};
    }
    EXPECT_FALSE(blocks::bc7_mode(first_block(Bytes(16, 0))));
}

TEST(BlockDecoders, AstcConstantBlockAndSizes) {
    // A constant-colour block of 16-bit channels (red 0xFFFF, green 0x8000, blue 0, alpha 0xFFFF):
    // the sRGB profile gives their top bytes.
    const Bytes block = from_hex("fcfdffffffffffff ffff008000 00ffff");
    const auto pixels = blocks::decode_astc_srgb(block, 4, 4);
    ASSERT_TRUE(pixels);
    for (int t = 0; t < 16; ++t) EXPECT_EQ(to_hex(Bytes(pixels->begin() + t * 4, pixels->begin() + t * 4 + 4)), "ff8000ff");

    // Every decoder refuses a length that is not one block per 4-by-4 block, or a size that is not
    // a multiple of 4.
    EXPECT_FALSE(blocks::decode_astc_srgb(block, 8, 4));
    EXPECT_FALSE(blocks::decode_etc2_rgba8(block, 4, 5));
    EXPECT_FALSE(blocks::decode_bc7(Bytes(15), 4, 4));
}

TEST(BlockDecoders, Psnr) {
    const Bytes a(4 * 4 * 4, 100);
    Bytes b = a;
    EXPECT_EQ(blocks::psnr(a, b, 4, 4, 4, 4), std::numeric_limits<double>::infinity());
    b[0] = 110;  // one channel 10 off among 16 × 3 counted
    EXPECT_NEAR(blocks::psnr(a, b, 4, 4, 4, 3), 10 * std::log10(255.0 * 255.0 * 48 / 100), 1e-9);
    EXPECT_EQ(blocks::max_difference(a, b, 4, 4, 4, 3), 10);
    // Only the counted rectangle and channels count.
    b[0] = 100;
    b[3] = 0;
    b[(3 * 4 + 3) * 4] = 0;
    EXPECT_EQ(blocks::max_difference(a, b, 4, 3, 3, 3), 0);
}

}  // namespace
}  // namespace block_decoders_test

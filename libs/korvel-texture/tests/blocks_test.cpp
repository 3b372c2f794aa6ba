// The block decoders: BC1 and BC3 beside libsquish's on random blocks, ETC1 beside the test kit's
// ETC2 decoder on the blocks both formats read alike, and UASTC mode codes and solid blocks (the
// other modes are checked against the reference transcoder in uastc_test.cpp).

#include "korvel_texture/texture/blocks.hpp"

#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <random>

#include "korvel_testkit/block_decoders.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_texture/texture/uastc.hpp"

namespace blocks_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture::texture;
namespace writers = korvel_testkit::texture;

using Texels = std::array<std::uint8_t, 64>;

// Random blocks, with a share of equal or ordered colour endpoints so that both BC1 modes and
// both BC3 alpha modes come up often.
template <std::size_t N>
std::array<std::uint8_t, N> random_block(std::mt19937& random) {
    std::array<std::uint8_t, N> block{};
    for (auto& byte : block) byte = static_cast<std::uint8_t>(random());
    const std::size_t colour = N - 8;
    switch (random() % 4) {
    case 0: block[colour + 2] = block[colour], block[colour + 3] = block[colour + 1]; break;  // equal colours
    case 1: block[colour + 1] &= 0x7F, block[colour + 3] |= 0x80; break;                      // colour 0 < colour 1
    default: break;
    }
    if (N == 16 && random() % 3 == 0) block[1] = block[0];
    return block;
}

TEST(BlockDecoders, Bc1AndBc3AgreeWithLibsquish) {
    std::mt19937 random(59);
    for (int i = 0; i < 20000; ++i) {
        const auto bc1 = random_block<8>(random);
        Texels ours{}, theirs{};
        blocks::decode_bc1(bc1, ours);
        squish::Decompress(theirs.data(), bc1.data(), squish::kDxt1);
        ASSERT_EQ(ours, theirs) << "BC1 block " << korvel_testkit::to_hex(Bytes(bc1.begin(), bc1.end()));

        const auto bc3 = random_block<16>(random);
        blocks::decode_bc3(bc3, ours);
        squish::Decompress(theirs.data(), bc3.data(), squish::kDxt5);
        ASSERT_EQ(ours, theirs) << "BC3 block " << korvel_testkit::to_hex(Bytes(bc3.begin(), bc3.end()));
    }
}

TEST(BlockDecoders, Etc1AgreesWithEtc2OnIndividualAndDifferentialBlocks) {
    namespace reference = korvel_testkit::blocks;
    std::mt19937 random(1959);
    int compared = 0;
    int flipped = 0;
    int differential = 0;
    for (int i = 0; i < 20000; ++i) {
        std::array<std::uint8_t, 16> etc2{0xFF};  // EAC alpha: base 255, multiplier 0
        for (std::size_t b = 8; b < 16; ++b) etc2[b] = static_cast<std::uint8_t>(random());
        const auto mode = reference::etc2_mode(etc2);
        // Differential blocks whose second colour leaves 0..31 are ETC2's own modes.
        if (mode != reference::Etc2Mode::Individual && mode != reference::Etc2Mode::Differential) continue;
        const auto theirs = reference::decode_etc2_rgba8(etc2, 4, 4);
        ASSERT_TRUE(theirs.has_value());
        Texels ours{};
        blocks::decode_etc1(std::span<const std::uint8_t, 8>(etc2.data() + 8, 8), ours);
        ASSERT_EQ(Bytes(ours.begin(), ours.end()), *theirs)
            << "block " << korvel_testkit::to_hex(Bytes(etc2.begin() + 8, etc2.end()));
        ++compared;
        flipped += etc2[11] & 1;
        differential += mode == reference::Etc2Mode::Differential;
    }
    EXPECT_GT(compared, 10000);
    EXPECT_GT(flipped, 1000);
    EXPECT_GT(differential, 1000);
}

TEST(BlockDecoders, Etc1HalvesFollowTheFlipBit) {
    // Red 0xF in the first half, 0x0 in the second, table 0, every index 0 (+2).
    for (const bool flip : {false, true}) {
        const Bytes block = writers::etc1_block({.flip = flip, .first = {0xF, 0, 0}, .second = {0x0, 0, 0}});
        Texels texels{};
        blocks::decode_etc1(std::span<const std::uint8_t, 8>(block.data(), 8), texels);
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 4; ++x) {
                const bool first = flip ? y < 2 : x < 2;
                EXPECT_EQ(texels[(y * 4 + x) * 4], first ? 255 : 2) << "flip " << flip << " at " << x << "," << y;
                EXPECT_EQ(texels[(y * 4 + x) * 4 + 3], 255);
            }
    }
}

TEST(Uastc, ModeCodes) {
    // The prefix code of each mode, low bit first, with its length.
    const std::pair<std::uint8_t, unsigned> codes[] = {
        {0x01, 4}, {0x35, 6}, {0x1D, 5}, {0x03, 5}, {0x13, 5}, {0x0B, 5}, {0x1B, 5}, {0x07, 5}, {0x17, 5}, {0x0F, 5},
        {0x02, 3}, {0x00, 2}, {0x06, 3}, {0x1F, 5}, {0x0D, 5}, {0x05, 7}, {0x15, 6}, {0x25, 6}, {0x09, 4},
    };
    for (unsigned mode = 0; mode < std::size(codes); ++mode) {
        const auto [code, length] = codes[mode];
        // The bits above the code belong to the block's fields, whatever they hold.
        for (const std::uint8_t fields : {0x00, 0xFF}) {
            Bytes block = writers::uastc_with_mode_code(static_cast<std::uint8_t>(code | (fields << length & 0x7F)));
            block[1] = fields;
            EXPECT_EQ(uastc::block_mode(std::span<const std::uint8_t, 16>(block.data(), 16)), mode)
                << "code " << int(code) << ", fields " << int(fields);
        }
    }
    const Bytes reserved = writers::uastc_with_mode_code(0x45);
    EXPECT_EQ(uastc::block_mode(std::span<const std::uint8_t, 16>(reserved.data(), 16)), std::nullopt);
}

TEST(Uastc, SolidBlocksUnpackAndTheHeldBackCodeIsRefused) {
    Texels texels{};
    const Bytes solid = writers::uastc_solid(10, 200, 33, 128);
    ASSERT_TRUE(uastc::unpack_block(std::span<const std::uint8_t, 16>(solid.data(), 16), texels).has_value());
    for (unsigned t = 0; t < 16; ++t)
        EXPECT_EQ((std::array<std::uint8_t, 4>{texels[4 * t], texels[4 * t + 1], texels[4 * t + 2], texels[4 * t + 3]}),
                  (std::array<std::uint8_t, 4>{10, 200, 33, 128}));

    const Bytes reserved = writers::uastc_with_mode_code(0x45);
    EXPECT_EQ(uastc::unpack_block(std::span<const std::uint8_t, 16>(reserved.data(), 16), texels).error(),
              "Malformed UASTC source block");
}

}  // namespace
}  // namespace blocks_test

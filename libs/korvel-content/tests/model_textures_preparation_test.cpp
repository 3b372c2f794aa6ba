// Whether a use can be served by a full texture of its source, and the fallbacks of one
// texture's preparation.

#include "korvel_content/model_textures/preparation.hpp"

#include <gtest/gtest.h>

#include "model_texture_fixtures.hpp"

namespace {

using namespace model_texture_fixtures;
using korvel_content::ContentErrorKind;
using mt::EncodedFormat;
using mt::TextureEncoding;
using mt::preparation::can_share;
using mt::preparation::prepare_texture;
namespace writers = korvel_testkit::texture;

using Origins = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(CanShare, OriginsFollowOneCornerDownTheChain) {
    // A 16×16 source of 5 levels.
    const Bytes bytes = filled_chain(SourceFormat::Bc1, {16, 16}, 5, writers::bc1_solid(1));
    // The relaxed column is the answer with a second argument of true, the strict one with false.
    // Strict also wants whole blocks at each level: (8, 8), (4, 4), (2, 2) fails at its third
    // origin, and a width of 6 ends inside a block. Each origin must be the one before it halved
    // and rounded down, so (2, 4), (1, 2), (0, 1) follows one corner, while (4, 4) after (4, 4)
    // does not. Three origins pass here, two or none do not.
    const struct {
        const char* name;
        Extent extent;
        Origins origins;
        bool relaxed, strict;
    } cases[] = {
        {"half a block down at level 1", {8, 8}, {{8, 4}, {4, 2}, {2, 1}}, true, false},
        {"aligned down to 4x4", {8, 8}, {{8, 8}, {4, 4}, {2, 2}}, true, false},
        {"six wide inside the level", {6, 6}, {{0, 0}, {0, 0}, {0, 0}}, true, false},
        {"block aligned", {16, 16}, {{0, 0}, {0, 0}, {0, 0}}, true, true},
        {"two levels of five", {8, 8}, {{0, 0}, {0, 0}}, false, false},
        {"no origins", {8, 8}, {}, false, false},
        {"origin not halved", {8, 8}, {{8, 8}, {4, 4}, {4, 4}}, false, false},
        {"offset by two", {8, 8}, {{2, 4}, {1, 2}, {0, 1}}, true, false},
    };
    for (const auto& c : cases) {
        const TextureUse use = stored_use(SourceFormat::Bc1, {16, 16}, 5, bytes, c.extent, c.origins);
        // Both answers are asked of the same use, so a row shows what the block bounds alone
        // decide.
        EXPECT_EQ(can_share(use, true), c.relaxed) << c.name;
        EXPECT_EQ(can_share(use, false), c.strict) << c.name;
    }
}

TEST(PrepareTexture, FallsBackPathByPath) {
    const Bytes bytes = filled_chain(SourceFormat::Bc1, {16, 16}, 1, writers::bc1_solid(0xF800));
    // The x origin of 2 is no multiple of 4, which rules out copying blocks although the device
    // takes BC1.
    const TextureUse use = stored_use(SourceFormat::Bc1, {16, 16}, 1, bytes, {8, 8}, {{2, 4}});
    const mt::Crop crop{use.extent, use.origins};
    Ledger ledger;
    // Not on block bounds: decoded and encoded instead of copied.
    FakeEncoder fake;
    // The native copy's Unsupported is not the end: the crop goes on to the device's encoder, and
    // the result carries that encoder's format instead of the source's Bc1.
    const auto encoded = prepare_texture(use, crop, {.bc = true, .encoder = EncodedFormat::Bc7}, true, ledger.budget, {},
                                         fake.encoder());
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
    EXPECT_EQ(encoded->encoding, TextureEncoding::encoded(EncodedFormat::Bc7));
    EXPECT_EQ(encoded->levels.size(), 4u);  // 8×8 down to 1×1, generated
    // An encoder that fails ends in Rgba8.
    FakeEncoder wrong{.length = 3};
    // ASTC blocks take 16 bytes, so a length of 3 fits no level. That failure is not returned to
    // the caller; the same crop comes out uncompressed.
    const auto plain = prepare_texture(use, crop, {.bc = true, .encoder = EncodedFormat::Astc}, true, ledger.budget, {},
                                       wrong.encoder());
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    EXPECT_EQ(plain->encoding, TextureEncoding::rgba8());
    // Other failures of the native copy are the result.
    const auto outside = prepare_texture(use, {{8, 8}, {{12, 0}}}, {.bc = true}, true, ledger.budget, {});
    // 12 + 8 = 20 exceeds the 16-pixel source. Decoding could not supply those pixels either, so
    // the Malformed error comes back unchanged, unlike the Unsupported of a crop off the block
    // bounds.
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().kind, ContentErrorKind::Malformed);
    EXPECT_EQ(outside.error().message, "Source atlas rectangle exceeds mip bounds");
}

}  // namespace

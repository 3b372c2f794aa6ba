// A model's texture uses prepared group by group: sharing, encodings per device, fallbacks,
// warnings and the ledger after success and failure.

#include "korvel_content/model_textures/encoded.hpp"

#include <gtest/gtest.h>

#include "korvel_content/model_textures/preparation.hpp"
#include "korvel_testkit/jpeg_writer.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "model_texture_fixtures.hpp"

namespace {

using namespace model_texture_fixtures;
using korvel_content::ContentErrorKind;
using mt::EncodedFormat;
using mt::TextureEncoding;
using mt::TextureSupport;
using mt::encoded::prepare_encoded_textures;
namespace writers = korvel_testkit::texture;
namespace png = korvel_testkit::png;

using Origins = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// An empty table means that no material is recoloured. The tests share it wherever colour is not
// their subject.
const mt::encoded::ColorShiftTable no_shifts;

// The origins of a use at (x, y) of level 0 followed down `levels` levels.
Origins chain_from(std::uint32_t x, std::uint32_t y, std::uint32_t levels) {
    // Shifting halves and rounds down as the levels do: (2, 4) over 4 levels gives (2, 4), (1, 2),
    // (0, 1), (0, 0).
    Origins out;
    for (std::uint32_t i = 0; i < levels; ++i) out.emplace_back(x >> i, y >> i);
    return out;
}

// A prepared set holds its levels' bytes + 512 per texture and its alpha summaries, all Retained.
void expect_accounted(const mt::PreparedTextureSet& set, const Ledger& ledger) {
    // The total is rebuilt from the contents of the set and compared with the ledger at the end,
    // so the ledger passed in has to be one that nothing else is charged to.
    std::uint64_t total = 0;
    for (const auto& texture : set.textures) {
        std::uint64_t levels = 0;
        for (const auto& level : texture.levels) levels += level.size();
        EXPECT_EQ(texture.lease.host_bytes(), levels + 512);
        EXPECT_EQ(texture.lease.lifetime(), rs::ResourceLifetime::Retained);
        total += texture.lease.host_bytes();
        // Every level has exactly its size in the texture's encoding.
        for (std::size_t i = 0; i < texture.levels.size(); ++i)
            EXPECT_EQ(texture.levels[i].size(),
                      mt::chain_size(texture.encoding, mt::level_extent(texture.extent, static_cast<std::uint32_t>(i)), 1));
    }
    // A mask costs one byte for each of its elements. A summary without a mask still holds its 256
    // bytes.
    for (const auto& a : set.assignments) {
        EXPECT_EQ(a.alpha.lease.host_bytes(), (a.alpha.mask ? a.alpha.mask->size() : 0) + 256);
        total += a.alpha.lease.host_bytes();
    }
    // A byte of working memory left behind makes `used` larger than the total, and a lease that
    // was not moved to Retained makes `retained` smaller.
    EXPECT_EQ(ledger.used(), total);
    EXPECT_EQ(ledger.retained(), total);
}

TEST(PrepareEncodedTextures, AtlasCropsShareOnlyWhenCheaper) {
    // 11 levels lead from 1024×1024 down to 1×1.
    const Bytes atlas = filled_chain(SourceFormat::Bc1, {1024, 1024}, 11, writers::bc1_solid(0x1234));
    // Block-aligned crops with their chains down to 4×4, so every level is made of whole blocks
    // (further down, an origin of 512 would fall inside a block).
    const auto crop = [&](std::uint32_t x, std::uint32_t y, std::uint8_t material) {
        // With 8 levels the crop ends at 4×4, where an origin of 512 has become 512 >> 7 = 4,
        // still on a block boundary.
        return stored_use(SourceFormat::Bc1, {1024, 1024}, 11, atlas, {512, 512}, chain_from(x, y, 8), material);
    };
    const TextureSupport bc{.bc = true};
    // Two crops cover half of the atlas and four cover all of it. At level 0 a crop takes 128 *
    // 128 blocks of 8 bytes = 131072 bytes, so four take 524288, exactly what the atlas takes.
    // Even in this limiting case sharing is not cheaper, and each crop stays a texture of its own.
    for (const std::vector<TextureUse>& uses :
         {std::vector{crop(0, 0, 1), crop(512, 0, 2)}, std::vector{crop(0, 0, 1), crop(512, 0, 2), crop(0, 512, 3), crop(512, 512, 4)}}) {
        Ledger ledger;
        const auto set = prepare_encoded_textures(uses, no_shifts, bc, ledger.budget, {});
        ASSERT_TRUE(set.has_value()) << set.error().message;
        ASSERT_EQ(set->textures.size(), uses.size());
        for (std::size_t i = 0; i < uses.size(); ++i) {
            // The device reads BC blocks and the crops lie on block boundaries, so the source
            // format can be kept.
            EXPECT_EQ(set->textures[i].encoding, TextureEncoding::bc1());
            EXPECT_EQ(set->textures[i].extent, (Extent{512, 512}));
            EXPECT_EQ(set->textures[i].levels.size(), 8u);
            // With nothing shared, each use points at its own texture, in the order of the uses.
            EXPECT_EQ(set->assignments[i].texture, i);
            EXPECT_EQ(set->assignments[i].material, uses[i].material);
        }
        EXPECT_TRUE(set->warnings.empty());
        expect_accounted(*set, ledger);
    }

    // A crop whose origin is not on block bounds makes the group share the full native texture.
    const Bytes small = filled_chain(SourceFormat::Bc1, {16, 16}, 5, writers::bc1_solid(0x4321));
    // Column 2 lies inside a 4×4 block, so this 8×8 crop cannot be cut out by taking whole blocks.
    const TextureUse offset = stored_use(SourceFormat::Bc1, {16, 16}, 5, small, {8, 8}, chain_from(2, 4, 4));
    Ledger ledger;
    const auto shared = prepare_encoded_textures(std::vector{offset}, no_shifts, bc, ledger.budget, {});
    ASSERT_TRUE(shared.has_value()) << shared.error().message;
    ASSERT_EQ(shared->textures.size(), 1u);
    EXPECT_EQ(shared->textures[0].extent, (Extent{16, 16}));
    // The source stores five levels but the use names origins for four, and only those are
    // prepared.
    EXPECT_EQ(shared->textures[0].levels.size(), 4u);
    EXPECT_EQ(shared->textures[0].encoding, TextureEncoding::bc1());
    ASSERT_EQ(shared->assignments.size(), 1u);
    // In a shared texture the use has to know where its rectangle lies, so the assignment carries
    // the level 0 origin.
    EXPECT_EQ(shared->assignments[0].origin, (std::pair<std::uint32_t, std::uint32_t>{2, 4}));
    expect_accounted(*shared, ledger);
}

TEST(PrepareEncodedTextures, EncodingFollowsTheDevice) {
    const Bytes bc3 = filled_chain(SourceFormat::Bc3, {8, 8}, 4, writers::bc3_solid(0x7BEF, 255));
    const TextureUse use = stored_use(SourceFormat::Bc3, {8, 8}, 4, bc3, {8, 8}, zero_origins(4));
    const Bytes basis_file = writers::write(writers::uastc_basis(8, 8, 4, {90, 90, 200, 255}));
    TextureUse uastc;
    // Four levels mean four table entries, so the slices begin at 77 + 92 = 169.
    uastc.layout = *MipLayout::stored({8, 8}, 4, SourceFormat::Uastc, 77 + 4 * 23, basis_file.size());
    uastc.bytes = std::make_shared<const Bytes>(basis_file);
    uastc.extent = {8, 8};
    uastc.origins = zero_origins(4);
    // The lower right quarter of the same file: 4×4 at (4, 4) of level 0 and 2×2 at (2, 2) of
    // level 1. Layout and bytes stay those of the whole texture, and only the region differs.
    TextureUse uastc_crop = uastc;
    uastc_crop.extent = {4, 4};
    uastc_crop.origins = {{4, 4}, {2, 2}};
    // `support` says what the device can take: `bc` lets BC sources through as they are, and
    // `encoder` names the format to produce for the rest. When neither helps, the result is RGBA8.
    // The last case shows that `bc` alone does nothing for UASTC, which is not a BC format.
    const struct {
        const char* name;
        TextureUse use;
        TextureSupport support;
        TextureEncoding expected;
        std::size_t levels;
    } cases[] = {
        {"bc3 with bc", use, {.bc = true}, TextureEncoding::bc3(), 4},
        {"bc3 without bc, astc encoder", use, {.encoder = EncodedFormat::Astc}, TextureEncoding::encoded(EncodedFormat::Astc), 4},
        {"bc3 without anything", use, {}, TextureEncoding::rgba8(), 4},
        {"uastc whole, transcoded", uastc, {.encoder = EncodedFormat::Bc7}, TextureEncoding::encoded(EncodedFormat::Bc7), 4},
        // A crop of its own rectangle is decoded and encoded level by level.
        {"uastc crop, encoded", uastc_crop, {.encoder = EncodedFormat::Etc2}, TextureEncoding::encoded(EncodedFormat::Etc2), 2},
        {"uastc without encoder", uastc, {.bc = true}, TextureEncoding::rgba8(), 4},
    };
    for (const auto& c : cases) {
        Ledger ledger;
        // Each case is prepared alone on a fresh ledger, so its choice of encoding cannot depend
        // on another use.
        const auto set = prepare_encoded_textures(std::vector{c.use}, no_shifts, c.support, ledger.budget, {});
        ASSERT_TRUE(set.has_value()) << c.name << ": " << set.error().message;
        // A group that fails leaves a warning and no texture while the call still succeeds, so the
        // first warning is printed when the count is wrong.
        ASSERT_EQ(set->textures.size(), 1u) << c.name << (set->warnings.empty() ? "" : ": " + set->warnings[0]);
        EXPECT_EQ(set->textures[0].encoding, c.expected) << c.name;
        EXPECT_EQ(set->textures[0].levels.size(), c.levels) << c.name;
        expect_accounted(*set, ledger);
    }
}

TEST(PrepareEncodedTextures, PicturesGetAlphaFactsAndFallBackToRgba8) {
    // The alphas pick the flags. Values of 0 and 255 only give a mask without `partial`, a
    // cut-out; a 128 in between sets `partial` as well. PNG without an alpha channel and JPEG are
    // opaque and need no mask.
    const struct {
        const char* name;
        Bytes file;
        SourceFormat format;
        bool mask, partial;
    } cases[] = {
        {"png cut-out", png::write({.width = 2, .height = 1, .colour_type = png::colour::rgba, .samples = {1, 2, 3, 0, 4, 5, 6, 255}}),
         SourceFormat::Png, true, false},
        {"png blend", png::write({.width = 2, .height = 1, .colour_type = png::colour::rgba, .samples = {1, 2, 3, 128, 4, 5, 6, 255}}),
         SourceFormat::Png, true, true},
        {"png opaque", png::write({.width = 2, .height = 1, .colour_type = png::colour::rgb, .samples = {1, 2, 3, 4, 5, 6}}),
         SourceFormat::Png, false, false},
        {"jpeg", korvel_testkit::jpeg::write({.width = 2, .height = 1, .samples = {1, 2, 3, 4, 5, 6}}), SourceFormat::Jpeg, false,
         false},
    };
    for (const auto& c : cases) {
        Ledger ledger;
        // The device's encoder refuses every image: the texture ends as an Rgba8 chain.
        FakeEncoder refusing{.refuse = true};
        // The device asks for ASTC but its encoder refuses. That is no reason to lose the texture:
        // the same pixels are kept as RGBA8.
        const auto set = prepare_encoded_textures(std::vector{picture_use(c.format, c.file, {2, 1})}, no_shifts,
                                                  {.encoder = EncodedFormat::Astc}, ledger.budget, {}, refusing.encoder());
        ASSERT_TRUE(set.has_value()) << c.name << ": " << set.error().message;
        ASSERT_EQ(set->textures.size(), 1u) << c.name;
        EXPECT_EQ(set->textures[0].encoding, TextureEncoding::rgba8()) << c.name;
        // A picture file brings a single image, so the second level, 1×1, is generated from the
        // 2×1 one.
        EXPECT_EQ(set->textures[0].levels.size(), 2u) << c.name;
        ASSERT_EQ(set->assignments.size(), 1u);
        const auto& alpha = set->assignments[0].alpha;
        EXPECT_EQ(alpha.mask.has_value(), c.mask) << c.name;
        // In these cases the transparency is present at level 0, so a mask and `translucent` come
        // together. They are separate facts: translucency found only in a smaller level gives no
        // mask.
        EXPECT_EQ(alpha.translucent, c.mask) << c.name;
        EXPECT_EQ(alpha.partial, c.partial) << c.name;
        EXPECT_EQ(alpha.levels, 2u) << c.name;
        EXPECT_EQ(set->assignments[0].origin, (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
        expect_accounted(*set, ledger);
    }

    // A colourised material's picture is shifted before it is encoded.
    const Bytes grey = png::write({.width = 1, .height = 1, .colour_type = png::colour::grey, .samples = {128}});
    TextureUse use = picture_use(SourceFormat::Png, grey, {1, 1}, 9);
    // Shifts are looked up by material, so the key has to be the material of the use and not its
    // texture.
    mt::encoded::ColorShiftTable shifts{{use.material, {255, 0, 0}}};
    Ledger ledger;
    // Neither BC nor an encoder is supported, so the result stays RGBA8 and the shifted colour can
    // be read directly from the level.
    const auto shifted = prepare_encoded_textures(std::vector{use}, shifts, {}, ledger.budget, {});
    ASSERT_TRUE(shifted.has_value()) << shifted.error().message;
    // The average of a single pixel is the pixel itself, so the grey 128 lands exactly on the
    // target red, and alpha stays 255.
    EXPECT_EQ(shifted->textures[0].levels[0], (Bytes{255, 0, 0, 255}));
}

TEST(PrepareEncodedTextures, FailedGroupsBecomeWarnings) {
    Bytes bytes = filled_chain(SourceFormat::Bc1, {16, 16}, 1, writers::bc1_solid(7));
    TextureUse truncated = stored_use(SourceFormat::Bc1, {16, 16}, 1, bytes, {16, 16}, zero_origins(1), 1);
    // A 16×16 BC1 level takes 16 blocks of 8 bytes = 128 bytes. The range now ends one block
    // early, at 120.
    truncated.layout.levels[0].end -= 8;
    // Bytes 00, 11, 22 up to FF make every digit pair of the printed identifier different, so a
    // wrong byte order or a misplaced dash would show in the warning.
    for (std::size_t i = 0; i < 16; ++i) truncated.texture[i] = static_cast<std::uint8_t>(i * 0x11);
    const TextureUse good = stored_use(SourceFormat::Bc1, {16, 16}, 1, bytes, {16, 16}, zero_origins(1), 2, 0xF0);
    TextureUse too_wide = good;
    // Each use gets its own texture identity, so that each is prepared in its own group and fails
    // or succeeds by itself.
    too_wide.texture = identity(3);
    too_wide.material = identity(30);
    // 9000 is over the 8192 limit and also wider than the 16-pixel source. The expected warning
    // names the limit, so that check has to come before the one against the source's bounds.
    too_wide.extent = {9000, 16};
    TextureUse overflowing = good;
    overflowing.texture = identity(4);
    overflowing.material = identity(40);
    // In 32 bits 0xFFFFFFF0 + 16 wraps to 0, which would look like a rectangle inside the source.
    // The bounds check has to be made without that wrap for the warning to appear.
    overflowing.origins = {{0xFFFFFFF0u, 0}};

    Ledger ledger;
    const auto set = prepare_encoded_textures(std::vector{truncated, good, too_wide, overflowing}, no_shifts,
                                              {.bc = true}, ledger.budget, {});
    // Three of the four groups fail and the call still succeeds, since a damaged texture must not
    // cost the model its other textures.
    ASSERT_TRUE(set.has_value()) << set.error().message;
    ASSERT_EQ(set->warnings.size(), 3u);
    EXPECT_EQ(set->warnings[0],
              "Texture 00112233-4455-6677-8899-aabbccddeeff: Truncated source mip. Source color used.");
    EXPECT_EQ(set->warnings[1], "Texture " + mt::encoded::uuid_text(identity(3)) +
                                    ": Texture dimensions exceed the 8192-pixel limit. Source color used.");
    EXPECT_EQ(set->warnings[2], "Texture " + mt::encoded::uuid_text(identity(4)) +
                                    ": Source atlas rectangle exceeds mip bounds. Source color used.");
    ASSERT_EQ(set->textures.size(), 1u);
    // Failed uses get no assignment at all, so a material missing from this list is one that falls
    // back to its source colour.
    ASSERT_EQ(set->assignments.size(), 1u);
    EXPECT_EQ(set->assignments[0].material, good.material);
    expect_accounted(*set, ledger);

    // Past 32 warnings the rest are dropped.
    std::vector<TextureUse> many;
    // Every use fails in the same way, with texture identities from 0 and material identities from
    // 100, so that each one makes a group and a warning of its own.
    for (int i = 0; i < 40; ++i) {
        TextureUse u = truncated;
        u.texture = identity(static_cast<std::uint8_t>(i));
        u.material = identity(static_cast<std::uint8_t>(100 + i));
        many.push_back(u);
    }
    const auto capped = prepare_encoded_textures(many, no_shifts, {.bc = true}, ledger.budget, {});
    ASSERT_TRUE(capped.has_value());
    // The last 8 of the 40 failures go unreported. The cap is no error, and neither is a set
    // without a texture.
    EXPECT_EQ(capped->warnings.size(), 32u);
    EXPECT_TRUE(capped->textures.empty());
}

TEST(PrepareEncodedTextures, ModelWideFailuresEndThePreparation) {
    // Alpha 200 makes every use translucent with a mask, so the alpha summaries take part in the
    // accounting below.
    const Bytes bytes = filled_chain(SourceFormat::Rgba8, {16, 16}, 5, {1, 2, 3, 200});
    std::vector<TextureUse> uses;
    for (std::uint8_t i = 0; i < 3; ++i)
        uses.push_back(stored_use(SourceFormat::Rgba8, {16, 16}, 5, bytes, {16, 16}, zero_origins(5), i, i));
    // A cancellation at any point of any group ends everything and leaves nothing held.
    for (int after : {0, 1, 5, 20, 60}) {
        Ledger ledger;
        int polls = 0;
        // `after` questions are answered with no and the next one with yes: 0 cancels at the very
        // first question, larger values later in the work. Unlike a damaged texture, a
        // cancellation must not turn into a warning.
        const auto set = prepare_encoded_textures(uses, no_shifts, {.encoder = EncodedFormat::Bc7}, ledger.budget,
                                                  [&] { return polls++ >= after; });
        ASSERT_FALSE(set.has_value()) << after;
        EXPECT_EQ(set.error().kind, ContentErrorKind::Cancelled) << after;
        EXPECT_EQ(ledger.used(), 0u) << after;
    }
    // A budget too small for the second texture ends it with ResourceLimit, not a warning.
    Ledger tight(30 * mib);
    FakeEncoder fake;
    // The 32 MiB that ASTC encoding asks for are more than this 30 MiB limit at any size of image.
    // A refusal of the encoder's working memory is therefore survivable: there is still room for
    // the RGBA8 chain.
    const auto refused = prepare_encoded_textures(uses, no_shifts, {.encoder = EncodedFormat::Astc}, tight.budget, {},
                                                  fake.encoder());
    ASSERT_TRUE(refused.has_value()) << refused.error().message;  // ASTC refused: falls back to Rgba8
    EXPECT_EQ(refused->textures[0].encoding, TextureEncoding::rgba8());
    // One use ends up holding 341 pixels * 4 = 1364 bytes of levels + 512, and a mask of 256 bytes
    // + 256, 2388 in all. Of the 3000 bytes 612 remain, too few for a second one. RGBA8 is already
    // the last resort, so nothing is left to fall back to.
    Ledger tiny(3000);
    const auto ended = prepare_encoded_textures(uses, no_shifts, {}, tiny.budget, {});
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().kind, ContentErrorKind::ResourceLimit);
    // Ending the preparation also gives back what the groups finished before it were holding.
    EXPECT_EQ(tiny.used(), 0u);
}

}  // namespace

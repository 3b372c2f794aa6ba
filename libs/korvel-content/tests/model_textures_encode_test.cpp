// Row views, level encoding, decode-and-encode chains and UASTC transcoding.

#include "korvel_content/model_textures/encode.hpp"

#include <gtest/gtest.h>

#include "korvel_content/model_textures/pixels.hpp"
#include "korvel_content/model_textures/preparation.hpp"
#include "korvel_testkit/block_decoders.hpp"
#include "model_texture_fixtures.hpp"

namespace {

using namespace model_texture_fixtures;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using mt::EncodedFormat;
using mt::TextureEncoding;
namespace encode = mt::encode;
namespace pixels = mt::pixels;
namespace writers = korvel_testkit::texture;

// A width × height RGBA image whose pixel (x, y) is (x, y, 7, 255).
Bytes numbered(std::uint32_t w, std::uint32_t h) {
    // Row-major order: pixel (x, y) starts at byte (y * w + x) * 4, and its first two bytes name
    // its own column and row, so a test can tell which pixel landed where. The casts to one byte
    // hold this only up to 256 columns or rows.
    Bytes out;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) out.insert(out.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
    return out;
}

TEST(CropView, RectanglesOfAnImage) {
    const Bytes image = numbered(6, 4);
    // A 3×2 rectangle at column 2, row 1. The view keeps the image's stride of 6 * 4 = 24 bytes
    // and exposes 3 * 4 = 12 bytes a row. Its bytes run from the first pixel of the crop to the
    // end of its last row: 24 + 12 = 36, not 2 * 24.
    const auto view = encode::crop_view(image, 6, 4, {3, 2}, {2, 1});
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->rows, 2u);
    EXPECT_EQ(view->stride, 24u);
    EXPECT_EQ(view->row_length, 12u);
    EXPECT_EQ(view->bytes.size(), (3u + 6) * 4);
    // Row 1 of the view is row 2 of the image and begins at column 2, so both bytes are 2.
    EXPECT_EQ(view->row(1)[0], 2);
    EXPECT_EQ(view->row(1)[1], 2);

    const ContentError outside{ContentErrorKind::Malformed, "Source atlas rectangle exceeds mip bounds"};
    // Column 2 + width 5 = 7 passes the image's 6 columns.
    EXPECT_EQ(encode::crop_view(image, 6, 4, {5, 2}, {2, 1}).error(), outside);  // one pixel wider
    // An empty rectangle is refused with the same error as one that sticks out, so a view has at
    // least one pixel across.
    EXPECT_EQ(encode::crop_view(image, 6, 4, {0, 2}, {0, 0}).error(), outside);
    // 6 * 4 * 4 = 96 bytes are needed and 95 are given. The rectangle itself fits, so this reaches
    // the length check, which has its own message.
    EXPECT_EQ(encode::crop_view(std::span(image).first(95), 6, 4, {6, 4}, {0, 0}).error(),
              (ContentError{ContentErrorKind::Malformed, "Truncated source mip"}));
}

TEST(EncodeLevel, PadsToWholeBlocksAndChecksTheEncoder) {
    Ledger ledger;
    const Bytes image = numbered(5, 3);
    // The crop is the whole 5×3 image. Its pixels belong to `image`, which has to outlive the
    // view.
    const encode::RowView view = *encode::crop_view(image, 5, 3, {5, 3}, {0, 0});
    FakeEncoder fake;
    const auto blocks = encode::encode_level(view, {5, 3}, TextureEncoding::encoded(EncodedFormat::Astc), ledger.budget,
                                             fake.encoder());
    ASSERT_TRUE(blocks.has_value()) << blocks.error().message;
    // 5×3 rounds up to 8×4, which is two 4×4 blocks of 16 bytes each.
    EXPECT_EQ(blocks->size(), 32u);
    // The encoder saw 8×4: columns 5 to 7 repeat column 4, row 3 repeats row 2.
    ASSERT_EQ(fake.images->size(), 1u);
    const Bytes& padded = fake.images->front();
    ASSERT_EQ(padded.size(), 8u * 4 * 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Offset in the padded 8-pixel-wide image, not in the 5-pixel-wide source. Pixel (7,
            // 3), for example, has to hold the coordinates (4, 2), the last real column and row.
            const std::size_t at = (y * 8 + x) * 4;
            EXPECT_EQ(padded[at], std::min(x, 4u));
            EXPECT_EQ(padded[at + 1], std::min(y, 2u));
        }
    // Working memory is given back before the call returns, and the returned blocks are not
    // charged to the budget here although they are still alive. Keeping them on the ledger is the
    // caller's job.
    EXPECT_EQ(ledger.used(), 0u);

    // RGBA8 has no blocks, so the level keeps its 5×3 size and its 60 bytes come back without
    // padding.
    const auto rgba = encode::encode_level(view, {5, 3}, TextureEncoding::rgba8(), ledger.budget, fake.encoder());
    EXPECT_EQ(*rgba, image);

    const ContentError failed{ContentErrorKind::Unsupported, "Model texture Astc compression failed"};
    // 16 bytes are half of the two blocks needed. Output of the wrong length has to end in the
    // same error as an encoder that refuses, and neither may leave an admission behind.
    for (FakeEncoder bad : {FakeEncoder{.length = 16}, FakeEncoder{.refuse = true}}) {
        const auto result = encode::encode_level(view, {5, 3}, TextureEncoding::encoded(EncodedFormat::Astc),
                                                 ledger.budget, bad.encoder());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), failed);
        EXPECT_EQ(ledger.used(), 0u);
    }
    // Empty output is a failure too, and the message carries the name of the format that was asked
    // for.
    FakeEncoder etc{.length = 0};
    EXPECT_EQ(encode::encode_level(view, {5, 3}, TextureEncoding::encoded(EncodedFormat::Etc2), ledger.budget,
                                   etc.encoder())
                  .error()
                  .message,
              "Model texture Etc2 compression failed");

    // The encoder's working memory is admitted first: 8 × 4 × 64 bytes and 32 MiB for ASTC.
    Ledger small(32 * mib);
    // The limit is exactly 32 MiB, so ASTC's fixed part would fit alone and the 8 * 4 * 64 = 2048
    // bytes on top of it go over.
    const auto refused = encode::encode_level(view, {5, 3}, TextureEncoding::encoded(EncodedFormat::Astc), small.budget,
                                              fake.encoder());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ContentErrorKind::ResourceLimit);
    // BC7 passes in the same budget, which shows that the 32 MiB are not asked for with this
    // format.
    EXPECT_TRUE(encode::encode_level(view, {5, 3}, TextureEncoding::encoded(EncodedFormat::Bc7), small.budget,
                                     fake.encoder())
                    .has_value());
}

TEST(EncodeWithMips, ChainsDownToOnePixel) {
    // Each side is halved and rounded down but never goes below 1, and the chain ends when both
    // are 1. So 5×3 goes to 2×1, while 8×2 keeps height 1 for three levels until its width gets
    // there.
    const struct {
        Extent extent;
        std::vector<Extent> levels;
    } cases[] = {
        {{1, 1}, {{1, 1}}},
        {{5, 3}, {{5, 3}, {2, 1}, {1, 1}}},
        {{8, 2}, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        Ledger ledger;
        const Bytes image = numbered(c.extent.width, c.extent.height);
        for (TextureEncoding e : {TextureEncoding::rgba8(), TextureEncoding::encoded(EncodedFormat::Bc7)}) {
            auto chain = pixels::encode_with_mips(image, c.extent, e, ledger.budget, {});
            ASSERT_TRUE(chain.has_value()) << chain.error().message;
            ASSERT_EQ(chain->levels.size(), c.levels.size());
            // Sizes are compared level by level because a block format never goes below one block:
            // the 1×1 level takes 4 bytes in RGBA8 and 16 in BC7.
            for (std::size_t i = 0; i < c.levels.size(); ++i)
                EXPECT_EQ(chain->levels[i].size(), mt::chain_size(e, c.levels[i], 1)) << i;
            // For 5×3 in RGBA8 this is 60 + 8 + 4 = 72 bytes of levels, 584 with the fixed 512. In
            // BC7 it is 32 + 16 + 16 = 64, so 576.
            EXPECT_EQ(chain->lease.host_bytes(), mt::chain_size(e, c.extent, c.levels.size()) + 512);
            // Equality here means that all working memory of the encoding is gone; equality on the
            // next line means that what stays is counted as Retained.
            EXPECT_EQ(ledger.used(), chain->lease.host_bytes());
            EXPECT_EQ(ledger.retained(), chain->lease.host_bytes());
        }
    }
    // The real encoder's blocks decode back near the image.
    Ledger ledger;
    const Bytes flat = filled_chain(SourceFormat::Rgba8, {8, 8}, 1, {200, 100, 50, 255});
    // Without an encoder argument the default one runs, so this part checks real blocks rather
    // than the fake's.
    const auto bc7 = pixels::encode_with_mips(flat, {8, 8}, TextureEncoding::encoded(EncodedFormat::Bc7), ledger.budget, {});
    ASSERT_TRUE(bc7.has_value()) << bc7.error().message;
    const auto decoded = korvel_testkit::blocks::decode_bc7(bc7->levels[0], 8, 8);
    ASSERT_TRUE(decoded.has_value());
    // BC7 is lossy, so the colour is compared within 2 steps even though the image is flat.
    EXPECT_NEAR((*decoded)[0], 200, 2);
    EXPECT_NEAR((*decoded)[1], 100, 2);

    int polls = 0;
    // The first question passes and the second one cancels, so the work has begun when it is
    // stopped.
    const auto cancelled = pixels::encode_with_mips(numbered(8, 8), {8, 8}, TextureEncoding::rgba8(), ledger.budget,
                                                    [&] { return ++polls > 1; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), (ContentError{ContentErrorKind::Cancelled, "content preparation canceled"}));
    // `bc7` is still alive and shares this ledger: its 64 + 16 + 16 + 16 bytes of levels and 512
    // more, 624 in all, are the only bytes left after the cancellation.
    EXPECT_EQ(ledger.used(), bc7->lease.host_bytes());
}

TEST(EncodeFromSource, CropsEachLevelOrGeneratesThem) {
    // A 16×16 RGBA chain of 3 levels; the crop is 8×8 at (4, 4), (2, 2), (1, 1).
    Bytes bytes = filled_chain(SourceFormat::Rgba8, {16, 16}, 3, {10, 20, 30, 255});
    // Origins halve with the levels. At level 2 the source is 4×4 and the crop is 2×2 at (1, 1),
    // still inside.
    const TextureUse use = stored_use(SourceFormat::Rgba8, {16, 16}, 3, bytes, {8, 8}, {{4, 4}, {2, 2}, {1, 1}});
    Ledger ledger;
    FakeEncoder fake;
    // The region is passed separately from the use, so the calls below can read other rectangles
    // from the same source. With generation off, each origin yields one level cut from the stored
    // level of the same index.
    const auto stored = pixels::encode_from_source(use, {use.extent, use.origins},
                                                   TextureEncoding::encoded(EncodedFormat::Etc2), false, ledger.budget,
                                                   {}, fake.encoder());
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    ASSERT_EQ(stored->levels.size(), 3u);
    // A 2×2 level is padded to one whole block.
    EXPECT_EQ(stored->levels[2].size(), 16u);
    EXPECT_EQ(ledger.used(), mt::chain_size(TextureEncoding::encoded(EncodedFormat::Etc2), {8, 8}, 3) + 512);

    // One origin with generation on: all four levels down to 1×1 come from level 0.
    const auto generated = pixels::encode_from_source(use, {use.extent, {{4, 4}}}, TextureEncoding::rgba8(), true,
                                                      ledger.budget, {});
    ASSERT_TRUE(generated.has_value()) << generated.error().message;
    // The source stores only 3 levels, so the fourth can only be there because the chain was
    // generated. The flat colour survives the downscaling exactly, which makes the 1×1 level
    // predictable.
    EXPECT_EQ(generated->levels.size(), 4u);
    EXPECT_EQ(generated->levels[3], (Bytes{10, 20, 30, 255}));

    // Column 9 + width 8 = 17 is past the 16-pixel source, while the rows, 4 + 8 = 12, would fit.
    const auto outside = pixels::encode_from_source(use, {{8, 8}, {{9, 4}}}, TextureEncoding::rgba8(), true,
                                                    ledger.budget, {});
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().message, "Source atlas rectangle exceeds mip bounds");

    FakeEncoder wrong{.length = 8};
    // `stored` and `generated` still hold their leases, so the failure is measured against this
    // value and not against zero.
    const std::uint64_t before = ledger.used();
    const auto failed = pixels::encode_from_source(use, {use.extent, use.origins},
                                                   TextureEncoding::encoded(EncodedFormat::Astc), false, ledger.budget,
                                                   {}, wrong.encoder());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), (ContentError{ContentErrorKind::Unsupported, "Model texture Astc compression failed"}));
    EXPECT_EQ(ledger.used(), before);
}

TEST(TranscodeWhole, UastcLevelsInTheTargetFormat) {
    // The levels are 8×4, 4×2 and 2×1, which take 2, 1 and 1 blocks.
    const Bytes file = writers::write(writers::uastc_basis(8, 4, 3, {200, 40, 40, 255}));
    // The slices follow the header and the slice table.
    const std::uint64_t start = 77 + 3 * 23;
    TextureUse use;
    // Offsets count from the start of the file, since `use.bytes` below is the whole file. With
    // one table entry for each of the 3 levels the slices begin at 77 + 69 = 146.
    use.layout = *MipLayout::stored({8, 4}, 3, SourceFormat::Uastc, start, file.size());
    use.bytes = std::make_shared<const Bytes>(file);
    use.extent = {8, 4};
    use.origins = zero_origins(3);

    Ledger ledger;
    // The region equals the whole use, so the blocks are transcoded level by level with no
    // cropping.
    const auto whole = mt::preparation::transcode_whole(use, {use.extent, use.origins}, EncodedFormat::Bc7,
                                                        ledger.budget, {});
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    ASSERT_EQ(whole->levels.size(), 3u);
    EXPECT_EQ(whole->levels[0].size(), 32u);
    EXPECT_EQ(whole->levels[2].size(), 16u);
    EXPECT_EQ(whole->encoding, TextureEncoding::encoded(EncodedFormat::Bc7));
    const auto decoded = korvel_testkit::blocks::decode_bc7(whole->levels[0], 8, 4);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_NEAR((*decoded)[0], 200, 2);
    EXPECT_NEAR((*decoded)[1], 40, 2);
    // The sum is 576: one block is the smallest level, so the 4×2 and 2×1 levels cost 16 bytes
    // each, and the transcoder's temporary memory is gone.
    EXPECT_EQ(ledger.used(), 32u + 16 + 16 + 512);

    // Level 0 needs 32 bytes and gets 48. Output that is too long is refused as well, and here it
    // counts as Malformed, not as Unsupported as in the encoding path.
    FakeEncoder wrong{.length = 48};
    const auto invalid = mt::preparation::transcode_whole(use, {use.extent, use.origins}, EncodedFormat::Astc,
                                                          ledger.budget, {}, wrong.encoder());
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), (ContentError{ContentErrorKind::Malformed, "Invalid transcoded mip extent"}));

    FakeEncoder refusing{.refuse = true};
    // `transcode_level` takes no budget and reports the texture library's error type, so its kind
    // is checked against a different enum from the calls around it.
    const auto refused = mt::transcode_level(use, 0, EncodedFormat::Etc2, {}, refusing.encoder());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, korvel_texture::TextureErrorKind::Unsupported);
    EXPECT_TRUE(refused.error().message.starts_with("Basis transcode: ")) << refused.error().message;

    // The copy shares the file bytes but has its own layout, so cutting the layout to level 0
    // leaves `use` intact. Asking for level 1 then finds no entry.
    TextureUse missing = use;
    missing.layout.levels.resize(1);
    const auto no_level = mt::transcode_level(missing, 1, EncodedFormat::Etc2, {});
    ASSERT_FALSE(no_level.has_value());
    EXPECT_EQ(no_level.error().message, "Basis: Missing source mip");

    // This path has its own cancellation text, different from the one that the other preparations
    // give.
    const auto cancelled = mt::preparation::transcode_whole(use, {use.extent, use.origins}, EncodedFormat::Astc,
                                                            ledger.budget, [] { return true; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), (ContentError{ContentErrorKind::Cancelled, "Basis transcoding canceled"}));
    // Of all the calls above only `whole` still holds memory; the failed ones gave theirs back.
    EXPECT_EQ(ledger.used(), whole->lease.host_bytes());
}

}  // namespace

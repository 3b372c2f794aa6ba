// Encodings, device support, size arithmetic, source access, failures and the merging of
// prepared sets.

#include "korvel_content/model_textures.hpp"

#include <gtest/gtest.h>

#include "model_texture_fixtures.hpp"

namespace {

using namespace model_texture_fixtures;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using mt::EncodedFormat;
using mt::TextureEncoding;

TEST(ModelTextureEncodings, TextsUnitsAndDeviceSupport) {
    // The unit is the bytes of one 4×4 block for the compressed encodings and of one pixel for
    // Rgba8.
    const struct {
        TextureEncoding encoding;
        const char* text;
        std::uint64_t unit;
    } rows[] = {
        {TextureEncoding::bc1(), "Bc1", 8},
        {TextureEncoding::bc3(), "Bc3", 16},
        {TextureEncoding::etc_rgb(), "EtcRgb", 8},
        {TextureEncoding::encoded(EncodedFormat::Astc), "Encoded(Astc)", 16},
        {TextureEncoding::encoded(EncodedFormat::Etc2), "Encoded(Etc2)", 16},
        {TextureEncoding::encoded(EncodedFormat::Bc7), "Encoded(Bc7)", 16},
        {TextureEncoding::rgba8(), "Rgba8", 4},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mt::encoding_text(row.encoding), row.text);
        EXPECT_EQ(row.encoding.bytes_per_unit(), row.unit) << row.text;
        // A 1×1 level is one block, or one pixel.
        EXPECT_EQ(mt::chain_size(row.encoding, {1, 1}, 1), row.unit) << row.text;
    }
    // The bare format name has no "Encoded(...)" around it, as encoding_text gives. Two encoded
    // values with the same 16-byte unit must still differ by the format they hold.
    EXPECT_EQ(mt::format_text(EncodedFormat::Etc2), "Etc2");
    EXPECT_NE(TextureEncoding::encoded(EncodedFormat::Astc), TextureEncoding::encoded(EncodedFormat::Bc7));

    // The first two support fields follow the bc and etc2 features, while astc shows only in the
    // encoder. Where several are present the encoder is Astc before Bc7 before Etc2, and with none
    // there is no encoder.
    const struct {
        mt::DeviceFeatures features;
        mt::TextureSupport support;
    } devices[] = {
        {{}, {false, false, std::nullopt}},
        {{.bc = true}, {true, false, EncodedFormat::Bc7}},
        {{.etc2 = true}, {false, true, EncodedFormat::Etc2}},
        {{.astc = true}, {false, false, EncodedFormat::Astc}},
        {{.bc = true, .etc2 = true, .astc = true}, {true, true, EncodedFormat::Astc}},
        {{.bc = true, .etc2 = true}, {true, true, EncodedFormat::Bc7}},
    };
    for (const auto& d : devices) {
        EXPECT_EQ(mt::TextureSupport::from_device_features(d.features), d.support);
        // The preference alone must agree with the encoder chosen in the full support record.
        EXPECT_EQ(mt::preferred(d.features), d.support.encoder);
    }
}

TEST(ModelTextureSizes, LevelsChainsAndAlignedExtents) {
    // Sides are halved rounding down but never fall below 1: 6 >> 2 and 5 >> 2 are both 1, and
    // 8192 reaches 1 at level 13 while the height of 1 stays.
    EXPECT_EQ(mt::level_extent({6, 5}, 2), (Extent{1, 1}));
    EXPECT_EQ(mt::level_extent({8192, 1}, 13), (Extent{1, 1}));
    EXPECT_EQ(mt::block_aligned_extent({6, 5}, 0), (Extent{8, 8}));
    // At level 3 the sides are down to one pixel, which still fills a whole 4×4 block.
    EXPECT_EQ(mt::block_aligned_extent({6, 5}, 3), (Extent{4, 4}));
    // 5×3 pixels cover two blocks across and one down; uncompressed, each of the 15 pixels is a
    // unit.
    EXPECT_EQ(mt::level_units(TextureEncoding::bc1(), {5, 3}), 2u);
    EXPECT_EQ(mt::level_units(TextureEncoding::rgba8(), {5, 3}), 15u);
    // 16×16 BC1: 16 + 4 + 1 + 1 + 1 blocks of 8 bytes.
    EXPECT_EQ(mt::chain_size(TextureEncoding::bc1(), {16, 16}, 5), 23u * 8);
    // Base level 2 of a 2-level chain starts at level 1 (8×8, 4 blocks), which is also its last.
    EXPECT_EQ(mt::chain_bytes(TextureEncoding::bc1(), {16, 16}, 2, 2, false), 4u * 8);
    // No level follows the base here, so the last argument makes no difference to the sum.
    EXPECT_EQ(mt::chain_bytes(TextureEncoding::bc1(), {16, 16}, 2, 2, true), 4u * 8);
    // From base 0 all three levels count: 21 blocks, or 168 bytes.
    EXPECT_EQ(mt::chain_bytes(TextureEncoding::bc1(), {16, 16}, 3, 0, true), (16u + 4 + 1) * 8);
    // Sides are rounded up to whole blocks first: 6×6 at base 0 is counted as 8×8, 4×4, 2×2.
    EXPECT_EQ(mt::chain_bytes(TextureEncoding::rgba8(), {6, 6}, 3, 0, true), (64u + 16 + 4) * 4);
}

TEST(ModelTextureSources, LevelBytesAndFailures) {
    // Level 0 takes 2×2×4 = 16 bytes and level 1 the remaining 4, which makes up the 20 bytes
    // exactly.
    TextureUse use = stored_use(SourceFormat::Rgba8, {2, 2}, 2, Bytes(20, 7), {2, 2}, zero_origins(2));
    ASSERT_TRUE(mt::source_level_bytes(use, 1).has_value());
    EXPECT_EQ(mt::source_level_bytes(use, 1)->size(), 4u);
    EXPECT_FALSE(mt::source_level_bytes(use, 2).has_value());
    // One byte more than the source holds. The range has to be checked against the real bytes,
    // since the layout can claim more than there are.
    use.layout.levels[1].end = 21;  // past the source bytes
    EXPECT_FALSE(mt::source_level_bytes(use, 1).has_value());
    // Both ends lie within the 20 bytes, so only comparing them with each other catches this; an
    // unsigned length would wrap round.
    use.layout.levels[1] = {18, 17, 1, 1};  // inverted
    EXPECT_FALSE(mt::source_level_bytes(use, 1).has_value());

    // Whatever kind comes in, the result is a ResourceLimit, and the original kind survives as the
    // prefix of the text.
    EXPECT_EQ(mt::resource_limit_failure({ContentErrorKind::Internal, "Resource ownership accounting is inconsistent"}),
              (ContentError{ContentErrorKind::ResourceLimit, "Internal: Resource ownership accounting is inconsistent"}));
    Ledger small(1000);
    const auto refused = mt::admit(small.budget, 2000);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ContentErrorKind::ResourceLimit);
    EXPECT_TRUE(refused.error().message.starts_with("ResourceLimit: Resource allocation needs ")) << refused.error().message;
    // The refused 2000 must have reserved nothing, so 600 still fits the same ledger of 1000.
    const auto granted = mt::admit(small.budget, 600);
    ASSERT_TRUE(granted.has_value());
    EXPECT_EQ(granted->category(), rs::ResourceCategory::ModelTextures);

    Ledger roomy(1000);
    // The sum runs over the levels between the full picture and the 1×1 one: 8×4, 4×2 and 2×1
    // pixels at 3 bytes each, 126 in all. It is booked as Preparation, unlike the texture leases
    // of admit.
    const auto levels = mt::admit_reduced_levels({16, 8}, roomy.budget);
    ASSERT_TRUE(levels.has_value()) << levels.error().message;
    EXPECT_EQ(levels->host_bytes(), 3u * (32 + 8 + 2));
    EXPECT_EQ(levels->category(), rs::ResourceCategory::Preparation);

    // Cancelled, Io and ResourceLimit count as transient; a changed or malformed source and an
    // internal error do not.
    const struct {
        ContentErrorKind kind;
        bool transient;
    } kinds[] = {{ContentErrorKind::Cancelled, true},      {ContentErrorKind::Io, true},
                 {ContentErrorKind::ResourceLimit, true},  {ContentErrorKind::SourceChanged, false},
                 {ContentErrorKind::Malformed, false},     {ContentErrorKind::Internal, false}};
    for (const auto& k : kinds) {
        const auto c = korvel_content::classify_failure({k.kind, "why"});
        EXPECT_EQ(c.transient, k.transient);
        EXPECT_EQ(c.text, std::string(korvel_content::kind_name(k.kind)) + ": why");
        EXPECT_EQ(c.kind, k.kind);
    }
}

TEST(ModelTextureSets, WarningsStopAtThirtyTwo) {
    // Thirty warnings are held and five offered, so the limit of 32 leaves room for the first two,
    // in their order.
    std::vector<std::string> model(30, "earlier");
    mt::PreparedTextureSet result;
    for (int i = 0; i < 5; ++i) result.warnings.push_back("texture " + std::to_string(i));
    korvel_content::append_warnings(model, result);
    ASSERT_EQ(model.size(), 32u);
    EXPECT_EQ(model[30], "texture 0");
    EXPECT_EQ(model[31], "texture 1");

    // Merging batches moves the batch's texture indices past the textures already held.
    Ledger ledger;
    // 516 is the 4 bytes of a 1×1 Rgba8 level plus 512.
    const auto texture = [&] {
        return mt::PreparedTexture{{Bytes(4)}, *mt::admit(ledger.budget, 516), {1, 1}, 0, TextureEncoding::rgba8()};
    };
    // The index counts within the assignment's own set, which is why merging has to shift it.
    const auto assignment = [&](std::size_t index, std::uint8_t material) {
        mt::TextureAssignment a{.material = identity(material),
                                .alpha = {.lease = *mt::admit(ledger.budget, 256)},
                                .texture = index};
        return a;
    };
    mt::PreparedTextureSet set;
    set.textures.push_back(texture());
    set.assignments.push_back(assignment(0, 1));
    set.warnings.assign(31, "w");
    mt::PreparedTextureSet batch;
    batch.textures.push_back(texture());
    batch.textures.push_back(texture());
    batch.assignments.push_back(assignment(1, 2));
    batch.warnings = {"a", "b"};
    mt::append_prepared(set, std::move(batch));
    ASSERT_EQ(set.textures.size(), 3u);
    ASSERT_EQ(set.assignments.size(), 2u);
    // Index 1 in the batch plus the one texture already held gives 2.
    EXPECT_EQ(set.assignments[1].texture, 2u);
    // 31 held and 2 offered make 33, so "a" is kept and "b" dropped.
    EXPECT_EQ(set.warnings.size(), 32u);
    EXPECT_EQ(set.warnings.back(), "a");
    // Clearing the set gives back its leases. The batch is still in scope, so a zero here also
    // shows that its leases moved into the set and none stayed behind.
    set = {};
    EXPECT_EQ(ledger.used(), 0u);
}

}  // namespace

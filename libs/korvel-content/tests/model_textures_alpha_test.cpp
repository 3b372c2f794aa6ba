// Alpha classification of texture uses over their levels, with its admissions.

#include "korvel_content/model_textures/alpha.hpp"

#include <gtest/gtest.h>

#include "model_texture_fixtures.hpp"

namespace {

using namespace model_texture_fixtures;
using korvel_content::ContentErrorKind;
using mt::alpha::classify_alpha;

// An 8×8 RGBA chain of 4 levels, every pixel opaque, with alphas set by (level, pixel index).
TextureUse rgba_chain(std::vector<std::tuple<std::uint32_t, std::size_t, std::uint8_t>> alphas) {
    Bytes bytes = filled_chain(SourceFormat::Rgba8, {8, 8}, 4, {50, 60, 70, 255});
    const std::size_t starts[] = {0, 64 * 4, 80 * 4, 84 * 4};
    for (auto [level, pixel, a] : alphas) bytes[starts[level] + pixel * 4 + 3] = a;
    return stored_use(SourceFormat::Rgba8, {8, 8}, 4, bytes, {8, 8}, zero_origins(4));
}

TEST(ClassifyAlpha, TranslucentPartialAndMask) {
    struct Case {
        const char* name;
        TextureUse use;
        bool translucent, partial, mask;
    };
    const Bytes punch = korvel_testkit::texture::bc1_block(0, 0xFFFF, 0xFFFFFFFF);
    const Case cases[] = {
        {"opaque", rgba_chain({}), false, false, false},
        {"level 2 alpha 200", rgba_chain({{2, 1, 200}}), true, false, false},
        {"level 0 cut-out", rgba_chain({{0, 0, 0}, {0, 5, 255}}), true, false, true},
        {"level 0 blend", rgba_chain({{0, 9, 128}}), true, true, true},
        // BC1 counts as opaque here even with blocks that select transparent black.
        {"bc1 punch-through", stored_use(SourceFormat::Bc1, {4, 4}, 1, punch, {4, 4}, zero_origins(1)), false, false, false},
    };
    for (const Case& c : cases) {
        Ledger ledger;
        auto summary = classify_alpha(c.use, ledger.budget, {});
        ASSERT_TRUE(summary.has_value()) << c.name << ": " << summary.error().message;
        EXPECT_EQ(summary->translucent, c.translucent) << c.name;
        EXPECT_EQ(summary->partial, c.partial) << c.name;
        EXPECT_EQ(summary->mask.has_value(), c.mask) << c.name;
        EXPECT_EQ(summary->levels, c.use.origins.size()) << c.name;
        EXPECT_EQ(summary->material, c.use.material) << c.name;
        // The lease keeps the mask and 256 bytes, at Retained, and nothing else is held.
        const std::uint64_t kept = (c.mask ? 64 : 0) + 256;
        EXPECT_EQ(summary->lease.host_bytes(), kept) << c.name;
        EXPECT_EQ(ledger.used(), kept) << c.name;
        EXPECT_EQ(ledger.retained(), kept) << c.name;
        EXPECT_EQ(summary->lease.category(), rs::ResourceCategory::ModelTextures) << c.name;
    }
    Ledger ledger;
    const auto blend = classify_alpha(rgba_chain({{0, 9, 128}}), ledger.budget, {});
    EXPECT_EQ((*blend->mask)[9], 128);
    EXPECT_EQ((*blend->mask)[8], 255);
}

TEST(ClassifyAlpha, FailuresReleaseTheirAdmissions) {
    // A cancellation that turns true between levels: level 0 asks once and then before each of
    // its 8 rows, so the tenth question is the one before level 1.
    int polls = 0;
    Ledger ledger;
    const auto cancelled = classify_alpha(rgba_chain({}), ledger.budget, [&] { return ++polls > 9; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, ContentErrorKind::Cancelled);
    EXPECT_EQ(cancelled.error().message, "content preparation canceled");
    EXPECT_EQ(ledger.used(), 0u);

    // The source's own failure keeps its text with the content kind of the same name.
    TextureUse outside = rgba_chain({});
    outside.origins[1] = {1, 0};
    const auto bad = classify_alpha(outside, ledger.budget, {});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, ContentErrorKind::Malformed);
    EXPECT_EQ(bad.error().message, "Alpha region outside source mip");
    EXPECT_EQ(ledger.used(), 0u);

    // 64 + 256 bytes fit, the second level's 16 + 256 more do not.
    Ledger tight(64 + 256 + 100);
    const auto refused = classify_alpha(rgba_chain({}), tight.budget, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ContentErrorKind::ResourceLimit);
    EXPECT_TRUE(refused.error().message.starts_with("ResourceLimit: ")) << refused.error().message;
    EXPECT_EQ(tight.used(), 0u);
}

}  // namespace

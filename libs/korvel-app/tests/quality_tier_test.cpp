/*
 * Checks how an automatic quality tier from 1 to 4 is turned into reader settings, and when it
 * leads to a command at all. Both tests go through a helper that plants a notice before the call
 * and reads its disappearance as proof that a command ran. Settings are compared as a whole, so an
 * unexpected change to another member shows up too.
 */
#include <gtest/gtest.h>

#include "application_support.hpp"
#include "korvel_app/settings/quality_tier.hpp"

namespace quality_tier_test {
using namespace korvel_app;
using namespace korvel_app::testing;
using settings::EdgeSmoothing;
using settings::RenderScale;
using settings::ShadowQuality;
using settings::TextureResolution;

namespace {

// Applies a tier and tells whether a command was issued: every command empties the refusal slot,
// which is filled before the call.
bool issued(Session& s, std::uint8_t tier) {
    // Without this notice the slot could already be empty, and a call that issued nothing would
    // look like a command.
    s.reader->notice() = application::Notice{application::notice::BusyLoading{}};
    settings::apply_automatic_quality_tier(s.app, tier);
    return !s.app.notice().has_value();
}

TEST(AutomaticQualityTier, SetsTheSixMembersOfEachTierAndStaysAutomatic) {
    struct Row {
        std::uint8_t tier;
        std::optional<ShadowQuality> shadows;
        bool enhanced, glass;
        TextureResolution textures;
        EdgeSmoothing edges;
    };
    const Row rows[] = {
        {1, ShadowQuality::VeryHigh, true, true, TextureResolution::FullSource, EdgeSmoothing::Sample8},
        {2, ShadowQuality::High, true, false, TextureResolution::FullSource, EdgeSmoothing::Automatic},
        {3, ShadowQuality::Low, true, false, TextureResolution::Half, EdgeSmoothing::Off},
        {4, std::nullopt, false, false, TextureResolution::Quarter, EdgeSmoothing::Off},
    };
    for (const Row& row : rows) {
        Session s;
        // Start from another tier so that every one changes the record.
        settings::apply_automatic_quality_tier(s.app, row.tier == 1 ? 4 : 1);
        // Taken after the starting tier was applied, so the differences from here on belong to the
        // tier under test alone.
        const auto before = s.app.settings;
        EXPECT_TRUE(issued(s, row.tier)) << int(row.tier);
        const auto& after = s.app.settings;
        EXPECT_EQ(after.shadows, row.shadows) << int(row.tier);
        EXPECT_EQ(after.enhanced_shading, row.enhanced) << int(row.tier);
        EXPECT_EQ(after.glass_reflections, row.glass) << int(row.tier);
        EXPECT_EQ(after.texture_resolution, row.textures) << int(row.tier);
        EXPECT_EQ(after.edge_smoothing, row.edges) << int(row.tier);
        EXPECT_EQ(after.render_scale, RenderScale::Automatic) << int(row.tier);
        EXPECT_TRUE(after.quality_automatic) << int(row.tier);
        // Nothing else moves.
        auto rest = after;
        // Puts the five members that vary by tier back to their earlier values. Whatever still
        // differs from before was changed without being listed in the table; the render scale and
        // the automatic flag are not restored, so they must have stayed equal.
        rest.shadows = before.shadows;
        rest.enhanced_shading = before.enhanced_shading;
        rest.glass_reflections = before.glass_reflections;
        rest.texture_resolution = before.texture_resolution;
        rest.edge_smoothing = before.edge_smoothing;
        EXPECT_EQ(rest, before) << int(row.tier);
    }
}

TEST(AutomaticQualityTier, IssuesOnlyAChangeUnderAutomaticQuality) {
    Session s;
    settings::apply_automatic_quality_tier(s.app, 4);
    // Tier 2 twice: one command, then none.
    EXPECT_TRUE(issued(s, 2));
    // The settings already match tier 2, so the repeat is recognized as no change and the planted
    // notice survives.
    EXPECT_FALSE(issued(s, 2));
    // Tiers 0 and 5 change nothing.
    settings::apply_automatic_quality_tier(s.app, 4);
    const auto fastest = s.app.settings;
    // 0 and 5 lie just outside the valid range and 200 far beyond it. None is clamped to a
    // neighbouring tier: the settings must stay at those of tier 4.
    for (std::uint8_t tier : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{200}}) {
        EXPECT_FALSE(issued(s, tier)) << int(tier);
        EXPECT_EQ(s.app.settings, fastest) << int(tier);
    }
    // With manual quality no tier applies.
    s.app.settings.quality_automatic = false;
    const auto manual = s.app.settings;
    // The record still holds the values of tier 4, so tiers 1 to 3 would visibly change it if the
    // manual setting were ignored.
    for (std::uint8_t tier = 0; tier <= 5; ++tier) {
        EXPECT_FALSE(issued(s, tier)) << int(tier);
        EXPECT_EQ(s.app.settings, manual) << int(tier);
    }
}

}  // namespace
}  // namespace quality_tier_test

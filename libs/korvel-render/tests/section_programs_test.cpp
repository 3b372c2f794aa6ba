// The section cut's and the placed drawing's shader functions, as their twins on the processor
// compute them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/drawing.hpp"
#include "korvel_render/model/plane_depth.hpp"
#include "korvel_render/model/section/programs.hpp"

namespace {

namespace pr = korvel_render::model::section::programs;
namespace pd = korvel_render::model::plane_depth;
namespace ed = korvel_render::engine::device;

// A camera at (0, 0, 5) looking along −z, 60° and square, reverse-Z without a far plane.
ed::Matrix world_from_clip() {
    const ed::Matrix projection = korvel_render::engine::projection_matrix(korvel_render::engine::Projection{}, 1.0f);
    const ed::Matrix view{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    return *ed::inverse(ed::multiply(projection, view));
}

constexpr std::array<float, 4> viewport{0, 0, 100, 100};

TEST(PlaneDepth, PrioritiesOneStepApartEdgeOnClampedAndOneKept) {
    const auto m = world_from_clip();
    // The plane z = 0 facing the camera, at several pixels.
    for (float x : {0.5f, 20.5f, 50.5f, 99.5f}) {
        const float drawing = pd::plane_depth({x, 50.5f, 0.3f, 1}, {0, 0, 1, 0}, m, viewport, 0);
        const float fill = pd::plane_depth({x, 50.5f, 0.3f, 1}, {0, 0, 1, 0}, m, viewport, 1);
        EXPECT_GT(drawing, 0.0f);
        EXPECT_LT(drawing, 1.0f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(fill), std::bit_cast<std::uint32_t>(drawing) + 1) << "at x " << x;
        EXPECT_GT(fill, drawing) << "the fill wins the tie (reverse-Z: greater is nearer)";
    }
    // Seen through the eye (the plane x = 0 contains the camera): the fragment's own depth.
    EXPECT_EQ(pd::plane_depth({50.5f, 20.5f, 0.625f, 1}, {1, 0, 0, 0}, m, viewport, 1), 0.625f);
    EXPECT_EQ(pd::plane_depth({50.5f, 20.5f, 1.5f, 1}, {1, 0, 0, 0}, m, viewport, 1), 1.0f) << "clamped";
    // A plane behind the eye meets the ray in front of the near plane: clamped to 1, and no
    // priority moves it beyond.
    EXPECT_EQ(pd::plane_depth({50.5f, 50.5f, 0.3f, 1}, {0, 0, 1, -4.999f}, m, viewport, 0), 1.0f);
    EXPECT_EQ(pd::plane_depth({50.5f, 50.5f, 0.3f, 1}, {0, 0, 1, -4.999f}, m, viewport, 7), 1.0f);
    // A plane that the ray meets behind the eye: depth below 0, clamped to 0.
    EXPECT_EQ(pd::plane_depth({50.5f, 50.5f, 0.3f, 1}, {0, 0, 1, -6}, m, viewport, 0), 0.0f);
}

// An 8 × 4 atlas of two 4 × 4 regions, red on the left and blue on the right, with one level
// more of 4 × 2 texels.
pr::Atlas two_regions() {
    pr::Atlas atlas{8, 4, {}};
    std::vector<pr::Vec4> level0, level1;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) level0.push_back(x < 4 ? pr::Vec4{1, 0, 0, 1} : pr::Vec4{0, 0, 1, 1});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) level1.push_back(x < 2 ? pr::Vec4{0.5f, 0, 0, 1} : pr::Vec4{0, 0, 0.5f, 1});
    atlas.levels = {level0, level1};
    return atlas;
}

TEST(AtlasRegion, FilteringWrapsInsideTheRegionAndNeverBleeds) {
    const auto atlas = two_regions();
    const korvel_render::model::section::AtlasRegion red{{0, 0, 4, 4}, 2, 0};
    const korvel_render::model::section::AtlasRegion blue{{4, 0, 4, 4}, 2, 0};
    for (float u : {-1.75f, -0.01f, 0.0f, 0.02f, 0.49f, 0.99f, 1.0f, 3.3f})
        for (float v : {-0.5f, 0.0f, 0.999f})
            for (int level : {0, 1}) {
                const auto r = pr::region_level(atlas, {u, v}, red.rect, level);
                const auto b = pr::region_level(atlas, {u, v}, blue.rect, level);
                EXPECT_EQ(r[2], 0.0f) << "the red region never reads blue at u " << u << ", level " << level;
                EXPECT_EQ(b[0], 0.0f) << "the blue region never reads red at u " << u << ", level " << level;
                EXPECT_GT(r[0], 0.0f);
            }
    // A region narrower than 2^k texels is one texel wide at level k.
    const korvel_render::model::section::AtlasRegion thin{{0, 0, 1, 4}, 2, 0};
    EXPECT_EQ(pr::region_level(atlas, {0.7f, 0.2f}, thin.rect, 1), (pr::Vec4{0.5f, 0, 0, 1}));
    // Sampling flags: red and blue exchanged back, alpha taken as 1.
    const korvel_render::model::section::AtlasRegion swapped{{4, 0, 4, 4}, 1, 3};
    const auto c = pr::region_color(atlas, swapped, {0.3f, 0.3f}, {0.25f, 0}, {0, 0.25f});
    EXPECT_EQ(c, (pr::Vec4{1, 0, 0, 1}));
}

TEST(AtlasRegion, TapsAndLevelFollowTheFootprint) {
    const korvel_render::model::section::AtlasRegion region{{0, 0, 64, 64}, 7, 0};
    struct Case {
        pr::Vec2 dx, dy;
        int taps;
        float lod;
    };
    const Case cases[] = {
        {{1.0f / 64, 0}, {0, 1.0f / 64}, 1, 0.0f},         // one texel per pixel
        {{1.0f / 128, 0}, {0, 1.0f / 128}, 1, 0.0f},       // magnified
        {{4.0f / 64, 0}, {0, 4.0f / 64}, 1, 2.0f},         // isotropic, four texels
        {{16.0f / 64, 0}, {0, 2.0f / 64}, 4, 2.0f},        // 16 long, 2 wide: a quarter of its length
        {{0, 8.0f / 64}, {1.0f / 64, 0}, 4, 1.0f},         // 8 long along the other axis
        {{64.0f / 64, 0}, {0, 64.0f / 64}, 1, 6.0f},       // the whole region: the last level
        {{1024.0f / 64, 0}, {0, 1024.0f / 64}, 1, 6.0f},   // beyond it: clamped
    };
    for (const auto& c : cases) {
        const auto f = pr::region_footprint(region, c.dx, c.dy);
        EXPECT_EQ(f.taps, c.taps) << c.dx[0] << " " << c.dx[1] << " / " << c.dy[0] << " " << c.dy[1];
        EXPECT_NEAR(f.lod, c.lod, 1e-4f) << c.dx[0] << " " << c.dx[1] << " / " << c.dy[0] << " " << c.dy[1];
    }
    // One level: level 0 only, whatever the footprint.
    const korvel_render::model::section::AtlasRegion flat{{0, 0, 64, 64}, 1, 0};
    EXPECT_EQ(pr::region_footprint(flat, {0.5f, 0}, {0, 0.5f}).lod, 0.0f);
}

TEST(SkyVisibility, NoVolumeGivesOneAndTheProbeLiesOffTheSurface) {
    const auto never = [](const pr::Vec3&) { return 0.25f; };
    EXPECT_EQ(pr::sky_visibility({0, 0, 0, 1}, {0, 4, 4, 0}, {1, 1, 1}, {0, 0, 1}, never), 1.0f);
    EXPECT_EQ(pr::sky_visibility({0, 0, 0, 1}, {-1, 4, 4, 0}, {1, 1, 1}, {0, 0, 1}, never), 1.0f);
    pr::Vec3 seen{};
    const auto probe = [&](const pr::Vec3& uvw) {
        seen = uvw;
        return 0.5f;
    };
    // A volume of 4 cells of 2 m from the origin; a point at x 4 facing +x reads 1.5 m off it.
    EXPECT_EQ(pr::sky_visibility({0, 0, 0, 2}, {4, 4, 4, 0}, {4, 4, 4}, {1, 0, 0}, probe), 0.5f);
    EXPECT_FLOAT_EQ(seen[0], 5.5f / 8);
    EXPECT_FLOAT_EQ(seen[1], 0.5f);
    // Outside the volume the coordinates are clamped.
    pr::sky_visibility({0, 0, 0, 2}, {4, 4, 4, 0}, {-9, 4, 40}, {1, 0, 0}, probe);
    EXPECT_EQ(seen, (pr::Vec3{0, 0.5f, 1}));
}

pr::CountImage image_of(const std::vector<std::string>& rows) {
    pr::CountImage out{static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()), {}};
    for (const auto& row : rows)
        for (char c : row) out.red.push_back(c == '#' ? -1.0f : c == '2' ? -2.0f : c == '+' ? 1.0f : 0.0f);
    return out;
}

TEST(SectionFill, TheFillRuleDropsSpecksClosesCracksAndKeepsThinLines) {
    const auto speck = image_of({".....", ".....", "..#..", ".....", "....."});
    EXPECT_TRUE(pr::inside(speck, 2, 2));
    EXPECT_FALSE(pr::filled(speck, 2, 2)) << "a lone speck is dropped";
    // A crack: the outside pixel at its centre has six inside neighbours.
    const auto crack = image_of({"###", "#.#", ".#."});
    EXPECT_TRUE(pr::filled(crack, 1, 1));
    const auto open = image_of({"###", "#..", "..."});
    EXPECT_FALSE(pr::filled(open, 1, 1)) << "four inside neighbours do not close it";
    // A one-pixel line: every pixel but the ends has two inside neighbours; the ends have one.
    const auto line = image_of({".....", "#####", "....."});
    EXPECT_FALSE(pr::filled(line, 0, 1));
    EXPECT_TRUE(pr::filled(line, 1, 1));
    EXPECT_TRUE(pr::filled(line, 3, 1));
    // Outside the image counts 0; nested counts −2 read as inside.
    const auto nested = image_of({"22", "22"});
    EXPECT_EQ(nested.at(-1, 0), 0.0f);
    EXPECT_EQ(nested.at(2, 1), 0.0f);
    EXPECT_TRUE(pr::filled(nested, 0, 0));
    // Only an eye on the removed side sees the cap.
    EXPECT_TRUE(pr::eye_sees_cap({0, 0, -1, 0}, {0, 0, 3}));
    EXPECT_FALSE(pr::eye_sees_cap({0, 0, 1, 0}, {0, 0, 3}));
    EXPECT_FALSE(pr::eye_sees_cap({0, 0, 1, 0}, {0, 0, 0})) << "on the plane is on the kept side";
}

TEST(SectionFill, DebugColoursAndTheRainbow) {
    EXPECT_EQ(pr::debug_colour(0.0f), std::nullopt);
    EXPECT_EQ(pr::debug_colour(0.4f), std::nullopt);
    EXPECT_EQ(pr::debug_colour(-1.0f), (pr::Vec4{0.4375f, 0, 0, 1}));
    EXPECT_EQ(pr::debug_colour(-4.0f), (pr::Vec4{1, 0, 0, 1}));
    EXPECT_EQ(pr::debug_colour(-9.0f), (pr::Vec4{1, 0, 0, 1}));
    EXPECT_EQ(pr::debug_colour(2.0f), (pr::Vec4{0, 0.625f, 0, 1}));
    EXPECT_EQ(pr::rainbow(0.0f), (pr::Vec3{1, 0, 0}));
    EXPECT_EQ(pr::rainbow(-3.0f), (pr::Vec3{1, 0, 0}));
    const auto magenta = pr::rainbow(1.0f);
    EXPECT_NEAR(magenta[0], 1.0f, 1e-5f);
    EXPECT_NEAR(magenta[1], 0.0f, 1e-5f);
    EXPECT_NEAR(magenta[2], 1.0f, 1e-5f);
    const auto green = pr::rainbow(0.4f);  // hue 1/3
    EXPECT_NEAR(green[1], 1.0f, 1e-5f);
    EXPECT_NEAR(green[0], 0.0f, 1e-5f);
}

TEST(SectionCount, FrontAddsBackSubtractsAndTheRemovedSideCountsNothing) {
    EXPECT_EQ(pr::count_value({0, 0, 1, 0}, {0, 0, 0.5f}, true), 1.0f);
    EXPECT_EQ(pr::count_value({0, 0, 1, 0}, {0, 0, 0.5f}, false), -1.0f);
    EXPECT_EQ(pr::count_value({0, 0, 1, 0}, {0, 0, 0.0f}, false), -1.0f) << "in the plane counts";
    EXPECT_EQ(pr::count_value({0, 0, 1, 0}, {0, 0, -0.001f}, true), std::nullopt);
}

TEST(ZoneFill, TheDepthMovesTwoCentimetresFartherAndStaysInRange) {
    const ed::Matrix projection = korvel_render::engine::projection_matrix(korvel_render::engine::Projection{}, 1.0f);
    const float near = korvel_render::engine::Projection{}.near;
    // A fragment 3 m away: depth near / 3, moved to near / 3.02.
    EXPECT_NEAR(pr::zone_fill_depth(near / 3.0f, projection), near / 3.02f, 1e-6f);
    EXPECT_LT(pr::zone_fill_depth(near / 3.0f, projection), near / 3.0f);
    // At the far end (depth 0, infinity) the depth stays 0; at the near plane it stays in range.
    EXPECT_NEAR(pr::zone_fill_depth(0.0f, projection), 0.0f, 1e-20f);
    EXPECT_FALSE(std::isnan(pr::zone_fill_depth(0.0f, projection)));
    const float at_near = pr::zone_fill_depth(1.0f, projection);
    EXPECT_GE(at_near, 0.0f);
    EXPECT_LE(at_near, 1.0f);
}

TEST(Glazing, TheMirrorOnlyInItsPlaneAndNoDaylightNoReflection) {
    // In the plane, tilted within the tolerance, off it by 0.004 or more, or tilted beyond.
    EXPECT_TRUE(pr::in_mirror_plane({0, 0, 1}, {3, 2, 1.003f}, {0, 0, 1, -1}));
    EXPECT_FALSE(pr::in_mirror_plane({0, 0, 1}, {3, 2, 1.0045f}, {0, 0, 1, -1}));
    EXPECT_TRUE(pr::in_mirror_plane({0, 0, -1}, {0, 0, 1}, {0, 0, 1, -1})) << "either side of the pane";
    const float tilt = std::acos(0.995f) * 1.01f;
    EXPECT_FALSE(pr::in_mirror_plane({std::sin(tilt), 0, std::cos(tilt)}, {0, 0, 1}, {0, 0, 1, -1}));
    // No daylight: no reflection, and the pane's own colour, premultiplied.
    const auto none = pr::glazing_reflection({0, 0, 1}, {0, 0, 1}, {0, 0, 0}, pr::Vec3{1, 1, 1});
    EXPECT_EQ(none.alpha, 0.0f);
    const auto plain = pr::glazing_composite(none, {0.5f, 0.6f, 0.7f, 0.3f});
    const pr::Vec4 premultiplied{0.15f, 0.18f, 0.21f, 0.3f};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(plain[k], premultiplied[k], 1e-6f);
    // Daylight and a bright capture: a reflection, composited over the pane.
    const auto bright = pr::glazing_reflection({0, 0, 1}, {0, 0, 1}, {1, 1, 1}, pr::Vec3{1, 1, 1});
    EXPECT_GT(bright.alpha, 0.05f);
    EXPECT_LT(bright.alpha, 1.0f);
    const auto dark = pr::glazing_reflection({0, 0, 1}, {0, 0, 1}, {1, 1, 1}, pr::Vec3{0, 0, 0});
    EXPECT_LT(dark.alpha, bright.alpha * 0.1f) << "dark reflections hide less of the interior";
    const auto out = pr::glazing_composite(bright, {0.5f, 0.5f, 0.5f, 0.3f});
    EXPECT_NEAR(out[3], bright.alpha + 0.3f * (1 - bright.alpha), 1e-6f);
}

TEST(DrawingSampling, TheContentsTexelCentresAndNeverItsPadding) {
    namespace s = korvel_render::model::drawing::sampling;
    // A 100 × 50 content in a 128 × 64 texture.
    const std::array<float, 4> dims{100, 50, 128, 64};
    EXPECT_EQ(s::sample_point({0, 0}, dims), (std::array<float, 2>{0.5f / 128, 0.5f / 64}));
    EXPECT_EQ(s::sample_point({1, 1}, dims), (std::array<float, 2>{99.5f / 128, 49.5f / 64}));
    EXPECT_EQ(s::sample_point({1.5f, -2}, dims), (std::array<float, 2>{99.5f / 128, 0.5f / 64})) << "clamped inside";
    // One texel of content in one direction: that texel's centre.
    EXPECT_EQ(s::sample_point({0.9f, 0.1f}, {1, 50, 4, 64})[0], 0.5f / 4);
    // The block: the plane, the dimensions and the opacity.
    const auto block = s::block({{0, 0, 1, -2}, dims}, 0.0f);
    EXPECT_EQ(block.size(), 48u);
    float w = 0, opacity = 1;
    std::memcpy(&w, block.data() + 12, 4);
    std::memcpy(&opacity, block.data() + 32, 4);
    EXPECT_EQ(w, -2.0f);
    EXPECT_EQ(opacity, 0.0f);
}

}  // namespace

// The rasteriser behind `model-probe show --mask`: triangles in front of the camera filled at
// pixel centres, a triangle that reaches behind the camera cut at the near plane rather than
// folded over the picture, see-through materials marked apart, and a placed drawing's quad.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "mask.hpp"

namespace model_probe_mask_test {
namespace {

namespace scene = korvel_app::model::scene;

// A camera at the origin looking down −z with a 90° field of view both ways and the near plane
// at 0.1, depth reversed as the renderer draws: clip = (x, y, 0.1, −z).
constexpr model_probe::ClipMatrix camera{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0};

scene::Scene one_batch(std::vector<std::array<float, 3>> positions, std::vector<std::uint32_t> indices, bool textured = false) {
    auto mesh = std::make_shared<scene::SceneMesh>();
    mesh->positions = std::move(positions);
    mesh->indices = std::move(indices);
    scene::SceneBatch batch;
    batch.mesh = mesh;
    scene::Scene s;
    if (textured) {
        auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
        appearance->materials.push_back({.texture_binding = 0});
        s.appearance = appearance;
        batch.material_flag = 1;
        batch.material = 0;
    }
    s.instances = std::make_shared<const std::vector<scene::SceneBatch>>(std::vector{batch});
    return s;
}

std::size_t count(const std::vector<std::uint8_t>& mask, std::uint8_t value) {
    return static_cast<std::size_t>(std::count(mask.begin(), mask.end(), value));
}

TEST(ModelProbeMask, ATriangleInFrontFillsItsPixelCentres) {
    // At depth 2 the picture spans ±2: the triangle's corners fall at (25, 75), (75, 75), (50, 25).
    const auto s = one_batch({{-1, -1, -2}, {1, -1, -2}, {0, 1, -2}}, {0, 1, 2});
    const auto mask = model_probe::scene_mask(s, camera, 100, 100);
    ASSERT_EQ(mask.size(), 100u * 100u);
    EXPECT_EQ(mask[60 * 100 + 50], 255);  // below the middle: rows run top to bottom
    EXPECT_EQ(mask[30 * 100 + 30], 0);
    EXPECT_EQ(mask[80 * 100 + 50], 0);
    EXPECT_NEAR(double(count(mask, 255)), 1250.0, 40.0);
    // Either winding fills the same pixels.
    EXPECT_EQ(model_probe::scene_mask(one_batch({{-1, -1, -2}, {0, 1, -2}, {1, -1, -2}}, {0, 1, 2}), camera, 100, 100), mask);
}

TEST(ModelProbeMask, AFloorReachingBehindTheCameraIsCutAtTheNearPlane) {
    // A floor one unit below the eye from 10 in front to 10 behind: below the horizon only.
    const auto s = one_batch({{-10, -1, -10}, {10, -1, -10}, {10, -1, 10}, {-10, -1, 10}}, {0, 1, 2, 0, 2, 3});
    const auto mask = model_probe::scene_mask(s, camera, 100, 100);
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) {
            if (y < 50) EXPECT_EQ(mask[y * 100 + x], 0) << x << "," << y;
            // Far beyond the floor's side corners lie near the horizon; below them it is all floor.
            if (y >= 60) EXPECT_EQ(mask[y * 100 + x], 255) << x << "," << y;
        }
    // Wholly behind the camera: nothing.
    EXPECT_EQ(count(model_probe::scene_mask(one_batch({{-1, -1, 2}, {1, -1, 2}, {0, 1, 2}}, {0, 1, 2}), camera, 100, 100), 0),
              100u * 100u);
}

TEST(ModelProbeMask, SeeThroughTrianglesAreMarkedApartAndOpaqueOnesWin) {
    const auto textured = one_batch({{-1, -1, -2}, {1, -1, -2}, {0, 1, -2}}, {0, 1, 2}, true);
    const auto mask = model_probe::scene_mask(textured, camera, 100, 100);
    EXPECT_EQ(count(mask, 255), 0u);
    EXPECT_NEAR(double(count(mask, 128)), 1250.0, 40.0);
    // An opaque batch over part of it: 255 there, whichever was filled first.
    auto both = textured;
    auto batches = *textured.instances;
    batches.push_back(one_batch({{-1, -1, -3}, {1, -1, -3}, {1, 1, -3}}, {0, 1, 2}).instances->front());
    both.instances = std::make_shared<const std::vector<scene::SceneBatch>>(batches);
    const auto mixed = model_probe::scene_mask(both, camera, 100, 100);
    EXPECT_GT(count(mixed, 255), 0u);
    EXPECT_GT(count(mixed, 128), 0u);
    EXPECT_GE(count(mixed, 128) + count(mixed, 255), count(mask, 128));
}

// A drawing's quad at depth 2 from (−1, −1) to (1, 1) covers the picture's middle half, (25, 25)
// to (75, 75): opaque, or see-through where an opaque triangle does not fall.
TEST(ModelProbeMask, ADrawingsQuadIsMarkedByItsOpacity) {
    const std::array<float, 12> corners{-1, -1, -2, 1, -1, -2, 1, 1, -2, -1, 1, -2};
    std::vector<std::uint8_t> opaque(100 * 100, 0);
    model_probe::add_drawing(opaque, corners, true, camera, 100, 100);
    EXPECT_EQ(count(opaque, 255), 50u * 50u);
    EXPECT_EQ(opaque[25 * 100 + 25], 255);
    EXPECT_EQ(opaque[24 * 100 + 50], 0);
    EXPECT_EQ(opaque[50 * 100 + 75], 0);

    auto mask = model_probe::scene_mask(one_batch({{-1, -1, -3}, {1, -1, -3}, {0, 1, -3}}, {0, 1, 2}), camera, 100, 100);
    const std::size_t triangle = count(mask, 255);
    model_probe::add_drawing(mask, corners, false, camera, 100, 100);
    EXPECT_EQ(count(mask, 255), triangle);
    EXPECT_EQ(count(mask, 128), 50u * 50u - triangle);
}

}  // namespace
}  // namespace model_probe_mask_test

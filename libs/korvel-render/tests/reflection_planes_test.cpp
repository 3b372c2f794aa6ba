// Glass planes: the glass test, the sampled triangles grouped by plane, the clipped coverage of a
// view and the choice of the mirror plane with its hysteresis.
#include <gtest/gtest.h>

#include <cmath>

#include "korvel_app/model/scene.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/reflection/planes.hpp"
#include "korvel_render/model/upload.hpp"

namespace reflection_planes_test {
namespace {

namespace engine = korvel_render::engine;
namespace planes = korvel_render::model::reflection::planes;
namespace upload = korvel_render::model::upload;
namespace bridge = korvel_render::model::bridge;
namespace scene_ns = korvel_app::model::scene;
using korvel_vuve::model::ModelGuid;
using korvel_vuve::model::ModelMaterial;

ModelGuid guid(std::uint8_t b) {
    ModelGuid g;
    g.bytes.fill(0);
    g.bytes[15] = b;
    return g;
}

// A quad in the plane z = `z` spanning x, y in [x0, x0 + 1], as two triangles (counter-clockwise
// seen from +z, or from −z with `flipped`).
std::shared_ptr<scene_ns::SceneMesh> pane(float z, float x0 = 0, bool flipped = false) {
    auto m = std::make_shared<scene_ns::SceneMesh>();
    m->positions = {{x0, 0, z}, {x0 + 1, 0, z}, {x0 + 1, 1, z}, {x0, 1, z}};
    m->normals.assign(4, {0, 0, 1});
    m->indices = flipped ? std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2} : std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3};
    return m;
}

scene_ns::SceneBatch batch_of(std::shared_ptr<const scene_ns::SceneMesh> mesh, std::uint8_t element, std::uint64_t material = 0) {
    scene_ns::SceneBatch b;
    b.mesh = std::move(mesh);
    b.element_identity = guid(element);
    b.material_flag = 1;
    b.material = material;
    return b;
}

ModelMaterial glass(float opacity = 0.3f) {
    ModelMaterial m;
    m.opacity = opacity;
    return m;
}

// A scene whose every mesh is an element of class 0 wearing material 0 (glass unless told).
std::shared_ptr<bridge::Scene> scene_of(std::vector<scene_ns::SceneBatch> batches, std::vector<ModelMaterial> materials = {glass()}) {
    auto s = std::make_shared<bridge::Scene>();
    auto classes = std::make_shared<scene_ns::ElementClasses>();
    for (const auto& b : batches) classes->try_emplace(b.element_identity, 0);
    s->element_classes = classes;
    s->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
    auto a = std::make_shared<korvel_vuve::model::ModelAppearance>();
    a->materials = std::move(materials);
    s->appearance = a;
    s->zones = std::make_shared<scene_ns::SceneZones>();
    return s;
}

TEST(GlassTest, WhatCountsAsGlass) {
    ModelMaterial textured = glass();
    textured.texture_binding = 0;
    const std::vector<ModelMaterial> table{glass(), textured, glass(0), glass(0.4f), glass(0.41f), glass(0.15f), glass(0.16f)};
    const struct {
        const char* name;
        std::uint64_t material;
        std::uint8_t cls;
        bool zone, classed, glass;
    } cases[] = {
        {"glass", 0, 0, false, true, true},
        {"a zone", 0, 0, true, true, false},
        {"a material outside the table", 7, 0, false, true, false},
        {"an element without a class", 0, 0, false, false, false},
        {"a textured material", 1, 0, false, true, false},
        {"opacity 0", 2, 0, false, true, false},
        {"opacity 0.4", 3, 0, false, true, true},
        {"opacity 0.41", 4, 0, false, true, false},
        {"class 2 at 0.15", 5, 2, false, true, true},
        {"class 2 at 0.16", 6, 2, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = scene_of({batch_of(pane(0), 1, c.material)}, table);
        auto classes = std::make_shared<scene_ns::ElementClasses>();
        if (c.classed) (*classes)[guid(1)] = c.cls;
        scene->element_classes = classes;
        auto zones = std::make_shared<scene_ns::SceneZones>();
        if (c.zone) zones->identities.insert(guid(1));
        scene->zones = zones;
        EXPECT_EQ(upload::is_glass(*scene, (*scene->instances)[0]), c.glass);
    }
}

TEST(GlassPlanes, AHundredThousandTrianglesGiveEvenlySpreadSamples) {
    EXPECT_EQ(planes::sample_number(5, 100), 5u) << "below the limit every triangle";
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t i = 0; i < planes::limits::samples; ++i) numbers.push_back(planes::sample_number(i, 100'000));
    EXPECT_EQ(numbers.front(), 0u);
    EXPECT_EQ(numbers.back(), 99'999u);
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_GT(numbers[i], numbers[i - 1]);
        ASSERT_LE(numbers[i] - numbers[i - 1], 4u) << "no gap wider than the even step";
    }

    // Through a scene: 50,000 panes of two triangles each, every pane a plane of its own; the
    // samples reach the first triangle and the last one.
    auto mesh = std::make_shared<scene_ns::SceneMesh>();
    for (std::uint32_t q = 0; q < 50'000; ++q) {
        const float z = 0.01f * static_cast<float>(q);
        const auto base = static_cast<std::uint32_t>(mesh->positions.size());
        const auto quad = pane(z);
        mesh->positions.insert(mesh->positions.end(), quad->positions.begin(), quad->positions.end());
        mesh->normals.insert(mesh->normals.end(), 4, {0, 0, 1});
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh->indices.push_back(base + i);
    }
    const auto built = planes::build(*scene_of({batch_of(mesh, 1)}));
    ASSERT_EQ(built.triangles.size(), planes::limits::samples);
    EXPECT_FLOAT_EQ(built.triangles.front().points[0][2], 0.0f);
    EXPECT_FLOAT_EQ(built.triangles.back().points[0][2], 0.01f * 49'999) << "the last triangle is sampled";
}

TEST(GlassPlanes, PanesShareAPlaneWhenTheyQuantiseAlike) {
    // Two panes of one facade (the second 1 mm off, in another mesh), a pane 10 cm behind, the
    // facade's pane seen from the other side, and a degenerate triangle.
    auto degenerate = std::make_shared<scene_ns::SceneMesh>();
    degenerate->positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    degenerate->normals.assign(3, {0, 0, 1});
    degenerate->indices = {0, 1, 2};
    auto scene = scene_of({batch_of(pane(2), 1), batch_of(pane(2.001f, 3), 2), batch_of(pane(1.9f), 3),
                           batch_of(pane(2, 6, true), 4), batch_of(degenerate, 5)});
    const auto built = planes::build(*scene);
    ASSERT_EQ(built.planes.size(), 2u);
    EXPECT_EQ(built.planes[0], (planes::Plane{0, 0, 1, -2})) << "the first sampled triangle's plane";
    EXPECT_EQ(built.planes[1][3], -1.9f);
    ASSERT_EQ(built.triangles.size(), 8u) << "the degenerate triangle is skipped";
    const std::uint64_t expected[] = {0, 0, 0, 0, 1, 1, 0, 0};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(built.triangles[i].plane, expected[i]) << i;

    // Keys round half away from zero and count −0 as 0.
    EXPECT_EQ(planes::plane_key({0.002f, -0.002f, 1, -0.0f}), (std::array<std::int64_t, 4>{1, -1, 250, 0}));
    EXPECT_EQ(planes::plane_key({-0.0f, 0, 1, 0.0059f}), (std::array<std::int64_t, 4>{0, 0, 250, 1}));
    // The canonical orientation makes the dominant component positive (x on a tie).
    EXPECT_EQ(*planes::triangle_plane({{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}), (planes::Plane{1, 0, 0, -0.0f}));
    EXPECT_EQ(*planes::triangle_plane({{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}}), (planes::Plane{1, 0, 0, -0.0f}));
    const float h = std::sqrt(0.5f);
    const auto tie = planes::triangle_plane({{{0, 0, 0}, {0, 0, 1}, {1, -1, 0}}});
    ASSERT_TRUE(tie);
    EXPECT_NEAR((*tie)[0], h, 1e-6f);
    EXPECT_NEAR((*tie)[1], h, 1e-6f);
}

// The model camera: reverse-Z perspective (90°, square) at the origin looking down −z.
engine::Matrix clip_at(std::array<float, 3> eye, std::array<float, 3> at) {
    const auto placed = engine::look_at(eye, at, {0, 1, 0});
    return engine::device::multiply(engine::projection_matrix(engine::Projection{1.5707964f, 0.1f}, 1.0f),
                                    engine::affine_inverse(placed.matrix));
}

TEST(PlaneChoice, CoverageIsTheClippedScreenArea) {
    const auto clip = clip_at({0, 0, 0}, {0, 0, -1});
    // A triangle far larger than the view, at z = −1, fills it: area 4.
    const std::vector<planes::Triangle> filling{{{{{-100, -100, -1}, {100, -100, -1}, {0, 100, -1}}}, 0}};
    EXPECT_NEAR(planes::coverage(1, filling, clip, 0.1f)[0], 4.0f, 1e-3f);
    // The lower right half of the view.
    const std::vector<planes::Triangle> half{{{{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}}, 0}};
    EXPECT_NEAR(planes::coverage(1, half, clip, 0.1f)[0], 2.0f, 1e-4f);
    // Behind the camera, crossing the near plane, outside the view, and of an unknown plane.
    const std::vector<planes::Triangle> others{{{{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}}}, 0},
                                               {{{{-10, -1, -10}, {10, -1, -10}, {0, -1, 10}}}, 1},
                                               {{{{5, 5, -1}, {6, 5, -1}, {6, 6, -1}}}, 0},
                                               {{{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}}, 7}};
    const auto measured = planes::coverage(2, others, clip, 0.1f);
    EXPECT_EQ(measured[0], 0.0f) << "behind the camera or outside the view";
    EXPECT_GT(measured[1], 0.1f) << "the floor's part in front of the near plane counts";
    EXPECT_LT(measured[1], 2.0f);
}

TEST(PlaneChoice, TheLargestCoverageWinsWithHysteresis) {
    const std::vector<planes::Plane> two{{0, 0, 1, 5}, {0, 0, 1, 6}};
    const std::array<float, 3> camera{0, 0, 0};
    const struct {
        const char* name;
        std::vector<float> coverage;
        std::optional<std::uint64_t> current;
        std::optional<std::uint64_t> chosen;
    } cases[] = {
        {"equal coverage: the later plane", {1, 1}, std::nullopt, 1},
        {"the chosen plane keeps its place", {1, 1.1f}, 0, 0},
        {"until another exceeds 1.2 times", {1, 1.21f}, 0, 1},
        {"exactly 1.2 times: the later plane", {1, 1.2f}, 0, 1},
        {"exactly 1.2 times of a later chosen plane: it stays", {1.2f, 1}, 1, 1},
        {"too little coverage", {0.0001f, 0}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<planes::Chosen> current;
        if (c.current) current = planes::Chosen{*c.current, two[*c.current]};
        const auto chosen = planes::choose(two, c.coverage, camera, current);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) EXPECT_EQ(chosen->index, *c.chosen);
    }

    // Facing the camera: a plane with the camera behind it is turned round.
    const auto turned = planes::choose({{0, 0, 1, 2}}, {1}, {0, 0, -3}, std::nullopt);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->plane, (planes::Plane{0, 0, -1, -2}));
    EXPECT_GT(turned->plane[2] * -3 + turned->plane[3], 0.0f);
    // A camera within 4 mm of a plane never picks it.
    EXPECT_FALSE(planes::choose({{0, 0, 1, 2}}, {3}, {0, 0, -2.0039f}, std::nullopt));
    EXPECT_TRUE(planes::choose({{0, 0, 1, 2}}, {3}, {0, 0, -2.0045f}, std::nullopt));
}

}  // namespace
}  // namespace reflection_planes_test

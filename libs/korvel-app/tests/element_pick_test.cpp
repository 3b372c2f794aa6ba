// Inspection picks on small hand-made scenes: a camera on the +z axis looking at the origin,
// boxes, quads and walls placed along the view.

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_app/application/work.hpp"
#include "korvel_app/element_links.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"

namespace element_pick_test {
namespace {

using namespace korvel_app;
using model::scene::ModelGuid;
using model::scene::Scene;
using model::scene::SceneBatch;
using model::scene::SceneMesh;
using V = std::array<float, 3>;

ModelGuid id(std::uint8_t n) {
    ModelGuid guid;
    guid.bytes[15] = n;
    return guid;
}

// The corners of each triangle in order, three indices per triangle.
std::shared_ptr<SceneMesh> mesh_of(const std::vector<std::array<V, 3>>& triangles,
                                   const std::vector<std::array<float, 2>>& uvs = {}) {
    auto mesh = std::make_shared<SceneMesh>();
    for (const auto& t : triangles)
        for (const auto& p : t) {
            mesh->indices.push_back(static_cast<std::uint32_t>(mesh->positions.size()));
            mesh->positions.push_back(p);
        }
    mesh->texture_coordinates = uvs;
    return mesh;
}

// A square of half size `h` in the plane z, facing +z (towards the camera) or away.
std::vector<std::array<V, 3>> square(float z, float h, bool towards = true, float x = 0) {
    const V a{x - h, -h, z}, b{x + h, -h, z}, c{x + h, h, z}, d{x - h, h, z};
    if (towards) return {{a, b, c}, {a, c, d}};
    return {{a, c, b}, {a, d, c}};
}

// A closed box of half size h around (0, 0, zc), every face facing outwards.
std::vector<std::array<V, 3>> box(float zc, float h) {
    std::vector<std::array<V, 3>> out;
    const auto corner = [&](int i, int j, int k) { return V{i ? h : -h, j ? h : -h, zc + (k ? h : -h)}; };
    const auto quad = [&](V a, V b, V c, V d) {
        out.push_back({a, b, c});
        out.push_back({a, c, d});
    };
    quad(corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1));  // +z
    quad(corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0));  // -z
    quad(corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1));  // +x
    quad(corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0));  // -x
    quad(corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0));  // +y
    quad(corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1));  // -y
    return out;
}

struct Builder {
    Scene scene;
    std::vector<SceneBatch> batches;
    korvel_vuve::model::ModelAppearance appearance;

    Builder() { scene.scale = 1; }
    SceneBatch& add(std::uint8_t element, std::shared_ptr<SceneMesh> mesh, std::optional<std::uint64_t> material = {}) {
        SceneBatch batch;
        batch.mesh = std::move(mesh);
        batch.element_identity = id(element);
        batch.definition_identity = id(static_cast<std::uint8_t>(100 + element));
        if (material) {
            batch.material_flag = 1;
            batch.material = *material;
        }
        batches.push_back(batch);
        return batches.back();
    }
    std::uint64_t material(float opacity = 1, bool double_sided = false, std::optional<std::uint64_t> texture = {}) {
        korvel_vuve::model::ModelMaterial m;
        m.opacity = opacity;
        m.double_sided = double_sided;
        m.texture_binding = texture;
        appearance.materials.push_back(m);
        return appearance.materials.size() - 1;
    }
    const Scene& done() {
        scene.instances = std::make_shared<const std::vector<SceneBatch>>(batches);
        scene.appearance = std::make_shared<const korvel_vuve::model::ModelAppearance>(std::move(appearance));
        appearance = {};
        return scene;
    }
};

camera::OrbitView camera_on_z() {
    camera::OrbitView view;
    view.distance = 1;
    return view;
}

// Slightly off the centre, so that the ray does not run along the diagonal of a square.
constexpr std::array<float, 2> centre{0.52f, 0.47f};

element_links::InspectionHit pick(const Scene& scene, std::array<float, 2> point = centre, float aspect = 1,
                                  const element_links::PickVisibility& visibility = {},
                                  const std::function<bool()>& cancel = {}) {
    return element_links::inspect_worker_step(scene, camera_on_z(), point, aspect, visibility, cancel);
}

// "nothing", the error text, or the element's last byte as a number.
std::string named(const element_links::InspectionHit& hit) {
    if (std::holds_alternative<element_links::hit::Nothing>(hit)) return "nothing";
    if (const auto* error = std::get_if<element_links::hit::Error>(&hit)) return error->text;
    return std::to_string(std::get<element_links::hit::Element>(hit).guid[15]);
}

camera::CameraFrame frame() { return camera::projection_extent(camera_on_z(), 1, 1); }

TEST(InspectionPick, CoordinatesAreCheckedBeforeAnythingElse) {
    Builder b;
    b.add(1, mesh_of(box(0, 0.25f)));
    const Scene& scene = b.done();
    const float nan = std::nanf("");
    const struct {
        std::array<float, 2> point;
        float aspect;
        std::string expected;
    } cases[] = {
        {centre, 1, "1"},
        {{1, 1}, 1, "nothing"},
        {{0, 0}, 1.5f, "nothing"},
        {{1.0001f, 0.5f}, 1, "Invalid inspection coordinates"},
        {{0.5f, -0.0001f}, 1, "Invalid inspection coordinates"},
        {{nan, 0.5f}, 1, "Invalid inspection coordinates"},
        {centre, 0, "Invalid inspection coordinates"},
        {centre, -1, "Invalid inspection coordinates"},
        {centre, INFINITY, "Invalid inspection coordinates"},
        {centre, 1e-40f, "Invalid inspection coordinates"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(named(pick(scene, c.point, c.aspect)), c.expected) << c.point[0] << " " << c.point[1] << " " << c.aspect;
}

TEST(InspectionPick, TheNearestFrontFaceCountsWithItsTriangleAndSide) {
    Builder b;
    b.add(1, mesh_of(square(-0.2f, 5)));
    SceneBatch& front = b.add(2, mesh_of(box(0.1f, 0.15f)));
    front.first_source_triangle = 40;
    const auto hit = pick(b.done());
    ASSERT_EQ(named(hit), "2");
    const auto& element = std::get<element_links::hit::Element>(hit);
    EXPECT_EQ(element.details.instance, id(102).bytes);
    EXPECT_TRUE(element.details.triangle == 40 || element.details.triangle == 41) << element.details.triangle;
    EXPECT_TRUE(element.details.facing);
    // Off the small box the square behind it is hit.
    EXPECT_EQ(named(pick(b.scene, {0.5f, 0.1f})), "1");
}

TEST(InspectionPick, InstancesWhoseBoxTheRayMissesAreSkipped) {
    Builder b;
    b.add(1, mesh_of(square(-0.2f, 5)));
    b.add(2, mesh_of(square(0.1f, 0.3f)));
    b.add(3, mesh_of(square(0.3f, 0.3f)));
    Scene scene = b.done();
    using Box = model::scene::InstanceBounds;
    // The boxes as built, then one that is wrong on purpose: its square is not tested at all.
    scene.instance_bounds = std::make_shared<const std::vector<Box>>(
        std::vector<Box>{{-5, -5, -0.2, 5, 5, -0.2}, {-0.3, -0.3, 0.1, 0.3, 0.3, 0.1}, {-0.3, -0.3, 0.3, 0.3, 0.3, 0.3}});
    EXPECT_EQ(named(pick(scene)), "3");
    scene.instance_bounds = std::make_shared<const std::vector<Box>>(
        std::vector<Box>{{-5, -5, -0.2, 5, 5, -0.2}, {-0.3, -0.3, 0.1, 0.3, 0.3, 0.1}, {4, 4, 0.3, 5, 5, 0.3}});
    EXPECT_EQ(named(pick(scene)), "2");
}

TEST(InspectionPick, BackFacesCountOnlyWithATwoSidedMaterial) {
    Builder b;
    b.add(1, mesh_of(square(0, 0.5f, false)), b.material());
    EXPECT_EQ(named(pick(b.done())), "nothing");

    Builder two;
    two.add(1, mesh_of(square(0, 0.5f, false)), two.material(1, true));
    const auto hit = pick(two.done());
    ASSERT_EQ(named(hit), "1");
    EXPECT_FALSE(std::get<element_links::hit::Element>(hit).details.facing);
}

TEST(InspectionPick, AHitBeforeTheNearDistanceLetsTheOneBehindThrough) {
    const camera::CameraFrame f = frame();
    ASSERT_GT(f.near, 0);
    Builder b;
    b.add(1, mesh_of(square(f.eye[2] - f.near / 2, 0.01f)));
    b.add(2, mesh_of(square(0, 5)));
    EXPECT_EQ(named(pick(b.done())), "2");
}

TEST(InspectionPick, TransparentTexelsOfAnAlphaMaskPassToTheWallBehind) {
    korvel_content::preparation_budget::PreparationBudget budget(
        korvel_content::reservation::ResourceLedger::default_limited());
    const auto mask_scene = [&](std::vector<std::uint8_t> texels, std::uint32_t w, std::uint32_t h, bool uvs) {
        auto table = std::make_shared<korvel_content::resident::TextureTable>();
        korvel_content::model_textures::TextureAssignment assignment{
            {}, {*budget.reserve_host(64), std::move(texels), {w, h}, 1, {}, true, false}, 0, std::nullopt};
        table->assignments.push_back(std::move(assignment));
        Builder b;
        b.appearance.texture_images.push_back(std::make_shared<korvel_content::resident::ResidentTexture>(id(9), table, 0));
        b.add(1, mesh_of(square(0, 5)));
        std::vector<std::array<float, 2>> coords;
        if (uvs) coords = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        b.add(2, mesh_of(square(0.3f, 0.2f), coords), b.material(1, false, 0));
        return b.done();
    };
    EXPECT_EQ(named(pick(mask_scene({0, 0, 0, 0}, 2, 2, true))), "1");
    EXPECT_EQ(named(pick(mask_scene({255, 255, 255, 255}, 2, 2, true))), "2");
    // One opaque texel of four: the bilinear sample at the centre of the quad is above zero.
    EXPECT_EQ(named(pick(mask_scene({0, 0, 0, 40}, 2, 2, true))), "2");
    // A mask without texels rejects the hit; a quad without texture coordinates keeps it.
    EXPECT_EQ(named(pick(mask_scene({0, 0, 0, 0}, 0, 0, true))), "1");
    EXPECT_EQ(named(pick(mask_scene({0, 0, 0, 0}, 2, 2, false))), "2");
}

TEST(InspectionPick, TheCapOfASolidCutByThePlanePicksNothing) {
    // The plane keeps z <= 0: the half of the box towards the camera is cut away.
    const auto cut_scene = [](float box_centre) {
        Builder b;
        b.add(1, mesh_of(square(-0.9f, 5)));
        b.add(2, mesh_of(box(box_centre, 0.5f)));
        Scene scene = b.done();
        scene.section = model::scene::ActiveSection{{0, 0, -1, 0}};
        return scene;
    };
    EXPECT_EQ(named(pick(cut_scene(0))), "nothing");
    // Beside the box the wall is picked; a box wholly behind the plane is picked on its face.
    EXPECT_EQ(named(pick(cut_scene(0), {0.5f, 0.25f})), "1");
    EXPECT_EQ(named(pick(cut_scene(-0.6f))), "2");
    // A placed drawing's cut counts when the view has no section of its own.
    Scene drawn = cut_scene(0);
    drawn.section.reset();
    EXPECT_EQ(named(pick(drawn)), "2");
    drawn.overlay = model::drawing::DrawingOverlay{nullptr, 0, {}, {0, 0, -1, 0}, 1};
    EXPECT_EQ(named(pick(drawn)), "nothing");
    drawn.overlay->mode = 0;
    EXPECT_EQ(named(pick(drawn)), "2");
}

TEST(InspectionPick, ExcludedHiddenAndInvisibleElementsAreSkipped) {
    Builder b;
    b.add(1, mesh_of(square(-0.5f, 5)));
    b.add(2, mesh_of(square(0.2f, 0.3f, false)));  // a room volume, facing away
    b.add(3, mesh_of(square(0, 0.3f)), b.material(0));
    Scene scene = b.done();
    auto zones = std::make_shared<model::scene::SceneZones>();
    zones->identities.insert(id(2));
    scene.zones = zones;
    EXPECT_EQ(named(pick(scene)), "1");
    // Shown room volumes are picked from either side.
    EXPECT_EQ(named(pick(scene, centre, 1, {true, {}})), "2");
    EXPECT_EQ(named(pick(scene, centre, 1, {true, {id(2).bytes}})), "1");
    EXPECT_EQ(named(pick(scene, centre, 1, {false, {id(1).bytes}})), "nothing");
}

TEST(InspectionPick, CancellationAndBrokenTriangles) {
    Builder b;
    std::vector<std::array<V, 3>> many;
    for (int i = 0; i < 2049; ++i) many.push_back(square(-1, 0.001f, true, 5.0f + i)[0]);
    b.add(1, mesh_of(many));
    const Scene& scene = b.done();
    int asked = 0;
    EXPECT_EQ(named(pick(scene, centre, 1, {}, [&] { return ++asked > 100; })), "nothing");
    // Once before the instance, then before triangles 1,024 and 2,048.
    EXPECT_EQ(asked, 3);
    asked = 0;
    EXPECT_EQ(named(pick(scene, centre, 1, {}, [&] { return ++asked == 2; })), "Inspection canceled");
    EXPECT_EQ(named(pick(scene, centre, 1, {}, [] { return true; })), "Inspection canceled");

    Builder broken;
    auto mesh = mesh_of(square(0, 1));
    mesh->indices.back() = 99;
    broken.add(1, mesh);
    EXPECT_EQ(named(pick(broken.done())), "Invalid scene triangle");
}

TEST(InspectionPick, TheRequestHidesTheGroupsItsVisibilityListHides) {
    reader::ResidentModel model;
    model.elements = {{id(1).bytes, 0}, {id(2).bytes, 0}, {id(3).bytes, 0}};
    model.element_groups = {0, 1};  // the third element is in group 0
    model.room_volumes_shown_by_default = true;
    application::PickRequest request;
    request.visible_elements = {0, 1};
    request.room_volumes = 2;
    const auto visibility = application::work::pick_visibility(model, request);
    EXPECT_TRUE(visibility.excluded_shown);
    EXPECT_EQ(visibility.hidden, (std::set<sheet::Guid>{id(2).bytes}));
    request.room_volumes = 0;
    request.visible_elements = {0, 0};
    const auto none = application::work::pick_visibility(model, request);
    EXPECT_FALSE(none.excluded_shown);
    EXPECT_TRUE(none.hidden.empty());
}

}  // namespace
}  // namespace element_pick_test

// Inspection picks through the hierarchy beside the search of every instance in order, pick by
// pick, on random scenes: boxes and panes sharing elements, placed by transforms, some two-sided,
// some fully transparent, some room volumes (shown or not), some hidden, with and without a
// section plane cutting the boxes open, and panes stacked in one plane so that ties are common.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "korvel_app/element_links.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_content/preparation_budget.hpp"

namespace element_pick_search_test {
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

// A closed unit box of half size 0.5 around the origin, faces outward, or one face of it.
std::shared_ptr<SceneMesh> box_mesh(bool pane) {
    auto mesh = std::make_shared<SceneMesh>();
    const auto corner = [](int i, int j, int k) { return V{i ? 0.5f : -0.5f, j ? 0.5f : -0.5f, k ? 0.5f : -0.5f}; };
    const auto quad = [&](V a, V b, V c, V d) {
        for (const V& p : {a, b, c, a, c, d}) {
            mesh->indices.push_back(static_cast<std::uint32_t>(mesh->positions.size()));
            mesh->positions.push_back(p);
        }
    };
    quad(corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1));
    if (pane) return mesh;
    quad(corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0));
    quad(corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1));
    quad(corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0));
    quad(corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0));
    quad(corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1));
    return mesh;
}

struct Made {
    Scene scene;
    element_links::PickVisibility visibility;
};

Made random_scene(std::mt19937& random, bool with_plane) {
    std::uniform_real_distribution<float> place(-2, 2), size(0.3f, 1.5f);
    std::uniform_int_distribution<int> element(1, 12), kind(0, 9);
    const auto box = box_mesh(false), pane = box_mesh(true);
    Made made;
    made.scene.scale = 4;
    auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    appearance->materials.resize(3);
    appearance->materials[1].double_sided = true;
    appearance->materials[2].opacity = 0;
    made.scene.appearance = appearance;
    std::vector<SceneBatch> batches;
    for (int i = 0; i < 60; ++i) {
        SceneBatch batch;
        const int k = kind(random);
        batch.mesh = k < 6 ? box : pane;
        batch.element_identity = id(static_cast<std::uint8_t>(element(random)));
        batch.definition_identity = id(static_cast<std::uint8_t>(100 + i));
        batch.first_source_triangle = static_cast<std::uint64_t>(i) * 7;
        if (k == 7 || k == 8) {
            batch.material_flag = 1;
            batch.material = k == 7 ? 1 : 2;
        }
        // Every third pane lies in the plane z = 0.5 at a lattice point, where panes overlap.
        const bool stacked = k >= 6 && i % 3 == 0;
        const float s = stacked ? 1 : size(random);
        const V at = stacked ? V{float(i % 2), 0, 0} : V{place(random), place(random), place(random)};
        batch.transform = {s, 0, 0, at[0], 0, s, 0, at[1], 0, 0, s, at[2]};
        batches.push_back(batch);
    }
    auto zones = std::make_shared<model::scene::SceneZones>();
    zones->identities = {id(3), id(4)};
    made.scene.zones = zones;
    made.scene.instance_bounds = std::make_shared<const std::vector<model::scene::InstanceBounds>>(
        *model::scene::instance_bounds(batches, [] { return false; }));
    made.scene.instances = std::make_shared<const std::vector<SceneBatch>>(std::move(batches));
    if (with_plane) {
        std::uniform_real_distribution<float> unit(-1, 1);
        const V n{unit(random), unit(random), unit(random)};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        made.scene.section = model::scene::ActiveSection{{n[0] / length, n[1] / length, n[2] / length, unit(random)}};
    }
    made.visibility.excluded_shown = element(random) % 2 == 0;
    made.visibility.hidden = {id(static_cast<std::uint8_t>(element(random))).bytes};
    return made;
}

std::string described(const element_links::InspectionHit& hit) {
    if (std::holds_alternative<element_links::hit::Nothing>(hit)) return "nothing";
    if (const auto* error = std::get_if<element_links::hit::Error>(&hit)) return error->text;
    const auto& e = std::get<element_links::hit::Element>(hit);
    return "element " + std::to_string(e.guid[15]) + " instance " + std::to_string(e.details.instance[15]) +
           " triangle " + std::to_string(e.details.triangle) + (e.details.facing ? " front" : " back");
}

TEST(PickSearch, TheHierarchyAnswersAsTheSearchInOrder) {
    std::mt19937 random(140);
    std::uniform_real_distribution<float> turn(-3.1f, 3.1f), tilt(-1.4f, 1.4f), across(0, 1);
    int elements = 0, cut_away = 0;
    for (int round = 0; round < 24; ++round) {
        const bool with_plane = round % 2 == 1;
        const Made made = random_scene(random, with_plane);
        for (int view = 0; view < 4; ++view) {
            camera::OrbitView camera;
            camera.yaw = turn(random);
            camera.pitch = tilt(random);
            for (int p = 0; p < 60; ++p) {
                const std::array<float, 2> point{across(random), across(random)};
                const auto in_order = element_links::inspect_worker_step(
                    made.scene, camera, point, 1.3f, made.visibility, {}, element_links::PickSearch::InOrder);
                const auto through = element_links::inspect_worker_step(
                    made.scene, camera, point, 1.3f, made.visibility, {}, element_links::PickSearch::Hierarchy);
                ASSERT_EQ(described(through), described(in_order))
                    << "round " << round << ", view " << view << ", point " << p;
                if (std::holds_alternative<element_links::hit::Element>(in_order)) ++elements;
                if (with_plane && std::holds_alternative<element_links::hit::Nothing>(in_order)) ++cut_away;
            }
        }
    }
    // Both kinds of answer turn up often.
    EXPECT_GT(elements, 400);
    EXPECT_GT(cut_away, 200);
}

TEST(PickSearch, TheHierarchyIsMadeOnceForTheSceneAndItsCopies) {
    std::mt19937 random(7);
    Made made = random_scene(random, false);
    camera::OrbitView camera;
    const auto first = element_links::inspect_worker_step(made.scene, camera, {0.5f, 0.5f}, 1, made.visibility, {},
                                                          element_links::PickSearch::Hierarchy);
    // A cancelled pick answers so, and a copy of the scene finds the same through the kept one.
    int asked = 0;
    const Scene copy = made.scene;
    EXPECT_EQ(described(element_links::inspect_worker_step(copy, camera, {0.5f, 0.5f}, 1, made.visibility,
                                                           [&] { return ++asked > 0; },
                                                           element_links::PickSearch::Hierarchy)),
              "Inspection canceled");
    EXPECT_EQ(described(element_links::inspect_worker_step(copy, camera, {0.5f, 0.5f}, 1, made.visibility,
                                                           [&] { return ++asked < 0; },
                                                           element_links::PickSearch::Hierarchy)),
              described(first));
    // Asked before the search and not again: the hierarchy was not made anew.
    EXPECT_EQ(asked, 2);
}

// The hierarchy's bytes are held in the ledger of the scene's lease for as long as the scene (or a
// copy) keeps it; a ledger that cannot hold them leaves the scene searched in order, with the
// same answers.
TEST(PickSearch, TheHierarchyIsChargedToTheScenesLedger) {
    namespace reservation = korvel_content::reservation;
    const auto scene_bytes = [](const reservation::ResourceLedger& ledger) {
        return ledger.snapshot(false)->category(reservation::ResourceCategory::ModelScene).host;
    };
    constexpr std::uint64_t own = 4096;  // the scene's own measured bytes, made up
    for (const std::uint64_t budget : {std::uint64_t{64} << 20, own + 1024}) {
        std::mt19937 random(11);
        Made made = random_scene(random, false);
        reservation::ResourceLedger ledger(budget, 0, false);
        auto lease = *korvel_content::preparation_budget::PreparationBudget(ledger).reserve(
            reservation::ResourceCategory::ModelScene, own, 0);
        ASSERT_TRUE(lease.advance(reservation::ResourceLifetime::Retained));
        made.scene.lease = std::make_shared<const reservation::Lease>(std::move(lease));
        std::uint64_t triangles = 0;
        for (const auto& batch : *made.scene.instances) triangles += model::scene::triangle_count(batch);

        camera::OrbitView camera;
        for (const auto& point : {std::array<float, 2>{0.5f, 0.5f}, {0.3f, 0.6f}}) {
            EXPECT_EQ(described(element_links::inspect_worker_step(made.scene, camera, point, 1, made.visibility, {},
                                                                   element_links::PickSearch::Hierarchy)),
                      described(element_links::inspect_worker_step(made.scene, camera, point, 1, made.visibility, {},
                                                                   element_links::PickSearch::InOrder)));
        }
        const std::uint64_t charged = scene_bytes(ledger) - own;
        if (budget > own + 1024) {
            // About 60 bytes a triangle, counted once however many picks and copies share it.
            EXPECT_GE(charged, 56 * triangles);
            EXPECT_LE(charged, 100 * triangles + 2048);
            EXPECT_EQ(ledger.snapshot(false)->lifetime(reservation::ResourceLifetime::Working).host, 0u);
        } else {
            EXPECT_EQ(charged, 0u);
        }
        auto copy = std::make_unique<Scene>(made.scene);
        made = Made{};
        EXPECT_EQ(scene_bytes(ledger), own + charged);  // the copy still holds both
        copy.reset();
        EXPECT_EQ(scene_bytes(ledger), 0u);
    }
}

}  // namespace
}  // namespace element_pick_search_test

// The count draws of a batch: what they draw, on which layer, with which mesh and transform;
// lists compared before anything is despawned; member meshes packed once within the budget and
// a refused member left out, warned about and asked for again.
#include <gtest/gtest.h>

#include "korvel_base/trace.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/section/count_draws.hpp"
#include "korvel_render/model/upload.hpp"

namespace section_count_draws_test {
namespace {

namespace engine = korvel_render::engine;
namespace model = korvel_render::model;
namespace draws = korvel_render::model::section::count::draws;
namespace count = korvel_render::model::section::count;
namespace regions = korvel_render::model::upload::regions;
using korvel_app::model::scene::SceneBatch;
using korvel_app::model::scene::SceneMesh;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;

// A triangle of three vertices placed by `transform`.
SceneBatch member(float x) {
    // Row-major 3 × 4 transform: scale 2 along x, translation (x, 5, -1) in the fourth column. The
    // rig passes the member's index as x, so a draw given the wrong member's transform shows up in
    // its translation.
    auto mesh = std::make_shared<SceneMesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->indices = {0, 1, 2};
    SceneBatch b;
    b.mesh = mesh;
    b.transform = {2, 0, 0, x, 0, 1, 0, 5, 0, 0, 1, -1};
    return b;
}

// One batch with its scene and region group. Initialisers run in declaration order, so `world` has
// to stay above `batch`, which is spawned from it.
struct Rig {
    ResourceLedger ledger{1'000'000, 1'000'000, false};
    engine::World world;
    engine::Assets<engine::Mesh> meshes;
    draws::PackedMeshes packed;
    std::shared_ptr<model::bridge::Scene> scene = std::make_shared<model::bridge::Scene>();
    std::shared_ptr<regions::RegionalSources> sources;
    engine::Handle<count::CountMaterial> material = engine::Handle<count::CountMaterial>::uuid({7});
    engine::Handle<engine::Mesh> batch_mesh = engine::Handle<engine::Mesh>::uuid({9});
    engine::Entity batch = world.spawn();

    Rig() {
        auto instances = std::make_shared<std::vector<SceneBatch>>();
        for (int i = 0; i < 4; ++i) instances->push_back(member(static_cast<float>(i)));
        scene->instances = instances;
        // A lease of zero bytes from a separate unbounded ledger. The sources need one, but it
        // must not touch `ledger`, whose device bytes the tests compare exactly.
        auto lease = korvel_content::preparation_budget::PreparationBudget(ResourceLedger::unbounded()).reserve_host(0);
        // Members 3, 1 and 2 grouped, then one past the scene's list.
        sources = std::make_shared<regions::RegionalSources>(
            regions::RegionalSources{{0, 3, 1, 2, 40}, {{1, 5}}, std::move(*lease)});
    }
    // Entries 1 up to but not including 5 of the source list {0, 3, 1, 2, 40}. The group is
    // therefore 3, 1, 2, 40 in that order, and member 0 lies outside it.
    regions::Regional regional() const { return regions::Regional{sources, 1, 5}; }
    // One full step: the wanted list is compared with the batch's current record, changes are
    // queued as commands, then applied. `record()` shows the outcome after the apply, and entity
    // ids taken from an earlier record may be dead by then.
    void sync(const draws::CountList& wanted, bool with_mesh = true) {
        draws::CountContext context{material, packed, meshes, ledger, scene.get()};
        const auto r = regional();
        draws::sync_count_draws(context, world.commands(), batch, world.get<draws::CountDraw>(batch), wanted,
                                with_mesh ? std::optional(batch_mesh) : std::nullopt, &r);
        world.apply_commands();
    }
    // Null until a sync has made the record, and null again once a sync with no wanted list has
    // removed it. The pointer goes straight into the world, so fetch it again after each sync.
    const draws::CountDraw* record() const { return world.get<draws::CountDraw>(batch); }
    std::uint64_t device_bytes() const { return ledger.snapshot(false)->category(ResourceCategory::RenderTargets).device; }
};

// A whole-mesh draw reuses the batch's own mesh under an identity transform, as a child of the
// batch. Nothing is packed, so the ledger must stay at zero.
TEST(CountDraws, WholeMeshDrawsTheBatchMeshOnTheCountLayerOnly) {
    Rig rig;
    rig.sync(draws::WholeMesh{});
    ASSERT_NE(rig.record(), nullptr);
    ASSERT_EQ(rig.record()->entities.size(), 1u);
    EXPECT_EQ(rig.record()->counted, draws::Counted{draws::WholeMesh{}});
    const engine::Entity e = rig.record()->entities[0];
    auto& w = rig.world;
    EXPECT_EQ(w.parent(e), rig.batch);
    EXPECT_EQ(w.get<engine::Mesh3d>(e)->mesh, rig.batch_mesh);
    EXPECT_EQ(w.get<count::CountMaterialOf>(e)->material, rig.material);
    EXPECT_EQ(w.get<engine::Transform>(e)->matrix, engine::identity);
    EXPECT_EQ(w.get<engine::RenderLayers>(e)->mask, 1u << 4) << "the model camera never sees a count draw";
    EXPECT_TRUE(w.get<engine::Visibility>(e)->visible);
    EXPECT_TRUE(w.has<model::upload::NotShadowCaster>(e));
    EXPECT_FALSE(w.has<engine::MeshMaterial>(e));
    EXPECT_EQ(rig.device_bytes(), 0u) << "whole-mesh draws share the batch's mesh";

    // Without a mesh the record is made all the same, with no draws.
    Rig bare;
    bare.sync(draws::WholeMesh{}, false);
    ASSERT_NE(bare.record(), nullptr);
    EXPECT_TRUE(bare.record()->entities.empty());
}

// The stored list is the change detector: equal means no work, different means the draws are
// rebuilt. Entity ids are copied out before each change so that the old draws can be checked after
// the record has been replaced.
TEST(CountDraws, ListsAreComparedBeforeAnythingIsReplaced) {
    Rig rig;
    rig.sync(draws::Members{3, 2});
    ASSERT_NE(rig.record(), nullptr);
    const auto first = rig.record()->entities;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(rig.record()->counted, (draws::Counted{draws::Members{3, 2}}));

    // An equal list queues nothing.
    draws::CountContext context{rig.material, rig.packed, rig.meshes, rig.ledger, rig.scene.get()};
    // Kept in a local because the call takes a pointer to it.
    const auto regional = rig.regional();
    // Called directly instead of through `Rig::sync`, which applies the queue and would leave it
    // empty whether or not anything had been queued.
    draws::sync_count_draws(context, rig.world.commands(), rig.batch, rig.record(), draws::Members{3, 2}, rig.batch_mesh,
                            &regional);
    EXPECT_TRUE(rig.world.commands().empty());

    // The same members in another order replace every draw; draws follow the group's order.
    rig.sync(draws::Members{2, 3});
    // The wanted {2, 3} differs from the stored {3, 2}, so both draws are replaced. The new record
    // again reads {3, 2}, since the group lists 3 before 2.
    ASSERT_NE(rig.record(), nullptr);
    for (auto e : first) EXPECT_FALSE(rig.world.alive(e));
    EXPECT_EQ(rig.record()->counted, (draws::Counted{draws::Members{3, 2}}));
    EXPECT_EQ(rig.record()->entities.size(), 2u);
    EXPECT_EQ(rig.meshes.size(), 2u) << "packed meshes are reused from the cache";

    // None despawns them all and removes the record.
    const auto last = rig.record()->entities;
    // Dropping the draws leaves the packed cache alone, so asking for members 3 and 2 again would
    // need no new packing.
    rig.sync(std::nullopt);
    EXPECT_EQ(rig.record(), nullptr);
    for (auto e : last) EXPECT_FALSE(rig.world.alive(e));
    EXPECT_EQ(rig.packed.entries.size(), 2u) << "packed meshes stay until the cache is cleared";
}

// Follows one member from the wanted list to its packed mesh, its entity's matrix and its bytes in
// the ledger.
TEST(CountDraws, MembersGetPackedMeshesUnderTheirInstanceTransform) {
    Rig rig;
    // Member 0 is outside the group's range, 40 outside the scene: neither is drawn.
    rig.sync(draws::Members{0, 1, 40});
    ASSERT_NE(rig.record(), nullptr);
    EXPECT_EQ(rig.record()->counted, (draws::Counted{draws::Members{1}}));
    ASSERT_EQ(rig.record()->entities.size(), 1u);
    const engine::Entity e = rig.record()->entities[0];
    // The cache is keyed by the member's index in the scene, not by its position in the group,
    // where member 1 comes second.
    const auto& entry = rig.packed.entries.at(1);
    EXPECT_EQ(rig.world.get<engine::Mesh3d>(e)->mesh, entry.mesh);
    // The member's 3 × 4 rows written out as 4 × 4 columns: the fourth column (1, 5, -1) becomes
    // the last four values with a closing 1.
    EXPECT_EQ(rig.world.get<engine::Transform>(e)->matrix,
              (engine::Matrix{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 5, -1, 1}));
    const engine::Mesh* packed = rig.meshes.get(entry.mesh);
    ASSERT_NE(packed, nullptr);
    // Positions stay in the mesh's own space. The scale and translation live on the entity alone;
    // baking them in here as well would apply them twice.
    EXPECT_EQ(packed->data.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(packed->data.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(packed->data.normals.empty());
    EXPECT_TRUE(packed->data.uvs.empty());
    // Three vertices and three indices give 36 + 12 = 48 device bytes, the size the refusal test
    // below counts on.
    EXPECT_EQ(rig.device_bytes(), 3u * 12 + 3u * 4) << "category 7, vertices × 12 + indices × 4";
    EXPECT_EQ(entry.lease.host_bytes(), 0u);

    // Clearing takes the mesh store because it must remove the meshes there as well as give back
    // their leases.
    rig.packed.clear(rig.meshes);
    EXPECT_EQ(rig.meshes.size(), 0u);
    EXPECT_EQ(rig.device_bytes(), 0u);
}

TEST(CountDraws, ARefusedMemberIsLeftOutWarnedAndAskedForAgain) {
    Rig rig;
    // Leaves 60 free device bytes. One packed triangle takes 48, and the 12 that remain cannot
    // hold a second.
    auto hog = korvel_content::preparation_budget::PreparationBudget(rig.ledger)
                   .reserve(ResourceCategory::Preparation, 0, 1'000'000 - 60);
    ASSERT_TRUE(hog);
    // Has to exist before the sync, or the warning would be emitted with nothing capturing it.
    korvel_base::trace::ScopedCapture capture(korvel_base::trace::Level::Warn);
    rig.sync(draws::Members{3, 2});  // room for one packed mesh of 48 bytes
    ASSERT_NE(rig.record(), nullptr);
    // Member 3 comes first in the group and gets the room; member 2 is refused. The record stores
    // what is drawn, not what was wanted, which is what makes the next sync try again.
    EXPECT_EQ(rig.record()->counted, (draws::Counted{draws::Members{3}}));
    EXPECT_EQ(rig.record()->entities.size(), 1u);
    const auto events = capture.events_of(draws::texts::trace_target);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, korvel_base::trace::Level::Warn);
    EXPECT_EQ(events[0].message, "Cut fill count skips a packed source mesh the memory budget refused");

    hog->release();
    rig.sync(draws::Members{3, 2});  // the stored list differs from the wanted one: asked again
    EXPECT_EQ(rig.record()->counted, (draws::Counted{draws::Members{3, 2}}));
    EXPECT_EQ(rig.record()->entities.size(), 2u);
    // 96 bytes, not 144: member 3 comes from the cache and only member 2 is packed anew.
    EXPECT_EQ(rig.device_bytes(), 2u * 48);
}

}  // namespace
}  // namespace section_count_draws_test

namespace section_count_draws_test {
namespace {

// The same draws reached through the seam object, which finds the material, scene and mesh store
// in the app. `side` is built before the count pass's resource exists and still sees it later, so
// it looks the resource up on each call.
TEST(CountDraws, TheUploadsSeamDrawsThroughCutCount) {
    ResourceLedger ledger{1'000'000, 1'000'000, false};
    engine::App app;
    app.insert(model::bridge::ModelBridge{ledger});
    app.insert(engine::Assets<engine::Mesh>{});
    draws::CutCountDraws side(app);
    EXPECT_FALSE(side.has_material()) << "no count material before the count pass's start";
    // The resource alone is not enough: its material is still empty, so the answer stays false
    // until a handle is set.
    app.insert(count::CutCount{});
    EXPECT_FALSE(side.has_material());
    app.get<count::CutCount>().material = engine::Handle<count::CountMaterial>::uuid({1});
    EXPECT_TRUE(side.has_material());

    Rig rig;  // its scene and group
    app.get<model::bridge::ModelBridge>().scene = rig.scene;
    auto& world = app.world();
    const engine::Entity batch = world.spawn();
    const auto regional = rig.regional();
    EXPECT_EQ(side.counted(world, batch), std::nullopt);
    // No batch mesh is passed, since listed members draw packed meshes of their own. The group
    // order 3, 1, 2 turns the wanted {2, 1} into {1, 2}.
    side.sync(world, {batch, std::nullopt, &regional}, korvel_render::model::section::CountList::of({2, 1}));
    world.apply_commands();
    EXPECT_EQ(side.counted(world, batch), korvel_render::model::section::CountList::of({1, 2})) << "in the group's order";
    EXPECT_EQ(world.get<count::CountMaterialOf>(world.get<draws::CountDraw>(batch)->entities[0])->material,
              *app.get<count::CutCount>().material);
    EXPECT_EQ(side.packed().entries.size(), 2u);
    // The caches are cleared while the draw record is still in place; the record goes with the
    // empty list below.
    side.clear_caches(app.get<engine::Assets<engine::Mesh>>());
    EXPECT_TRUE(side.packed().entries.empty());
    EXPECT_EQ(app.get<engine::Assets<engine::Mesh>>().size(), 0u);
    EXPECT_EQ(ledger.snapshot(false)->category(ResourceCategory::RenderTargets).device, 0u);
    side.sync(world, {batch, std::nullopt, &regional}, korvel_render::model::section::CountList::none());
    world.apply_commands();
    EXPECT_EQ(side.counted(world, batch), std::nullopt);
}

}  // namespace
}  // namespace section_count_draws_test

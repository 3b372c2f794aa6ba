// The regional highlight: an element's member meshes spawned over the merged draws once the
// regional upload is complete and released, paced by the generated mesh queue, cleared on any
// change of the grouping or the key, and given up with one warning when nothing is pending.
#include <gtest/gtest.h>

#include <set>

#include "korvel_base/trace.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/appearance.hpp"
#include "korvel_render/model/upload_highlight.hpp"

namespace regional_highlight_test {
namespace {

namespace engine = korvel_render::engine;
namespace upload = korvel_render::model::upload;
namespace rh = korvel_render::model::upload::regional_highlight;
namespace pub = korvel_render::resource_memory_publication;
namespace bridge = korvel_render::model::bridge;
namespace scene_ns = korvel_app::model::scene;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;
using Key = std::array<std::uint8_t, 16>;

Key key(std::uint8_t b) {
    Key k{};
    // Keys made from different numbers differ in their first byte and share the rest.
    k[0] = b;
    k[15] = 0x5A;
    return k;
}

// A scene of `elements.size()` one-triangle meshes, mesh i of element elements[i] placed at x = i.
std::shared_ptr<bridge::Scene> scene_of(const std::vector<std::uint8_t>& elements) {
    // One mesh is shared by the whole scene, so the members can be told apart only by element and
    // placement.
    auto mesh = std::make_shared<scene_ns::SceneMesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh->indices = {0, 1, 2};
    std::vector<scene_ns::SceneBatch> batches;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        scene_ns::SceneBatch b;
        b.mesh = mesh;
        b.element_identity.bytes = key(elements[i]);
        // The source transform is three rows of four, with the x offset at index 3. The engine's
        // matrices are stored by column and hold the same offset at index 12, which is where
        // placed() reads it.
        b.transform = {1, 0, 0, static_cast<float>(i), 0, 1, 0, 0, 0, 0, 1, 0};
        batches.push_back(b);
    }
    auto s = std::make_shared<bridge::Scene>();
    s->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
    // The appearance has no materials, so the highlights can be expected to wear the fallback
    // material.
    s->appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    return s;
}

struct Rig {
    ResourceLedger ledger;
    korvel_render::completion::GpuCompletion clock;
    engine::World world;
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    pub::MeshUploads uploads;
    korvel_render::upload_receipt::UploadReceipts receipts;
    korvel_render::model::instance_memory::InstanceMemory memory;
    bridge::ModelBridge bridge;
    upload::Upload up;
    rh::State state;

    // A regional upload of `scene` in groups of `group` members, complete and released.
    explicit Rig(std::shared_ptr<bridge::Scene> scene, std::size_t group = 4,
                 ResourceLedger l = ResourceLedger::unbounded())
        : ledger(l), bridge(l) {
        up.current = scene;
        // The sources' lease comes from a ledger of its own without limits, so it takes nothing
        // from the rig's ledger, which one test makes very small.
        auto lease = korvel_content::preparation_budget::PreparationBudget(ResourceLedger::unbounded())
                         .reserve(ResourceCategory::ModelInstances, 1'024, 0);
        auto sources = std::make_shared<upload::regions::RegionalSources>(upload::regions::RegionalSources{{}, {}, std::move(*lease)});
        const std::size_t n = scene->instances->size();
        for (std::size_t i = 0; i < n; ++i) sources->members.push_back(i);
        // Groups are half-open ranges over the members, and the last one is cut at the end: five
        // members in groups of two give [0, 2), [2, 4) and [4, 5).
        for (std::size_t start = 0; start < n; start += group) sources->groups.emplace_back(start, std::min(n, start + group));
        up.regional = sources;
        korvel_render::model::appearance::build_materials(up.appearance, *scene, false, materials);
        up.appearance_ready = true;
        // The upload counts as complete when as many draws are admitted as there are groups, three
        // in the example of five members.
        up.admitted_draws = sources->groups.size();
    }
    engine::Result frame() {
        // The publisher is rebuilt for each frame, while the queue, receipts and store it works on
        // belong to the rig and carry over.
        pub::MeshPublisher publisher{uploads, receipts, meshes, clock};
        return rh::sync(world, up, bridge, clock, memory, publisher, state);
    }
    // The GPU takes every queued mesh and finishes with it.
    void gpu_done() {
        for (auto& record : uploads.uploads)
            if (auto* r = std::get_if<std::shared_ptr<korvel_render::upload_receipt::UploadReceipt>>(&record.serial))
                (*r)->acknowledged.store(clock.submitted->load() + 1);
        for (int i = 0; i < 3; ++i) clock.advance_finished_turn();
        pub::release(uploads, clock);
    }
    std::vector<engine::Entity> highlights() const { return world.with<rh::RegionalHighlight>(); }
    // The x of every highlight entity's placement.
    std::multiset<float> placed() const {
        // A multiset keeps repeated values, so a member spawned twice shows up as a difference.
        std::multiset<float> xs;
        for (engine::Entity e : highlights()) xs.insert(world.get<engine::Transform>(e)->matrix[12]);
        return xs;
    }
};

TEST(RegionalHighlight, NothingSpawnsBeforeTheRegionalUploadIsCompleteAndReleased) {
    auto scene = scene_of({1, 2, 1, 2, 1});
    Rig rig(scene, 2);
    rig.bridge.regional_highlight = key(1);
    const auto groups = rig.up.admitted_draws;

    // Still admitting groups; then a receipt outstanding; then a failed generation.
    rig.up.admitted_draws = groups - 1;
    // With three groups, two admitted draws leave the upload incomplete. The conditions are tried
    // one at a time, and each is undone before the next, so every empty result has a single cause.
    ASSERT_TRUE(rig.frame());
    EXPECT_TRUE(rig.highlights().empty());
    rig.up.admitted_draws = groups;
    auto receipt = korvel_render::upload_receipt::create(rig.ledger, 1);
    rig.up.receipts.push_back(*receipt);
    ASSERT_TRUE(rig.frame());
    EXPECT_TRUE(rig.highlights().empty());
    rig.up.receipts.clear();
    // The failure names the bridge's current generation, which is enough to block the highlight
    // although the groups are admitted and no receipt is outstanding.
    rig.up.failed_generation = rig.bridge.generation;
    ASSERT_TRUE(rig.frame());
    EXPECT_TRUE(rig.highlights().empty());
    rig.up.failed_generation.reset();

    // Ready: the three members of element 1, each at its own placement, wearing the default
    // material on the model layer without shadows.
    ASSERT_TRUE(rig.frame());
    // Element 1 owns meshes 0, 2 and 4 of the list 1, 2, 1, 2, 1, and each mesh stands at the x of
    // its index.
    EXPECT_EQ(rig.placed(), (std::multiset<float>{0, 2, 4}));
    EXPECT_EQ(rig.state.progress, -1) << "complete within the frame";
    for (engine::Entity e : rig.highlights()) {
        EXPECT_EQ(rig.world.get<rh::RegionalHighlight>(e)->key, key(1));
        EXPECT_EQ(rig.world.get<engine::RenderLayers>(e)->mask, 1u << 2);
        EXPECT_TRUE(rig.world.has<upload::NotShadowCaster>(e));
        const auto* surface = rig.world.get<upload::SourceSurface>(e);
        EXPECT_EQ(surface->material, *rig.up.appearance.fallback);
        EXPECT_EQ(rig.world.get<engine::MeshMaterial>(e)->material, *rig.up.appearance.fallback);
        EXPECT_FALSE(surface->refresh || surface->region || surface->glazing || surface->zone_fill);
        EXPECT_TRUE(rig.meshes.contains(rig.world.get<engine::Mesh3d>(e)->mesh));
    }
    EXPECT_EQ(rig.memory.count, 3u);
    // The three members share one source mesh, yet each highlight queues an upload of its own.
    EXPECT_EQ(rig.uploads.uploads.size(), 3u);

    // A new receipt of the upload (it is no longer complete) clears them again.
    rig.up.receipts.push_back(*receipt);
    ASSERT_TRUE(rig.frame());
    // Being ready is checked again in later frames: existing highlights do not survive an upload
    // that becomes incomplete.
    EXPECT_TRUE(rig.highlights().empty());
    rig.up.receipts.clear();

    // An upload without a grouping never gets highlight entities.
    Rig plain(scene, 2);
    plain.up.regional.reset();
    plain.bridge.regional_highlight = key(1);
    ASSERT_TRUE(plain.frame());
    EXPECT_TRUE(plain.highlights().empty());
}

TEST(RegionalHighlight, AKeyChangeDespawnsFirstAndAKeyWithoutMatchesCompletesAtOnce) {
    Rig rig(scene_of({1, 2, 1, 2}));
    rig.bridge.regional_highlight = key(1);
    ASSERT_TRUE(rig.frame());
    // This is a copy, because the next frame replaces the state's list and the old entities and
    // meshes are needed for the checks.
    const auto first = rig.state.draws;
    ASSERT_EQ(first.size(), 2u);

    rig.bridge.regional_highlight = key(2);
    ASSERT_TRUE(rig.frame());
    for (const auto& [entity, mesh] : first) {
        EXPECT_FALSE(rig.world.alive(entity));
        EXPECT_FALSE(rig.meshes.contains(mesh)) << "the mesh left the store";
    }
    std::size_t retired = 0;
    // The new highlights' records hold receipts, so counting plain serials finds just the retired
    // meshes.
    for (const auto& record : rig.uploads.uploads) retired += std::holds_alternative<std::uint64_t>(record.serial);
    EXPECT_EQ(retired, 2u) << "both retired meshes wait for the GPU with an inline serial";
    EXPECT_EQ(rig.placed(), (std::multiset<float>{1, 3}));

    rig.bridge.regional_highlight = key(9);
    ASSERT_TRUE(rig.frame());
    EXPECT_TRUE(rig.highlights().empty());
    EXPECT_EQ(rig.state.progress, -1);
    // The key stays recorded although nothing matched, which sets a finished search without
    // matches apart from having no key at all, the case that follows.
    EXPECT_EQ(rig.state.key, key(9));

    // Withdrawn: nothing left, nothing built.
    rig.bridge.regional_highlight.reset();
    ASSERT_TRUE(rig.frame());
    EXPECT_TRUE(rig.highlights().empty());
    EXPECT_FALSE(rig.state.key);
}

TEST(RegionalHighlight, AFullQueueContinuesInLaterFramesWithoutDuplicates) {
    std::vector<std::uint8_t> elements(45, 1);
    // One foreign element among the 45 leaves 44 matches, so the walk has to skip a mesh before
    // the queue is full.
    elements[7] = 2;
    Rig rig(scene_of(elements), 16);
    rig.bridge.regional_highlight = key(1);
    ASSERT_TRUE(rig.frame());
    EXPECT_EQ(rig.highlights().size(), 32u) << "32 records fill the queue";
    // The value equals the number of highlights, not a position in the scene: with mesh 7 left
    // out, the first 32 matches reach up to mesh 32. The remaining 12 have to wait for room in the
    // queue.
    EXPECT_EQ(rig.state.progress, 32);
    // The queue stays full until the GPU is done.
    ASSERT_TRUE(rig.frame());
    EXPECT_EQ(rig.highlights().size(), 32u);
    rig.gpu_done();
    ASSERT_TRUE(rig.frame());
    EXPECT_EQ(rig.state.progress, -1);
    std::multiset<float> expected;
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i] == 1) expected.insert(static_cast<float>(i));
    // Comparing the full set of positions shows that resuming neither repeats nor drops a member
    // at the point where the first frame stopped.
    EXPECT_EQ(rig.placed(), expected) << "every member once";
    EXPECT_EQ(rig.memory.count, 44u);
}

TEST(RegionalHighlight, AFailureWithNothingPendingIsWarnedOnceAndGivesUp) {
    korvel_base::trace::ScopedCapture capture(korvel_base::trace::Level::Debug);
    auto warnings = [&] {
        std::vector<std::string> out;
        // Any event under this target must be the expected warning, so a different message or
        // level fails the test as well.
        for (const auto& e : capture.events_of("korvel_render::model::upload::regional_highlight")) {
            EXPECT_EQ(e.level, korvel_base::trace::Level::Warn);
            EXPECT_EQ(e.message, "Could not display regional model highlight");
            if (const auto* error = e.field("error")) out.push_back(std::get<std::string>(*error));
        }
        return out;
    };
    // A ledger too small for one instance step (16,384 bytes).
    Rig rig(scene_of({1, 1}), 4, ResourceLedger(8'192, 8'192, false));
    rig.bridge.regional_highlight = key(1);

    // While another mesh is pending the failure waits for it.
    auto lease = korvel_content::preparation_budget::PreparationBudget(ResourceLedger::unbounded())
                     .reserve(ResourceCategory::ModelScene, 1, 0);
    // The record stands for other work in the queue. Its lease comes from an unlimited ledger, as
    // the rig's own is too small to matter here.
    rig.uploads.uploads.push_back(pub::MeshUploadRecord{rig.meshes.reserve_handle(), std::uint64_t{0}, std::move(*lease)});
    ASSERT_TRUE(rig.frame());
    EXPECT_TRUE(warnings().empty());
    // Progress 0 means the highlight is still to be tried: memory may come free when the pending
    // mesh is done, so it is too early to warn.
    EXPECT_EQ(rig.state.progress, 0);
    rig.uploads.uploads.clear();

    // With the queue empty nothing can free memory any more. The first frame may warn, and the
    // others must stay silent while the key is unchanged.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.frame());
    const auto seen = warnings();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].empty());
    // Giving up ends with the same −1 as a completed highlight, so only the missing entities tell
    // the two apart.
    EXPECT_EQ(rig.state.progress, -1);
    EXPECT_TRUE(rig.highlights().empty());
}

}  // namespace
}  // namespace regional_highlight_test

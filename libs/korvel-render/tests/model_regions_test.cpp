// The regional grouping of the model upload: which meshes merge and into which groups, the
// memory it holds, the merged mesh of a group, and a grouped scene uploaded as merged draws.
#include <gtest/gtest.h>

#include <functional>

#include "fakes.hpp"
#include "installed_renderer.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/upload.hpp"
#include "korvel_render/model/upload_regions.hpp"

namespace model_regions_test {
namespace {

namespace engine = korvel_render::engine;
namespace upload = korvel_render::model::upload;
namespace regions = korvel_render::model::upload::regions;
namespace bridge = korvel_render::model::bridge;
namespace scene_ns = korvel_app::model::scene;
namespace mt = korvel_content::model_textures;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;
using korvel_content::reservation::ResourceLifetime;
using korvel_vuve::model::ModelGuid;
using korvel_vuve::model::ModelMaterial;

using Box = std::array<float, 6>;  // low x, y, z, high x, y, z

// A closed box, eight corners with their outward diagonals as normals, twelve triangles; with
// `coordinates`, one texture coordinate per corner.
std::shared_ptr<scene_ns::SceneMesh> box_mesh(const Box& b, bool coordinates = false) {
    auto m = std::make_shared<scene_ns::SceneMesh>();
    for (int i = 0; i < 8; ++i) {
        // The bits of the corner number choose the side: bit 0 for x, bit 1 for y, bit 2 for z.
        // Corner 5 is binary 101, so it has high x, low y and high z.
        const bool x = i & 1, y = i & 2, z = i & 4;
        m->positions.push_back({x ? b[3] : b[0], y ? b[4] : b[1], z ? b[5] : b[2]});
        m->normals.push_back({x ? 1.0f : -1.0f, y ? 1.0f : -1.0f, z ? 1.0f : -1.0f});
        if (coordinates) m->texture_coordinates.push_back({x ? 1.0f : 0.0f, y ? 1.0f : 0.0f});
    }
    // Two triangles per face, wound so that the cross product of their edges points outward. The
    // first, 0-2-1, runs along +y and then +x, which gives −z for the low z face.
    m->indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

// The transform is three rows of four, so the translation sits at elements 3, 7 and 11, which the
// cases below overwrite to move a box. The mesh pointer is shared, and two batches with the same
// pointer count as one geometry.
scene_ns::SceneBatch placed(std::shared_ptr<const scene_ns::SceneMesh> mesh, std::array<float, 3> at = {0, 0, 0}) {
    scene_ns::SceneBatch b;
    b.mesh = std::move(mesh);
    b.transform = {1, 0, 0, at[0], 0, 1, 0, at[1], 0, 0, 1, at[2]};
    return b;
}

// A scene of the batches with their boxes as regional records, one opaque material, and, with
// `alpha`, a texture of that alpha analysis bound to it.
struct Grouped {
    // Large enough not to limit ordinary cases. Tests about refusals replace the ledger after the
    // batches are set.
    ResourceLedger ledger{1ull << 32, 1ull << 32, false};
    std::vector<scene_ns::SceneBatch> batches;
    // Two materials, so that a batch can be pointed at the second one. Changes to opacity and the
    // texture binding touch only the first.
    std::vector<ModelMaterial> materials{ModelMaterial{}, ModelMaterial{}};
    std::optional<std::pair<bool, bool>> alpha;  // cut-out, needs blending
    std::set<ModelGuid> zones;
    std::vector<std::uint32_t> source_indices;

    // Each call builds a new scene from copies of the current fields, so later edits to the
    // fixture do not reach a scene already handed out.
    std::shared_ptr<bridge::Scene> scene() const {
        auto s = std::make_shared<bridge::Scene>();
        s->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(batches);
        // One record per batch, in batch order. The grouping refuses a scene whose record count
        // differs from its mesh count.
        s->instance_bounds = std::make_shared<const std::vector<scene_ns::InstanceBounds>>(
            *scene_ns::instance_bounds(batches, [] { return false; }));
        auto a = std::make_shared<korvel_vuve::model::ModelAppearance>();
        a->materials = materials;
        if (alpha) {
            const korvel_content::preparation_budget::PreparationBudget budget{ledger};
            auto table = std::make_shared<mt::PreparedTextureSet>();
            table->textures.push_back(mt::PreparedTexture{{}, *mt::admit(budget, 16), {4, 4}, 0, mt::TextureEncoding::bc1()});
            mt::TextureAssignment use{.alpha = {.lease = *mt::admit(budget, 256)}, .texture = 0};
            use.alpha.translucent = alpha->first;
            use.alpha.partial = alpha->second;
            table->assignments.push_back(std::move(use));
            a->texture_images.push_back(std::make_shared<korvel_content::resident::ResidentTexture>(
                ModelGuid{}, std::shared_ptr<const mt::PreparedTextureSet>(table), 0));
            // Only now does material 0 sample the texture: the binding is the index into
            // `texture_images`, where the entry was just added. Material 1 stays untextured.
            a->materials[0].texture_binding = 0;
        }
        s->appearance = a;
        auto z = std::make_shared<scene_ns::SceneZones>();
        z->identities = zones;
        s->zones = z;
        auto attributes = std::make_shared<scene_ns::BatchAttributes>();
        attributes->element_indices = source_indices;
        s->batch_attributes = attributes;
        return s;
    }
    // Null when the scene gives no grouping, which includes a scene where no two meshes merge.
    // Each call builds a separate scene and grouping.
    std::shared_ptr<const regions::RegionalSources> group() const { return regions::build_regional_sources(*scene(), ledger); }
};

using Groups = std::vector<std::vector<std::uint64_t>>;

// Each group is a half-open range into the shared member list. Members {0, 67, 1} with ranges {0,
// 2} and {2, 3} become {{0, 67}, {1}}.
Groups groups_of(const regions::RegionalSources& sources) {
    Groups out;
    for (const auto& [start, end] : sources.groups)
        out.emplace_back(sources.members.begin() + static_cast<std::ptrdiff_t>(start),
                         sources.members.begin() + static_cast<std::ptrdiff_t>(end));
    return out;
}

// Lies wholly inside the cell from 0 to 16 on every axis, with a margin of 1 at the low side, so
// moderate shifts keep it in that cell.
constexpr Box small{1, 1, 1, 2, 2, 2};

TEST(RegionalSources, NoneWithoutTwoTo65536MeshesAndOneRecordEach) {
    Grouped one;
    one.batches = {placed(box_mesh(small))};
    EXPECT_FALSE(one.group());

    Grouped two;
    two.batches = {placed(box_mesh(small)), placed(box_mesh(small), {3, 0, 0})};
    ASSERT_TRUE(two.group());
    EXPECT_EQ(groups_of(*two.group()), (Groups{{0, 1}}));
    auto short_records = two.scene();
    // One record for two meshes: a partial list is refused as a whole, not used for the meshes it
    // covers.
    short_records->instance_bounds = std::make_shared<const std::vector<scene_ns::InstanceBounds>>(1);
    EXPECT_FALSE(regions::build_regional_sources(*short_records, two.ledger));
    auto no_records = two.scene();
    no_records->instance_bounds.reset();
    EXPECT_FALSE(regions::build_regional_sources(*no_records, two.ledger));

    // 65,536 meshes group; one more does not. Every mesh its own geometry, all in one cell.
    Grouped many;
    // box_mesh is called anew for each batch on purpose, since batches that share one geometry are
    // not merged.
    for (int i = 0; i < 65'537; ++i) many.batches.push_back(placed(box_mesh(small)));
    EXPECT_FALSE(many.group());
    many.batches.pop_back();
    const auto most = many.group();
    ASSERT_TRUE(most);
    // 65,536 / 64 = 1,024. Sixty-four boxes have 512 vertices and 2,304 indices, well under the
    // other two limits, so the member limit is the one that closes each group.
    EXPECT_EQ(most->groups.size(), 1'024u);
    EXPECT_EQ(most->members.size(), 65'536u);
}

// Two meshes that merge, each case changing the second (or the scene) so that they must not.
TEST(RegionalSources, WhatNeverMergesAndWhatStillDoes) {
    const ModelGuid room{{9}};
    // The crossing rows move a box that spans 1 to 2: by 14.5 it spans 15.5 to 16.5, by −1.5 it
    // spans −0.5 to 0.5, and by −17.5 it spans −16.5 to −15.5. Each straddles a multiple of 16 and
    // so belongs to no single cell.
    const struct {
        const char* name;
        std::function<void(Grouped&)> change;
        bool merges;
    } cases[] = {
        {"plain", [](Grouped&) {}, true},
        {"rotated", [](Grouped& g) { g.batches[1].transform = {0, -1, 0, 3, 1, 0, 0, 0, 0, 0, 1, 0}; }, false},
        {"scaled", [](Grouped& g) { g.batches[1].transform[10] = 1.5f; }, false},
        {"sheared by a hair", [](Grouped& g) { g.batches[1].transform[1] = 1e-7f; }, false},
        {"a zone", [&](Grouped& g) { g.batches[1].element_identity = room, g.zones = {room}; }, false},
        {"translucent", [](Grouped& g) { g.materials[0].opacity = 0.99f; }, false},
        {"cut-out texture", [](Grouped& g) { g.alpha = {true, false}; }, false},
        {"blended texture", [](Grouped& g) { g.alpha = {false, true}; }, false},
        {"opaque texture", [](Grouped& g) { g.alpha = {false, false}; }, true},
        // The alpha flags matter only where the texture is sampled.
        {"cut-out texture without coordinates",
         [](Grouped& g) {
             // Both alpha flags are set, but the meshes are swapped for ones without coordinates,
             // so the texture cannot be sampled and the flags do not count.
             g.alpha = {true, true};
             g.batches[0].mesh = box_mesh(small);
             g.batches[1].mesh = box_mesh(small);
         },
         true},
        {"crossing 16", [](Grouped& g) { g.batches[1].transform[3] = 14.5f; }, false},
        {"crossing 0", [](Grouped& g) { g.batches[1].transform[7] = -1.5f; }, false},
        {"crossing -16", [](Grouped& g) { g.batches[1].transform[11] = -17.5f; }, false},
        {"both at negative cells", [](Grouped& g) {
             // The boxes end up at x −9 to −8 and −6 to −5, with z from −4 to −3, all within the
             // cell from −16 to 0. A cell below zero has to be found by rounding down, not towards
             // zero.
             for (auto& b : g.batches) b.transform[3] = b.transform[3] - 10, b.transform[11] = -5;
         }, true},
        {"one geometry", [](Grouped& g) { g.batches[1].mesh = g.batches[0].mesh; }, false},
        {"other material", [](Grouped& g) { g.batches[1].material = 1; }, false},
        {"default material", [](Grouped& g) { g.batches[1].material_flag = 0; }, false},
        {"both default", [](Grouped& g) { g.batches[0].material_flag = g.batches[1].material_flag = 0; }, true},
        {"other source index", [](Grouped& g) { g.source_indices = {0, 1}; }, false},
        {"no index list", [](Grouped& g) { g.source_indices = {}; }, true},
        {"one without coordinates", [](Grouped& g) { g.batches[1].mesh = box_mesh(small); }, false},
        {"no indices", [](Grouped& g) {
             // The mesh is copied before it is changed, so the batch still has a geometry of its
             // own and the missing indices are the only difference.
             auto m = std::make_shared<scene_ns::SceneMesh>(*g.batches[1].mesh);
             m->indices.clear();
             g.batches[1].mesh = m;
         }, false},
        {"a normal short", [](Grouped& g) {
             // Seven normals for eight positions: a merged mesh could not keep its arrays in step
             // with such a member.
             auto m = std::make_shared<scene_ns::SceneMesh>(*g.batches[1].mesh);
             m->normals.pop_back();
             g.batches[1].mesh = m;
         }, false},
    };
    for (const auto& c : cases) {
        Grouped g;
        // The starting pair merges: separate geometries with coordinates, one cell, the same
        // material and source index. Each row then changes one aspect, so a refusal can be put
        // down to that change.
        g.batches = {placed(box_mesh(small, true)), placed(box_mesh(small, true), {3, 0, 0})};
        for (auto& b : g.batches) b.material_flag = 1;
        g.source_indices = {4, 4};
        c.change(g);
        const auto sources = g.group();
        // A null grouping is what "does not merge" looks like here: with two meshes that stay
        // apart there is no group of two, and none is returned.
        EXPECT_EQ(static_cast<bool>(sources), c.merges) << c.name;
        if (sources) {
            EXPECT_EQ(groups_of(*sources), (Groups{{0, 1}})) << c.name;
        }
    }
}

TEST(RegionalSources, GroupsAreBoundedAndInUploadOrder) {
    // 65 mergeable meshes of one cell and material, a rotated mesh between them, and two in the
    // next cell: 64 and 1, the rotated one alone, the next cell's pair.
    Grouped g;
    // At z 17 to 18 this box is in the cell after the others, and as mesh 0 it opens the first
    // group.
    g.batches.push_back(placed(box_mesh(small), {0, 0, 16}));
    // The largest shift is 6.4, so the last box ends at x 8.4 and all 65 stay in one cell.
    for (int i = 0; i < 65; ++i) g.batches.push_back(placed(box_mesh(small), {0.1f * static_cast<float>(i), 0, 0}));
    // Inserting at position 3 pushes the later boxes up by one: the 65 are now meshes 1, 2 and 4
    // to 66.
    g.batches.insert(g.batches.begin() + 3, placed(box_mesh(small)));
    // A quarter turn about y, which cannot be merged by moving vertices alone. It gets a group of
    // its own and does not close the one being filled around it.
    g.batches[3].transform = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    g.batches.push_back(placed(box_mesh(small), {0, 0, 16}));
    const auto sources = g.group();
    ASSERT_TRUE(sources);
    // In order of their first members: the next cell's pair (meshes 0 and 67), the first 64 of
    // the cell (1, 2 and 4 to 65), the rotated one (3), the 65th of the cell (66).
    std::vector<std::uint64_t> first64{1, 2};
    for (std::uint64_t m = 4; m <= 65; ++m) first64.push_back(m);
    // Mesh 67 comes last but joins the group that mesh 0 opened, so a group stays open while
    // others are filled. Mesh 66 is the 65th of its cell and has to start a new group.
    EXPECT_EQ(groups_of(*sources), (Groups{{0, 67}, first64, {3}, {66}}));

    // A group stops before 4,096 vertices and before 12,288 indices.
    const struct {
        std::size_t vertices, indices, per_group;
    } caps[] = {{1'000, 36, 4}, {8, 3'000, 4}, {2'048, 36, 2}, {8, 6'144, 2}};
    // The limits may be reached but not passed. Four meshes of 1,000 vertices make 4,000 and a
    // fifth would make 5,000, while two of 2,048 make exactly 4,096 and still fit. In the same way
    // 2 × 6,144 indices are exactly 12,288.
    for (const auto& cap : caps) {
        Grouped v;
        for (int i = 0; i < 9; ++i) {
            auto m = std::make_shared<scene_ns::SceneMesh>(*box_mesh(small));
            // The added vertices lie in the middle of the box, so its bounds and its cell do not
            // change.
            m->positions.resize(cap.vertices, {1.5f, 1.5f, 1.5f});
            m->normals.resize(cap.vertices, {0, 0, 1});
            // The extra indices all name vertex 0. The triangles are degenerate, but they count
            // towards the limit like any others.
            m->indices.resize(cap.indices, 0);
            v.batches.push_back(placed(m));
        }
        const auto bounded = v.group();
        ASSERT_TRUE(bounded) << cap.vertices;
        // The last group may be smaller, as nine meshes in fours give 4, 4 and 1. The check below
        // on the first group shows that the limit is actually reached.
        for (const auto& [start, end] : bounded->groups) EXPECT_LE(end - start, cap.per_group) << cap.vertices;
        EXPECT_EQ(bounded->groups.front().second - bounded->groups.front().first, cap.per_group) << cap.vertices;
    }
}

TEST(RegionalSources, MemoryIsAdmittedFirstAndSettledToTheLists) {
    Grouped g;
    for (int i = 0; i < 10; ++i) g.batches.push_back(placed(box_mesh(small)));
    // 10 × 192 + 1,024 host bytes are asked before anything is built.
    Grouped refused = g;
    // One byte short of the 2,944 that ten meshes need.
    refused.ledger = ResourceLedger{10 * 192 + 1'023, 1ull << 20, false};
    EXPECT_FALSE(refused.group());
    Grouped enough = g;
    enough.ledger = ResourceLedger{10 * 192 + 1'024, 1ull << 20, false};
    const auto sources = enough.group();
    ASSERT_TRUE(sources);
    // After the build the lease shrinks from the 2,944 bytes asked for to what the lists occupy: 8
    // per member, 16 per group range and the fixed 1,024. Vector capacity is counted, not size,
    // because spare room is memory held as well.
    EXPECT_EQ(sources->lease.host_bytes(), sources->members.capacity() * 8 + sources->groups.capacity() * 16 + 1'024);
    EXPECT_EQ(sources->lease.lifetime(), ResourceLifetime::Retained);
    EXPECT_EQ(sources->lease.category(), static_cast<ResourceCategory>(1));
    const auto held = enough.ledger.snapshot(false);
    ASSERT_TRUE(held);
    // The grouping is the only holder in this ledger, so equality shows that the surplus of the
    // first admission went back.
    EXPECT_EQ(held->host_used, sources->lease.host_bytes());
}

TEST(MergedMesh, EveryTriangleIsItsMembersWorldTriangle) {
    Grouped g;
    // All three boxes have separate geometries and, once moved, lie between 0 and 16 on every
    // axis, so they form the one group the test relies on.
    g.batches = {placed(box_mesh({0, 0, 0, 1, 2, 3}, true), {2, 3, 4}), placed(box_mesh(small, true), {-0.5f, 5, 1}),
                 placed(box_mesh({4, 4, 4, 5, 5, 5}, true), {1, 1, 1})};
    const auto scene = g.scene();
    const auto sources = regions::build_regional_sources(*scene, g.ledger);
    ASSERT_TRUE(sources);
    ASSERT_EQ(groups_of(*sources), (Groups{{0, 1, 2}}));
    // Taken after the grouping was built, so its lease is not mistaken for the merged mesh's.
    const auto before = g.ledger.snapshot(false)->host_used;
    auto merged = regions::build_merged_mesh(*sources, sources->groups[0], *scene, g.ledger);
    ASSERT_TRUE(merged) << merged.error();
    // Three boxes give 24 vertices and 108 indices. A vertex costs 32 bytes (12 for position, 12
    // for normal, 8 for coordinates) and an index 4, so 768 + 432 = 1,200.
    EXPECT_EQ(merged->lease.host_bytes(), 24u * 32 + 108u * 4);
    EXPECT_EQ(merged->lease.category(), static_cast<ResourceCategory>(5));
    EXPECT_EQ(g.ledger.snapshot(false)->host_used, before + merged->lease.host_bytes());
    const auto& m = merged->mesh;
    ASSERT_EQ(m.positions.size(), 24u);
    ASSERT_EQ(m.normals.size(), 24u);
    ASSERT_EQ(m.texture_coordinates.size(), 24u);
    ASSERT_EQ(m.indices.size(), 108u);
    scene_ns::SceneBatch as_drawn;
    // The merged mesh goes into a batch whose transform is left at its default, so the same
    // world_triangle call reads both sides of the comparison.
    as_drawn.mesh = std::make_shared<const scene_ns::SceneMesh>(m);
    std::uint64_t n = 0;
    // `n` runs on across members while `t` restarts for each, so triangle 0 of the second box is
    // compared with merged triangle 12. This fixes the order: members in list order, triangles in
    // their own order.
    for (const std::uint64_t member : sources->members) {
        const auto& b = (*scene->instances)[member];
        for (std::uint64_t t = 0; t < scene_ns::triangle_count(b); ++t, ++n) {
            const auto expected = scene_ns::world_triangle(b, t);
            const auto got = scene_ns::world_triangle(as_drawn, n);
            ASSERT_TRUE(expected && got);
            // The comparison is exact, without a tolerance: moving the vertices in advance must
            // give the same floats as drawing the member with its own transform.
            EXPECT_EQ(*got, *expected) << member << " " << t;
        }
    }
    EXPECT_EQ(n, 36u);
    // Vertex 8 is corner 0 of the second box, after the first box's eight. Members differ only by
    // translation, which leaves normals unchanged.
    EXPECT_EQ(m.normals[8], (*scene->instances)[1].mesh->normals[0]) << "normals as they are";
    EXPECT_EQ(m.texture_coordinates[9], (*scene->instances)[1].mesh->texture_coordinates[1]);

    // The budget's refusal is the failure.
    ResourceLedger tight{100, 100, false};
    // The mesh needs 1,200 host bytes and this ledger has 100.
    auto refused = regions::build_merged_mesh(*sources, sources->groups[0], *scene, tight);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());

    // 2^32 vertices cannot be offset by 32-bit indices: refused before anything is admitted.
    Grouped big;
    auto wide = std::make_shared<scene_ns::SceneMesh>(*box_mesh(small));
    wide->positions.resize(4'096, {1, 1, 1});
    wide->normals.resize(4'096, {0, 0, 1});
    big.batches = {placed(wide)};
    const auto one = big.scene();
    // One mesh of 4,096 vertices listed 1,048,576 times makes 2^12 × 2^20 = 2^32 vertices without
    // storing them. The grouping is written by hand because build_regional_sources stops a group
    // at 64 members.
    regions::RegionalSources repeated{std::vector<std::uint64_t>(1'048'576, 0), {{0, 1'048'576}},
                                      *korvel_content::preparation_budget::PreparationBudget(big.ledger).reserve(
                                          ResourceCategory::ModelInstances, 1, 0)};
    // Taken after the hand-made grouping has its lease, so an unchanged figure at the end means
    // that the refused merge reserved nothing.
    const auto used = big.ledger.snapshot(false)->host_used;
    auto overflow = regions::build_merged_mesh(repeated, repeated.groups[0], *one, big.ledger);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error(), "Regional vertex offset overflow");
    EXPECT_EQ(big.ledger.snapshot(false)->host_used, used);
}

// ---- A grouped scene uploaded --------------------------------------------------------------------

TEST(MeshBatching, AMergedMeshTheBudgetRefusesFailsTheBatchAfterTheUnitsBefore) {
    // A single mesh far off, then two that merge: groups {0} and {1, 2}. The ledger admits the
    // grouping's 3 × 192 + 1,024 bytes, settled to 1,096, but not the merged mesh's 800 beside them.
    Grouped g;
    // The first box spans x 51 to 52, a cell away from the other two, so it forms a single unit
    // ahead of the merged one.
    g.batches = {placed(box_mesh(small), {50, 0, 0}), placed(box_mesh(small)), placed(box_mesh(small), {3, 0, 0})};
    // The total is 1,600 bytes. The settled grouping leaves 504, and two merged boxes need 16 × 32
    // + 72 × 4 = 800. The 32 bytes per vertex are charged although these boxes have no
    // coordinates.
    g.ledger = ResourceLedger{3 * 192 + 1'024, 1ull << 20, false};
    const auto scene = g.scene();
    upload::Upload state;
    // The grouping must be in the state before batch runs, because it decides which meshes make up
    // each unit.
    state.regional = regions::build_regional_sources(*scene, g.ledger);
    ASSERT_TRUE(state.regional);
    ASSERT_EQ(groups_of(*state.regional), (Groups{{0}, {1, 2}}));
    engine::World world;
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    korvel_render::model::appearance::build_materials(state.appearance, *scene, false, materials);
    upload::BatchContext context{world, meshes, materials};
    const auto batched = upload::batch(state, *scene, context);
    ASSERT_FALSE(batched);
    EXPECT_FALSE(batched.error().empty());
    // Failure does not undo earlier units: the state keeps the finished draw beside the error, and
    // a caller has to expect both.
    EXPECT_EQ(state.admitted_draws, 1u) << "the single group before it stays admitted";
    EXPECT_EQ(state.draws.size(), 1u);
    EXPECT_EQ(state.merged_meshes, 0u);
}

struct Rig : korvel_render::testing::InstalledRenderer {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor. A failed installation is therefore reported, but the test runs on.
    Rig() { EXPECT_TRUE(installed); }
    // All bits set stands for no camera, several cameras or a camera without layers. It can never
    // equal the single-layer mask the test expects, so each of these makes the comparison fail.
    std::uint32_t camera_layers() {
        auto cams = app.world().with<korvel_render::model::target::ModelCamera>();
        if (cams.size() != 1) return 0xFFFF'FFFF;
        const auto* l = app.world().get<engine::RenderLayers>(cams.front());
        return l ? l->mask : 0xFFFF'FFFF;
    }
};

TEST(ModelUploadSync, AGroupedSceneIsAdmittedGroupByGroupAndDrawsTheMergedMesh) {
    Rig rig;
    Grouped g;
    // Three boxes of one cell and one of another: a merged draw and a single one.
    g.batches = {placed(box_mesh(small), {0, 0, 0}), placed(box_mesh(small), {40, 0, 0}), placed(box_mesh(small), {3, 0, 0}),
                 placed(box_mesh(small), {6, 2, 0})};
    for (auto& b : g.batches) b.material_flag = 1;
    auto scene = g.scene();
    rig.show(scene, 1);
    // The upload is spread over frames, so several are run before the finished state is read.
    for (int i = 0; i < 6; ++i) rig.frame();

    auto& up = rig.app.get<upload::Upload>();
    const auto& report = rig.app.get<bridge::ModelReport>();
    ASSERT_FALSE(report.failure) << *report.failure;
    ASSERT_TRUE(up.regional);
    // Mesh 1 spans x 41 to 42, in another cell, so the merged group skips over it. The member list
    // is therefore 0, 2, 3, 1 and not in scene order.
    EXPECT_EQ(groups_of(*up.regional), (Groups{{0, 2, 3}, {1}}));
    // Units are groups, not meshes: four meshes make two units, and progress is measured against
    // that number.
    EXPECT_EQ(up.target_units(*scene), 2u);
    EXPECT_EQ(up.admitted_draws, 2u);
    ASSERT_EQ(up.draws.size(), 2u);
    EXPECT_EQ(rig.camera_layers(), 1u << 2) << "the whole target admitted";
    EXPECT_TRUE(up.complete_and_current(*scene, 1));
    EXPECT_EQ(rig.device->meshes(), 2u);

    auto& world = rig.app.world();
    const auto merged = up.draws[0].entity;
    const auto* regional = world.get<regions::Regional>(merged);
    ASSERT_TRUE(regional);
    EXPECT_EQ(regional->sources, up.regional);
    // The range counts positions in the member list, not mesh numbers: 0 to 3 covers meshes 0, 2
    // and 3.
    EXPECT_EQ(regional->start, 0u);
    EXPECT_EQ(regional->end, 3u);
    EXPECT_EQ(world.get<upload::Name>(merged)->value, "Regional opaque model batch");
    // The translations are already in the merged vertices, so the entity must keep the identity. A
    // transform here would move the boxes twice.
    EXPECT_EQ(world.get<engine::Transform>(merged)->matrix, engine::Transform{}.matrix);
    // One draw stands for several meshes, so it has no source ids of its own. The Regional range
    // leads back to its members instead.
    EXPECT_FALSE(world.has<upload::SourceIds>(merged));
    EXPECT_EQ(world.get<engine::RenderLayers>(merged)->mask, 1u << 2 | 1u << 3);
    const auto* data = rig.app.get<engine::Assets<engine::Mesh>>().get(up.draws[0].mesh);
    ASSERT_TRUE(data);
    // Engine positions are flat floats: 3 members × 8 corners × 3 components.
    EXPECT_EQ(data->data.positions.size(), 3u * 8 * 3);
    EXPECT_EQ(data->data.indices16.size(), 3u * 36) << "2-byte indices, as any mesh that allows them";
    EXPECT_EQ(data->data.packed_normals.size(), 3u * 8);
    // Element 48 is the x of vertex 16, corner 0 of the third member: 1 from the box plus 6 from
    // its translation.
    EXPECT_FLOAT_EQ(data->data.positions[16 * 3], 7.0f) << "the third member (mesh 3) moved by its translation";
    // The single group is a normal draw of its own mesh.
    const auto single = up.draws[1].entity;
    EXPECT_FALSE(world.has<regions::Regional>(single));
    EXPECT_TRUE(world.has<upload::SourceIds>(single));
    // The engine matrix is stored by columns, so the x translation is at element 12, where the
    // scene batch has it at element 3.
    EXPECT_EQ(world.get<engine::Transform>(single)->matrix[12], 40.0f);

    const auto statistics = up.statistics(scene.get());
    const auto* whole = statistics.if_object();
    ASSERT_TRUE(whole);
    // The merged mesh and the single one are the only uploads, so the counts are 2 although the
    // scene has four meshes.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
             {"draws", 2}, {"admitted_draws", 2}, {"draws_total", 2}, {"unique_meshes", 2}, {"mesh_uploads", 2}})
        EXPECT_TRUE(whole->find(key) && *whole->find(key) == korvel_base::json::Value(value)) << key;

    // The same meshes with another appearance: the grouping may change with the materials, so
    // everything is uploaded anew.
    auto recoloured = std::make_shared<bridge::Scene>(*scene);
    // The appearance is copied before it is edited, so the first scene keeps its opaque material
    // and can be shown again further down.
    auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>(*scene->appearance);
    // All four boxes use this material, so none of them can merge and the grouping comes back
    // null. Each mesh is then a draw of its own.
    appearance->materials[0].opacity = 0.5f;
    recoloured->appearance = appearance;
    rig.show(recoloured, 2);
    for (int i = 0; i < 6; ++i) rig.frame();
    EXPECT_FALSE(up.regional) << "translucent meshes never merge";
    EXPECT_EQ(up.admitted_draws, 4u);
    EXPECT_EQ(up.draws.size(), 4u);
    EXPECT_FALSE(world.has<regions::Regional>(up.draws[0].entity));

    // The scene gone: the grouping with it.
    rig.show(scene, 3);
    // Showing the opaque scene again brings the grouping back, so that the empty scene after it
    // has something to clear.
    for (int i = 0; i < 6; ++i) rig.frame();
    rig.show(nullptr, 4);
    // Clearing takes effect within one frame, unlike the uploads above, which are given six.
    rig.frame();
    EXPECT_FALSE(up.regional);
    EXPECT_TRUE(up.draws.empty());
}

}  // namespace
}  // namespace model_regions_test

// The section upload: the plane test around its tolerance, the cut elements, the view's mask and
// zone switch, the count lists handed to the winding count, the glazing inputs, the unlit switch,
// the change test and its trace.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel_app/model/sky_visibility.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "fakes.hpp"
#include "installed_renderer.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/section/fill.hpp"
#include "korvel_render/model/section/fill.hpp"
#include "korvel_render/model/section/upload.hpp"
#include "korvel_vuve/model/resident.hpp"

namespace section_upload_test {
namespace {

namespace engine = korvel_render::engine;
namespace mu = korvel_render::model::upload;
namespace section = korvel_render::model::section;
namespace su = korvel_render::model::section::upload;
namespace bridge = korvel_render::model::bridge;
namespace scene_ns = korvel_app::model::scene;
using korvel_content::reservation::ResourceLedger;
using su::CutClass;

// A NaN makes every ordered comparison false, so a box or plane holding one can be proved neither
// kept nor removed; the cases built on it expect the clipped class.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A column-major matrix from a row-major 3 × 4.
engine::Matrix affine(std::array<float, 12> r) {
    // The input reads as three rows of x, y, z and translation. The output lists columns and adds
    // the row 0, 0, 0, 1, so the x shift r[3] lands at index 12.
    return {r[0], r[4], r[8], 0, r[1], r[5], r[9], 0, r[2], r[6], r[10], 0, r[3], r[7], r[11], 1};
}

// Each case compares the signed distance d of the box's centre from the plane with the box's
// radius r along the normal: kept when d clearly exceeds r, hidden when d is clearly below −r,
// clipped in between or when that cannot be decided.
TEST(SectionPlaneTest, ClassifiesAroundTheTolerance) {
    // Centre, then half extents, not two corners: against the plane x + 1 the centre's distance 1
    // equals the radius 1, so the box just touches.
    const su::Aabb unit{{0, 0, 0}, {1, 1, 1}};
    // t = (|d| + r + 1)·2⁻¹⁸ with r = 1 and d about 1: about 1.14e-5.
    const engine::Matrix turned = affine({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0});  // +x to +y
    // Stretching x by 4 makes the radius 4. Against x − 3 the box then spans −7 to 1 and crosses,
    // while unstretched it spans −4 to −2 and is hidden; a further shift of 10 gives 3 to 11,
    // which is kept.
    const engine::Matrix stretched = affine({4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    // An empty transform leaves the box as it stands. The rotated pair shows the difference: the
    // box at (3, 0, 0) turns to (0, 3, 0), at distance 1 from y − 2 with radius 0.5, but unturned
    // its distance is −2.
    struct Case {
        const char* what;
        su::Plane plane;
        std::optional<su::Aabb> box;
        std::optional<engine::Matrix> transform;
        CutClass want;
    } cases[] = {
        {"inside", {1, 0, 0, 2}, unit, {}, CutClass::Standard},
        {"outside", {1, 0, 0, -2}, unit, {}, CutClass::Hidden},
        {"crossed", {1, 0, 0, 0}, unit, {}, CutClass::ShaderClipped},
        {"touching from the kept side", {1, 0, 0, 1}, unit, {}, CutClass::ShaderClipped},
        {"within the tolerance", {1, 0, 0, 1.000005f}, unit, {}, CutClass::ShaderClipped},
        {"beyond the tolerance", {1, 0, 0, 1.00003f}, unit, {}, CutClass::Standard},
        {"touching from the removed side", {1, 0, 0, -1.000005f}, unit, {}, CutClass::ShaderClipped},
        {"beyond it on the removed side", {1, 0, 0, -1.00003f}, unit, {}, CutClass::Hidden},
        {"NaN plane", {nan, 0, 0, 2}, unit, {}, CutClass::ShaderClipped},
        {"NaN box", {1, 0, 0, 2}, su::Aabb{{nan, 0, 0}, {1, 1, 1}}, {}, CutClass::ShaderClipped},
        {"no bounds", {1, 0, 0, 2}, std::nullopt, {}, CutClass::ShaderClipped},
        {"rotated onto the kept side", {0, 1, 0, -2}, su::Aabb{{3, 0, 0}, {0.5f, 0.5f, 0.5f}}, turned, CutClass::Standard},
        {"unrotated it lies removed", {0, 1, 0, -2}, su::Aabb{{3, 0, 0}, {0.5f, 0.5f, 0.5f}}, {}, CutClass::Hidden},
        {"scaled across the plane", {1, 0, 0, -3}, unit, stretched, CutClass::ShaderClipped},
        {"unscaled it lies removed", {1, 0, 0, -3}, unit, {}, CutClass::Hidden},
        {"scaled and translated", {1, 0, 0, -3}, unit, affine({4, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}), CutClass::Standard},
    };
    // The offsets on both sides of the tolerance differ from 1 by 5e-6 and 3e-5, so they straddle
    // 1.14e-5 and fail if the tolerance shifts by a few times its size.
    for (const auto& c : cases) EXPECT_EQ(su::classify_against_plane(c.plane, c.box, c.transform), c.want) << c.what;
}

// Checks the two flat ends of the tint and one point between them where the colour channels have
// advanced by different amounts.
TEST(SectionDaylight, TheTintRunsFromNightToWhite) {
    const auto night = su::daylight_tint(-8.0f);
    EXPECT_FLOAT_EQ(night[0], 0.13f);
    EXPECT_FLOAT_EQ(night[1], 0.17f);
    EXPECT_FLOAT_EQ(night[2], 0.24f);
    // Exact equality is meant: below −8° the tint holds its night value instead of being
    // extrapolated to darker or negative colours.
    EXPECT_EQ(su::daylight_tint(-40.0f), night);
    // 25° is the altitude by which all channels have reached 1, and 60° checks that they do not go
    // beyond it.
    for (float x : {25.0f, 60.0f}) {
        const auto day = su::daylight_tint(x);
        for (float v : day) EXPECT_FLOAT_EQ(v, 1.0f) << x;
    }
    // At 6° the ramp a is complete (x + 8 = 14) while b is not: red is white, green and blue not.
    const auto dawn = su::daylight_tint(6.0f);
    EXPECT_FLOAT_EQ(dawn[0], 1.0f);
    EXPECT_LT(dawn[1], 1.0f);
    // Blue trails green on the way to white, which keeps the low sun's tint warm.
    EXPECT_LT(dawn[2], dawn[1]);
}

// The count side as the upload sees it: records every list it was handed.
struct FakeCount final : section::CountDraws {
    // Set to false to play a count side that has no material yet.
    bool material = true;
    // The lists in force now, by batch. A batch whose last list was none is absent, so `contains`
    // means that it is being counted.
    std::map<engine::Entity, section::CountList> draws;
    // The whole history, including lists that are none and have left no entry in `draws`; empty
    // here means that `sync` was not called at all.
    std::vector<std::pair<engine::Entity, section::CountList>> calls;
    int cleared = 0;
    bool has_material() const override { return material; }
    // Reads back what `sync` stored, so the upload sees its own earlier decisions from one run to
    // the next.
    std::optional<section::CountList> counted(const engine::World&, engine::Entity batch) const override {
        auto it = draws.find(batch);
        return it == draws.end() ? std::nullopt : std::optional(it->second);
    }
    void sync(engine::World&, const section::CountBatch& batch, const section::CountList& list) override {
        calls.emplace_back(batch.entity, list);
        // A none list withdraws the batch rather than being stored, which keeps `counted` from
        // reporting an empty list as a count draw.
        if (list.is_none())
            draws.erase(batch.entity);
        else
            draws[batch.entity] = list;
    }
    void clear_caches(engine::Assets<engine::Mesh>&) override { ++cleared; }
};

// An element identity that differs only in its last byte: batches made with the same `b` are
// pieces of one element, those with different ones belong to different elements.
std::array<std::uint8_t, 16> element(std::uint8_t b) {
    std::array<std::uint8_t, 16> k{};
    k[15] = b;
    return k;
}

// Everything one `su::sync` call works on, without a renderer. The members outlive each run, so a
// second `run` meets the state, materials and components the first one left, as the change test
// requires.
struct Rig {
    engine::World world;
    engine::Assets<engine::StandardMaterial> standard;
    section::SectionMaterials sections;
    engine::Assets<engine::Mesh> meshes;
    bridge::ModelBridge bridge{ResourceLedger::unbounded()};
    su::SectionUploadState state;
    FakeCount count;
    // Initialised from `standard`, which must therefore stay declared above it.
    engine::Handle<engine::StandardMaterial> plain = standard.add({});
    engine::Handle<engine::Mesh> unit_box;
    std::shared_ptr<scene_ns::Scene> scene = std::make_shared<scene_ns::Scene>();

    Rig() {
        engine::Mesh m;
        // Bit a of i picks the sign on axis a, so i = 5 gives the corner (1, −1, 1). The half
        // extent is 1: a batch placed at x spans x − 1 to x + 1.
        for (int i = 0; i < 8; ++i)
            for (int a = 0; a < 3; ++a) m.data.positions.push_back((i >> a) & 1 ? 1.0f : -1.0f);
        unit_box = meshes.add(m);
        // The list stays empty in most tests, since `batch` spawns entities straight into the
        // world; it must still exist, because its identity tells one scene's meshes from
        // another's.
        scene->instances = std::make_shared<std::vector<scene_ns::SceneBatch>>();
        bridge.scene = scene;
    }
    // A batch of `id`'s element: the unit box moved along x.
    engine::Entity batch(float x, std::uint8_t id, std::optional<engine::Handle<engine::StandardMaterial>> material = {}) {
        // The entity gets no visibility component; if one appears later, a run has put it there.
        const engine::Entity e = world.spawn();
        mu::SourceSurface s;
        // Base and current material start out equal. A test that changes the look sets `material`
        // alone and raises `refresh`.
        s.base_material = s.material = material.value_or(plain);
        world.insert(e, s);
        world.insert(e, engine::Mesh3d{unit_box});
        world.insert(e, engine::MeshMaterial{s.material});
        world.insert(e, engine::Transform{affine({1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0})});
        mu::SourceIds ids;
        ids.ids[1] = element(id);
        world.insert(e, ids);
        return e;
    }
    // The entity must carry a source surface, as those from `batch` do; the pointer is not
    // checked.
    mu::SourceSurface& surface(engine::Entity e) { return *world.get<mu::SourceSurface>(e); }
    // A new scene object over the same mesh list with this active plane.
    void cut(std::optional<su::Plane> plane) {
        // The copy is shallow: the scene object is new but its `instances` pointer is the same, so
        // a moved plane does not look like a new set of meshes.
        auto next = std::make_shared<scene_ns::Scene>(*scene);
        // The copied scene may still carry the previous plane, so it is removed before the new
        // one, if there is one, goes in.
        next->section.reset();
        if (plane) next->section = scene_ns::ActiveSection{*plane};
        scene = next;
        // Both pointers move together: the bridge is what the run reads, and `scene` is what the
        // next `cut` copies.
        bridge.scene = scene;
    }
    su::RunSummary run(bool with_count = true) {
        return su::sync(bridge, {standard, sections, meshes}, world, state, with_count ? &count : nullptr, std::nullopt);
    }
    bool visible(engine::Entity e) {
        const auto* v = world.get<engine::Visibility>(e);
        // A missing component counts as visible, the state of a batch that no run has hidden.
        return !v || v->visible;
    }
    // Null when the batch wears no section material. The pointer leads into the asset store, so
    // tests fetch it again after a run that may change the store.
    const section::SectionMaterial* section_of(engine::Entity e) {
        const auto* worn = world.get<section::SectionMeshMaterial>(e);
        return worn ? sections.get(worn->material) : nullptr;
    }
};

TEST(SectionUpload, KeepsHidesAndClipsTheBatchesAndTracesTheRun) {
    Rig rig;
    // With half extent 1 the batches span 4 to 6, −6 to −4 and −1 to 1, hence one of each class
    // against the plane x = 0.
    const auto kept = rig.batch(5, 1), removed = rig.batch(-5, 2), crossed = rig.batch(0, 3);
    rig.cut(su::Plane{1, 0, 0, 0});
    rig.bridge.generation = 7;
    const auto run = rig.run();
    ASSERT_TRUE(run.dressed);
    // One material for three batches: the kept and the hidden one need no section material, only
    // the crossed one does.
    EXPECT_EQ(run.trace, "Cut batches: generation=7 plane=Some([1, 0, 0, 0]) materials=1 standard=1, hidden=1, shader_clipped=1");

    EXPECT_TRUE(rig.visible(kept));
    EXPECT_EQ(rig.world.get<engine::MeshMaterial>(kept)->material, rig.plain);
    EXPECT_FALSE(rig.visible(removed));
    EXPECT_EQ(rig.surface(removed).applied_cut, static_cast<std::uint8_t>(CutClass::Hidden));
    // The section material replaces the standard one; a batch wearing both would be a candidate
    // for drawing twice.
    EXPECT_FALSE(rig.world.has<engine::MeshMaterial>(crossed));
    ASSERT_NE(rig.section_of(crossed), nullptr);
    EXPECT_EQ(rig.section_of(crossed)->extension.plane, (su::Plane{1, 0, 0, 0}));
    EXPECT_TRUE(rig.visible(crossed));

    // An unchanged frame ends at the change test and writes nothing.
    rig.sections.take_events();
    const auto again = rig.run();
    EXPECT_FALSE(again.dressed);
    EXPECT_TRUE(again.trace.empty());
    // The events were drained just before this run, so an empty queue means that the run did not
    // touch a section material.
    EXPECT_TRUE(rig.sections.events().empty());

    // The plane moves beyond everything: all hidden, the material's plane follows.
    rig.cut(su::Plane{1, 0, 0, -20});
    const auto moved = rig.run();
    // The distances from x − 20 are −15, −25 and −20 with radius 1, so even the batch kept before
    // is now removed.
    EXPECT_EQ(moved.hidden, 3u);
    EXPECT_FALSE(rig.visible(kept));
    // The material stays in the state while all batches are hidden, and its plane is kept up to
    // date so that it is right when one shows again.
    EXPECT_EQ(rig.sections.get(rig.state.materials.begin()->second)->extension.plane, (su::Plane{1, 0, 0, -20}));

    // No plane: everything back on its standard material; the count caches are cleared.
    rig.cut(std::nullopt);
    // Earlier runs may have cleared the caches already, so the test compares with this count
    // instead of expecting a fixed one.
    const int cleared = rig.count.cleared;
    const auto none = rig.run();
    EXPECT_EQ(none.standard, 3u);
    for (auto e : {kept, removed, crossed}) {
        EXPECT_TRUE(rig.visible(e));
        EXPECT_EQ(rig.world.get<engine::MeshMaterial>(e)->material, rig.plain);
        EXPECT_FALSE(rig.world.has<section::SectionMeshMaterial>(e));
    }
    EXPECT_GT(rig.count.cleared, cleared);
    // The neutral plane: 0·x + 0·y + 0·z + 1 is 1 at every point, so a shader still using the
    // material would remove nothing.
    EXPECT_EQ(rig.sections.get(rig.state.materials.begin()->second)->extension.plane, (su::Plane{0, 0, 0, 1}));
}

TEST(SectionUpload, TheCutElementsFeedTheCountButNeverTwoSidedZoneOrCompanionBatches) {
    Rig rig;
    // Element 1 lies on both sides in two batches: cut. Element 2 only on the kept side.
    const auto front = rig.batch(5, 1), back = rig.batch(-5, 1), alone = rig.batch(5, 2);
    const auto two_sided_material = rig.standard.add({.double_sided = true});
    // This batch, the zone and the companion share element 1 and the place of `front`, so only
    // their own trait can keep them out of the count.
    const auto two_sided = rig.batch(5, 1, two_sided_material);
    const auto zone = rig.batch(5, 1);
    rig.surface(zone).zone_fill = true;
    const auto companion = rig.batch(5, 1);
    rig.world.insert(companion, mu::AlphaCompanion{});
    // Zones are switched on so that the zone batch is not simply hidden; its absence from the
    // count must come from its being a zone fill.
    rig.bridge.zone_visibility = true;
    rig.cut(su::Plane{1, 0, 0, 0});
    rig.run();

    EXPECT_TRUE(rig.visible(front));
    EXPECT_EQ(rig.surface(front).applied_cut, static_cast<std::uint8_t>(CutClass::Standard)) << "kept, not clipped";
    // The batch itself is clear of the plane, yet its element continues on the other side. Its
    // faces are needed for a correct winding count, so the whole mesh is counted.
    EXPECT_EQ(rig.count.draws.at(front), section::CountList::whole_mesh());
    EXPECT_FALSE(rig.visible(back));
    // `back` is hidden, and `alone` belongs to an element with no piece on the removed side, so
    // neither is counted.
    for (auto e : {back, alone, two_sided, zone, companion}) EXPECT_FALSE(rig.count.draws.contains(e));

    // Without a count material no count draws are made.
    Rig bare;
    const auto f = bare.batch(5, 1);
    bare.batch(-5, 1);
    bare.count.material = false;
    bare.cut(su::Plane{1, 0, 0, 0});
    bare.run();
    // Looks at the history rather than `draws`: not even an empty list may be handed over.
    EXPECT_TRUE(bare.count.calls.empty());
    EXPECT_TRUE(bare.visible(f));
}

// Merged draws hold several scene meshes, so the choice is made per member: each draw's list names
// those of its members that belong to cut elements and are not themselves removed.
TEST(SectionUpload, MergedDrawsCountTheirCutMembersInRangeOrder) {
    Rig rig;
    auto box = std::make_shared<scene_ns::SceneMesh>();
    for (int i = 0; i < 8; ++i)
        box->positions.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    box->positions.push_back({nan, 0, 0});  // skipped
    // Scene transforms are row-major 3 × 4, so x sits at index 3, unlike in the engine's matrix.
    auto placed = [&](float x, std::uint8_t id) {
        scene_ns::SceneBatch b;
        b.mesh = box;
        b.transform = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0};
        b.element_identity.bytes = element(id);
        return b;
    };
    // Members 0 to 3 sit at x 5, −5, 6 and 7; members 0, 1 and 3 are element 1, member 2 is
    // element 2.
    auto list = std::make_shared<std::vector<scene_ns::SceneBatch>>(
        std::vector{placed(5, 1), placed(-5, 1), placed(6, 2), placed(7, 1)});
    rig.scene->instances = list;
    auto lease = korvel_content::preparation_budget::PreparationBudget(ResourceLedger::unbounded())
                     .reserve(korvel_content::reservation::ResourceCategory::ModelInstances, 1'024, 0);
    ASSERT_TRUE(lease);
    // The first array is the members' draw order and the pairs are half-open ranges into it: the
    // first draw holds 3, 2, 0 and the second 1, 99.
    auto grouping = std::make_shared<mu::regions::RegionalSources>(
        mu::regions::RegionalSources{{3, 2, 0, 1, 99}, {{0, 3}, {3, 5}}, std::move(*lease)});
    const engine::Entity merged = rig.world.spawn();
    mu::SourceSurface s;
    s.base_material = s.material = rig.plain;
    rig.world.insert(merged, s);
    // Neither merged entity gets a mesh or a transform, so the plane test has no bounds for the
    // draw as a whole.
    rig.world.insert(merged, mu::regions::Regional{grouping, 0, 3});
    const engine::Entity rest = rig.world.spawn();
    rig.world.insert(rest, s);
    rig.world.insert(rest, mu::regions::Regional{grouping, 3, 5});
    rig.cut(su::Plane{1, 0, 0, 0});
    rig.run();
    // Member 1 of the other draw lies on the removed side and makes element 1 a cut element; 99
    // is past the scene's mesh list.
    ASSERT_TRUE(rig.count.draws.contains(merged));
    // The list follows the range, 3 before 0, and is not sorted. Member 2 drops out because
    // element 2 lies wholly on the kept side.
    EXPECT_EQ(rig.count.draws.at(merged), section::CountList::of({3, 0}));
    EXPECT_EQ(rig.count.draws.at(rest), section::CountList::of({1}));
    // One entry per member that exists; 99 leaves none behind.
    EXPECT_EQ(rig.state.caches.member_bounds.size(), 4u);
    const auto& b = *rig.state.caches.member_bounds.at(0);
    // Member bounds are a lowest and a highest corner, not centre and half extents: the member at
    // x 5 spans 4 to 6, and the NaN position has left no trace in them.
    EXPECT_EQ(b.first, (std::array<float, 3>{4, -1, -1}));
    EXPECT_EQ(b.second, (std::array<float, 3>{6, 1, 1}));
    EXPECT_EQ(rig.surface(merged).applied_cut, static_cast<std::uint8_t>(CutClass::ShaderClipped)) << "no bounds of its own";
}

TEST(SectionUpload, TheMaskAndTheZoneSwitchHideBatches) {
    Rig rig;
    const auto a = rig.batch(5, 1), past = rig.batch(5, 2), zone = rig.batch(5, 3), zone_past = rig.batch(5, 4);
    rig.surface(a).source_index = 0;
    rig.surface(past).source_index = 5;
    rig.surface(zone).source_index = 1;
    rig.surface(zone_past).source_index = 9;
    rig.world.insert(zone, mu::ZoneDraw{});
    rig.world.insert(zone_past, mu::ZoneDraw{});
    // One flag per source index: 0 is hidden and 1 is shown, while indices 5 and 9 have no flag.
    rig.bridge.hidden_sources = {1, 0};
    rig.bridge.zone_visibility = true;
    // There is no plane in this test, so whatever hides comes from the mask or the zone switch.
    rig.run();
    EXPECT_FALSE(rig.visible(a));
    EXPECT_TRUE(rig.visible(past)) << "a source index past the mask never hides";
    EXPECT_TRUE(rig.visible(zone));
    EXPECT_TRUE(rig.visible(zone_past));

    // The zone switch goes off: both zone draws hide, whatever the mask says.
    rig.bridge.zone_visibility = false;
    // The switch is the one input that changed, so the change test has to include it.
    EXPECT_TRUE(rig.run().dressed);
    EXPECT_FALSE(rig.visible(zone));
    EXPECT_FALSE(rig.visible(zone_past));
    EXPECT_TRUE(rig.visible(past));

    // The mask changes flag for flag.
    rig.bridge.hidden_sources = {0, 0};
    // The mask keeps its length and changes in one flag, which a comparison of sizes alone would
    // miss.
    EXPECT_TRUE(rig.run().dressed);
    EXPECT_TRUE(rig.visible(a));
}

TEST(SectionUpload, GlazingTakesTheDaylightOnlyWithGlassReflectionsAndEnhancedShading) {
    Rig rig;
    const auto glass = rig.batch(5, 1);
    rig.surface(glass).glazing = true;
    rig.surface(glass).refresh = true;
    const auto plain_cut = rig.batch(0, 2);
    rig.cut(su::Plane{1, 0, 0, 0});
    // At 25° the tint is white, so daylight that gets through is easily told from the zeros
    // expected while it is withheld.
    rig.bridge.environment.altitude = 25.0f;
    rig.run();
    const auto* g = rig.section_of(glass);
    ASSERT_NE(g, nullptr) << "glazing wears a section material while kept";
    EXPECT_TRUE(g->extension.glazing);
    EXPECT_TRUE(g->extension.enhanced);
    EXPECT_EQ(g->extension.daylight, (std::array<float, 3>{0, 0, 0})) << "glass reflections are off";
    // Glass has to blend with what lies behind it, so its section material is transparent although
    // its standard material did not ask for that.
    EXPECT_TRUE(g->base.transparent);

    rig.bridge.glass_reflections = true;
    rig.run();
    EXPECT_EQ(rig.section_of(glass)->extension.daylight, su::daylight_tint(25.0f));
    // The crossed batch is the control: it wears a section material for the plane's sake, and the
    // glazing inputs must not leak into it.
    EXPECT_FALSE(rig.section_of(plain_cut)->extension.enhanced);
    EXPECT_EQ(rig.section_of(plain_cut)->extension.daylight, (std::array<float, 3>{0, 0, 0}));

    // Glass reflections stay on here, so the daylight going back to zero shows that both switches
    // are needed.
    rig.bridge.environment.enhanced_shading = false;
    rig.run();
    EXPECT_FALSE(rig.section_of(glass)->extension.enhanced);
    EXPECT_EQ(rig.section_of(glass)->extension.daylight, (std::array<float, 3>{0, 0, 0}));
}

TEST(SectionUpload, TheUnlitSwitchReachesNewAndExistingMaterials) {
    Rig rig;
    const auto first = rig.batch(0, 1);
    rig.cut(su::Plane{1, 0, 0, 0});
    rig.run();
    EXPECT_FALSE(rig.section_of(first)->base.unlit);
    rig.bridge.lighting = bridge::Lighting::Unlit;
    rig.run();
    EXPECT_TRUE(rig.section_of(first)->base.unlit) << "an existing material";
    // A standard material of its own makes this batch call for a section material that is created
    // while the scene is already unlit.
    const auto other = rig.standard.add({.base_colour = {1, 0, 0, 1}});
    const auto second = rig.batch(0, 2, other);
    rig.run();
    EXPECT_TRUE(rig.section_of(second)->base.unlit) << "a new material";
    // The way back is tested on the material that was born unlit, which must not keep that state.
    rig.bridge.lighting = bridge::Lighting::Lit;
    rig.run();
    EXPECT_FALSE(rig.section_of(second)->base.unlit);
}

TEST(SectionUpload, OneRefreshRedressesOneBatch) {
    Rig rig;
    std::vector<engine::Entity> batches;
    for (int i = 0; i < 5; ++i) batches.push_back(rig.batch(-5, static_cast<std::uint8_t>(i)));
    rig.cut(su::Plane{1, 0, 0, 0});
    // On the first run every batch is new and gets dressed; the next one finds nothing to do.
    EXPECT_EQ(rig.run().redressed, 5u);
    EXPECT_FALSE(rig.run().dressed);
    const auto tinted = rig.standard.add({.emissive = {0, 0.1f, 0.1f, 1}});
    rig.surface(batches[2]).material = tinted;
    // The flag announces the changed material; without it the batch would have to be found by
    // comparing all of them.
    rig.surface(batches[2]).refresh = true;
    const auto run = rig.run();
    EXPECT_EQ(run.redressed, 1u);
    // The batch is on the removed side, yet its material is exchanged all the same, so it has the
    // right look once it shows again.
    EXPECT_EQ(rig.world.get<engine::MeshMaterial>(batches[2])->material, tinted);
    // The run consumes the flag; left raised, it would defeat the change test in each following
    // frame.
    EXPECT_FALSE(rig.surface(batches[2]).refresh);
    EXPECT_EQ(rig.world.get<engine::MeshMaterial>(batches[1])->material, rig.plain);
}

TEST(SectionUpload, SkyAvailabilityPassesTheChangeTestAndRedressesSkyBatches) {
    Rig rig;
    const auto sky = rig.batch(5, 1);
    rig.surface(sky).sky_visibility = true;
    rig.run();
    EXPECT_TRUE(rig.world.has<engine::MeshMaterial>(sky)) << "no volume: the standard material";
    auto next = std::make_shared<scene_ns::Scene>(*rig.scene);
    // An empty volume is enough, since what counts here is whether the scene has one, not what it
    // holds.
    next->sky_visibility = std::make_shared<korvel_app::model::sky_visibility::SkyVisibilityVolume>();
    rig.scene = next;
    rig.bridge.scene = next;
    EXPECT_TRUE(rig.run().dressed);
    // No plane is active, so the section material comes from the sky visibility alone.
    EXPECT_NE(rig.section_of(sky), nullptr);
}

TEST(SectionUpload, ASceneChangeDropsTheMaterialsAndAMissingStandardMaterialWaits) {
    Rig rig;
    // A separate material, so that removing it later leaves the rig's `plain` usable for the
    // second batch.
    const auto gone = rig.standard.add({});
    const auto e = rig.batch(0, 1, gone);
    rig.cut(su::Plane{1, 0, 0, 0});
    rig.run();
    ASSERT_EQ(rig.state.materials.size(), 1u);
    rig.standard.remove(gone);
    rig.surface(e).refresh = true;
    rig.run();
    EXPECT_TRUE(rig.state.materials.empty()) << "pruned with its standard material";
    // The map entry and the stored asset must go together: an entry alone would dangle, an asset
    // alone would leak.
    EXPECT_EQ(rig.sections.size(), 0u);

    const auto other = rig.batch(0, 2);
    rig.run();
    // The first batch still names the removed material and gets nothing, so the single section
    // material belongs to the second.
    EXPECT_EQ(rig.sections.size(), 1u);
    auto fresh = std::make_shared<scene_ns::Scene>(*rig.scene);
    // The new list is as empty as the old one; being a different object is what marks the scene's
    // meshes as replaced.
    fresh->instances = std::make_shared<std::vector<scene_ns::SceneBatch>>();
    rig.scene = fresh;
    rig.bridge.scene = fresh;
    // Both batches go before the run, or it could make a section material for them again and hide
    // the drop.
    rig.world.despawn(other);
    rig.world.despawn(e);
    rig.run();
    EXPECT_EQ(rig.sections.size(), 0u) << "a new mesh list drops every section material";
}

// The installed renderer on the fake device: of three batches, the one wholly on the removed side
// is not drawn, the kept one wears its standard material and the crossed one its section material,
// whose standard record the engine prepares and draws under the section material's own identity.
TEST(SectionUpload, TheInstalledRendererDrawsTheKeptAndCrossedBatchesOnly) {
    korvel_render::testing::InstalledRenderer rig;
    ASSERT_TRUE(rig.installed);
    auto& app = rig.app;
    const auto& device = rig.device;
    auto frame = [&] { rig.frame(); };
    // A triangle from `low` to `high` in x; the caller's shift then decides its side of the plane.
    auto triangle = [](float low, float high) {
        auto mesh = std::make_shared<scene_ns::SceneMesh>();
        mesh->positions = {{low, 0, 0}, {high, 0, 0}, {low, 0.1f, 0}};
        mesh->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        mesh->indices = {0, 1, 2};
        return mesh;
    };
    std::vector<scene_ns::SceneBatch> batches(3);
    // After the shift the triangles span −0.2 to −0.1, 0.2 to 0.3 and −0.05 to 0.05: removed, kept
    // and crossed by the plane x = 0.
    const float at[3] = {-0.2f, 0.2f, 0.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        batches[i].mesh = i == 2 ? triangle(-0.05f, 0.05f) : triangle(0, 0.1f);
        batches[i].element_identity.bytes = element(static_cast<std::uint8_t>(i + 1));
        batches[i].transform[3] = at[i];
    }
    auto scene = std::make_shared<bridge::Scene>();
    scene->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
    scene->appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    scene->section = scene_ns::ActiveSection{{1, 0, 0, 0}};
    bridge::BridgeUpdate update;
    update.scene = scene;
    update.generation = 1;
    update.view_active = true;
    update.viewport = {64, 64};
    bridge::host_flag_a(app.get<bridge::ModelBridge>(), update);
    auto& up = app.get<mu::Upload>();
    // Admission may take several frames. The loop ends once three draws are in and no receipt is
    // pending, and the limit of 8 turns a stalled upload into a failed assertion instead of a
    // hang.
    for (int i = 0; i < 8 && (up.admitted_draws < 3 || !up.receipts.empty()); ++i) frame();
    ASSERT_EQ(up.admitted_draws, 3u);
    frame();
    frame();

    const auto& state = app.get<su::SectionUploadState>();
    ASSERT_EQ(state.materials.size(), 1u);
    const auto section_identity = engine::render_handle(state.materials.begin()->second).identity();
    const auto& prepared = app.render_app()->get<engine::PreparedMaterials>();
    ASSERT_TRUE(prepared.contains(section_identity));
    // The section fill's cap is an opaque item of its own.
    const auto& fill_draw = app.get<korvel_render::model::section::fill::FillDraw>();
    const auto fill_material = fill_draw.material ? prepared.entries.find(korvel_render::model::section::fill::render::device_handle(*fill_draw.material).identity())
                                                  : prepared.entries.end();
    // 0 stands for no prepared cap material, in which case the loop below excludes nothing.
    const std::uint64_t fill_id = fill_material == prepared.entries.end() ? 0 : fill_material->second.id;
    std::size_t drawn = 0, sectioned = 0;
    for (const auto& pass : device->last_frame())
        for (const auto& item : pass.items) {
            if (item.pass != engine::device::Pass::Opaque || (fill_id != 0 && item.material == fill_id)) continue;
            // Batches may share one instanced item, so instances are counted, not items; an item
            // without an instance list is one draw.
            const std::size_t n = std::max<std::size_t>(item.instances.size(), 1);
            drawn += n;
            if (item.material == prepared.entries.at(section_identity).id) sectioned += n;
        }
    EXPECT_EQ(drawn, 2u) << "the removed batch is not drawn";
    EXPECT_EQ(sectioned, 1u);

    // The plane goes: all three are drawn with their standard materials.
    auto whole = std::make_shared<bridge::Scene>(*scene);
    // The scene is copied before its plane is dropped, because the bridge was given a shared
    // pointer to the original.
    whole->section.reset();
    update.scene = whole;
    bridge::host_flag_a(app.get<bridge::ModelBridge>(), update);
    frame();
    frame();
    drawn = 0;
    for (const auto& pass : device->last_frame())
        for (const auto& item : pass.items)
            if (item.pass == engine::device::Pass::Opaque) drawn += std::max<std::size_t>(item.instances.size(), 1);
    // The cap is not excluded from this sum, so a total of 3 also shows that none is drawn without
    // a plane.
    EXPECT_EQ(drawn, 3u);
}

}  // namespace
}  // namespace section_upload_test

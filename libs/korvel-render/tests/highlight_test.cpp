// The element highlight on a fake clock: the pulse of a request and its redraw requests, the
// variants (shared by base material and regional flag, tinted, with depth bias for regional
// entities), their upkeep under the lighting, and the withdrawal; and the step that makes the
// engine draw what a surface names.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>

#include "fakes.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "installed_renderer.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/appearance.hpp"
#include "korvel_render/model/highlight.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/section/upload.hpp"
#include "korvel_render/model/upload.hpp"
#include "korvel_render/model/upload_highlight.hpp"

namespace highlight_test {
namespace {

namespace engine = korvel_render::engine;
namespace upload = korvel_render::model::upload;
namespace hl = korvel_render::model::highlight;
namespace bridge = korvel_render::model::bridge;
using korvel_content::reservation::ResourceLedger;
using namespace std::chrono_literals;

// Each test fills a small world with batches, names an element in the bridge's regional_highlight,
// moves the fake clock and runs hl::sync. It then reads back the material each surface names, the
// variants in the state and the redraw request. World, store, bridge and state live as long as the
// Rig, so a result depends on the frames run before it. The last two tests go further: one hands
// the outcome to the section upload, the other looks at what the fake device drew. Two keys are
// equal exactly when their first byte is.
hl::Key key(std::uint8_t b) {
    hl::Key k{};
    k[0] = b;
    k[15] = 0xC3;
    return k;
}

// Holds what hl::sync takes by reference. Handles made by `materials` belong to this store, and
// the report keeps its redraw request from call to call unless a test or frame() clears it.
struct Rig {
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    engine::World world;
    engine::Assets<engine::StandardMaterial> materials;
    bridge::ModelBridge bridge{ResourceLedger::unbounded()};
    bridge::ModelReport report;
    hl::State state;

    // The state shares the Rig's clock object, so advancing rig.clock is what moves the pulse.
    // Without this line the fake clock would have no effect on sync.
    Rig() { state.clock = clock; }
    // A batch of `element` wearing `base`; a regional highlight entity of `element` without
    // source identifiers when `regional`.
    engine::Entity batch(std::uint8_t element, engine::Handle<engine::StandardMaterial> base, bool regional = false) {
        const engine::Entity e = world.spawn();
        // Base and current material start out equal, which is the unhighlighted condition. The
        // MeshMaterial below is a separate component: hl::sync changes the surface, and the
        // section upload later carries that over to the MeshMaterial.
        upload::SourceSurface surface;
        surface.base_material = base;
        surface.material = base;
        world.insert(e, surface);
        world.insert(e, engine::MeshMaterial{base});
        if (regional) {
            world.insert(e, upload::regional_highlight::RegionalHighlight{key(element)});
        } else {
            upload::SourceIds ids;
            // The element's key goes into slot 1 and the other slots keep their defaults, so the
            // tests expect the highlight to match on this slot. A regional entity has no SourceIds
            // and is matched by its RegionalHighlight key instead.
            ids.ids[1] = key(element);
            world.insert(e, ids);
        }
        return e;
    }
    // One presentation: the redraw request starts afresh, as the chain's first system leaves it.
    bool frame() {
        // sync lowers an existing request but does not clear it. Without this reset the 16 ms of
        // an earlier frame would still stand once the pulse is over, and the settled steps that
        // expect no request would fail.
        report.redraw_after.reset();
        return hl::sync(bridge, report, materials, world, state);
    }
    const upload::SourceSurface& surface(engine::Entity e) const { return *world.get<upload::SourceSurface>(e); }
    // Both helpers dereference what they look up. The entity must be alive with a SourceSurface,
    // and the material it names must be in the store, so worn() is not for a batch whose base
    // handle was only reserved.
    const engine::StandardMaterial& worn(engine::Entity e) const { return *materials.get(surface(e).material); }
};

// The tints are results of float arithmetic, so each component is compared within 1e-5 rather than
// for equality.
void expect_colour(const engine::Colour& got, const engine::Colour& want, const char* what) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " component " << i;
}

TEST(ModelHighlight, ThePulseEasesToTheRestingTintAndAsksForRedrawsWhileItLasts) {
    Rig rig;
    const auto base = rig.materials.add({});
    const auto e = rig.batch(1, base);

    // No request: nothing is written, no redraw is asked.
    EXPECT_FALSE(rig.frame());
    EXPECT_FALSE(rig.report.redraw_after);
    EXPECT_EQ(rig.surface(e).material, base);
    EXPECT_EQ(rig.materials.size(), 1u);

    rig.bridge.regional_highlight = key(1);
    // Each row advances the clock from the row before. Green falls from 0.10 to 0.04 over 450 ms:
    // at half time a quarter of the 0.06 drop is left, (1 - 0.5)² × 0.06 = 0.015, giving 0.055.
    // Blue does the same from 0.115 to 0.045, with 0.0175 left, giving 0.0625. At exactly 450 ms
    // the resting tint is reached and no further redraw is asked for.
    const struct {
        std::chrono::nanoseconds advance;
        engine::Colour emissive;
        bool redraw;
    } steps[] = {{0ns, {0, 0.10f, 0.115f, 1}, true},
                 {225ms, {0, 0.055f, 0.0625f, 1}, true},
                 {225ms, {0, 0.04f, 0.045f, 1}, false},
                 {2s, {0, 0.04f, 0.045f, 1}, false}};
    // The running sum is used in the trace text alone; the clock gets the single steps.
    std::chrono::nanoseconds at{0};
    for (const auto& s : steps) {
        rig.clock->advance(s.advance);
        at += s.advance;
        SCOPED_TRACE(std::to_string(at.count()) + " ns after the request");
        // The return value and the redraw request have to agree: true together with 16 ms while
        // the pulse runs, false together with no request afterwards.
        EXPECT_EQ(rig.frame(), s.redraw);
        expect_colour(rig.worn(e).emissive, s.emissive, "emissive");
        EXPECT_EQ(rig.report.redraw_after, s.redraw ? std::optional(16ms) : std::nullopt);
    }
    EXPECT_NE(rig.surface(e).material, base);
    // hl::sync raises refresh and nothing in this Rig lowers it again, so it is still set after
    // four frames. In a full frame the section upload clears it.
    EXPECT_TRUE(rig.surface(e).refresh);

    // A steady request keeps its start; another key restarts the pulse.
    rig.bridge.regional_highlight = key(2);
    rig.frame();
    EXPECT_EQ(rig.surface(e).material, base) << "element 1 is no longer highlighted";
    EXPECT_TRUE(rig.state.variants.empty());
    EXPECT_TRUE(rig.report.redraw_after) << "a key with no batch only drives the redraws";
    rig.bridge.regional_highlight = key(1);
    // The clock has not moved since key 1 came back, so the pulse stands at 0 ns with the full
    // tint. Had the old start been kept, 2.45 s would have passed and the resting 0.04 would show.
    rig.frame();
    expect_colour(rig.worn(e).emissive, {0, 0.10f, 0.115f, 1}, "a new pulse");
}

TEST(ModelHighlight, RedrawRequestsAreOnlyLowered) {
    Rig rig;
    rig.bridge.regional_highlight = key(1);
    // The clock stands still, so the pulse wants 16 ms in every row and the result is the smaller
    // of the two: 33 ms becomes 16 ms, 10 ms stays. An empty request counts as no limit, while 0 s
    // is a real request for an immediate redraw and has to survive.
    const struct {
        std::optional<std::chrono::nanoseconds> before, after;
    } cases[] = {{std::nullopt, 16ms}, {33ms, 16ms}, {1s, 16ms}, {0s, 0s}, {10ms, 10ms}, {16ms, 16ms}};
    for (const auto& c : cases) {
        rig.report.redraw_after = c.before;
        // Calls sync directly, because frame() would wipe the request that was just put in place.
        EXPECT_TRUE(hl::sync(rig.bridge, rig.report, rig.materials, rig.world, rig.state));
        EXPECT_EQ(rig.report.redraw_after, c.after) << (c.before ? c.before->count() : -1);
    }
}

TEST(ModelHighlight, VariantsAreSharedByBaseMaterialAndRegionalFlag) {
    Rig rig;
    engine::StandardMaterial red;
    // Base colours are stored linear. The red channel is converted from 0.8 sRGB so that the tint,
    // which is mixed in sRGB, can be checked with round numbers further down.
    red.base_colour = {korvel_render::model::appearance::linear_from_srgb(0.8f), 0.0f, 1.0f, 0.5f};
    red.metallic = 0.3f;
    red.alpha_mask = true;
    red.depth_bias = 0.5f;
    const auto base = rig.materials.add(red);
    const auto other = rig.materials.add({});
    const auto a = rig.batch(1, base);
    const auto b = rig.batch(1, base);
    const auto c = rig.batch(1, other);
    const auto regional = rig.batch(1, base, true);
    const auto elsewhere = rig.batch(2, base);
    // A reserved handle is valid as a name but has no material behind it, as with a base that has
    // not been loaded. There is nothing to copy a variant from.
    const auto missing = rig.batch(1, rig.materials.reserve_handle());
    rig.bridge.regional_highlight = key(1);
    rig.frame();

    // Six batches lead to three variants: a and b share (base, plain), the regional entity has
    // (base, regional) and c has (other, plain). The batch of element 2 and the one with the
    // missing base add none.
    EXPECT_EQ(rig.state.variants.size(), 3u) << "base and regional, other, and none for a missing base";
    EXPECT_EQ(rig.surface(a).material, rig.surface(b).material);
    EXPECT_NE(rig.surface(a).material, rig.surface(c).material);
    EXPECT_NE(rig.surface(a).material, rig.surface(regional).material);
    EXPECT_EQ(rig.surface(elsewhere).material, base);
    EXPECT_FALSE(rig.surface(elsewhere).refresh);
    EXPECT_EQ(rig.surface(missing).material, rig.surface(missing).base_material) << "a missing base is not tinted";
    EXPECT_FALSE(rig.surface(missing).refresh);

    // The tint in sRGB: 0.65 × (0.8, 0, 1) + (0, 0.25, 0.25), alpha kept; the rest is the base's.
    const auto& tinted = rig.worn(a);
    // The inverse of the sRGB curve without its linear part near black. That is enough here, since
    // the values checked, 0.25 and up, lie well above that part.
    const auto srgb = [](float linear) { return std::pow(linear, 1 / 2.4f) * 1.055f - 0.055f; };
    EXPECT_NEAR(srgb(tinted.base_colour[0]), 0.52f, 1e-4f);
    EXPECT_NEAR(srgb(tinted.base_colour[1]), 0.25f, 1e-4f);
    EXPECT_NEAR(srgb(tinted.base_colour[2]), 0.90f, 1e-4f);
    EXPECT_FLOAT_EQ(tinted.base_colour[3], 0.5f);
    EXPECT_FLOAT_EQ(tinted.metallic, 0.3f);
    EXPECT_TRUE(tinted.alpha_mask);
    EXPECT_FLOAT_EQ(tinted.depth_bias, 0.5f) << "without the regional flag the base's depth bias stays";
    // The regional flag replaces the bias instead of adding to it: the base has 0.5, and the
    // variant has 2.0, not 2.5. Colour is unaffected by the flag, as the next line checks.
    EXPECT_FLOAT_EQ(rig.worn(regional).depth_bias, 2.0f);
    EXPECT_EQ(rig.worn(regional).base_colour, tinted.base_colour);

    // A variant no batch wears any more leaves the store.
    const auto regional_variant = rig.surface(regional).material;
    // The variant's handle was copied before this call, because surface() reads a component that
    // goes away with the entity. After the next frame two variants remain, one for each base.
    rig.world.despawn(regional);
    rig.frame();
    EXPECT_EQ(rig.state.variants.size(), 2u);
    EXPECT_FALSE(rig.materials.contains(regional_variant));
}

TEST(ModelHighlight, UnlitLightingIsWrittenOnceToEachWornVariant) {
    Rig rig;
    const auto one = rig.materials.add({});
    const auto two = rig.materials.add({});
    rig.batch(1, one);
    rig.batch(1, two);
    rig.bridge.regional_highlight = key(1);
    rig.frame();
    // One second is well past the 450 ms pulse. While it lasts the emissive changes from frame to
    // frame, and those writes would mix with the ones counted below.
    rig.clock->advance(1s);
    rig.frame();  // the pulse is over
    (void)rig.materials.take_events();

    // Taking the events empties the queue, so each call counts just the writes since the previous
    // call. Added and other events are left out.
    auto modified = [&] {
        std::map<engine::Handle<engine::StandardMaterial>, int> n;
        for (const auto& change : rig.materials.take_events())
            if (change.event == engine::AssetEvent::Modified) ++n[change.handle];
        return n;
    };
    rig.frame();
    EXPECT_TRUE(modified().empty()) << "a steady frame writes nothing";
    for (const auto lighting : {bridge::Lighting::Unlit, bridge::Lighting::Lit}) {
        rig.bridge.lighting = lighting;
        rig.frame();
        const auto n = modified();
        // The store holds four materials, two bases and two variants. Exactly two modified handles
        // therefore means that sync wrote the worn variants and left the bases alone.
        ASSERT_EQ(n.size(), 2u);
        for (const auto& [handle, count] : n) {
            EXPECT_EQ(count, 1);
            EXPECT_EQ(rig.materials.get(handle)->unlit, lighting == bridge::Lighting::Unlit);
        }
    }
}

TEST(ModelHighlight, WithdrawalRestoresTheBaseMaterialsAndEmptiesTheVariants) {
    Rig rig;
    const auto base = rig.materials.add({});
    const auto a = rig.batch(1, base);
    const auto r = rig.batch(1, base, true);
    rig.bridge.regional_highlight = key(1);
    rig.frame();
    ASSERT_EQ(rig.state.variants.size(), 2u);
    // Lowers the flag as the section upload would. Otherwise the refresh left over from the
    // highlight would satisfy the check after the withdrawal, even if the withdrawal raised none.
    for (auto e : {a, r}) rig.world.get<upload::SourceSurface>(e)->refresh = false;

    rig.bridge.regional_highlight.reset();
    rig.frame();
    for (auto e : {a, r}) {
        EXPECT_EQ(rig.surface(e).material, base);
        EXPECT_TRUE(rig.surface(e).refresh);
    }
    EXPECT_TRUE(rig.state.variants.empty());
    // The store held three materials, the base and its plain and regional variants. Emptying the
    // state's table is not enough; the variants have to be removed from the asset store too.
    EXPECT_EQ(rig.materials.size(), 1u) << "the variants left the store";
    EXPECT_FALSE(rig.state.started);
}

TEST(ModelHighlight, TheSectionSurfacesPutOnWhatTheHighlightNames) {
    Rig rig;
    const auto base = rig.materials.add({});
    const auto lit = rig.batch(1, base);
    const auto plain = rig.batch(2, base);
    rig.bridge.regional_highlight = key(1);
    rig.frame();
    korvel_render::model::section::SectionMaterials sections;
    engine::Assets<engine::Mesh> meshes;
    korvel_render::model::section::upload::SectionUploadState cut;
    // This step copies the surface's material into the MeshMaterial where refresh is set, and then
    // lowers the flag. `cut` is passed to both calls, so the second one continues from the state
    // the first one left.
    korvel_render::model::section::upload::sync(rig.bridge, {rig.materials, sections, meshes}, rig.world, cut, nullptr,
                                                std::nullopt);
    EXPECT_EQ(rig.world.get<engine::MeshMaterial>(lit)->material, rig.surface(lit).material);
    EXPECT_NE(rig.world.get<engine::MeshMaterial>(lit)->material, base);
    EXPECT_EQ(rig.world.get<engine::MeshMaterial>(plain)->material, base);
    EXPECT_FALSE(rig.surface(lit).refresh) << "the section surfaces took the refresh";

    // Without a refresh the draw keeps what it wears.
    auto* surface = rig.world.get<upload::SourceSurface>(plain);
    // Names another material without raising refresh. The MeshMaterial stays on the base, so code
    // that changes a surface's material must raise the flag as well or the change is not drawn.
    surface->material = rig.surface(lit).material;
    korvel_render::model::section::upload::sync(rig.bridge, {rig.materials, sections, meshes}, rig.world, cut, nullptr,
                                                std::nullopt);
    EXPECT_EQ(rig.world.get<engine::MeshMaterial>(plain)->material, base);
}

// The installed renderer on the fake device: a scene of three meshes, two of element 1, uploaded
// with a grouping of one member per group. A request for element 1 spawns its two regional
// highlight entities over the draws, and the engine draws the element's draws and those
// entities in glowing variants, the regional ones with depth bias, while the pulse asks for
// redraws.
TEST(ModelHighlight, TheInstalledRendererDrawsTheHighlightedElementInItsVariants) {
    auto fake_clock = std::make_shared<korvel_base::FakeClock>();
    // The state goes into the app before the renderer is installed, so that the installed systems
    // run on the fake clock. The clock is never advanced here, so the pulse stays at its start
    // however many frames are run.
    korvel_render::testing::InstalledRenderer rig([&](engine::App& a) {
        hl::State state;
        state.clock = fake_clock;
        a.insert(std::move(state));
    });
    ASSERT_TRUE(rig.installed);
    auto& app = rig.app;
    auto& ledger = rig.ledger;
    const auto& device = rig.device;
    auto frame = [&] { rig.frame(); };

    auto mesh = std::make_shared<korvel_app::model::scene::SceneMesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh->indices = {0, 1, 2};
    std::vector<korvel_app::model::scene::SceneBatch> batches(3);
    for (std::size_t i = 0; i < 3; ++i) {
        batches[i].mesh = mesh;
        // Batches 0 and 2 get element 1 and batch 1 gets element 2, so one draw has to stay
        // untinted.
        batches[i].element_identity.bytes = key(i == 1 ? 2 : 1);
        batches[i].transform[3] = 0.1f * static_cast<float>(i);  // all inside the view, none culled
    }
    auto scene = std::make_shared<bridge::Scene>();
    scene->instances = std::make_shared<const std::vector<korvel_app::model::scene::SceneBatch>>(std::move(batches));
    scene->appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    bridge::BridgeUpdate update;
    update.scene = scene;
    update.generation = 1;
    update.view_active = true;
    update.viewport = {64, 64};
    bridge::host_flag_a(app.get<bridge::ModelBridge>(), update);
    auto& up = app.get<upload::Upload>();
    // Uploading may take several frames, so the loop runs until three draws are admitted and no
    // receipt is open, but at most eight times. The two assertions after it tell success from
    // running out of frames.
    for (int i = 0; i < 8 && (up.admitted_draws < 3 || !up.receipts.empty()); ++i) frame();
    ASSERT_EQ(up.admitted_draws, 3u);
    ASSERT_TRUE(up.receipts.empty());
    auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(
        korvel_content::reservation::ResourceCategory::ModelInstances, 1'024, 0);
    // Three members and three half-open ranges: {0, 1} holds member 0, {1, 2} member 1, {2, 3}
    // member 2. The moved lease ties the reserved memory to the lifetime of the sources.
    up.regional = std::make_shared<upload::regions::RegionalSources>(
        upload::regions::RegionalSources{{0, 1, 2}, {{0, 1}, {1, 2}, {2, 3}}, std::move(*lease)});

    update.regional_highlight = key(1);
    // The same update is sent again with only the highlight changed. Scene and generation stay as
    // they were, so the request applies to the draws already uploaded.
    bridge::host_flag_a(app.get<bridge::ModelBridge>(), update);
    frame();
    frame();
    const auto highlights = app.world().with<upload::regional_highlight::RegionalHighlight>();
    EXPECT_EQ(highlights.size(), 2u);
    EXPECT_EQ(app.get<bridge::ModelReport>().redraw_after, std::optional(16ms));
    // What the device drew last: the three draws and the two highlight entities, the element's
    // four in variants that glow, the two regional ones with depth bias.
    std::size_t glowing = 0, biased = 0, items = 0;
    for (const auto& pass : device->last_frame())
        for (const auto& item : pass.items) {
            // Counting a single kind of pass keeps an entity that is also drawn in another pass
            // from being counted twice.
            if (item.pass != engine::device::Pass::Opaque) continue;
            // Entities sharing mesh and material may come as one instanced item.
            const std::size_t drawn = std::max<std::size_t>(item.instances.size(), 1);
            items += drawn;
            const auto* material = device->material(item.material);
            ASSERT_TRUE(material);
            if (material->emissive[1] > 0.0f) glowing += drawn;
            if (material->depth_bias == 2.0f) biased += drawn;
        }
    // Five are the three draws plus two highlight entities; four are the two draws of element 1
    // plus those entities; two are the entities alone. The draw of element 2 counts in the first
    // total only.
    EXPECT_EQ(items, 5u);
    EXPECT_EQ(glowing, 4u);
    EXPECT_EQ(biased, 2u);

    // Withdrawn: the highlight entities go, every draw wears its base material again.
    update.regional_highlight.reset();
    bridge::host_flag_a(app.get<bridge::ModelBridge>(), update);
    frame();
    frame();
    EXPECT_TRUE(app.world().with<upload::regional_highlight::RegionalHighlight>().empty());
    for (const auto& draw : up.draws)
        EXPECT_EQ(app.world().get<engine::MeshMaterial>(draw.entity)->material,
                  app.world().get<upload::SourceSurface>(draw.entity)->base_material);
}

}  // namespace
}  // namespace highlight_test

// The model camera kept in step with the admitted reservation, and the target's readiness.
#include <gtest/gtest.h>

#include <limits>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/target.hpp"

namespace camera_test {
namespace {

namespace engine = korvel_render::engine;
namespace bridge = korvel_render::model::bridge;
namespace target = korvel_render::model::target;
namespace fm = korvel_render::model::target::fixed_memory;
using korvel_content::reservation::ResourceLedger;
using korvel_render::completion::GpuCompletion;
using ImageHandle = engine::Handle<engine::Image>;

// Holds all that the camera sync reads and writes, so a test can change one input and sync again.
// The ledger is declared before the bridge and the memory: the bridge is built from it, the lease
// in the memory is drawn from it, and members are destroyed in reverse order, which lets the lease
// go while the ledger still exists.
struct Rig {
    ResourceLedger ledger{1'000'000, 2'000'000, false};
    bridge::ModelBridge b{ledger};
    bridge::ModelReport report;
    target::ModelTarget t;
    engine::Assets<engine::Image> images;
    fm::FixedMemory memory;
    engine::World world;
    engine::Entity camera;
    std::shared_ptr<bridge::Scene> scene = std::make_shared<bridge::Scene>();

    // Sets up a state in which the first sync succeeds with the camera on: one entity with both
    // camera components, a scene, an active view and a reservation of 800 by 600 with 4 samples.
    // The image handle is only reserved here; the image itself appears with the first sync.
    Rig() {
        t.image = images.reserve_handle();
        camera = world.spawn();
        world.insert(camera, target::ModelCamera{});
        world.insert(camera, engine::Camera{});
        b.scene = scene;
        b.view_active = true;
        reserve(800, 600, 4);
    }
    // Replaces the reservation, as a resize would. The lease is for 1 and 1 whatever the size
    // asked for, so the ledger's limits play no part in these tests. The new lease is taken before
    // the old slot is overwritten, so for a moment both are held.
    void reserve(std::uint32_t w, std::uint32_t h, std::uint32_t samples) {
        fm::TargetConfig config;
        config.width = w;
        config.height = h;
        config.samples = samples;
        auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(
            korvel_content::reservation::ResourceCategory::RenderTargets, 1, 1);
        memory.target = fm::TargetSlot{fm::FixedSlot{std::move(*lease), 0}, config};
    }
    engine::Result sync() { return target::camera::sync(report, t, images, b, memory, world); }
    const engine::Camera& cam() const { return *world.get<engine::Camera>(camera); }
    // The constructor adds no Msaa component, so this may be called only after a sync that
    // succeeded.
    std::uint32_t samples() const { return world.get<engine::Msaa>(camera)->samples; }
    // Taking the events empties the store's list, so the count covers the time since the last
    // call. Events of other kinds are discarded without being counted.
    std::size_t modified() {
        std::size_t n = 0;
        for (const auto& e : images.take_events()) n += e.event == engine::AssetEvent::Modified;
        return n;
    }
};

// Of the counts tried, 1, 2, 4 and 8 pass through and the rest fall back to 1. Thus 3 is not
// rounded down to 2, and 16 is not clamped to 8.
TEST(ModelCameraSync, SampleCountsFromTheReservation) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 1}, {2, 2}, {3, 1}, {4, 4}, {5, 1}, {7, 1}, {8, 8}, {16, 1}};
    for (auto [reserved, expected] : cases) {
        SCOPED_TRACE(reserved);
        Rig rig;
        rig.reserve(800, 600, reserved);
        ASSERT_TRUE(rig.sync());
        EXPECT_EQ(rig.samples(), expected);
    }
}

// A single rig goes through creation, an unchanged sync, a resize and the loss of the reservation,
// each stage building on the one before.
TEST(ModelCameraSync, TheTargetImageFollowsTheReservation) {
    Rig rig;
    ASSERT_TRUE(rig.sync());
    ASSERT_TRUE(rig.images.contains(rig.t.image));
    EXPECT_EQ(rig.images.get(rig.t.image)->width, 800u);
    EXPECT_TRUE(rig.cam().active);
    EXPECT_EQ(rig.cam().target.image, rig.t.image);
    EXPECT_TRUE(rig.t.active->load());
    EXPECT_EQ(rig.report.redraw_after, std::chrono::nanoseconds{0}) << "not presented yet: another frame";
    // Called only to throw away the events of the creation, so that the next count belongs to the
    // second sync alone.
    rig.modified();

    // Set by hand, as no readiness step runs here. The flag has to outlive a sync that changes
    // nothing and fall with the resize.
    rig.t.presented->store(true);
    ASSERT_TRUE(rig.sync());
    EXPECT_EQ(rig.modified(), 0u) << "an unchanged size emits no change";
    EXPECT_TRUE(rig.t.is_presented());

    rig.reserve(1024, 768, 4);
    ASSERT_TRUE(rig.sync());
    EXPECT_EQ(rig.images.get(rig.t.image)->width, 1024u);
    EXPECT_EQ(rig.images.get(rig.t.image)->height, 768u);
    EXPECT_EQ(rig.modified(), 1u) << "the resize is one change of the same image";
    EXPECT_FALSE(rig.t.is_presented());

    rig.memory.target.reset();
    // The resize cleared the flag, so it is raised again. Otherwise the check that a lost
    // reservation clears it would pass without proving anything.
    rig.t.presented->store(true);
    ASSERT_TRUE(rig.sync());
    EXPECT_FALSE(rig.images.contains(rig.t.image)) << "the target goes in the same frame";
    EXPECT_FALSE(rig.cam().active);
    // The camera component stays on its entity, but its target no longer names the image that was
    // just removed.
    EXPECT_EQ(rig.cam().target, (engine::RenderTarget{std::nullopt, 1, 1, 1.0f}));
    EXPECT_FALSE(rig.t.is_presented());
    EXPECT_FALSE(rig.t.active->load());
    EXPECT_FALSE(rig.report.image);
}

// A pause or an inactive view differs from a lost reservation: the camera goes off, while the
// image stays in the store and need not be created again.
TEST(ModelCameraSync, PausedOrInactiveKeepsTheImageWithTheCameraOff) {
    Rig rig;
    ASSERT_TRUE(rig.sync());
    rig.report.pause = "Model viewport paused: waiting for fixed GPU resources to retire";
    ASSERT_TRUE(rig.sync());
    EXPECT_TRUE(rig.images.contains(rig.t.image));
    EXPECT_FALSE(rig.cam().active);
    EXPECT_FALSE(rig.t.active->load());
    rig.report.pause.reset();
    // The pause is lifted first, so the camera being off here is due to the inactive view alone.
    rig.b.view_active = false;
    ASSERT_TRUE(rig.sync());
    EXPECT_FALSE(rig.cam().active);
    // view_active is still false at this point, so the trace by itself turns the camera back on.
    rig.b.transition_trace = true;
    ASSERT_TRUE(rig.sync());
    EXPECT_TRUE(rig.cam().active) << "a traced transition keeps the view active";
}

// Without a trace, the image is handed over if the frame was presented or this scene was presented
// before. With a trace, a presented frame is enough only when the scene has no regional list,
// while a scene already presented is shown either way. A redraw is requested whenever a trace runs
// or the frame is not yet presented, even if the image is shown.
TEST(ModelCameraSync, TheImageHandedToTheApplication) {
    struct Case {
        const char* name;
        bool trace, presented, same_scene, regional;
        bool shown;
    };
    const Case cases[] = {
        {"plain, not presented", false, false, false, false, false},
        {"plain, presented", false, true, false, false, true},
        {"plain, this scene presented before", false, false, true, false, true},
        {"traced, presented frame of a scene with a regional list", true, true, false, true, false},
        {"traced, presented frame of a scene without one", true, true, false, false, true},
        {"traced, this scene presented", true, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.b.transition_trace = c.trace;
        // The list is empty but not null. Its presence on the scene is what counts, not its
        // contents.
        if (c.regional)
            rig.scene->instance_bounds = std::make_shared<const std::vector<korvel_app::model::scene::InstanceBounds>>();
        ASSERT_TRUE(rig.sync());  // creates the image
        rig.t.presented->store(c.presented);
        if (c.same_scene) rig.report.presented_scene = rig.scene;
        // The first sync ran with nothing presented and asked for another frame. Without this
        // reset that request would still be there, and the second sync's own decision could not be
        // seen.
        rig.report.redraw_after.reset();
        ASSERT_TRUE(rig.sync());
        EXPECT_EQ(rig.report.image.has_value(), c.shown);
        EXPECT_EQ(rig.report.redraw_after.has_value(), c.trace || !c.presented);
    }
}

// Each failure has its own rig. The error text is checked in full: a failed camera lookup names
// the query and the reason, and a refused image passes on the store's own message.
TEST(ModelCameraSync, FailuresLeaveTheFrameAsItWas) {
    Rig none;
    none.world.despawn(none.camera);
    auto r = none.sync();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "model::target::camera::sync::ModelCamera: no entity");

    Rig two;
    const auto second = two.world.spawn();
    two.world.insert(second, target::ModelCamera{});
    two.world.insert(second, engine::Camera{});
    r = two.sync();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "model::target::camera::sync::ModelCamera: more than one entity");
    // The camera lookup fails before the target image is created, so the store has gained nothing.
    EXPECT_FALSE(two.images.contains(two.t.image));

    // A handle the store never handed out: the store refuses the new image.
    Rig refused;
    engine::Assets<engine::Image> other;
    other.reserve_handle();
    refused.t.image = ImageHandle::strong({5, 0});
    r = refused.sync();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Asset handle is not valid for this store");
}

TEST(ModelCameraSync, ADifferentSkyboxClearsPresented) {
    Rig rig;
    ASSERT_TRUE(rig.sync());
    rig.t.presented->store(true);
    // The camera had no skybox during the first sync, so going from none to one counts as a
    // change.
    rig.world.insert(rig.camera, engine::Skybox{ImageHandle::uuid({1})});
    ASSERT_TRUE(rig.sync());
    EXPECT_FALSE(rig.t.is_presented());
    rig.t.presented->store(true);
    // Inserts a new component with an equal identifier. The flag survives because the sync
    // compares identifiers and does not react to the insertion itself.
    rig.world.insert(rig.camera, engine::Skybox{ImageHandle::uuid({1})});
    ASSERT_TRUE(rig.sync());
    EXPECT_TRUE(rig.t.is_presented()) << "the same identifier is the same skybox";
}

// ---- Readiness ----

struct Ready {
    target::ModelTarget t;
    engine::PreparedImages images;
    engine::PipelineCache cache;
    engine::OpaquePhases opaque;
    engine::TransparentPhases transparent;
    engine::DepthPhases depth;
    engine::ShadowPhases shadows;
    engine::PreparedMaterials materials;
    GpuCompletion clock;
    engine::CachedPipelineId ok = 0;

    // The starting point for each case: the target image is on the GPU, the camera is active and
    // one pipeline is ready. That alone does not count as presented, because there are neither
    // phase items nor a resident request, so a case has to add one of them.
    Ready() {
        t.image = ImageHandle::strong({0, 0});
        t.active->store(true);
        images.entries[t.image.identity()] = {800, 600, 4};
        // A queued pipeline counts as still compiling until its state is set. The case with an
        // unused pipeline relies on this by queueing one and leaving it there.
        ok = cache.queue({"unlit", {}, {}});
        cache.set_state(ok, engine::PipelineState::Ok);
    }
    // Items from this helper differ only in their pipeline, so an outcome can depend on the
    // pipeline and the phase but not on the entity or transform.
    engine::PhaseItem item(engine::CachedPipelineId p) const { return engine::PhaseItem{{1, 0}, p, {}, {}, engine::identity}; }
    // mark_ready gives its answer through the target's presented flag, which is read back here. It
    // may run repeatedly on the same object, with a test changing the inputs in between.
    bool run() {
        target::mark_ready(&t, images, cache, {&opaque, &transparent, &depth, &shadows, &materials, &clock});
        return t.is_presented();
    }
};

// Each row changes the starting state in its setup function and then runs the check once. A target
// counts as presented when its inputs are complete and it has either drawable items or a resident
// request. Opaque items also need depth items, whereas transparent ones stand alone.
TEST(TargetReadiness, WhenTheTargetCountsAsPresented) {
    using Setup = void (*)(Ready&);
    struct Case {
        const char* name;
        Setup setup;
        bool presented;
    };
    const engine::Entity view{9, 0};
    // The setups must convert to plain function pointers, so the lambdas cannot capture. A static
    // can be used without a capture, which is why the view is copied into one.
    static const engine::Entity v = view;
    const Case cases[] = {
        {"opaque items with their depth prepass", [](Ready& r) {
             r.opaque.views[v] = {r.item(r.ok)};
             r.depth.views[v] = {r.item(r.ok)};
         }, true},
        {"camera inactive", [](Ready& r) {
             r.opaque.views[v] = {r.item(r.ok)};
             r.depth.views[v] = {r.item(r.ok)};
             r.t.active->store(false);
         }, false},
        {"a pipeline compiling that the model does not use", [](Ready& r) {
             r.opaque.views[v] = {r.item(r.ok)};
             r.depth.views[v] = {r.item(r.ok)};
             r.cache.queue({"other", {}, {}});
         }, false},
        {"opaque items without depth prepass items", [](Ready& r) { r.opaque.views[v] = {r.item(r.ok)}; }, false},
        {"only transparent items, ready", [](Ready& r) { r.transparent.views[v] = {r.item(r.ok)}; }, true},
        {"a transparent item on a failed pipeline", [](Ready& r) {
             const auto bad = r.cache.queue({"bad", {}, {}});
             r.cache.set_state(bad, engine::PipelineState::Failed, "link failed");
             r.transparent.views[v] = {r.item(bad)};
         }, false},
        {"an item on a compute pipeline", [](Ready& r) {
             // This identifier is found in the cache but names a compute pipeline, so being in the
             // cache is not enough for a phase item.
             r.transparent.views[v] = {r.item(r.cache.add_compute("cull"))};
         }, false},
        {"an item on an identifier outside the cache", [](Ready& r) { r.transparent.views[v] = {r.item(40)}; }, false},
        {"no items at all", [](Ready&) {}, false},
        {"no items, with a resident request", [](Ready& r) { r.t.resident = std::make_shared<target::ResidentState>(); }, true},
        {"the target image not on the GPU", [](Ready& r) {
             // The resident request alone would give true, as the row above shows. The same
             // request is used in the rows below, so a false there comes from the one thing the
             // row withholds.
             r.t.resident = std::make_shared<target::ResidentState>();
             r.images.entries.clear();
         }, false},
        {"atmosphere pending", [](Ready& r) {
             r.t.resident = std::make_shared<target::ResidentState>();
             r.t.atmosphere_pending = true;
         }, false},
        {"authored light maps missing", [](Ready& r) {
             r.t.resident = std::make_shared<target::ResidentState>();
             r.t.maps_missing = true;
         }, false},
        {"skybox without its GPU copy", [](Ready& r) {
             r.t.resident = std::make_shared<target::ResidentState>();
             r.t.skybox = ImageHandle::uuid({7});
         }, false},
        {"one image of the sky pair missing", [](Ready& r) {
             r.t.resident = std::make_shared<target::ResidentState>();
             r.t.sky_images = target::ImagePair{ImageHandle::strong({3, 0}), ImageHandle::strong({4, 0})};
             // Only the first image of the pair gets an entry. A pair counts when both are on the
             // GPU, so half of it holds the target back.
             r.images.entries[ImageHandle::strong({3, 0}).identity()] = {};
         }, false},
        {"both environment maps on the GPU", [](Ready& r) {
             r.t.resident = std::make_shared<target::ResidentState>();
             r.t.environment_maps = target::ImagePair{ImageHandle::strong({3, 0}), ImageHandle::strong({4, 0})};
             r.images.entries[ImageHandle::strong({3, 0}).identity()] = {};
             r.images.entries[ImageHandle::strong({4, 0}).identity()] = {};
         }, true},
        {"the specular map missing", [](Ready& r) {
             r.t.resident = std::make_shared<target::ResidentState>();
             r.t.environment_maps = target::ImagePair{ImageHandle::strong({3, 0}), ImageHandle::strong({4, 0})};
             r.images.entries[ImageHandle::strong({3, 0}).identity()] = {};
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ready r;
        c.setup(r);
        EXPECT_EQ(r.run(), c.presented);
    }
}

// Serial 0 means the request is not marked yet. Marking waits until every listed image and
// material is prepared, then stores the submitted serial plus one: 41 gives 42.
TEST(TargetReadiness, TheResidentRequestIsMarkedOnceWithTheNextSubmission) {
    Ready r;
    r.t.resident = std::make_shared<target::ResidentState>();
    r.t.resident->images = {ImageHandle::strong({3, 0}).identity()};
    r.t.resident->materials = {korvel_render::gpu::AssetId::index(8, 0)};
    r.clock.submitted->store(41);
    // Presentation and marking are separate: the target is presented here although the request
    // still waits for its image.
    EXPECT_TRUE(r.run());
    EXPECT_EQ(r.t.resident->serial.load(), 0u) << "its image is not on the GPU yet";
    r.images.entries[ImageHandle::strong({3, 0}).identity()] = {};
    r.run();
    EXPECT_EQ(r.t.resident->serial.load(), 0u) << "its material is not prepared yet";
    r.materials.entries[korvel_render::gpu::AssetId::index(8, 0)] = {};
    r.run();
    EXPECT_EQ(r.t.resident->serial.load(), 42u);
    // Marking also raises the wake target, so that completion of serial 42 is waited for.
    EXPECT_GE(r.clock.wake_at->load(), 42u);
    // Marking again would now give 51, so an unchanged 42 shows that the first serial is kept.
    r.clock.submitted->store(50);
    r.run();
    EXPECT_EQ(r.t.resident->serial.load(), 42u) << "a marked request is never marked again";

    Ready failing;
    failing.t.resident = std::make_shared<target::ResidentState>();
    // This request lists no images or materials, so the recorded pipeline failure is all that
    // keeps it unmarked.
    failing.clock.set_pipelines(false, "Shader pipeline failed: x; previous view retained");
    EXPECT_TRUE(failing.run()) << "presented all the same";
    EXPECT_EQ(failing.t.resident->serial.load(), 0u);

    Ready shadowed;
    shadowed.t.resident = std::make_shared<target::ResidentState>();
    // Pipeline 77 was never queued. The shadow item sits under another view and does not affect
    // presentation, but it still blocks the marking.
    shadowed.shadows.views[{2, 0}] = {shadowed.item(77)};
    EXPECT_TRUE(shadowed.run());
    EXPECT_EQ(shadowed.t.resident->serial.load(), 0u) << "a shadow pass on no ready pipeline holds the request";

    Ready saturated;
    saturated.t.resident = std::make_shared<target::ResidentState>();
    // Adding one to the largest serial would wrap to 0, which reads as not marked. The result
    // stays at the largest value instead.
    saturated.clock.submitted->store(std::numeric_limits<std::uint64_t>::max());
    saturated.run();
    EXPECT_EQ(saturated.t.resident->serial.load(), std::numeric_limits<std::uint64_t>::max());
}

// A null target is accepted and the call does nothing. Fetching the phases from an empty App
// returns an error naming the opaque phases, the one resource it reports although the App has none
// of them.
TEST(TargetReadiness, NoTargetYetMarksNothing) {
    Ready r;
    target::mark_ready(nullptr, r.images, r.cache, {&r.opaque, &r.transparent, &r.depth, &r.shadows, &r.materials, &r.clock});
    engine::App render;
    auto phases = target::ReadyPhases::fetch(render);
    ASSERT_FALSE(phases);
    EXPECT_EQ(phases.error(), "model::target::ReadyPhases::opaque is not available");
}

}  // namespace
}  // namespace camera_test

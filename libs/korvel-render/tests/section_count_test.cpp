// The winding count pass: the count material's uniform, the camera's start, and the per-frame
// convergence of the count camera and image with the plane, the admitted reservation and the
// model camera (resizes retiring images under the GPU's serials, the pass held off while four
// images wait, refused memory retried, the lease that cannot retire kept waiting).
#include <gtest/gtest.h>

#include "ledger_state.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/section/count.hpp"
#include "korvel_render/model/upload.hpp"

namespace section_count_test {
namespace {

namespace engine = korvel_render::engine;
namespace model = korvel_render::model;
namespace count = korvel_render::model::section::count;
namespace fm = korvel_render::model::target::fixed_memory;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;
using korvel_content::reservation::ResourceLifetime;

std::shared_ptr<const model::bridge::Scene> scene_with_plane(std::array<float, 4> plane) {
    auto s = std::make_shared<model::bridge::Scene>();
    s->section = korvel_app::model::scene::ActiveSection{plane};
    return s;
}

// An app with what the count pass reads: a scene with a plane, a 64 × 48 reservation and an active
// model camera. Two ledgers are used so that `device_bytes()` measures the count images and not
// the reservation.
struct Rig {
    ResourceLedger ledger{1'000'000'000, 1'000'000'000, false};
    ResourceLedger other = ResourceLedger::unbounded();  // pays for the reservation itself
    engine::App app;
    engine::Entity model_camera;

    Rig() {
        app.insert(model::bridge::ModelBridge{ledger});
        app.insert(model::bridge::ModelReport{});
        app.insert(fm::FixedMemory{});
        app.insert(model::target::ModelTarget{});
        app.insert(korvel_render::completion::GpuCompletion{});
        app.insert(engine::Assets<engine::Image>{});
        // The bridge, report, memory, clock and image store are inserted before this, and `setup`
        // follows `install`. Each test therefore starts after the pass's start but before its
        // first sync.
        count::install(app);
        EXPECT_TRUE(count::setup(app));
        model_camera = app.world().spawn();
        app.world().insert(model_camera, model::target::ModelCamera{});
        app.world().insert(model_camera, engine::Camera{true, -1, {}, std::nullopt});
        app.world().insert(model_camera, engine::look_at({1, 2, 3}, {0, 0, 0}, {0, 1, 0}));
        app.world().insert(model_camera, engine::Projection{0.5f, 0.2f});
        app.world().apply_commands();
        bridge().scene = scene_with_plane({0, 1, 0, -1});
        reserve(64, 48);
    }
    model::bridge::ModelBridge& bridge() { return app.get<model::bridge::ModelBridge>(); }
    count::CutCount& cut() { return app.get<count::CutCount>(); }
    const korvel_render::completion::GpuCompletion& clock() { return app.get<korvel_render::completion::GpuCompletion>(); }
    // Replaces the admitted target. The pass takes its image size from the config; the lease is a
    // token single byte from `other`, because a slot cannot be built without one.
    void reserve(std::uint32_t w, std::uint32_t h) {
        auto lease = korvel_content::preparation_budget::PreparationBudget(other).reserve(ResourceCategory::RenderTargets, 0, 1);
        app.get<fm::FixedMemory>().target = fm::TargetSlot{fm::FixedSlot{std::move(*lease), 0}, fm::TargetConfig{w, h}};
    }
    // Takes the first match, so it needs at least one count camera. With an extra one, as in the
    // single-camera test, it does not say which is returned.
    engine::Entity count_camera() { return app.world().with<count::CountCamera>().front(); }
    engine::Camera& camera() { return *app.world().get<engine::Camera>(count_camera()); }
    // Commands are applied even when the system fails, so tests can inspect the state a failed run
    // leaves behind.
    engine::Result run() {
        auto r = count::sync_system(app);
        app.world().apply_commands();
        return r;
    }
    std::uint64_t device_bytes() { return ledger.snapshot(false)->category(ResourceCategory::RenderTargets).device; }
    // Stands in for the queue: raises the submitted serial without completing anything. Retirement
    // serials are computed from this value, so the calls before a run decide the numbers the tests
    // expect.
    void submit(std::uint64_t n) { clock().submitted->fetch_add(n); }
    // Moves the completed serial up to the submitted one. Nothing is released here; the next
    // `run()` notices the progress.
    void complete_all() { clock().completed->store(clock().submitted->load()); }
};

TEST(SectionCount, UniformBytesAreThePlaneInOrder) {
    const auto bytes = count::uniform_bytes(count::CountMaterial{{1.0f, -2.0f, 0.5f, 3.0f}});
    // Four 32-bit floats, least significant byte first. For example 1.0f is 0x3F800000 and gives
    // 00 00 80 3F, and -2.0f is 0xC0000000 and gives 00 00 00 C0.
    const std::array<std::uint8_t, 16> expected{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0,
                                                0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x40, 0x40};
    EXPECT_EQ(bytes, expected);
    // The settings a sum over faces needs: blending adds with factor one, both sides of a face are
    // drawn, and depth neither rejects nor is written. A face lost to culling or a depth test
    // would be missing from the count.
    constexpr auto p = count::CountMaterial::pipeline;
    EXPECT_TRUE(p.additive);
    EXPECT_FALSE(p.cull_faces);
    EXPECT_FALSE(p.depth_write);
    EXPECT_EQ(p.depth_compare, count::CountPipeline::Compare::Always);
    EXPECT_EQ(p.colour.source, count::CountPipeline::Factor::One);
    EXPECT_EQ(p.alpha.destination, count::CountPipeline::Factor::One);
}

// State after the start and before any sync: the material exists with a placeholder plane, and the
// camera exists but is inactive and has no image. The first sync can then update both instead of
// creating them.
TEST(SectionCount, SetupMakesTheMaterialAndAnIdleCamera) {
    Rig rig;
    auto& cut = rig.cut();
    ASSERT_TRUE(cut.material);
    EXPECT_EQ(rig.app.get<engine::Assets<count::CountMaterial>>().get(*cut.material)->plane, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_FALSE(cut.image);
    EXPECT_TRUE(cut.retired.empty());
    const engine::Entity e = rig.count_camera();
    auto& w = rig.app.world();
    EXPECT_EQ(w.get<model::upload::Name>(e)->value, "Cut winding count");
    EXPECT_FALSE(rig.camera().active);
    EXPECT_EQ(rig.camera().order, -3);
    EXPECT_EQ(rig.camera().target, (engine::RenderTarget{std::nullopt, 1, 1, 1.0f}));
    EXPECT_EQ(w.get<engine::RenderLayers>(e)->mask, 1u << 4);
    EXPECT_EQ(w.get<engine::Msaa>(e)->samples, 1u);
}

// Starts the pass, lets its lease settle, then stops it in four different ways.
TEST(SectionCount, PassFollowsPlaneReservationAndModelCamera) {
    Rig rig;
    // A starting serial other than zero shows that the ready serial is relative: 10 submitted plus
    // 2 gives the 12 expected below.
    rig.submit(10);
    ASSERT_TRUE(rig.run());
    auto& cut = rig.cut();
    ASSERT_TRUE(cut.image);
    EXPECT_EQ(cut.size, (std::array<std::uint32_t, 2>{64, 48}));
    EXPECT_EQ(cut.ready_serial, 12u);
    // 3,072 pixels at 28 bytes each, 86,016 bytes, charged to the bridge's ledger.
    EXPECT_EQ(rig.device_bytes(), 64u * 48u * 28u);
    const engine::Image* image = rig.app.get<engine::Assets<engine::Image>>().get(*cut.image);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->render_target);
    EXPECT_EQ(image->format, korvel_render::resource_memory::TextureFormat::Rgba16Float);
    EXPECT_TRUE(rig.camera().active);
    EXPECT_EQ(rig.camera().target.image, cut.image);
    // A zero delay asks for another frame at once.
    EXPECT_EQ(rig.app.get<model::bridge::ModelReport>().redraw_after, std::chrono::nanoseconds{0});
    // The count camera follows the model camera.
    auto& w = rig.app.world();
    EXPECT_EQ(w.get<engine::Transform>(rig.count_camera())->matrix, w.get<engine::Transform>(rig.model_camera)->matrix);
    EXPECT_EQ(w.get<engine::Projection>(rig.count_camera())->fov_y, 0.5f);
    EXPECT_EQ(rig.app.get<engine::Assets<count::CountMaterial>>().get(*cut.material)->plane, (std::array<float, 4>{0, 1, 0, -1}));
    // The lease becomes resident once the GPU has passed the ready serial.
    EXPECT_EQ(cut.lease->lifetime(), ResourceLifetime::Working);
    // Submitted goes from 10 to 12 and completed follows, which just reaches the ready serial. The
    // lease changes stage in the next run, not when the GPU finishes.
    rig.submit(2);
    rig.complete_all();
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(cut.lease->lifetime(), ResourceLifetime::Retained);

    // Each reason to stop: the image retires, the camera stops and targets nothing of 1 × 1.
    struct Case {
        const char* name;
        std::function<void(Rig&)> change;
    };
    // Each change removes one condition and leaves the others met, so a condition the pass ignored
    // would show up under its own name.
    const std::vector<Case> cases{
        {"no scene", [](Rig& r) { r.bridge().scene.reset(); }},
        {"no plane", [](Rig& r) { r.bridge().scene = std::make_shared<model::bridge::Scene>(); }},
        {"no reservation", [](Rig& r) { r.app.get<fm::FixedMemory>().target.reset(); }},
        {"model camera inactive", [](Rig& r) { r.app.world().get<engine::Camera>(r.model_camera)->active = false; }},
    };
    for (const auto& c : cases) {
        // A fresh rig per case: nothing has been submitted, so the expected serials do not depend
        // on the cases before it.
        Rig r;
        ASSERT_TRUE(r.run()) << c.name;
        ASSERT_TRUE(r.cut().image) << c.name;
        // Copied first, because the run clears `image` and the handle is needed to ask the store
        // about it.
        const auto held = *r.cut().image;
        c.change(r);
        ASSERT_TRUE(r.run()) << c.name;
        EXPECT_FALSE(r.cut().image) << c.name;
        EXPECT_FALSE(r.app.get<engine::Assets<engine::Image>>().contains(held)) << c.name;
        EXPECT_FALSE(r.camera().active) << c.name;
        EXPECT_EQ(r.camera().target, (engine::RenderTarget{std::nullopt, 1, 1, 1.0f})) << c.name;
        ASSERT_EQ(r.cut().retired.size(), 1u) << c.name;
        // Retirement waits for the submitted serial plus five, here 0 + 5. The image has already
        // left the store, but its lease stays in `retired` as pending release.
        EXPECT_EQ(r.cut().retired[0].serial, 5u) << c.name;
        EXPECT_EQ(r.cut().retired[0].lease.lifetime(), ResourceLifetime::PendingRelease) << c.name;
        // The wake mark must reach at least the retirement's serial, so that the completion which
        // frees the memory is one the host is woken for.
        EXPECT_GE(r.clock().wake_at->load(), 5u) << c.name;
    }
}

// Unlike the stop cases above, no image was ever made here, so there is nothing to retire and no
// memory is charged.
TEST(SectionCount, NoPlaneLeavesTheCameraIdleWithoutAnImage) {
    Rig rig;
    rig.bridge().scene = std::make_shared<model::bridge::Scene>();
    ASSERT_TRUE(rig.run());
    EXPECT_FALSE(rig.cut().image);
    EXPECT_FALSE(rig.camera().active);
    EXPECT_EQ(rig.camera().target, (engine::RenderTarget{std::nullopt, 1, 1, 1.0f}));
    EXPECT_EQ(rig.device_bytes(), 0u);
    EXPECT_EQ(rig.app.get<engine::Assets<count::CountMaterial>>().get(*rig.cut().material)->plane,
              (std::array<float, 4>{0, 0, 0, 1}))
        << "no plane is written without one";
}

// Retired images still occupy memory, so the number waiting is capped. Without the cap, steady
// resizing with a stalled GPU would keep adding to the ledger.
TEST(SectionCount, ResizesRetireUnderTheGpuSerialAndHoldOffAtFourWaiting) {
    Rig rig;
    // Five sizes in five runs without GPU progress: four images made, the fifth run off.
    for (std::uint32_t i = 0; i < 5; ++i) {
        rig.reserve(64 + i, 48);
        rig.submit(1);
        ASSERT_TRUE(rig.run());
        if (i < 4) {
            ASSERT_TRUE(rig.cut().image) << i;
            EXPECT_EQ(rig.cut().size[0], 64 + i) << "a resize retires and remakes in one run";
            // Run i retires the image of run i - 1, so at i = 3 three images wait beside the live
            // one. The fifth run retires that one too, reaches four waiting and makes no
            // replacement.
            EXPECT_EQ(rig.cut().retired.size(), i);
            EXPECT_TRUE(rig.camera().active);
        }
    }
    EXPECT_FALSE(rig.cut().image);
    EXPECT_FALSE(rig.camera().active);
    EXPECT_EQ(rig.cut().retired.size(), 4u);
    // The first retirement happens in the second run, when two submissions have been made: 2 + 5 =
    // 7.
    EXPECT_EQ(rig.cut().retired[0].serial, 2u + 5u);
    EXPECT_EQ(rig.device_bytes(), (64u + 65 + 66 + 67) * 48u * 28u) << "retired memory waits for the GPU";
    EXPECT_EQ(rig.app.get<engine::Assets<engine::Image>>().size(), 0u) << "retired images leave the store at once";
    // Once the GPU passes their serials the memory returns and the pass comes back.
    rig.submit(5);
    rig.complete_all();
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(rig.cut().retired.empty());
    ASSERT_TRUE(rig.cut().image);
    EXPECT_TRUE(rig.camera().active);
    // Only the fifth size, 68 × 48, is charged now. Its image is made in the same run that frees
    // the others, so the cap is judged after the finished retirements are dropped.
    EXPECT_EQ(rig.device_bytes(), 68u * 48u * 28u);
}

TEST(SectionCount, RefusedMemoryLeavesThePassOffAndIsRetried) {
    Rig rig;
    // Leaves 1,000 device bytes, far below the 86,016 that a 64 × 48 image needs.
    auto hog = korvel_content::preparation_budget::PreparationBudget(rig.ledger)
                   .reserve(ResourceCategory::Preparation, 0, 1'000'000'000 - 1000);
    ASSERT_TRUE(hog);
    // Two refused runs show that a refusal leaves nothing behind that would block or fail the next
    // attempt.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rig.run()) << "a refusal is not a failure";
        EXPECT_FALSE(rig.cut().image);
        EXPECT_FALSE(rig.camera().active);
    }
    hog->release();
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(rig.cut().image);
    EXPECT_TRUE(rig.camera().active);
}

// A failed stage move must not drop the lease: that would return the bytes to the ledger while
// submitted work may still use the image.
TEST(SectionCount, ALeaseThatCannotRetireStillWaitsForTheGpu) {
    Rig rig;
    ASSERT_TRUE(rig.run());
    // Submitted is 3 when the image retires, so it waits for 3 + 5 = 8.
    rig.submit(3);
    korvel_content::detail::LedgerAccess::poison(rig.ledger);  // every stage move fails from here on
    rig.bridge().scene.reset();
    // The failure is returned, yet the image is already gone from the pass and its lease is
    // queued. A caller must not read a failed run as one that changed nothing.
    const auto r = rig.run();
    EXPECT_FALSE(r) << "the refusal is the system's failure";
    EXPECT_FALSE(rig.cut().image);
    ASSERT_EQ(rig.cut().retired.size(), 1u) << "the GPU may still draw into the image";
    EXPECT_EQ(rig.cut().retired[0].serial, 8u);
    EXPECT_TRUE(rig.cut().retired[0].lease.holds_ledger());

    // The same on a resize: the run ends with the refusal and the camera names no image.
    Rig resized;
    ASSERT_TRUE(resized.run());
    korvel_content::detail::LedgerAccess::poison(resized.ledger);
    // A new size with the plane still present, so the run would normally retire and remake. It
    // ends after the failed retirement, before a replacement is made, and the camera must not keep
    // pointing at the old image.
    resized.reserve(80, 40);
    EXPECT_FALSE(resized.run());
    EXPECT_FALSE(resized.cut().image);
    EXPECT_EQ(resized.cut().retired.size(), 1u);
    EXPECT_FALSE(resized.camera().active);
    EXPECT_EQ(resized.camera().target, (engine::RenderTarget{std::nullopt, 1, 1, 1.0f}));
}

// The pass copies from one model camera to one count camera and refuses to choose among several.
// The error text names the system and the component whose lookup failed.
TEST(SectionCount, CamerasMustBeSingle) {
    Rig rig;
    rig.app.world().despawn(rig.model_camera);
    auto r = rig.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "model::section::count::sync::ModelCamera: no entity");
    Rig two;
    const engine::Entity extra = two.app.world().spawn();
    two.app.world().insert(extra, count::CountCamera{});
    two.app.world().insert(extra, engine::Camera{});
    r = two.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "model::section::count::sync::CountCamera: more than one entity");
    // The plane and reservation would have been enough for an image, so its absence shows that the
    // cameras are checked before anything is allocated.
    EXPECT_FALSE(two.cut().image) << "nothing else changes";
}

// Jitter is handled in two steps: the main world only mirrors the component's presence, and the
// render world fills in the offset. Count and model views need the same offset, or their pixels
// would not line up.
TEST(SectionCount, JitterMirrorsTheModelCamera) {
    Rig rig;
    auto& w = rig.app.world();
    w.insert(rig.model_camera, engine::TemporalAntiAliasing{});
    w.insert(rig.model_camera, engine::TemporalJitter{{0.25f, -0.25f}});
    ASSERT_TRUE(rig.run());
    ASSERT_TRUE(w.has<engine::TemporalJitter>(rig.count_camera()));
    // Zero, not the model camera's 0.25 and -0.25: the value is left for `copy_jitter`.
    EXPECT_EQ(*w.get<engine::TemporalJitter>(rig.count_camera()), (engine::TemporalJitter{{0, 0}}));

    // The render world copies the first anti-aliased view's offset into the count views.
    w.get<engine::Camera>(rig.model_camera)->target.image = engine::Handle<engine::Image>::uuid({1});
    engine::App render;
    count::extract(rig.app, render);
    auto& views = render.get<count::ExtractedViews>();
    ASSERT_EQ(views.views.size(), 2u);
    count::copy_jitter(views);
    for (const auto& v : views.views) EXPECT_EQ(v.jitter, (engine::TemporalJitter{{0.25f, -0.25f}}));
    // Without an anti-aliased view nothing is written.
    count::ExtractedViews plain{{{rig.model_camera, false, false, engine::TemporalJitter{{0.5f, 0.5f}}},
                                 {rig.count_camera(), true, false, engine::TemporalJitter{{0, 0}}}}};
    count::copy_jitter(plain);
    EXPECT_EQ(plain.views[1].jitter, (engine::TemporalJitter{{0, 0}}));

    // The anti-aliasing component stays on the model camera; removing the jitter component alone
    // is enough for the next sync to take it off the count camera.
    w.remove<engine::TemporalJitter>(rig.model_camera);
    ASSERT_TRUE(rig.run());
    EXPECT_FALSE(w.has<engine::TemporalJitter>(rig.count_camera()));
}

}  // namespace
}  // namespace section_count_test

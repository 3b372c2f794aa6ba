// Planar glass reflections: the capture's size and memory, the mirror formula, and through the
// installed renderer on the fake device the mirror camera's captures, switching off and the
// priority that holds the presentation back until a released capture's memory is returned.
#include <gtest/gtest.h>

#include <cmath>

#include "fakes.hpp"
#include "installed_renderer.hpp"
#include "ledger_state.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/reflection.hpp"
#include "korvel_render/model/section/material.hpp"
#include "korvel_render/model/upload.hpp"

namespace reflection_test {
namespace {

namespace engine = korvel_render::engine;
namespace ed = korvel_render::engine::device;
namespace model = korvel_render::model;
namespace reflection = korvel_render::model::reflection;
namespace scene_ns = korvel_app::model::scene;
using korvel_content::reservation::ResourceCategory;
using korvel_vuve::model::ModelGuid;
using korvel_vuve::model::ModelMaterial;

// The expected sizes fit one rule: divide both sides by the smallest whole number, at least 2,
// that brings the long side to 1024 or less, and round up. For 2560 × 1440 half would be 1280
// wide, so a third is taken: 853.3 becomes 854 and 1440 / 3 is 480. 2048 halves to exactly 1024,
// which is still allowed, and rounding up keeps a 1 × 1 view from ending at zero.
TEST(CaptureSize, HalfTheViewOrLessWithALongSideOfAtMost1024) {
    const struct {
        std::uint32_t w, h, cw, ch;
    } cases[] = {{1920, 1080, 960, 540}, {2560, 1440, 854, 480}, {4096, 2160, 1024, 540},
                 {2048, 1024, 1024, 512}, {100, 100, 50, 50},    {1, 1, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(reflection::capture_size(c.w, c.h), (std::array{c.cw, c.ch})) << c.w << " × " << c.h;
    // 960 · 540 is 518,400 pixels, and 28 bytes for each gives 14,515,200.
    EXPECT_EQ(reflection::capture_bytes(960, 540), 960u * 540u * 28u);
    // The pixel count alone, (2^32 − 1)², still fits in 64 bits; it is the factor 28 that takes it
    // past the end. The result must then be empty, because a wrapped product would reserve far too
    // little memory.
    EXPECT_FALSE(reflection::capture_bytes(0xFFFFFFFF, 0xFFFFFFFF)) << "the product overflows";
    const auto image = reflection::capture_image(960, 540);
    EXPECT_TRUE(image.render_target);
    EXPECT_EQ(image.format, korvel_render::resource_memory::TextureFormat::Rgba16Float);
}

// A world point through a camera's clip space; kept when it lies between the near (oblique)
// plane and the far end, in front of the camera.
bool kept(const engine::Matrix& projection, const engine::Matrix& placed, std::array<float, 3> p) {
    // The inverse of the camera's placement takes world points into camera space, and the
    // projection then takes them to clip space, so the order of the two factors matters.
    const auto m = ed::multiply(projection, engine::affine_inverse(placed));
    std::array<float, 4> c{};
    // Matrices are stored column by column, so row r is found at r, 4 + r, 8 + r and 12 + r. The
    // point's fourth coordinate is 1, which is why the last column is added unscaled.
    for (int r = 0; r < 4; ++r) c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    // Depth is compared with w instead of being divided by it, so w = 0 needs no special case.
    // Clip x and y are not looked at: a point beyond the left or right edge of the picture still
    // counts as kept.
    return c[3] > 0 && c[2] <= c[3] && c[2] >= 0;
}

TEST(MirrorFormula, TheMirroredCameraAndItsObliqueNearPlane) {
    // The camera at (0, 1, 5) looking down −z at a pane in the plane z = 0, facing it.
    const auto camera = engine::look_at({0, 1, 5}, {0, 1, 0}, {0, 1, 0});
    // A plane is (a, b, c, d) with ax + by + cz + d = 0, so this one is z = 0 with its normal
    // towards the real camera.
    const reflection::Plane glass{0, 0, 1, 0};
    // Reflecting in z = 0 negates z and leaves x and y alone: the camera at (0, 1, 5) lands at (0,
    // 1, −5) and looks along +z, back through the pane. Elements 12 to 14 of the matrix hold that
    // position.
    const auto mirrored = reflection::mirrored_transform(glass, camera.matrix);
    // A reflection has a negative determinant, which no rotation can express, so one scale factor
    // has to carry the sign. The checks here fix it on x, with y and z staying at 1.
    EXPECT_LT(mirrored.scale[0], 0.0f) << "the reflection turns the handedness";
    EXPECT_FLOAT_EQ(mirrored.scale[1], 1.0f);
    EXPECT_FLOAT_EQ(mirrored.scale[2], 1.0f);
    EXPECT_FLOAT_EQ(mirrored.matrix[14], -5.0f) << "the camera behind the glass";
    EXPECT_FLOAT_EQ(mirrored.matrix[13], 1.0f);
    EXPECT_TRUE(ed::mirrors(mirrored.matrix));

    // The pane's normal runs along the mirror camera's view axis, so its x and y there are 0 and
    // the limit constant takes the place of x. The last component is the plane equation at (0, 1,
    // −5): 1 · (−5) + 0 = −5.
    const auto plane = reflection::oblique_plane(glass, mirrored.matrix, {0, 1, 5});
    EXPECT_FLOAT_EQ(plane[0], reflection::limits::flat_normal_x) << "a normal with no x or y";
    EXPECT_FLOAT_EQ(plane[3], -5.0f) << "the plane's value at the mirror camera";
    const auto projection = reflection::oblique_projection(1.0f, 1.5f, 0.1f, 100.0f, plane);
    // In this matrix elements 3, 7 and 11 are 0 and element 15 is 1, so w is 1 for any point: an
    // orthographic lens. The oblique projection must still be recognised as perspective, although
    // its near plane is tilted to the glass.
    EXPECT_FALSE(engine::is_perspective(engine::Projection{1, 0.1f, engine::Matrix{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0.5f, 1}}));
    EXPECT_TRUE(engine::is_perspective(engine::Projection{1, 0.1f, projection}));

    // The mirror camera stands at z = −5 and looks along +z. The point at z = −2 is 3 units in
    // front of it, well past an ordinary near distance of 0.1, so it is the oblique plane that has
    // to reject it. The pair at z = 0.05 and z = −0.05 pins the cut to the glass itself, and z =
    // −7 lies behind the camera, where w is not positive.
    const struct {
        const char* name;
        std::array<float, 3> point;
        bool kept;
    } points[] = {
        {"in front of the glass, where the real camera is", {0, 1, 2}, true},
        {"just in front of the glass", {0.2f, 1, 0.05f}, true},
        {"between the mirror camera and the glass", {0, 1, -2}, false},
        {"just behind the glass", {0.2f, 1, -0.05f}, false},
        {"behind the mirror camera", {0, 1, -7}, false},
    };
    for (const auto& p : points) EXPECT_EQ(kept(projection, mirrored.matrix, p.point), p.kept) << p.name;

    // An oblique plane with x or y of its own keeps them.
    const reflection::Plane tilted{0.6f, 0, 0.8f, 0};
    // The normal has length 1, as 0.36 + 0.64 = 1, and neither the reflection nor the camera's
    // placement stretches it. Its x is not zero here, so the constant for flat normals must not
    // replace it and the length must stay 1.
    const auto t = reflection::oblique_plane(tilted, reflection::mirrored_transform(tilted, camera.matrix).matrix, {0, 1, 5});
    EXPECT_NE(t[0], reflection::limits::flat_normal_x);
    EXPECT_NEAR(std::hypot(t[0], t[1], t[2]), 1.0f, 1e-5f);
}

// ---- Through the installed renderer ------------------------------------------------------------

ModelGuid guid(std::uint8_t b) {
    // Just the last byte differs between two of these ids, which is enough to keep the pane and
    // the square apart as elements.
    ModelGuid g;
    g.bytes.fill(0);
    g.bytes[15] = b;
    return g;
}

std::shared_ptr<scene_ns::SceneMesh> quad(float z, float half) {
    auto m = std::make_shared<scene_ns::SceneMesh>();
    // The corners run counter-clockwise seen from +z, and both triangles keep that winding, so the
    // faces agree with the normals given below. Vertices 0 and 2 are the shared diagonal.
    m->positions = {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
    m->normals.assign(4, {0, 0, 1});
    m->indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// A glass pane in z = −0.5 facing the camera on +z, an opaque square between them.
std::shared_ptr<model::bridge::Scene> glass_scene() {
    std::vector<scene_ns::SceneBatch> batches(2);
    batches[0].mesh = quad(-0.5f, 2);
    batches[0].element_identity = guid(1);
    // With the flag set to 1, the material number is an index into the appearance's material list
    // built below: 0 is the glass, 1 the red.
    batches[0].material_flag = 1;
    batches[0].material = 0;
    batches[1].mesh = quad(0.3f, 0.2f);
    batches[1].element_identity = guid(2);
    batches[1].material_flag = 1;
    batches[1].material = 1;
    auto s = std::make_shared<model::bridge::Scene>();
    s->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
    auto a = std::make_shared<korvel_vuve::model::ModelAppearance>();
    ModelMaterial glass, red;
    // This opacity is what makes the first batch a glass pane. The red material keeps its default
    // opacity and must not be found as a reflecting plane.
    glass.opacity = 0.3f;
    red.color = {1, 0, 0};
    a->materials = {glass, red};
    s->appearance = a;
    auto classes = std::make_shared<scene_ns::ElementClasses>();
    (*classes)[guid(1)] = 0;
    (*classes)[guid(2)] = 0;
    s->element_classes = classes;
    s->zones = std::make_shared<scene_ns::SceneZones>();
    return s;
}

// A test changes a field of the update and the next published frame carries it to the renderer.
// The update outlives the frames, so whatever a test does not touch is sent again unchanged.
struct Rig : korvel_render::testing::InstalledRenderer {
    model::bridge::BridgeUpdate update;
    Rig() {
        // GoogleTest's fatal assertions return from the function and cannot be used in a
        // constructor, hence the non-fatal form.
        EXPECT_TRUE(installed);
        update.generation = 1;
        update.token = 1;
        update.view_active = true;
        update.viewport = {640, 480};
        update.glass_reflections = true;
        update.camera.yaw = 0;
        update.camera.pitch = 0;
        update.scene = glass_scene();
    }
    // Hands the update to the bridge without running a frame, so a test can call a single step
    // directly afterwards and see its effect alone.
    void publish() { model::bridge::host_flag_a(app.get<model::bridge::ModelBridge>(), update); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            publish();
            frame();
        }
    }
    reflection::Reflection& state() { return app.get<reflection::Reflection>(); }
    // The entity is looked up anew on each call. There must be one: front() on an empty list is
    // undefined, and the camera look-ups below dereference the result without a check.
    engine::Entity mirror() { return app.world().with<reflection::MirrorCamera>().front(); }
    engine::Camera& mirror_camera() { return *app.world().get<engine::Camera>(mirror()); }
    engine::Camera& model_camera() {
        return *app.world().get<engine::Camera>(app.world().with<model::target::ModelCamera>().front());
    }
    // Frames until a capture exists; false after 30.
    bool until_capture() {
        // The capture is checked after a frame has run, so at least one more frame passes even
        // when a capture already exists.
        for (int i = 0; i < 30; ++i) {
            frames(1);
            if (state().capture) return true;
        }
        return false;
    }
    std::uint64_t category_bytes() {
        // This is the total of the whole category and not the capture's share, so comparing two
        // readings is meaningful only when other render target reservations have settled.
        return ledger.snapshot(false)->category(ResourceCategory::RenderTargets).device;
    }
    // Section materials that show the capture, with their plane.
    std::vector<std::array<float, 4>> showing() {
        std::vector<std::array<float, 4>> out;
        // Without a capture there is no image to compare with, and reading it through the empty
        // optional would be undefined.
        if (!state().capture) return out;
        for (const auto& [h, m] : app.get<model::section::SectionMaterials>().all())
            if (m.extension.mirror == state().capture->image) out.push_back(m.extension.mirror_plane);
        return out;
    }
};

TEST(ReflectionInstalled, TheChosenPaneIsCapturedOnceWhileTheViewStaysStill) {
    Rig rig;
    ASSERT_TRUE(rig.until_capture());
    auto& r = rig.state();
    ASSERT_TRUE(r.chosen);
    EXPECT_EQ(r.planes.size(), 1u) << "only the pane is glass";
    // The pane lies at z = −0.5, so the plane's last component is +0.5: 1 · (−0.5) + 0.5 = 0.
    EXPECT_EQ(r.chosen->plane, (reflection::Plane{0, 0, 1, 0.5f}));
    const auto& memory = rig.app.get<model::target::fixed_memory::FixedMemory>();
    ASSERT_TRUE(memory.target);
    // The expected size comes from the target that was actually admitted, not from the viewport
    // asked for. A target of 640 × 480 would give a capture of 320 × 240 and a lease of 2,150,400
    // bytes.
    const auto size = reflection::capture_size(memory.target->config.width, memory.target->config.height);
    EXPECT_EQ(r.capture->size, size);
    EXPECT_EQ(r.capture->lease.category(), ResourceCategory::RenderTargets);
    EXPECT_EQ(r.capture->lease.device_bytes(), std::uint64_t{size[0]} * size[1] * 28);
    EXPECT_EQ(r.capture->lease.host_bytes(), 0u);

    // The mirror camera draws the mirror's world into the capture, before the model view.
    const auto mirror = rig.mirror();
    auto& world = rig.app.world();
    EXPECT_EQ(world.get<engine::RenderLayers>(mirror)->mask, 1u << 3);
    // Cameras with a lower order draw first. The capture has to be finished before the model
    // view's glass samples it, or the glass would show the picture of an earlier frame.
    EXPECT_EQ(rig.mirror_camera().order, -2);
    EXPECT_EQ(rig.mirror_camera().target.image, r.capture->image);
    EXPECT_TRUE(ed::mirrors(world.get<engine::Transform>(mirror)->matrix));
    ASSERT_TRUE(world.get<engine::Projection>(mirror)->matrix) << "the oblique lens";
    EXPECT_EQ(world.get<model::upload::Name>(mirror)->value, "Planar glass reflection");

    // A still view renders the mirror camera until a frame is presented, then leaves it off.
    int active = rig.mirror_camera().active ? 1 : 0;
    for (int i = 0; i < 12; ++i) {
        rig.frames(1);
        active += rig.mirror_camera().active ? 1 : 0;
    }
    EXPECT_GE(active, 1);
    EXPECT_LE(active, 4);
    for (int i = 0; i < 5; ++i) {
        rig.frames(1);
        EXPECT_FALSE(rig.mirror_camera().active) << "frame " << i;
    }
    // Switching the mirror camera off does not give up the capture: the still view goes on showing
    // the picture already drawn.
    ASSERT_TRUE(r.capture);
    EXPECT_FALSE(rig.showing().empty()) << "the glazing materials show the capture";
    for (const auto& plane : rig.showing()) EXPECT_EQ(plane, r.chosen->plane);
    const auto* status = rig.app.get<model::bridge::ModelReport>().diagnostics.if_object();
    ASSERT_TRUE(status && status->find("reflection"));
    EXPECT_TRUE(status->find("reflection")->if_object()->contains("capture"));

    // The render world holds the mirror view only while it renders.
    EXPECT_TRUE(rig.app.render_app()->get<reflection::ExtractedMirrorCameras>().cameras.empty());
}

TEST(ReflectionInstalled, SwitchingOffReleasesTheCapture) {
    // Each case gives a change, whether the list of glass planes survives it, and the reason text
    // expected afterwards. Only the orthographic camera keeps the planes; the other cases must
    // leave the list empty.
    const struct {
        const char* name;
        std::function<void(Rig&)> change;
        bool planes_kept;
        std::string_view why;
    } cases[] = {
        {"a section plane", [](Rig& rig) {
             auto cut = std::make_shared<model::bridge::Scene>(*rig.update.scene);
             cut->section = scene_ns::ActiveSection{{0, 1, 0, 0}};
             rig.update.scene = cut;
             rig.publish();
         }, false, reflection::texts::section_plane},
        {"an orthographic camera", [](Rig& rig) {
             auto& world = rig.app.world();
             const auto camera = world.with<model::target::ModelCamera>().front();
             // Elements 11 and 15 are 0 and 1, so w is constant and the lens has no perspective.
             // The value is written straight into the world because no frame runs between the
             // change and the step under test.
             world.get<engine::Projection>(camera)->matrix = engine::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0.5f, 1};
         }, true, reflection::texts::not_perspective},
        {"unlit", [](Rig& rig) {
             rig.update.lighting = model::bridge::Lighting::Unlit;
             rig.publish();
         }, false, reflection::texts::unlit},
        {"no HDR allowance", [](Rig& rig) {
             rig.app.get<model::target::fixed_memory::FixedMemory>().target->config.enhanced_shading = false;
         }, false, reflection::texts::no_hdr},
        {"an unfinished upload", [](Rig& rig) { rig.app.get<model::upload::Upload>().appearance_ready = false; }, false,
         reflection::texts::upload_unfinished},
        {"reflections off", [](Rig& rig) {
             rig.update.glass_reflections = false;
             rig.publish();
         }, false, reflection::texts::switched_off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.until_capture());
        // The handle is copied first, because the capture that holds it is gone after the step.
        const auto image = rig.state().capture->image;
        c.change(rig);
        // Calling the step directly keeps the rest of the frame out of the result: what is checked
        // below was done by this one call.
        ASSERT_TRUE(reflection::sync(rig.app));
        auto& r = rig.state();
        EXPECT_FALSE(r.capture);
        EXPECT_FALSE(r.chosen);
        EXPECT_EQ(r.off, c.why);
        EXPECT_FALSE(rig.app.get<engine::Assets<engine::Image>>().contains(image));
        // Image and memory part ways here: the image leaves the store at once, while its lease
        // stays in the retiring list until the GPU can no longer be using it.
        EXPECT_EQ(r.retiring.size(), 1u);
        EXPECT_EQ(r.planes.empty(), !c.planes_kept);
        EXPECT_FALSE(rig.mirror_camera().active);
        // The camera is turned to a 1 × 1 target without an image, so it keeps no handle to the
        // released capture.
        EXPECT_EQ(rig.mirror_camera().target, (engine::RenderTarget{std::nullopt, 1, 1, 1.0f}));
    }
}

TEST(ReflectionPriority, AChangedEdgeSmoothingHoldsThePresentationUntilTheCaptureIsBack) {
    Rig rig;
    ASSERT_TRUE(rig.until_capture());
    // Measured once the view's own replaced reservations (the shadow grant of the presented
    // scene) have gone back.
    const auto& fixed = rig.app.get<model::target::fixed_memory::FixedMemory>();
    rig.frames(3);
    // A view reservation that returned later would lower the category total and spoil the
    // comparison at the end of the test. The limit of 20 turns an endless wait into a failed
    // assertion.
    for (int i = 0; i < 20 && !fixed.retiring.empty(); ++i) rig.frames(1);
    ASSERT_TRUE(fixed.retiring.empty());
    ASSERT_TRUE(rig.state().capture);
    ASSERT_FALSE(rig.showing().empty());
    const std::uint64_t held = rig.category_bytes();
    const auto first = rig.state().capture->image;
    const std::uint64_t submitted = rig.clock.submitted->load();

    // The change: the capture is given up, the glazing materials forget it, and both cameras
    // stay off while its memory is out.
    rig.update.edge_smoothing = 5;
    rig.frames(1);
    auto& r = rig.state();
    EXPECT_FALSE(r.capture);
    EXPECT_TRUE(r.pending);
    ASSERT_EQ(r.retiring.size(), 1u);
    // The lease may go back once the GPU has completed five submissions beyond the last one
    // counted before the change. With 20 submitted, it would wait for 25.
    EXPECT_EQ(r.retiring[0].first, submitted + 5);
    // The wake mark must reach that serial too; a later one is fine, as other work may have asked
    // for it.
    EXPECT_GE(rig.clock.wake_at->load(), submitted + 5);
    for (const auto& [h, m] : rig.app.get<model::section::SectionMaterials>().all()) {
        EXPECT_NE(m.extension.mirror, std::optional(first));
    }
    int held_frames = 0;
    // The checks run before the next frame, so the frame that made the change is covered as well.
    // The limit ends the loop if the hold never lifts, and the check on pending after it then
    // fails.
    while (r.pending && held_frames < 20) {
        EXPECT_FALSE(rig.model_camera().active);
        EXPECT_FALSE(rig.mirror_camera().active);
        // Nothing is drawn during the hold, so an immediate redraw is requested to keep frames
        // coming; they are what moves the completion forward.
        EXPECT_EQ(rig.app.get<model::bridge::ModelReport>().redraw_after, std::optional(std::chrono::nanoseconds{0}));
        EXPECT_FALSE(r.capture) << "the chain, and with it the reflection step, is held";
        rig.frames(1);
        ++held_frames;
    }
    EXPECT_FALSE(r.pending);
    EXPECT_GE(rig.clock.completed->load(), submitted + 5);
    EXPECT_TRUE(r.retiring.empty());

    // The next frame draws the model view and makes a new capture.
    rig.frames(1);
    EXPECT_TRUE(rig.model_camera().active);
    ASSERT_TRUE(rig.until_capture());
    // The new capture has a handle of its own, so a material still naming the old one could not
    // pass as up to date.
    EXPECT_NE(r.capture->image, first);
    EXPECT_EQ(rig.category_bytes(), held) << "the ledger ends where it started";
}

TEST(ReflectionCapture, WaitingCapturesAndARefusedLease) {
    Rig rig;
    ASSERT_TRUE(rig.until_capture());
    auto& r = rig.state();
    // Four released captures still waiting block a new one.
    for (int i = 0; i < 4; ++i) {
        // A lease of 28 bytes is the cost of a capture of a single pixel. The serial 1,000,000
        // lies far beyond anything this test submits, so these leases cannot expire during it.
        auto lease = korvel_content::preparation_budget::PreparationBudget(rig.ledger).reserve(ResourceCategory::RenderTargets, 0, 28);
        ASSERT_TRUE(lease);
        r.retiring.emplace_back(1'000'000, std::move(*lease));
    }
    // The present capture is given up by hand, so that the following step has to decide about
    // making a new one.
    ASSERT_TRUE(reflection::release_capture(r, rig.app.get<engine::Assets<engine::Image>>(), rig.clock));
    ASSERT_TRUE(reflection::sync(rig.app));
    EXPECT_FALSE(r.capture);
    EXPECT_EQ(r.off, reflection::texts::captures_waiting);
    EXPECT_EQ(rig.mirror_camera().target, (engine::RenderTarget{std::nullopt, 1, 1, 1.0f}));

    // A refused lease: no target, and the request is made again in a later frame.
    r.retiring.clear();
    auto budget = korvel_content::preparation_budget::PreparationBudget(rig.ledger);
    const auto free = rig.ledger.snapshot(false)->effective_device_budget - rig.ledger.snapshot(false)->device_used;
    // The filler takes exactly what is left of the device budget, and under another category, so
    // it is the total that runs out: even 28 bytes would no longer fit.
    auto filler = budget.reserve(ResourceCategory::Preparation, 0, free);
    ASSERT_TRUE(filler);
    // A refusal for lack of memory is an ordinary outcome: the step succeeds, leaves no capture
    // and records the reason in off.
    ASSERT_TRUE(reflection::sync(rig.app));
    EXPECT_FALSE(r.capture);
    EXPECT_EQ(r.off, reflection::texts::capture_refused);
    EXPECT_EQ(rig.mirror_camera().target, (engine::RenderTarget{std::nullopt, 1, 1, 1.0f}));
    filler->release();
    ASSERT_TRUE(reflection::sync(rig.app));
    EXPECT_TRUE(r.capture) << "retried once memory is free";
}


// A capture whose lease the ledger refuses to move to its retiring stage: the image leaves the
// store, the lease waits for the GPU all the same (it may still read the image) and the refusal
// is the step's failure, from the reflection step as from the priority step.
TEST(ReflectionCapture, ALeaseThatCannotRetireStillWaitsForTheGpu) {
    const struct {
        const char* name;
        std::function<void(Rig&)> change;
        std::function<engine::Result(Rig&)> step;
    } cases[] = {
        {"switched off by a section plane",
         [](Rig& rig) {
             auto cut = std::make_shared<model::bridge::Scene>(*rig.update.scene);
             cut->section = scene_ns::ActiveSection{{0, 1, 0, 0}};
             rig.update.scene = cut;
             rig.publish();
         },
         [](Rig& rig) { return reflection::sync(rig.app); }},
        {"given up for a changed edge smoothing",
         [](Rig& rig) {
             rig.update.edge_smoothing = 5;
             rig.publish();
         },
         [](Rig& rig) { return reflection::priority::prepare(rig.app); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.until_capture());
        const auto image = rig.state().capture->image;
        // No frame runs between this reading and the step, so the serial expected below is exact.
        const std::uint64_t submitted = rig.clock.submitted->load();
        // The ledger is poisoned only after the capture exists, because making one needs a ledger
        // that still works.
        korvel_content::detail::LedgerAccess::poison(rig.ledger);  // every stage move fails from here on
        c.change(rig);
        const auto result = c.step(rig);
        EXPECT_FALSE(result) << "the refusal is the step's failure";
        auto& r = rig.state();
        EXPECT_FALSE(r.capture);
        EXPECT_FALSE(rig.app.get<engine::Assets<engine::Image>>().contains(image));
        ASSERT_EQ(r.retiring.size(), 1u) << "the GPU may still read the image";
        EXPECT_EQ(r.retiring[0].first, submitted + 5);
        // The lease must still be tied to the ledger. Dropping it on the failed move would hand
        // the memory out again while the GPU may be reading from it.
        EXPECT_TRUE(r.retiring[0].second.holds_ledger());
        EXPECT_GE(rig.clock.wake_at->load(), submitted + 5);
        EXPECT_FALSE(r.applied);
        // Two outcomes are accepted, since a step that fails may stop before it reaches the
        // camera: either it is off, or it no longer points at the released image.
        EXPECT_TRUE(!rig.mirror_camera().active || rig.mirror_camera().target.image != std::optional(image))
            << "the mirror camera draws into no released image";
    }
}

}  // namespace
}  // namespace reflection_test

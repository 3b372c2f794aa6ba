// The engine markers the renderer keeps on the model batches and the model camera: the view's
// batching and culling switches, GPU culling of the meshes and occlusion culling of the camera
// with its diagnostics record. A steady frame queues nothing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/gpu_culling.hpp"
#include "korvel_render/model/optimization_controls.hpp"
#include "korvel_render/model/plugin.hpp"

namespace optimization_markers_test {
namespace {

namespace engine = korvel_render::engine;
namespace bridge = korvel_render::model::bridge;
namespace fm = korvel_render::model::target::fixed_memory;
namespace upload = korvel_render::model::upload;
namespace controls = korvel_render::model::optimization_controls;
namespace culling = korvel_render::model::gpu_culling;
namespace json = korvel_base::json;
using korvel_content::reservation::ResourceLedger;

// Holds the inputs that the three systems under test read and the world they queue commands on.
// Each case builds its own Rig, so markers and diagnostics cannot leak from one case to the next.
// The bridge is built from the ledger, so the ledger has to stay declared before it, and as the
// first member it is also destroyed last.
struct Rig {
    ResourceLedger ledger{1'000'000, 2'000'000, false};
    bridge::ModelBridge b{ledger};
    bridge::ModelReport report;
    fm::FixedMemory memory;
    culling::GpuCulling gpu{true, true};
    engine::Assets<engine::StandardMaterial> materials;
    engine::World world;
    engine::Entity camera;

    // Sets up the state in which occlusion culling is expected to be effective: a model camera on
    // layer 2, a scene, an active view, a viewport above the size limit and a reservation with its
    // allowance. The camera cases then spoil this state. A new condition for culling has to be met
    // here too, or the cases that expect it to be effective fail.
    Rig() {
        camera = world.spawn();
        world.insert(camera, korvel_render::model::target::ModelCamera{});
        world.insert(camera, engine::RenderLayers::layer(2));
        b.scene = std::make_shared<bridge::Scene>();
        b.view_active = true;
        b.viewport = {800, 600};
        reserve(true);
        // Starts the diagnostics with an "optimizations" object that holds only "instancing", so a
        // later "occlusion_culling" entry in it can only come from the camera pass.
        json::Object status, optimizations;
        optimizations.insert_or_assign("instancing", true);
        status.insert_or_assign("optimizations", std::move(optimizations));
        report.diagnostics = std::move(status);
    }
    // Replaces the target with a fresh lease whose config carries the given allowance. The config
    // stays at 800 × 600 whatever the bridge's viewport says, so a case that shrinks the viewport
    // still holds the larger reservation.
    void reserve(bool allowance) {
        fm::TargetConfig config{800, 600, 1, allowance};
        // The result is dereferenced below without a check, so the ledger must have room for this
        // reservation on top of one still held: a second call asks for the new lease before the
        // old slot is replaced.
        auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(
            korvel_content::reservation::ResourceCategory::RenderTargets, 1, 1);
        memory.target = fm::TargetSlot{fm::FixedSlot{std::move(*lease), 0}, config};
    }
    // A model batch: a mesh with source identities (or, `regional`, a merged draw's members).
    engine::Entity batch(bool regional = false, std::optional<engine::StandardMaterial> material = std::nullopt) {
        const auto e = world.spawn();
        world.insert(e, engine::Mesh3d{});
        if (regional)
            world.insert(e, upload::regions::Regional{});
        else
            world.insert(e, upload::SourceIds{});
        // Without a material the batch gets no SourceSurface at all, which is a case of its own
        // for the mesh culling. With one, both handles name the same stored material.
        if (material) {
            const auto handle = materials.add(*material);
            world.insert(e, upload::SourceSurface{handle, handle});
        }
        return e;
    }
    // One run of a system with its commands applied; gives what it queued.
    std::size_t controls() { return applied(controls::sync(b, world)); }
    std::size_t meshes() { return applied(culling::sync(gpu, materials, world)); }
    std::size_t camera_pass() { return applied(culling::sync_camera(gpu, memory, b, report, world)); }
    // The argument is evaluated first, so the system has already queued its commands when they are
    // applied here. Without this step the marker checks and the next run would still see the world
    // as it was before.
    std::size_t applied(std::size_t queued) {
        world.apply_commands();
        return queued;
    }
};

// Gives nullopt for a missing or non-boolean value, so comparing the result with an expected bool
// fails the check instead of dereferencing null.
std::optional<bool> flag(const json::Value* v) {
    if (!v || !v->if_bool()) return std::nullopt;
    return *v->if_bool();
}

// ---- The batching and culling switches ----

TEST(OptimizationControls, MarkersFollowTheSwitchesAndASteadyFrameQueuesNothing) {
    struct Case {
        const char* name;
        bool instancing, frustum_culling;
    };
    const Case cases[] = {{"both on", true, true}, {"instancing off", false, true}, {"culling off", true, false}, {"both off", false, false}};
    for (const Case& c : cases) {
        Rig rig;
        const auto plain = rig.batch();
        const auto merged = rig.batch(true);
        // Neither a model batch: a placed drawing's mesh, and identities without a mesh.
        const auto drawing = rig.world.spawn();
        rig.world.insert(drawing, engine::Mesh3d{});
        const auto bare = rig.world.spawn();
        rig.world.insert(bare, upload::SourceIds{});
        rig.b.instancing = c.instancing;
        rig.b.frustum_culling = c.frustum_culling;
        // One marker for each of the two model batches per switch that is off: with both off 2 *
        // (1 + 1) = 4, with one off 2, with none 0. The drawing and the bare identities are not
        // counted, so a marker queued for either would break the number.
        const std::size_t changes = 2 * (!c.instancing + !c.frustum_culling);
        EXPECT_EQ(rig.controls(), changes) << c.name;
        for (auto e : {plain, merged}) {
            EXPECT_EQ(rig.world.has<engine::NoAutomaticBatching>(e), !c.instancing) << c.name;
            EXPECT_EQ(rig.world.has<engine::NoFrustumCulling>(e), !c.frustum_culling) << c.name;
        }
        EXPECT_EQ(rig.controls(), 0u) << c.name << ": steady";
        // A batch spawned while a switch is off gets its marker on the next run.
        const auto late = rig.batch();
        // Only the late batch lacks its markers, so the count is that of one batch: 4 / 2 = 2 with
        // both switches off, 2 / 2 = 1 with one off.
        EXPECT_EQ(rig.controls(), changes / 2) << c.name;
        EXPECT_EQ(rig.world.has<engine::NoAutomaticBatching>(late), !c.instancing) << c.name;
        // Back on: the markers go.
        rig.b.instancing = rig.b.frustum_culling = true;
        // Three batches now carry markers, so with both switches off 3 * 4 / 2 = 6 removals are
        // queued, with one off 3. The division is exact because changes is even.
        EXPECT_EQ(rig.controls(), 3 * changes / 2) << c.name;
        for (auto e : {plain, merged, late})
            EXPECT_FALSE(rig.world.has<engine::NoAutomaticBatching>(e) || rig.world.has<engine::NoFrustumCulling>(e)) << c.name;
        for (auto e : {drawing, bare})
            EXPECT_FALSE(rig.world.has<engine::NoAutomaticBatching>(e) || rig.world.has<engine::NoFrustumCulling>(e)) << c.name;
    }
}

// ---- GPU frustum culling of the meshes ----

TEST(GpuCullingMeshes, OpaqueBatchesMoveToTheGpuWhileItCullsAndBlendedOrUnbatchedOnesStay) {
    struct Case {
        const char* name;
        bool host_enabled, supported, camera_on_model_layer;
        bool opaque_wanted;
    };
    const Case cases[] = {
        {"supported", true, true, true, true},
        {"not supported", true, false, true, false},
        {"disabled by host", false, true, true, false},
        {"no camera on layer 2", true, true, false, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The initialiser takes supported first, while Case lists host_enabled first. Swapping
        // them would exchange the "not supported" and "disabled by host" cases.
        rig.gpu = {c.supported, c.host_enabled};
        // Inserting RenderLayers again replaces the layer 2 set by Rig. The camera keeps its
        // ModelCamera component, so the layer alone makes the difference.
        if (!c.camera_on_model_layer) rig.world.insert(rig.camera, engine::RenderLayers::layer(3));
        const auto opaque = rig.batch(false, engine::StandardMaterial{});
        const auto no_surface = rig.batch(true);
        engine::StandardMaterial glass;
        glass.transparent = true;
        const auto blended = rig.batch(false, glass);
        const auto unbatched = rig.batch(false, engine::StandardMaterial{});
        rig.world.insert(unbatched, engine::NoAutomaticBatching{});
        // A material the store no longer holds counts as not blended.
        const auto gone = rig.batch(false, glass);
        // The batch keeps its handles while the store loses the material, so the lookup comes back
        // empty. The material was transparent, so a result like that of the blended batch would
        // mean it was still being found.
        rig.materials.remove(rig.world.get<upload::SourceSurface>(gone)->base_material);
        // Every batch starts with the marker, as after a frame in which the GPU culled.
        for (auto e : {opaque, no_surface, blended, unbatched, gone}) rig.world.insert(e, engine::NoCpuCulling{});

        // Starting from marked batches makes this run prove removal: the blended and unbatched
        // ones must lose the marker in the supported case, and all five in the others.
        rig.meshes();
        for (auto e : {opaque, no_surface, gone}) EXPECT_EQ(rig.world.has<engine::NoCpuCulling>(e), c.opaque_wanted) << c.name;
        EXPECT_FALSE(rig.world.has<engine::NoCpuCulling>(blended)) << c.name << ": blended stays on the CPU";
        EXPECT_FALSE(rig.world.has<engine::NoCpuCulling>(unbatched)) << c.name << ": unbatched stays on the CPU";
        EXPECT_EQ(rig.meshes(), 0u) << c.name << ": steady";
    }
}

// ---- Occlusion culling of the model camera ----

TEST(GpuCullingCamera, TheDecisionItsReasonTheMarkerAndTheRecord) {
    struct Case {
        const char* name;
        // Runs on a Rig that is otherwise ready, before the first camera pass.
        std::function<void(Rig&)> change;
        bool effective;
        const char* reason;  // null: none
    };
    // Most changes spoil a single condition, so the reason has to name that one. The sizes 63 and
    // 64 mark the limit: 64 on both axes is enough, and 63 on either one is not.
    const Case cases[] = {
        {"everything in place", [](Rig&) {}, true, nullptr},
        {"63 × 1,080", [](Rig& r) { r.b.viewport = {63, 1080}; }, false, "viewport smaller than 64 pixels"},
        {"1,080 × 63", [](Rig& r) { r.b.viewport = {1080, 63}; }, false, "viewport smaller than 64 pixels"},
        {"64 × 64", [](Rig& r) { r.b.viewport = {64, 64}; }, true, nullptr},
        {"paused", [](Rig& r) { r.report.pause = "Model viewport paused"; }, false, "viewport memory admission or inactive view"},
        {"no allowance", [](Rig& r) { r.reserve(false); }, false, "viewport memory admission or inactive view"},
        {"no reservation", [](Rig& r) { r.memory.target.reset(); }, false, "viewport memory admission or inactive view"},
        {"inactive view", [](Rig& r) { r.b.view_active = false; }, false, "viewport memory admission or inactive view"},
        {"transition trace keeps it", [](Rig& r) {
             // The same inactive view is refused in the case above; here the transition trace
             // alone makes up for it.
             r.b.view_active = false;
             r.b.transition_trace = true;
         }, true, nullptr},
        {"no scene", [](Rig& r) { r.b.scene.reset(); }, false, "viewport memory admission or inactive view"},
        {"instancing off", [](Rig& r) { r.b.instancing = false; }, false, "instancing disabled"},
        {"not supported", [](Rig& r) { r.gpu.supported = false; }, false, "GPU culling unavailable or disabled by host"},
        {"disabled by host", [](Rig& r) { r.gpu.host_enabled = false; }, false, "GPU culling unavailable or disabled by host"},
        {"off and not supported", [](Rig& r) {
             // Two conditions fail at once, which fixes the order of the reasons: being switched
             // off is reported ahead of missing support.
             r.b.occlusion_culling = false;
             r.gpu.supported = false;
         }, false, "disabled"},
        // The reservation still holds the culling buffers from a larger viewport: the view that
        // shrank below 64 pixels is not effective, and the record never says effective with a reason.
        {"allowance kept from a larger size", [](Rig& r) { r.b.viewport = {32, 600}; }, false, "viewport smaller than 64 pixels"},
    };
    for (const Case& c : cases) {
        Rig rig;
        c.change(rig);
        rig.camera_pass();
        EXPECT_EQ(rig.world.has<engine::OcclusionCulling>(rig.camera), c.effective) << c.name;
        // Points into the diagnostics, so it is read only before the second camera pass below,
        // which may write the record again.
        const json::Value* rec = rig.report.diagnostics.get("occlusion_culling");
        ASSERT_TRUE(rec && rec->if_object()) << c.name;
        // The four entries are requested, supported, effective and reason. Adding one to the
        // record means changing this count.
        EXPECT_EQ(rec->if_object()->size(), 4u) << c.name;
        EXPECT_EQ(flag(rec->get("requested")), rig.b.occlusion_culling) << c.name;
        EXPECT_EQ(flag(rec->get("supported")), rig.gpu.supported) << c.name;
        EXPECT_EQ(flag(rec->get("effective")), c.effective) << c.name;
        if (c.reason) {
            EXPECT_EQ(*rec->get("reason")->if_string(), c.reason) << c.name;
        } else {
            // The reason entry must be present even when culling is effective, holding a JSON
            // null, as its pointer is dereferenced here.
            EXPECT_TRUE(rec->get("reason")->is_null()) << c.name;
        }
        // The decision is also written into the "optimizations" object that Rig provides, and has
        // to agree with the record.
        EXPECT_EQ(flag(rig.report.diagnostics.get("optimizations")->get("occlusion_culling")), c.effective) << c.name;
        EXPECT_EQ(rig.camera_pass(), 0u) << c.name << ": steady";
    }
}

TEST(GpuCullingCamera, TheMarkerGoesWhenTheDecisionTurnsAndOtherDiagnosticsAreLeftAlone) {
    Rig rig;
    rig.camera_pass();
    ASSERT_TRUE(rig.world.has<engine::OcclusionCulling>(rig.camera));
    rig.b.occlusion_culling = false;
    // The single command is the removal of the camera's marker, which the first pass had added.
    EXPECT_EQ(rig.camera_pass(), 1u);
    EXPECT_FALSE(rig.world.has<engine::OcclusionCulling>(rig.camera));

    // No "optimizations" object: only the record is written.
    rig.report.diagnostics = json::Object{};
    // The switch is still off and the marker already gone, yet the record is written again: it
    // does not depend on a marker change.
    rig.camera_pass();
    EXPECT_TRUE(rig.report.diagnostics.get("occlusion_culling"));
    // A size of 1 shows that the pass did not create an "optimizations" object of its own.
    EXPECT_EQ(rig.report.diagnostics.if_object()->size(), 1u);
    // Diagnostics that are not an object stay as they are.
    rig.report.diagnostics = json::Value(nullptr);
    rig.camera_pass();
    EXPECT_TRUE(rig.report.diagnostics.is_null());
}

}  // namespace
}  // namespace optimization_markers_test

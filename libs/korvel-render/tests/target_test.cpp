// The report systems of the model target: the status object, the release acknowledgement and
// the presentation of a still image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/target.hpp"
#include "ledger_state.hpp"

namespace target_test {
namespace {

namespace bridge = korvel_render::model::bridge;
namespace target = korvel_render::model::target;
namespace fm = korvel_render::model::target::fixed_memory;
using korvel_content::reservation::ResourceLedger;
using korvel_render::completion::GpuCompletion;

// Fresh state for each test. The bridge is built from the ledger, so the ledger has to stay
// declared before it.
struct Rig {
    ResourceLedger ledger{1'000'000, 2'000'000, false};
    bridge::ModelBridge b{ledger};
    bridge::ModelReport report;
    GpuCompletion clock;
    fm::FixedMemory memory;
    korvel_render::fakes::FakeUpload upload;
    std::shared_ptr<bridge::Scene> scene = std::make_shared<bridge::Scene>();
    // An empty list of bounds, not a null one: status reporting treats a scene without the list
    // differently.
    Rig() { scene->instance_bounds = std::make_shared<const std::vector<korvel_app::model::scene::InstanceBounds>>(); }
};

TEST(RenderStatus, TheStatusObjectFromTheBridgeReportAndLedger) {
    Rig s;
    s.b.instancing = true;
    s.b.frustum_culling = s.b.mipmaps = false;
    s.b.texture_detail = 2;
    s.b.bc_compression = true;
    // Both failures are set to show which one wins: the pipeline failure is reported as the error,
    // and the other appears only once that is cleared.
    s.report.failure = "second";
    s.report.pipeline_failure = "first";
    // Held until the end of the test, so that its 100 and 200 bytes show up in the ledger's
    // figures.
    auto lease = korvel_content::preparation_budget::PreparationBudget(s.ledger).reserve(
        korvel_content::reservation::ResourceCategory::RenderTargets, 100, 200);
    target::reset_status(s.b, s.report);
    EXPECT_EQ(korvel_base::json::to_text(s.report.diagnostics),
              R"({"error":"first","memory":{"committed":{"cpu":100,"gpu":200},"limit":{"cpu":1000000,"gpu":2000000},)"
              R"("peak":{"cpu":100,"gpu":200},"reserved":{"cpu":100,"gpu":200},"resident":{"cpu":0,"gpu":0},)"
              R"("retiring":{"cpu":0,"gpu":0},"shared":false},"native_bc":true,)"
              R"("optimizations":{"frustum_culling":false,"instancing":true,"mipmaps":false},"requested_texture_skip":2})");
    s.b.scene = s.scene;
    // Adds to the object that reset_status has just built, so the reset has to come first in each
    // round.
    target::record_status(s.b, s.report, s.upload, s.memory, s.clock);
    EXPECT_EQ(korvel_base::json::to_text(*s.report.diagnostics.if_object()->find("whole_model")), R"({"draws":3})");
    EXPECT_FALSE(s.report.whole_model_presented) << "not presented yet";

    auto unbounded = std::make_shared<bridge::Scene>();
    s.b.scene = unbounded;
    // Starts a new object. Without this the whole_model entry of the previous scene would still be
    // there.
    target::reset_status(s.b, s.report);
    target::record_status(s.b, s.report, s.upload, s.memory, s.clock);
    EXPECT_FALSE(s.report.diagnostics.if_object()->contains("whole_model")) << "a scene without instance bounds";
    // With no instance bounds there is no whole model to wait for, so it counts as presented at
    // once.
    EXPECT_TRUE(s.report.whole_model_presented);

    korvel_content::detail::LedgerAccess::poison(s.ledger);
    s.report.pipeline_failure.reset();
    target::reset_status(s.b, s.report);
    EXPECT_TRUE(s.report.diagnostics.if_object()->find("memory")->is_null()) << "a poisoned ledger gives no figures";
    EXPECT_EQ(*s.report.diagnostics.if_object()->find("error"), korvel_base::json::Value("second"));
}

TEST(RenderStatus, ReleasedOnlyOnceEveryLeaseIsBackAndTheGpuPassedTheLastRetirement) {
    Rig s;
    s.b.release_requested = true;
    s.b.token = 12;
    s.clock.raise_wake(5);
    // A lease of one GPU byte that may go back once the GPU has completed serial 5.
    s.memory.retiring.push_back({5, *korvel_content::preparation_budget::PreparationBudget(s.ledger).reserve(
                                        korvel_content::reservation::ResourceCategory::RenderTargets, 0, 1)});
    // The acknowledgement is worked out anew on each call, so it can also be withdrawn, as the
    // last step shows.
    auto released = [&] {
        target::record_status(s.b, s.report, s.upload, s.memory, s.clock);
        return s.report.released;
    };
    EXPECT_EQ(released(), std::nullopt) << "a lease still retires";
    s.clock.completed->store(5);
    // Completing serial 5 is not enough by itself: the entry holds its lease until this call
    // removes it from the list.
    fm::retire_completed(s.memory.retiring, s.clock);
    s.upload.busy = true;
    EXPECT_EQ(released(), std::nullopt) << "uploads in flight";
    s.upload.busy = false;
    // Raises the wake target to 8 while 5 is completed, leaving the GPU as the only thing still to
    // wait for.
    s.clock.raise_wake(8);
    EXPECT_EQ(released(), std::nullopt) << "the GPU has not reached the wake target";
    s.clock.completed->store(8);
    // The acknowledgement carries the bridge's token, 12, which says which request it answers.
    EXPECT_EQ(released(), 12u);
    s.b.scene = s.scene;
    EXPECT_EQ(released(), std::nullopt) << "a scene is shown";
}

TEST(ResidentSync, PresentsTheStillImageOnceTheGpuHasPassedItsSerial) {
    Rig s;
    target::ModelTarget t;
    t.image = korvel_render::engine::Handle<korvel_render::engine::Image>::strong({77, 0});
    // The request of the previous call, kept by the caller between calls. sync compares against it
    // to decide whether the still image can stay.
    std::optional<target::resident::ResidentRequest> last;
    s.b.scene = s.scene;
    s.b.view_active = true;
    s.b.token = 3;
    s.b.generation = 9;
    // Scene and token both match the bridge's, so the upload counts as complete for what is being
    // asked for.
    s.upload.complete_scene = s.scene.get();
    s.upload.complete_token = 3;
    auto sync = [&] { target::resident::sync(s.b, s.report, t, s.upload, s.memory, s.clock, last); };
    sync();
    ASSERT_TRUE(t.resident);
    // Keeps the first still image alive, so a later one can't be given the same address and pass
    // for it in the comparisons.
    auto first = t.resident;
    sync();
    EXPECT_EQ(t.resident, first) << "an unchanged request keeps its still image";
    first->serial.store(4);
    // Completion is far past serial 4, which leaves the release fence as the only obstacle. The
    // fence must be beyond the serial: 4 is too early, 5 is enough.
    s.clock.completed->store(10);
    s.clock.release_fence->store(4);
    sync();
    EXPECT_EQ(s.report.presented_token, std::nullopt) << "a serial equal to the release fence is not presented yet";
    s.clock.release_fence->store(5);
    sync();
    EXPECT_EQ(s.report.presented_token, 3u);
    EXPECT_EQ(s.report.presented_generation, 9u) << "the hand-over learns of the presentation";
    EXPECT_EQ(s.report.image, t.image);
    EXPECT_EQ(s.report.presented_scene, s.scene);

    s.b.camera.yaw = 1.0f;
    sync();
    EXPECT_NE(t.resident, first) << "a changed view builds a new still image";
    auto changed = t.resident;
    // A NaN is unequal to itself, so a plain comparison of requests would see a change in every
    // frame and rebuild the image without end.
    s.b.camera.distance = std::numeric_limits<float>::quiet_NaN();
    sync();
    auto with_nan = t.resident;
    sync();
    EXPECT_NE(with_nan, changed);
    EXPECT_EQ(t.resident, with_nan) << "a view holding a NaN is built once, not every frame";

    s.b.view_active = false;
    sync();
    EXPECT_EQ(t.resident, nullptr) << "the presented scene with the view inactive needs no still image";
    // Makes the view active again, so that the pause alone accounts for the missing image.
    s.b.view_active = true;
    s.report.pause = "paused";
    sync();
    EXPECT_EQ(t.resident, nullptr) << "no still image while paused";
}

}  // namespace
}  // namespace target_test

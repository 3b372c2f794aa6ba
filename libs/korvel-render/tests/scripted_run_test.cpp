// A scripted run of the renderer's memory and report systems over the fake queue, whose
// submissions a device thread completes: a model is shown, its viewport fitted, its upload
// acknowledged, its still image presented (the hand-over reports it) and then hidden, after which
// the release is acknowledged and the ledger is back at its starting totals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <variant>

#include "fakes.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/upload_receipt.hpp"

namespace scripted_run_test {
namespace {

namespace bridge = korvel_render::model::bridge;
namespace target = korvel_render::model::target;
namespace fm = korvel_render::model::target::fixed_memory;
namespace host = korvel_render::host;
using korvel_content::reservation::ResourceLedger;

struct Renderer {
    ResourceLedger ledger = ResourceLedger(1ull << 34, 1ull << 32, false);
    korvel_render::completion::GpuCompletion clock;
    bridge::ModelBridge b{ledger};
    bridge::ModelReport report;
    fm::FixedMemory memory;
    target::ModelTarget model_target;
    std::optional<target::resident::ResidentRequest> last_request;
    korvel_render::fakes::FakeUpload upload;
    korvel_render::upload_receipt::UploadReceipts receipts;
    korvel_render::fakes::FakeMeshes meshes;
    korvel_render::fakes::FakeImages images;
    korvel_render::fakes::FakeAllocator allocator;
    korvel_render::fakes::FakePipelines pipelines;
    korvel_render::fakes::FakeQueue queue;
    host::SubmissionLog log;
    bool pipelines_pending = false;
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    host::Wake wake = std::make_shared<const std::function<void()>>([w = wakes] { w->fetch_add(1); });

    void frame() {
        // Main world.
        target::reset_redraw(report, b);
        target::reset_status(b, report);
        fm::sync(memory, b, report, clock, true, {true, true});
        target::resident::sync(b, report, model_target, upload, memory, clock, last_request);
        target::record_status(b, report, upload, memory, clock);
        // Render world: the frame is drawn, then what it drew is acknowledged and submitted.
        korvel_render::upload_receipt::acknowledge(receipts, meshes, images, allocator, pipelines, clock);
        if (model_target.resident && model_target.resident->serial.load() == 0) {
            const std::uint64_t serial = clock.submitted->load() + 1;
            model_target.resident->serial.store(serial);
            clock.raise_wake(serial);
        }
        host::redraw_pipelines(pipelines, wake, pipelines_pending, clock);
        host::complete_submissions(clock, queue, wake, log);
    }

    // Frames until `done` holds, at most `limit`, giving the device thread time in between.
    bool frames_until(const std::function<bool()>& done, int limit = 2'000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }
};

TEST(ScriptedRun, ShowFitAcknowledgePresentAndHide) {
    Renderer r;
    ASSERT_TRUE(fm::reserve_initial_shadows(r.memory, r.ledger));
    const auto start = *r.ledger.snapshot(false);

    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop.load()) {
            r.queue.finish_through(r.queue.registered());
            r.queue.run_finished();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    // Show.
    auto scene = std::make_shared<bridge::Scene>();
    scene->instance_bounds = std::make_shared<const std::vector<korvel_app::model::scene::InstanceBounds>>();
    bridge::BridgeUpdate update;
    update.scene = scene;
    update.token = 1;
    update.generation = 1;
    update.view_active = true;
    update.viewport = {640, 480};
    bridge::host_flag_a(r.b, update);
    r.upload.complete_scene = scene.get();
    r.upload.complete_token = 1;
    auto receipt = *korvel_render::upload_receipt::create(r.ledger, 1);
    r.receipts.slots[0] = receipt;

    // Fit and acknowledge.
    r.frame();
    EXPECT_EQ(r.report.pause, std::nullopt);
    ASSERT_TRUE(r.memory.target);
    EXPECT_EQ(r.memory.target->config.width, 640u);
    EXPECT_TRUE(r.memory.target->config.enhanced_shading);
    EXPECT_TRUE(r.memory.shadow->held.enabled) << "the whole model gets its shadows";
    EXPECT_NE(receipt->acknowledged.load(), 0u);

    // Present: the hand-over reports the scene's generation.
    ASSERT_TRUE(r.frames_until([&] { return r.report.presented_generation.has_value(); }));
    EXPECT_EQ(r.report.presented_token, 1u);
    EXPECT_EQ(bridge::host_flag_b(r.report), bridge::HandOver{bridge::ReportedPresentation{1}});
    EXPECT_TRUE(r.report.whole_model_presented);

    // Hide: everything goes back once the GPU has passed the last retirement.
    receipt.reset();
    update.scene = nullptr;
    update.view_active = false;
    update.release_requested = true;
    update.token = 2;
    bridge::host_flag_a(r.b, update);
    r.report.presented_scene = nullptr;
    ASSERT_TRUE(r.frames_until([&] { return r.report.released == 2u; }));
    EXPECT_FALSE(r.memory.target);
    EXPECT_TRUE(r.memory.retiring.empty());
    EXPECT_GT(r.wakes->load(), 0) << "the completions woke the host";

    stop.store(true);
    device.join();
    const auto end = *r.ledger.snapshot(false);
    EXPECT_EQ(end.host_used, start.host_used);
    EXPECT_EQ(end.device_used, start.device_used);
    EXPECT_EQ(end.categories, start.categories);
    EXPECT_EQ(end.lifetime(korvel_content::reservation::ResourceLifetime::PendingRelease),
              korvel_content::reservation::BytePair{}) << "nothing waits to retire";
}

}  // namespace
}  // namespace scripted_run_test

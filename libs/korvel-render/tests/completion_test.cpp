// The completion clock's release limit, retire serials and pipeline state, and the host steps
// that advance it: the submission step with its one-shot callback, the pipeline redraw and the
// render capability bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "fakes.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/host.hpp"

namespace completion_test {
namespace {

using korvel_render::completion::GpuCompletion;
namespace host = korvel_render::host;
namespace gpu = korvel_render::gpu;
// The top of the serial range, used to check that serial arithmetic stops there instead of
// wrapping to 0.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// A serial is released when it is no greater than the limit. The limit is the completed marker, or
// the fence minus one if that is smaller: completed 9 with fence 5 gives 4, and with fence 20 it
// stays 9.
TEST(GpuCompletion, ReleaseLimitFollowsCompletedUnlessTheFenceIsSet) {
    GpuCompletion clock;
    EXPECT_TRUE(clock.released(0)) << "serial 0 stands for nothing to wait for";
    EXPECT_FALSE(clock.released(1));
    clock.completed->store(9);
    EXPECT_EQ(clock.release_limit(), 9u) << "release_fence 0 sets no limit";
    clock.release_fence->store(5);
    EXPECT_EQ(clock.release_limit(), 4u);
    EXPECT_TRUE(clock.released(4));
    EXPECT_FALSE(clock.released(5)) << "a serial equal to the fence is not released, however far completed is";
    clock.release_fence->store(20);
    EXPECT_EQ(clock.release_limit(), 9u);
}

// A retire serial is the submitted marker plus two, so 10 gives 12 and 3 gives 5. Each call also
// raises the wake target to its result if that is higher.
TEST(GpuCompletion, RetireSerialsRaiseTheWakeTargetAndSaturate) {
    GpuCompletion clock;
    clock.submitted->store(10);
    EXPECT_EQ(clock.retire_serial(), 12u);
    EXPECT_EQ(clock.wake_at->load(), 12u);
    // Moving the marker back yields a serial below the current wake target, which is how the test
    // shows that the target is not lowered.
    clock.submitted->store(3);
    EXPECT_EQ(clock.retire_serial(), 5u);
    EXPECT_EQ(clock.wake_at->load(), 12u) << "the wake target only grows";
    EXPECT_FALSE(clock.wake_reached());
    clock.completed->store(12);
    EXPECT_TRUE(clock.wake_reached());
    // Adding two here would wrap to 0, a serial that counts as released at once, so the result is
    // held at the largest value.
    clock.submitted->store(largest - 1);
    EXPECT_EQ(clock.retire_serial(), largest);

    // A copied clock shares its counters with the original, so progress stored through one is seen
    // through the other. same_cells compares which cells are held, not their values.
    GpuCompletion copy = clock;
    EXPECT_TRUE(copy.same_cells(clock));
    EXPECT_FALSE(GpuCompletion{}.same_cells(clock));
}

TEST(GpuCompletion, PipelineFailureTextIsDroppedAndReadAsNoneWhenPoisoned) {
    GpuCompletion clock;
    clock.set_pipelines(false, "one");
    EXPECT_FALSE(clock.pipelines_ready->load());
    EXPECT_EQ(clock.pipeline_failure(), "one");
    clock.set_pipelines(true, std::nullopt);
    EXPECT_TRUE(clock.pipelines_ready->load());
    EXPECT_EQ(clock.pipeline_failure(), std::nullopt);
    // A failure text overrides the ready argument: the flag becomes true only when readiness is
    // passed and there is no text.
    clock.set_pipelines(true, "kept");
    EXPECT_FALSE(clock.pipelines_ready->load()) << "a failed pipeline is not ready";
    // Once poisoned, the text can be neither replaced nor read. The reader gets none, not the
    // older text still stored from the call before.
    clock.pipeline_failure_text->poison();
    clock.set_pipelines(false, "dropped");
    EXPECT_FALSE(clock.pipelines_ready->load()) << "the flag is stored even when the text cannot be";
    EXPECT_EQ(clock.pipeline_failure(), std::nullopt);
}

// Both markers move by one together, so such a turn leaves nothing outstanding on the clock.
TEST(GpuCompletion, AFinishedTurnAdvancesBothCounters) {
    GpuCompletion clock;
    clock.advance_finished_turn();
    clock.advance_finished_turn();
    EXPECT_EQ(clock.submitted->load(), 2u);
    EXPECT_EQ(clock.completed->load(), 2u);
}

// The callback captures the shared counter by value, so it may outlive this struct. The counter is
// atomic because the callback can run on another thread.
struct Wakes {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    host::Wake wake() const {
        return std::make_shared<const std::function<void()>>([count = count] { count->fetch_add(1); });
    }
};

// Each call raises the submitted marker and leaves a callback with the queue. In the fake,
// finish_through only marks work as finished; the callbacks run when poll or run_finished is
// called, so a test decides when and on which thread completion is seen.
TEST(CompleteSubmissions, EachFrameTakesTheNextMarkerAndItsCallbackCompletesIt) {
    GpuCompletion clock;
    korvel_render::fakes::FakeQueue queue;
    Wakes wakes;
    host::SubmissionLog log;
    host::complete_submissions(clock, queue, wakes.wake(), log);
    host::complete_submissions(clock, queue, wakes.wake(), log);
    EXPECT_EQ(clock.submitted->load(), 2u);
    EXPECT_EQ(clock.completed->load(), 0u) << "nothing finished yet";
    clock.raise_wake(2);
    queue.finish_through(1);
    queue.poll();
    EXPECT_EQ(clock.completed->load(), 1u);
    EXPECT_EQ(wakes.count->load(), 0) << "the wake target lies ahead";
    // The second submission finishes on another thread.
    queue.finish_through(2);
    std::thread device([&] { queue.run_finished(); });
    // Joining before the checks makes the other thread's stores visible here and the outcome
    // certain.
    device.join();
    EXPECT_EQ(clock.completed->load(), 2u);
    EXPECT_EQ(clock.wake_at->load(), 0u) << "a reached target is cleared";
    EXPECT_EQ(wakes.count->load(), 1);
    // A later finish does not lower the completed marker.
    host::complete_submissions(clock, queue, wakes.wake(), log);
    // Puts the marker ahead of the submission about to finish. The callback for serial 3 must keep
    // the larger 7, since lowering it would take back serials already released.
    clock.completed->store(7);
    queue.finish_through(3);
    queue.poll();
    EXPECT_EQ(clock.completed->load(), 7u);
    EXPECT_EQ(wakes.count->load(), 1) << "no target: no wake";
}

// The log object remembers what was last logged, so the same one has to be passed to each call.
// With a new one per call, repeats within a transition could not be told apart.
TEST(CompleteSubmissions, TheFirstSubmissionOfATransitionIsLoggedAndLaterOnesWhenReadinessChanges) {
    korvel_base::trace::ScopedCapture sink(korvel_base::trace::Level::Debug);
    GpuCompletion clock;
    korvel_render::fakes::FakeQueue queue;
    host::SubmissionLog log;
    // Counts over everything captured so far, so the expected numbers are running totals.
    auto submitted = [&] {
        std::size_t n = 0;
        for (const auto& e : sink.events())
            if (e.message == "Model transition: GPU work submitted") ++n;
        return n;
    };
    host::complete_submissions(clock, queue, nullptr, log);
    EXPECT_EQ(submitted(), 0u) << "transition 0 is not logged";
    clock.transition->store(1);
    host::complete_submissions(clock, queue, nullptr, log);
    host::complete_submissions(clock, queue, nullptr, log);
    EXPECT_EQ(submitted(), 1u);
    clock.pipelines_ready->store(true);
    host::complete_submissions(clock, queue, nullptr, log);
    EXPECT_EQ(submitted(), 2u) << "the ready flag changed";
    // Finishes all four submissions. Only the second, first of its transition, and the fourth,
    // after the ready flag changed, were logged, so two completions are expected.
    queue.finish_through(4);
    queue.poll();
    std::size_t completed = 0;
    for (const auto& e : sink.events())
        if (e.message == "Model transition: GPU work completed") {
            ++completed;
            EXPECT_EQ(e.target, "korvel_render::host");
        }
    EXPECT_EQ(completed, 2u) << "the callbacks of logged submissions log their completion";
}

// The flag carries over from call to call and records that the previous frame was still compiling.
// It gives one extra wake after the last pipeline is done, so a frame can be drawn with the
// finished pipelines; then the wakes stop.
TEST(RedrawPipelines, WakesWhileCompilingAndOnceMoreAfterwards) {
    GpuCompletion clock;
    korvel_render::fakes::FakePipelines cache;
    Wakes wakes;
    bool flag = false;
    host::redraw_pipelines(cache, wakes.wake(), flag, clock);
    EXPECT_EQ(wakes.count->load(), 0) << "nothing pending: no wake";
    EXPECT_TRUE(clock.pipelines_ready->load());
    cache.pending = 2;
    host::redraw_pipelines(cache, wakes.wake(), flag, clock);
    host::redraw_pipelines(cache, wakes.wake(), flag, clock);
    EXPECT_FALSE(clock.pipelines_ready->load());
    cache.pending = 0;
    host::redraw_pipelines(cache, wakes.wake(), flag, clock);
    host::redraw_pipelines(cache, wakes.wake(), flag, clock);
    EXPECT_EQ(wakes.count->load(), 3) << "two compiling frames and one after";
    cache.failure = "bad shader";
    host::redraw_pipelines(cache, wakes.wake(), flag, clock);
    EXPECT_EQ(clock.pipeline_failure(), "Shader pipeline failed: bad shader; previous view retained");
}

// ASTC is preferred as 0, then BC as 2, then ETC2 as 1, with 255 for none. The support word holds
// BC in bit 0, ETC2 in bit 8 and the preferred value from bit 16: BC with ETC2 gives 0x0002'0101.
// ASTC has no bit of its own, so ASTC alone gives 0.
TEST(RenderFlags, FormatHelpersFollowTheFeatureBits) {
    using namespace gpu::features;
    struct Case {
        gpu::FeatureBits bits;
        std::uint8_t preferred;
        std::uint32_t support;
    };
    const Case cases[] = {
        {texture_compression_astc | texture_compression_bc | texture_compression_etc2, 0, 0x0000'0101},
        {texture_compression_bc | texture_compression_etc2, 2, 0x0002'0101},
        {texture_compression_etc2, 1, 0x0001'0100},
        {texture_compression_astc, 0, 0x0000'0000},
        {0, 255, 0x00FF'0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::preferred_compression(c.bits), c.preferred);
        EXPECT_EQ(host::compression_support(c.bits), c.support);
        const auto flags = host::render_flag(c.bits);
        EXPECT_EQ(flags.preferred, c.preferred);
        EXPECT_EQ(flags.bc, (c.support & 1) ? 1 : 0);
        // The shift binds tighter than the mask, so this tests bit 8.
        EXPECT_EQ(flags.etc2, (c.support >> 8 & 1) ? 1 : 0);
    }
}

TEST(ConfigureDevice, TheBridgeLearnsTheDeviceFacts) {
    korvel_render::model::bridge::ModelBridge bridge(korvel_content::reservation::ResourceLedger::unbounded());
    EXPECT_EQ(bridge.max_texture_side, 8'192u) << "without a device the defaults stay";
    EXPECT_FALSE(bridge.bc_compression);
    korvel_base::trace::ScopedCapture capture(korvel_base::trace::Level::Info);
    // Culling is returned through this separate flag, while the other two device facts go into the
    // bridge.
    bool culling = false;
    host::configure_device({gpu::features::texture_compression_bc, 16'384, true}, bridge, culling);
    EXPECT_TRUE(bridge.bc_compression);
    EXPECT_EQ(bridge.max_texture_side, 16'384u);
    EXPECT_TRUE(culling);
    ASSERT_EQ(capture.events_of("korvel_render::model::gpu_culling").size(), 1u);
    EXPECT_EQ(capture.events_of("korvel_render::model::gpu_culling")[0].message, "Model GPU frustum culling capability");
}

}  // namespace
}  // namespace completion_test

// The model view's fixed memory: the target estimate and its step-down ladder, the shadow
// reservation's rules, the retiring queue and its release by the completion point, and the
// per-frame fit with its pause texts.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace fixed_memory_test {
namespace {

namespace fm = korvel_render::model::target::fixed_memory;
namespace bridge = korvel_render::model::bridge;
using fm::TargetConfig;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;
using korvel_render::completion::GpuCompletion;

constexpr std::uint64_t mib = 1'048'576;

// Flags that a test does not set keep their TargetConfig defaults, so comparing a result with
// config(w, h) also checks that no effect is left on.
TargetConfig config(std::uint32_t w, std::uint32_t h, std::uint32_t samples = 1) {
    TargetConfig c;
    c.width = w;
    c.height = h;
    c.samples = samples;
    return c;
}

// Reads the device bytes charged at this moment, including leases that wait in a retiring queue,
// which is why the tests below can watch a release happen.
std::uint64_t device_used(const ResourceLedger& ledger) { return ledger.snapshot(false)->device_used; }

// The totals are exact byte counts, so any change to a format or buffer that the estimate covers
// shows up here. For 1 x 1 the host side is 12 bytes for the pixel, one upload row padded to 256
// bytes and 1 MiB: 12 + 256 + 1,048,576 = 1,048,844.
TEST(TargetEstimate, CostsOfTheConfigurationsThatOccur) {
    TargetConfig full = config(1920, 1080);
    full.depth_pyramid = full.enhanced_shading = full.ambient_occlusion = full.physical_daylight = true;
    TargetConfig four = full;
    four.samples = 4;
    four.ambient_occlusion = false;
    struct Case {
        std::string_view name;
        TargetConfig config;
        std::uint64_t host, device;
    };
    // The two full HD cases share their host cost, since neither samples nor ambient occlusion add
    // host bytes. On the device, going to 4 samples and dropping ambient occlusion adds 45,619,200
    // bytes net, which is 22 for each of the 2,073,600 pixels.
    const Case cases[] = {
        {"1 x 1, one sample", config(1, 1), 1'048'844, 1'048'678},
        {"full HD with every one-sample effect", full, 51'003'392, 165'926'984},
        {"full HD at 4 samples", four, 51'003'392, 211'546'184},
    };
    for (const auto& c : cases) {
        auto cost = fm::quality::estimate(c.config);
        ASSERT_TRUE(cost) << c.name;
        EXPECT_EQ(cost->host, c.host) << c.name;
        EXPECT_EQ(cost->device, c.device) << c.name;
    }
}

TEST(TargetEstimate, UploadRowsArePaddedAndTheDaylightStripIsBounded) {
    // Subtracts the 12 bytes per pixel and the constant 1 MiB, so that only the padded upload row
    // remains. At 4 bytes per pixel, 64 pixels fill 256 bytes exactly, while 65 need 260 and are
    // rounded up to 512.
    auto host = [](std::uint32_t w) { return fm::quality::estimate(config(w, 1))->host - 12 * std::uint64_t{w} - mib; };
    EXPECT_EQ(host(1), 256u);
    EXPECT_EQ(host(64), 256u);
    EXPECT_EQ(host(65), 512u);
    // Isolates the daylight strip by estimating the same target with and without daylight and
    // removing the constant 16 MiB that daylight adds. What remains is 6 bytes x width x rows, for
    // example 6 x 100 x 256 = 153,600 at a height of 300.
    auto strip = [](std::uint32_t h) {
        TargetConfig lit = config(100, h);
        lit.enhanced_shading = lit.physical_daylight = true;
        TargetConfig plain = lit;
        plain.physical_daylight = false;
        return fm::quality::estimate(lit)->device - fm::quality::estimate(plain)->device - 16 * mib;
    };
    EXPECT_EQ(strip(7), 0u) << "below 8 rows there is no strip";
    EXPECT_EQ(strip(8), 6u * 100 * 8);
    EXPECT_EQ(strip(300), 6u * 100 * 256) << "rows above 256 count as 256";

    // The pixel count alone still fits in 64 bits, but multiplying it by the bytes per pixel does
    // not. The estimate must return an error instead of a wrapped, small cost. With the depth
    // pyramid on, the pyramid's own overflow is the one reported.
    TargetConfig huge = config(std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(fm::quality::estimate(huge).error(), "Model target storage overflow");
    huge.depth_pyramid = true;
    EXPECT_EQ(fm::quality::estimate(huge).error(), "Model depth pyramid storage overflow");
}

// A size step halves both sides, rounding up, and happens only while a side is above 64 pixels. So
// 65 x 1 becomes 33 x 1, a side of 1 never reaches 0, and 64 x 64 is the end of the ladder.
TEST(TargetStepDown, FlagsGoFirstThenSamplesThenTheSizeHalvesRoundingUp) {
    EXPECT_EQ(fm::quality::step_down(config(65, 1)), config(33, 1));
    EXPECT_EQ(fm::quality::step_down(config(64, 64)), std::nullopt);
    TargetConfig c = config(1920, 1080, 8);
    c.depth_pyramid = c.enhanced_shading = c.ambient_occlusion = c.physical_daylight = c.temporal_aa = true;
    std::vector<TargetConfig> ladder;
    for (auto next = fm::quality::step_down(c); next; next = fm::quality::step_down(*next)) ladder.push_back(*next);
    // Four steps clear the flags other than enhanced shading, three halve the samples (8, 4, 2,
    // 1), one clears enhanced shading and five halve the size. The ladder ends at 60 x 34, where
    // both sides are within 64. The indices below rely on this order.
    ASSERT_EQ(ladder.size(), 4u + 3 + 1 + 5);
    EXPECT_FALSE(ladder[3].temporal_aa);
    EXPECT_TRUE(ladder[6].enhanced_shading) << "enhanced shading survives the sample halving";
    EXPECT_EQ(ladder[6].samples, 1u);
    EXPECT_EQ(ladder[7], config(1920, 1080));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{960, 540}, {480, 270}, {240, 135}, {120, 68}, {60, 34}};
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(ladder[8 + i], config(sizes[i].first, sizes[i].second));
}

// A ledger with the given device budget and plenty of host bytes.
ResourceLedger ledger_with(std::uint64_t device) { return ResourceLedger(1ull << 40, device, false); }

// Outside whole-model mode a request is lowered until it is within a quarter of the device budget
// and the ledger accepts it, down to a disabled placeholder. In whole-model mode the quarter rule
// does not apply and the first refusal is returned with the ledger's own text.
TEST(ShadowReservation, RulesOfTheLadderAndTheWholeModel) {
    const GpuCompletion clock;
    const fm::ShadowRequest high{4, 4096, true};
    struct Case {
        std::string_view name;
        std::uint64_t device_budget;
        bool whole_model;
        std::optional<fm::ShadowRequest> held;  // none: the reservation fails
        std::string_view failure_prefix;
    };
    // With 300,000,000 bytes a quarter is 75,000,000. The full request costs 268,435,456 and is
    // over it, while 2,048² x 4 x 4 = 67,108,864 is under it. The same full request fits the whole
    // budget, so whole-model mode gets it unreduced.
    const Case cases[] = {
        // 4,096² × 4 × 4 bytes exceed a quarter of 300 MB, so only 2,048 × 4 is asked for.
        {"quarter rule", 300'000'000, false, fm::ShadowRequest{4, 2048, true}, ""},
        {"whole model takes what fits", 300'000'000, true, high, ""},
        {"whole model stops at the first refusal", 1'000'000, true, std::nullopt, "Resource allocation needs "},
        {"down to the placeholder", 1'000, false, fm::ShadowRequest::disabled(), ""},
        {"not even the placeholder", 0, false, std::nullopt, "Model shadows paused: fixed shadow storage cannot fit"},
    };
    // Each case gets its own ledger and memory, because a lease or held slot left by an earlier
    // case would change the budget or satisfy the request early.
    for (const auto& c : cases) {
        auto ledger = ledger_with(c.device_budget);
        fm::FixedMemory memory;
        memory.whole_model = c.whole_model;
        auto reserved = fm::reserve_shadows(memory, high, ledger, clock);
        if (c.held) {
            ASSERT_TRUE(reserved) << c.name << ": " << reserved.error();
            ASSERT_TRUE(memory.shadow) << c.name;
            EXPECT_EQ(memory.shadow->held, *c.held) << c.name;
            // The slot becomes ready two serials after the submitted count at the time of the
            // reservation, here 0 + 2.
            EXPECT_EQ(memory.shadow->slot.ready_marker, 2u) << c.name;
        } else {
            ASSERT_FALSE(reserved) << c.name;
            EXPECT_TRUE(reserved.error().starts_with(c.failure_prefix)) << c.name << ": " << reserved.error();
            EXPECT_FALSE(memory.shadow) << c.name;
        }
    }
}

TEST(ShadowReservation, AHeldRequestSucceedsWithoutTheLedgerEvenWhenTheBudgetIsExhausted) {
    auto ledger = ledger_with(64 * mib);
    const GpuCompletion clock;
    fm::FixedMemory memory;
    const fm::ShadowRequest request{2, 1024, true};  // 8 MiB, within a quarter of the budget
    ASSERT_TRUE(fm::reserve_shadows(memory, request, ledger, clock));
    // Takes the remaining 56 MiB, so a second call that went to the ledger would find no room. The
    // lease has to stay in scope until the last check, or its bytes would be free again.
    auto rest = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(
        ResourceCategory::Preparation, 0, 64 * mib - device_used(ledger));
    ASSERT_TRUE(rest);
    EXPECT_TRUE(fm::reserve_shadows(memory, request, ledger, clock));
    EXPECT_EQ(memory.shadow->held, request);
}

// Replacing a slot charges the new lease first and moves the old one to the retiring queue with a
// marker of submitted + 5, here 10 + 5 = 15. The bytes come back only when retire_completed runs
// and the release limit has reached that marker.
TEST(RetiringQueue, ReplacedLeasesCountUntilTheReleaseLimitPassesTheirSerial) {
    auto ledger = ledger_with(64 * mib);
    GpuCompletion clock;
    fm::FixedMemory memory;
    clock.submitted->store(10);
    ASSERT_TRUE(fm::reserve_preview(memory, ledger, clock, 0, 1000));
    EXPECT_EQ(memory.preview->ready_marker, 12u);
    ASSERT_TRUE(fm::reserve_preview(memory, ledger, clock, 0, 2000));
    EXPECT_EQ(device_used(ledger), 3000u) << "the old and the new allocation are both charged";
    ASSERT_EQ(memory.retiring.size(), 1u);
    EXPECT_EQ(memory.retiring[0].retire_marker, 15u);
    EXPECT_EQ(clock.wake_at->load(), 15u) << "the host is woken once the GPU passes it";
    // One short of the marker, so the lease must survive this pass.
    clock.completed->store(14);
    fm::retire_completed(memory.retiring, clock);
    EXPECT_EQ(device_used(ledger), 3000u);
    clock.completed->store(20);
    // The GPU is now past 15, yet a fence at 15 still blocks the lease with that same serial. A
    // fence value of 0 means that none is set.
    clock.release_fence->store(15);
    fm::retire_completed(memory.retiring, clock);
    EXPECT_EQ(device_used(ledger), 3000u) << "a set release fence holds the serial back";
    clock.release_fence->store(0);
    fm::retire_completed(memory.retiring, clock);
    EXPECT_EQ(device_used(ledger), 2000u);

    // A lease still in the detail slot retires too; it is not given back while the GPU may read it.
    ASSERT_TRUE(fm::reserve_detail(memory, ledger, clock, 0, 100));
    // The 2,000 bytes of the preview and both detail leases are charged: 2,000 + 100 + 200 =
    // 2,300. The first detail lease is the only entry in the queue, as the old preview has already
    // been released.
    ASSERT_TRUE(fm::reserve_detail(memory, ledger, clock, 0, 200));
    EXPECT_EQ(device_used(ledger), 2300u);
    EXPECT_EQ(memory.retiring.size(), 1u);

    // Fills the queue with one-byte leases whose marker of 99 lies above the completed serial of
    // 20, so they cannot retire. A replacement needs a free place in the queue for the old lease
    // and must be refused before the held slot is touched.
    while (memory.retiring.size() < fm::limits::retiring_queue)
        memory.retiring.push_back({99, *korvel_content::preparation_budget::PreparationBudget(ledger).reserve(
                                           ResourceCategory::RenderTargets, 0, 1)});
    EXPECT_EQ(fm::reserve_preview(memory, ledger, clock, 0, 1).error(),
              "Model viewport paused: waiting for fixed GPU resources to retire");
    EXPECT_EQ(memory.preview->lease.device_bytes(), 2000u) << "the held slot stays";
}

// State for driving sync frame by frame. The ledger is declared before the bridge, which is
// initialised from it, and the tests read charges made through the bridge from this member. A test
// that swaps the ledger must therefore assign both.
struct Frame {
    ResourceLedger ledger = ledger_with(1ull << 36);
    GpuCompletion clock;
    fm::FixedMemory memory;
    bridge::ModelBridge b{ledger};
    bridge::ModelReport report;
    std::shared_ptr<bridge::Scene> scene = std::make_shared<bridge::Scene>();

    // Non-null instance bounds, even an empty list, make the scene count as whole, and tests reset
    // them to null for the other path. With effects off and one sample, the requested target
    // equals a plain config(w, h).
    Frame() {
        scene->instance_bounds = std::make_shared<const std::vector<korvel_app::model::scene::InstanceBounds>>();
        b.scene = scene;
        b.view_active = true;
        b.environment.enhanced_shading = false;
        b.environment.shadows = false;
        b.samples = 1;
    }
    // Advances the submitted serial after sync, so markers set during a frame are based on the
    // count before that frame's own submission.
    void run() {
        fm::sync(memory, b, report, clock, false, {});
        clock.submitted->fetch_add(1);
    }
};

TEST(FixedMemorySync, TheViewportFitsUpToTheTextureLimit) {
    Frame f;
    f.b.viewport = {0, 0};
    f.run();
    ASSERT_TRUE(f.memory.target);
    EXPECT_EQ(f.memory.target->config, config(1, 1)) << "a 0 x 0 viewport is fitted as 1 x 1";
    f.b.viewport = {8192, 10};
    f.run();
    EXPECT_EQ(f.report.pause, std::nullopt);
    EXPECT_EQ(f.memory.target->config.width, 8192u);
    f.b.viewport = {8193, 10};
    f.run();
    EXPECT_EQ(f.report.pause, "Native 3D viewport exceeds the GPU texture limit of 8192 pixels per side");
    EXPECT_EQ(f.memory.target->config.width, 8192u) << "the old target stays";
}

TEST(FixedMemorySync, RequestsFollowTheBridge) {
    Frame f;
    f.b.samples = 3;
    f.b.viewport = {100, 63};
    f.run();
    EXPECT_EQ(f.memory.target->config.samples, 1u) << "3 samples give one";
    // Calls sync directly because run() passes false and an empty value for the last two
    // arguments. The submitted serial does not advance here.
    fm::sync(f.memory, f.b, f.report, f.clock, true, {true, true});
    EXPECT_FALSE(f.memory.target->config.depth_pyramid) << "63 pixels high: no depth pyramid";
    f.b.viewport = {100, 100};
    f.b.samples = 2;
    f.b.environment.enhanced_shading = true;
    fm::sync(f.memory, f.b, f.report, f.clock, true, {true, true});
    EXPECT_TRUE(f.memory.target->config.depth_pyramid);
    EXPECT_TRUE(f.memory.target->config.enhanced_shading);
    EXPECT_FALSE(f.memory.target->config.ambient_occlusion) << "two samples: no ambient occlusion";
    EXPECT_TRUE(f.memory.target->config.physical_daylight);
}

// Each run leaves a single condition unmet. The first has a whole scene but no sun height, the
// second has the sun but a scene neither whole nor presented. The shadow slot can be read in both,
// since disabled shadows still hold a placeholder.
TEST(FixedMemorySync, ShadowsNeedTheSunAboveTheHorizonAndAPresentedOrWholeScene) {
    Frame f;
    f.b.environment.shadows = true;
    f.b.environment.altitude = 0;
    f.run();
    EXPECT_FALSE(f.memory.shadow->held.enabled) << "the sun at the horizon casts no shadows";
    f.b.environment.altitude = 30;
    f.scene->instance_bounds = nullptr;
    f.run();
    EXPECT_FALSE(f.memory.shadow->held.enabled) << "not presented yet and no instance bounds";
    f.report.presented_scene = f.scene;
    f.run();
    EXPECT_TRUE(f.memory.shadow->held.enabled);
    EXPECT_EQ(f.memory.shadow->held.size, 4096u) << "high quality";
    EXPECT_EQ(f.memory.shadow->held.cascades, 2u);
}

TEST(FixedMemorySync, ARefusingBudgetWalksTheLadderToTheMinimumTarget) {
    Frame f;
    // Replaces the ledger in both places, otherwise the bridge would keep reserving from the large
    // one. A budget of 0 refuses every step from 1920 x 1080 down, and last_request must still
    // hold the original size, not the last one tried.
    f.ledger = ledger_with(0);
    f.b.ledger = f.ledger;
    f.scene->instance_bounds = nullptr;  // refusals lead to cheaper configurations
    f.b.viewport = {1920, 1080};
    f.run();
    EXPECT_EQ(f.report.pause, "Model viewport paused: minimum render target cannot fit the current memory budget; close "
                              "other content or retry after memory pressure subsides.");
    EXPECT_FALSE(f.memory.target);
    EXPECT_EQ(f.memory.last_request, config(1920, 1080)) << "the last request is what was asked for";
}

TEST(FixedMemorySync, HidingTheViewportRetiresItsStorageWithinTheFrame) {
    Frame f;
    f.b.viewport = {640, 480};
    f.run();
    ASSERT_TRUE(fm::reserve_preview(f.memory, f.ledger, f.clock, 0, 4096));
    ASSERT_TRUE(fm::reserve_detail(f.memory, f.ledger, f.clock, 0, 4096));
    const std::uint64_t before = device_used(f.ledger);
    f.b.view_active = false;
    // Must be read before the run, because the hiding frame computes its markers from this value
    // and then advances it. All three leases get hidden_at + 5, so they are still charged at + 4
    // and released at + 5.
    const std::uint64_t hidden_at = f.clock.submitted->load();
    f.run();
    EXPECT_EQ(f.report.pause, std::nullopt);
    EXPECT_FALSE(f.memory.target);
    EXPECT_FALSE(f.memory.preview);
    EXPECT_FALSE(f.memory.detail);
    EXPECT_EQ(f.memory.retiring.size(), 3u);
    EXPECT_EQ(device_used(f.ledger), before);
    f.clock.completed->store(hidden_at + 4);
    f.run();
    EXPECT_EQ(device_used(f.ledger), before);
    f.clock.completed->store(hidden_at + 5);
    f.run();
    EXPECT_EQ(device_used(f.ledger), 4u) << "only the shadow placeholder is left";
}

// The filler marker of 1,000 is far above any serial reached here, so sync cannot make room by
// retiring entries. The new width would push the old target into the queue, so the frame pauses
// and keeps the target of 100 pixels.
TEST(FixedMemorySync, AFullRetiringQueuePausesAChangedRequest) {
    Frame f;
    f.b.viewport = {100, 100};
    f.run();
    while (f.memory.retiring.size() < fm::limits::retiring_queue)
        f.memory.retiring.push_back({1'000, *korvel_content::preparation_budget::PreparationBudget(f.ledger).reserve(
                                                ResourceCategory::RenderTargets, 0, 1)});
    f.b.viewport = {200, 100};
    f.run();
    EXPECT_EQ(f.report.pause, "Model viewport paused: waiting for fixed GPU resources to retire");
    EXPECT_EQ(f.memory.target->config.width, 100u);
}

}  // namespace
}  // namespace fixed_memory_test

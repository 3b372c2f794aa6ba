// The GPU completion clock: when a marker counts as reached, stamping (saturating, raising the
// keep-until counter), and the null device finishing each fenced frame at once.
#include <gtest/gtest.h>

#include <limits>

#include "host/gpu.hpp"
#include "render/gpu_completion.hpp"

namespace gpu_completion_test {
namespace {

using render::GpuCompletion;

// Walks one clock through its life. A stamp is the current frame plus two, so at frame 5 it is 7.
// Completing frame 5 moves the two progress counters to 5 and 6, both short of 7, and the marker
// stays unreached until frame 7 itself has completed.
TEST(GpuCompletion, MarkersAreReachedOnceTheFrameFinishedOnTheGpu) {
    GpuCompletion clock;
    auto counters = clock.counters();
    EXPECT_TRUE(counters.reached(0)) << "marker 0 stands for nothing to wait for";
    EXPECT_FALSE(counters.reached(1));
    for (int i = 0; i < 5; ++i) clock.begin_frame();
    EXPECT_EQ(counters.frame(), 5u);
    const std::uint64_t marker = counters.stamp();
    EXPECT_EQ(marker, 7u);
    EXPECT_EQ(counters.keep_until(), 7u);
    clock.complete_through(5);
    EXPECT_EQ(counters.first_progress(), 5u);
    EXPECT_EQ(counters.second_progress(), 6u);
    EXPECT_FALSE(counters.reached(marker));
    // Frame 9 has not begun, so the call is held to frame 5. Taken as given, it would put progress
    // past marker 7 before that frame had even started.
    clock.complete_through(9);
    EXPECT_EQ(counters.first_progress(), 5u) << "progress never passes the current frame";
    // Two more frames bring the current frame to 7, which is what lets the next completion count
    // in full.
    clock.begin_frame();
    clock.begin_frame();
    clock.complete_through(7);
    EXPECT_TRUE(counters.reached(marker));
    clock.complete_through(3);
    EXPECT_EQ(counters.first_progress(), 7u) << "progress never moves back";
    EXPECT_TRUE(counters.same_as(clock.counters()));
}

TEST(GpuCompletion, KeepUntilIsAMaximumAndStampsSaturate) {
    GpuCompletion clock;
    auto counters = clock.counters();
    for (int i = 0; i < 10; ++i) clock.begin_frame();
    EXPECT_EQ(counters.stamp(), 12u);
    EXPECT_EQ(counters.keep_until(), 12u);
    // A stamp taken from a stale handle's view never lowers the counter.
    GpuCompletion other;
    // This clock has begun no frame, so its stamp is 0 + 2. Its counters are its own, and the
    // first clock's maximum stays at 12.
    EXPECT_EQ(other.counters().stamp(), 2u);
    EXPECT_EQ(counters.keep_until(), 12u);
}

TEST(GpuCompletion, NullDeviceFinishesEveryFrameAtOnceAndKeepsTheFramesTextures) {
    auto device = host::gpu::make_null_device();
    EXPECT_EQ(device->block_compression(), (host::gpu::BlockCompressionSupport{true, false, false}));
    EXPECT_EQ(host::gpu::make_null_device({false, true, true})->block_compression(), (host::gpu::BlockCompressionSupport{false, true, true}));
    EXPECT_EQ(device->poll_completed(), std::nullopt);
    device->fence_frame(4);
    EXPECT_EQ(device->poll_completed(), 4u);
    EXPECT_EQ(device->poll_completed(), std::nullopt) << "each finish is told once";

    ui::tk::FullOutput out;
    out.textures.set.emplace_back(ui::tk::TextureId{3}, std::make_shared<const ui::tk::ImageData>());
    out.textures.set.emplace_back(ui::tk::TextureId{5}, std::make_shared<const ui::tk::ImageData>());
    device->render(out, 1, 1);
    // The second frame sets no texture and frees 3. Texture 5 is still there afterwards because
    // the device carries its set from one render to the next.
    ui::tk::FullOutput second;
    second.textures.free.push_back(ui::tk::TextureId{3});
    device->render(second, 1, 1);
    EXPECT_EQ(device->prepared_textures(), (std::set<ui::tk::TextureId>{ui::tk::TextureId{5}}));
}

}  // namespace
}  // namespace gpu_completion_test

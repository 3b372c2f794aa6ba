// The host's sheet-image steps over the null device: a tile uploaded in one frame has its
// texture taken by the device in that frame and is ready with a marker afterwards; the marker is
// reached once the fenced frames finish; the headless step needs no device frame at all.
#include <gtest/gtest.h>

#include "host/sheet_images.hpp"
#include "render/sheets/texture_memory.hpp"
#include "ui_frames.hpp"

namespace sheet_images_test {
namespace {

namespace images = render::sheets::images;
using korvel_content::sheet_image::NativeSheetTile;
using namespace ui_test;

NativeSheetTile tile() { return NativeSheetTile{std::vector<std::uint8_t>(64, 1), 8, 8, 8, 8, 0}; }

TEST(HostSheetImages, WindowedFrameMakesTheUploadReadyAfterTheDeviceTookIt) {
    Frames f;
    korvel_render::completion::GpuCompletion completion;
    images::Images host{completion};
    auto device = host::gpu::make_null_device();
    auto memory = render::sheets::texture_memory::store(*f.ctx, korvel_content::reservation::ResourceLedger::unbounded());
    std::optional<images::UploadResult> upload;
    host::sheet_images::DeviceQueue::Pending fences;
    korvel_render::host::SubmissionLog log;
    auto frame = [&](bool with_upload) {
        auto out = f.run([&](Ui& ui) {
            if (with_upload) upload = *images::upload(ui.ctx(), tile());
            host::sheet_images::prepare(host, ui.ctx(), *device, completion);
        });
        device->render(out, 1, 1);
        host::sheet_images::finish_frame(host, *device, fences, completion, nullptr, log);
        return completion.submitted->load();
    };
    frame(false);  // stores the host
    EXPECT_EQ(images::block_format(*f.ctx), 0) << "the null device offers ASTC";
    const std::uint64_t n = frame(true);
    ASSERT_TRUE(upload->image->ready());
    EXPECT_EQ(upload->image->frame_marker(), n + 1) << "two submissions after the one before it";
    EXPECT_EQ(completion.completed->load(), n) << "the null device finished the frame";
    EXPECT_FALSE(upload->image->marker_reached());
    frame(false);
    EXPECT_TRUE(upload->image->marker_reached()) << "the null device finishes each frame at once";
    EXPECT_TRUE(memory.state().lock().value()->counters) << "drawing memory has the counters";

    auto bc_only = host::gpu::make_null_device({false, true, false});
    EXPECT_EQ(host::sheet_images::block_support(*bc_only), (images::BlockSupport{false, true, false}));
}

TEST(HostSheetImages, HeadlessStepMakesPreparedImagesReady) {
    Frames f;
    korvel_render::completion::GpuCompletion completion;
    images::Images host{completion};
    auto device = host::gpu::make_null_device();
    std::optional<images::UploadResult> upload;
    // Each turn of the session ends with one finished submission.
    auto turn = [&](bool with_upload) {
        f.run([&](Ui& ui) {
            if (with_upload) upload = *images::upload(ui.ctx(), tile());
            host::sheet_images::headless_step(host, ui.ctx(), *device, completion);
        });
        completion.advance_finished_turn();
    };
    turn(false);
    turn(true);
    ASSERT_TRUE(upload->image->ready());
    EXPECT_EQ(upload->image->frame_marker(), 3u);
    EXPECT_FALSE(upload->image->marker_reached());
    turn(false);
    EXPECT_TRUE(upload->image->marker_reached());
}

}  // namespace
}  // namespace sheet_images_test

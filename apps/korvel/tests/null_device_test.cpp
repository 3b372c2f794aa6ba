// The null device: the block formats it offers, each fenced frame finished at once and told once,
// and the textures the frames' output left it.
#include <gtest/gtest.h>

#include "host/gpu.hpp"

namespace null_device_test {
namespace {

TEST(NullDevice, FinishesEveryFrameAtOnceAndKeepsTheFramesTextures) {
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
    ui::tk::FullOutput second;
    second.textures.free.push_back(ui::tk::TextureId{3});
    device->render(second, 1, 1);
    EXPECT_EQ(device->prepared_textures(), (std::set<ui::tk::TextureId>{ui::tk::TextureId{5}}));
}

}  // namespace
}  // namespace null_device_test

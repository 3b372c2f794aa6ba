#include "host/sheet_images.hpp"

#include "render/sheets/texture_memory.hpp"

namespace host::sheet_images {

namespace images = render::sheets::images;

images::BlockSupport block_support(const gpu::Device& device) {
    const auto s = device.block_compression();
    return images::BlockSupport{s.astc, s.bc, s.etc2};
}

void prepare(const images::Images& host, ::ui::tk::Context& ctx, const gpu::Device& device, const render::GpuCompletion& completion) {
    images::prepare(host, ctx, block_support(device));
    render::sheets::texture_memory::release(ctx, completion.counters());
}

void finish_frame(const images::Images& host, gpu::Device& device, render::GpuCompletion& completion, std::uint64_t frame) {
    device.fence_frame(frame);
    if (auto done = device.poll_completed()) completion.complete_through(*done);
    images::acknowledge(host, device.prepared_textures());
}

void headless_step(const images::Images& host, ::ui::tk::Context& ctx, const gpu::Device& device, render::GpuCompletion& completion) {
    const std::uint64_t frame = completion.begin_frame();
    prepare(host, ctx, device, completion);
    images::acknowledge_all(host);
    completion.complete_through(frame);
}

}  // namespace host::sheet_images

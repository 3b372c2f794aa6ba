/*
 * Connects the sheet-image pipeline to the GPU device: compression formats go in with prepare,
 * textures the device holds come back as acknowledgements, and frame fences drive the completion
 * clock. A frame runs prepare first and acknowledges after drawing; headless_step does both
 * without drawing.
 */
#include "host/sheet_images.hpp"

#include "render/sheets/texture_memory.hpp"

namespace host::sheet_images {

namespace images = render::sheets::images;

images::BlockSupport block_support(const gpu::Device& device) {
    const auto s = device.block_compression();
    return images::BlockSupport{s.astc, s.bc, s.etc2, s.astc_decoded};
}

korvel_render::gpu::FeatureBits feature_bits(const gpu::Device& device) { return images::feature_bits(block_support(device)); }

void DeviceQueue::on_submitted_work_done(std::function<void()> done) {
    // Fences count up from 1, and poll relies on that order: a completed value of 3 releases
    // callbacks 1 to 3.
    const std::uint64_t fence = ++pending_.fences;
    device_.fence_frame(fence);
    pending_.callbacks.emplace_back(fence, std::move(done));
}

void DeviceQueue::poll() {
    const auto done = device_.poll_completed();
    if (!done) return;
    // Due callbacks are moved out and run only after the erase, because one that registers new
    // work appends to the same vector. Such new work waits for a later poll.
    std::vector<std::function<void()>> due;
    std::erase_if(pending_.callbacks, [&](auto& entry) {
        if (entry.first > *done) return false;
        due.push_back(std::move(entry.second));
        return true;
    });
    for (auto& callback : due) callback();
}

void prepare(const images::Images& host, ::ui::tk::Context& ctx, const gpu::Device& device,
             const korvel_render::completion::GpuCompletion& completion) {
    images::prepare(host, ctx, block_support(device));
    render::sheets::texture_memory::release(ctx, completion);
}

void finish_frame(const images::Images& host, gpu::Device& device, DeviceQueue::Pending& pending,
                  const korvel_render::completion::GpuCompletion& completion, const korvel_render::host::Wake& wake,
                  korvel_render::host::SubmissionLog& log) {
    images::acknowledge(host, device.prepared_textures());
    // The adapter lasts for this call only; the fence count and waiting callbacks live in
    // `pending`, which the caller must keep across frames.
    DeviceQueue queue(device, pending);
    korvel_render::host::complete_submissions(completion, queue, wake, log);
}

void acknowledge(const images::Images& host, const gpu::Device& device) { images::acknowledge(host, device.prepared_textures()); }

void headless_step(const images::Images& host, ::ui::tk::Context& ctx, const gpu::Device& device,
                   const korvel_render::completion::GpuCompletion& completion) {
    prepare(host, ctx, device, completion);
    images::acknowledge_all(host);
}

}  // namespace host::sheet_images

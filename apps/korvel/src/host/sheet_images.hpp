#pragma once
// The host's part in the sheet-image pipeline, shared by the windowed host and the headless
// session: the block formats the device offers, the frame's prepare step (with the drawing
// memory's clock) and the render step that acknowledges the textures the device has taken and
// submits the frame to the completion clock.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/gpu.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/host.hpp"
#include "render/sheets/images/native.hpp"
#include "korvel_ui/tk.hpp"

namespace host::sheet_images {

render::sheets::images::BlockSupport block_support(const gpu::Device& device);
// The device's compression features as the renderer's feature bits.
korvel_render::gpu::FeatureBits feature_bits(const gpu::Device& device);

// The render queue over the device's frame fences: each registered callback gets the next fence
// and runs in the poll that finds its fence finished. The callbacks wait in `pending`, which
// outlives the adapter.
class DeviceQueue final : public korvel_render::gpu::Queue {
public:
    struct Pending {
        std::uint64_t fences = 0;
        std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    };
    DeviceQueue(gpu::Device& device, Pending& pending) : device_(device), pending_(pending) {}
    void on_submitted_work_done(std::function<void()> done) override;
    void poll() override;

private:
    gpu::Device& device_;
    Pending& pending_;
};

// In the UI pass, after the UI has run: `prepare` with the device's formats, and the drawing
// memory (when the data store holds one) gets the clock and releases what is due.
void prepare(const render::sheets::images::Images& images, ::ui::tk::Context& ctx, const gpu::Device& device,
             const korvel_render::completion::GpuCompletion& completion);

// After the device drew the frame: acknowledges the images whose textures the device holds, then
// submits the frame (`korvel_render::host::complete_submissions` over the device's fences).
void finish_frame(const render::sheets::images::Images& images, gpu::Device& device, DeviceQueue::Pending& pending,
                  const korvel_render::completion::GpuCompletion& completion, const korvel_render::host::Wake& wake,
                  korvel_render::host::SubmissionLog& log);

// After the device drew the frame: only the acknowledgement, when the frame's submission is made
// by the model renderer's render world.
void acknowledge(const render::sheets::images::Images& images, const gpu::Device& device);

// The headless frame step, with no render side: every live image is ready once prepared. The
// session advances the clock once per turn.
void headless_step(const render::sheets::images::Images& images, ::ui::tk::Context& ctx, const gpu::Device& device,
                   const korvel_render::completion::GpuCompletion& completion);

}  // namespace host::sheet_images

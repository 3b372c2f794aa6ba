#pragma once
// The host's part in the sheet-image pipeline, shared by the windowed host and the headless
// session: the block formats the device offers, the frame's prepare step (with the drawing
// memory's counters) and the render step that fences the frame, advances the completion clock
// and acknowledges the textures the device has taken.
#include "host/gpu.hpp"
#include "render/gpu_completion.hpp"
#include "render/sheets/images/native.hpp"
#include "korvel_ui/tk.hpp"

namespace host::sheet_images {

render::sheets::images::BlockSupport block_support(const gpu::Device& device);

// In the UI pass, after the UI has run: `prepare` with the device's formats, and the drawing
// memory (when the data store holds one) gets the counters and releases what is due.
void prepare(const render::sheets::images::Images& images, ::ui::tk::Context& ctx, const gpu::Device& device,
             const render::GpuCompletion& completion);

// After the device drew frame `frame`: fences it, moves the clock up to the last finished frame
// and acknowledges the images whose textures the device holds.
void finish_frame(const render::sheets::images::Images& images, gpu::Device& device, render::GpuCompletion& completion,
                  std::uint64_t frame);

// The headless frame step, with no render side: every frame finishes at once and every live
// image is ready once prepared.
void headless_step(const render::sheets::images::Images& images, ::ui::tk::Context& ctx, const gpu::Device& device,
                   render::GpuCompletion& completion);

}  // namespace host::sheet_images

#pragma once
// The renderer's host steps: the device's compression features as the bytes the application and
// the sheet renderer choose formats by, and the per-frame submission step that advances the
// completion clock and registers the callback that completes it.
#include <cstdint>
#include <functional>
#include <memory>

#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/model/bridge.hpp"

namespace korvel_render::host {

// Asks the application host for one more frame; safe to call from any thread.
using Wake = std::shared_ptr<const std::function<void()>>;

// Format codes of block-compressed textures.
namespace format {
inline constexpr std::uint8_t astc = 0;
inline constexpr std::uint8_t etc2 = 1;
inline constexpr std::uint8_t bc = 2;
inline constexpr std::uint8_t none = 255;
}  // namespace format

// The three render capability bytes.
struct RenderFlags {
    std::uint8_t bc = 0;         // 0 or 1
    std::uint8_t etc2 = 0;       // 0 or 1
    std::uint8_t preferred = format::none;
    bool operator==(const RenderFlags&) const = default;
};

// ASTC when supported, else BC, else ETC2, else none.
std::uint8_t preferred_compression(gpu::FeatureBits features);
// Bit 0: BC; bit 8: ETC2; bits 16–23: the preferred format code.
std::uint32_t compression_support(gpu::FeatureBits features);
RenderFlags render_flag(gpu::FeatureBits features);

// What `complete_submissions` remembers between frames: the transition and the pipelines-ready
// flag of the last logged submission.
struct SubmissionLog {
    std::uint64_t transition = 0;
    bool ready = false;
};

// After the frame's command buffers were submitted: the next submission serial, its completion
// callback on the queue (it raises `completed` and wakes the host once `wake_at` is reached), then
// one poll that does not wait.
void complete_submissions(const completion::GpuCompletion& clock, gpu::Queue& queue, const Wake& wake,
                          SubmissionLog& log);

// After the render phase: the pipeline state from the cache; wakes the host while pipelines
// compile and once more after the last one is ready. `was_pending` is the system's own flag.
void redraw_pipelines(const gpu::PipelineCache& cache, const Wake& wake, bool& was_pending,
                      const completion::GpuCompletion& clock);

// What the start-up probe reads of the render device.
struct DeviceFacts {
    gpu::FeatureBits features = 0;
    std::uint32_t max_texture_side = 0;
    bool gpu_culling = false;  // preprocessing with culling, the highest level
};

// Once at start-up, and only when a render device exists: the bridge learns whether the device
// samples BC textures and its largest 2D texture side; `gpu_culling_supported` whether it culls
// on the GPU. Logged as "Model GPU frustum culling capability".
void configure_device(const DeviceFacts& device, model::bridge::ModelBridge& bridge, bool& gpu_culling_supported);

// What the application host hands the renderer's installation.
struct HostPlugin {
    korvel_content::reservation::ResourceLedger ledger;  // the preparation budget's ledger
    completion::GpuCompletion clock;
    Wake wake;
};

// The render world's queue, which the host provides over its device's frame fence.
struct RenderQueue {
    std::shared_ptr<gpu::Queue> queue;
};

// What `complete_submissions` and `redraw_pipelines` keep between frames.
struct SubmissionState {
    SubmissionLog log;
    bool pipelines_pending = false;
};

namespace texts {
inline constexpr std::string_view pipelined = "Model renderer requires the pipelined-rendering plugin disabled";
inline constexpr std::string_view no_render_world = "Install the render and PBR plugins before the model renderer";
inline constexpr std::string_view no_assets = "Install the asset and PBR plugins before the model renderer.";
inline constexpr std::string_view other_clock = "Model renderer requires the existing shared GPU completion clock";
inline constexpr std::string_view installed = "Model renderer is already installed";
}  // namespace texts

// Installs the model renderer into `app`: checks the framework's set-up, shares the clock between
// both worlds and places the host and model systems. A failure is one of `texts` and changes
// nothing.
engine::Result plugin_build(engine::App& app, HostPlugin plugin);

}  // namespace korvel_render::host

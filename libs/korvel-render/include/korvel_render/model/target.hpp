#pragma once
// The model view's render target as the report sees it, and the per-frame systems that start,
// fill and finish the renderer's report: redraw and scene token, the render status object, the
// presentation of a still image, and the release acknowledgement.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "korvel_base/json_value.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::target {

// The still image being prepared: the identities it needs on the GPU, and its serial, 0 until the
// render world stamps it with the submission that draws it.
struct ResidentState {
    std::vector<gpu::AssetId> images;
    std::vector<gpu::AssetId> materials;
    std::atomic<std::uint64_t> serial{0};
};

// What the report systems keep of the model target.
struct ModelTarget {
    std::uint64_t image = 0;  // the target image's handle, fixed for the renderer's life
    std::shared_ptr<ResidentState> resident;
};

// What the report systems read of the model upload, which implements it.
class UploadView {
public:
    virtual ~UploadView() = default;
    // Anything still in flight (mesh, texture or instance uploads, removals).
    virtual bool in_flight() const = 0;
    // The running counter copied into the report every frame.
    virtual std::uint64_t counter() const = 0;
    // Whether the upload of `scene` is complete and current for request `token`.
    virtual bool complete_and_current(const bridge::Scene& scene, std::uint64_t token) const = 0;
    // The images and materials a still image of the shown scene needs.
    virtual std::vector<gpu::AssetId> image_identities() const = 0;
    virtual std::vector<gpu::AssetId> material_identities() const = 0;
    // The whole-model summary of `scene`.
    virtual korvel_base::json::Value whole_model(const bridge::Scene& scene) const = 0;
};

// {"cpu": host, "gpu": device}.
korvel_base::json::Value memory_figures(std::uint64_t host, std::uint64_t device);

// First in the presentation chain: no redraw request, and the scene token when a scene is shown.
void reset_redraw(bridge::ModelReport& report, const bridge::ModelBridge& bridge);
// Rebuilds the status object ("optimizations", "error", "requested_texture_skip", "native_bc",
// "memory"; "memory" null when the ledger cannot be read).
void reset_status(const bridge::ModelBridge& bridge, bridge::ModelReport& report);
// Completes the status with "whole_model", copies the upload counter and acknowledges a release
// once every fixed and uploaded byte of the previous scene is back and the GPU has passed the
// last retirement.
void record_status(const bridge::ModelBridge& bridge, bridge::ModelReport& report, const UploadView& upload,
                   const fixed_memory::FixedMemory& memory, const completion::GpuCompletion& clock);

namespace resident {

// The record compared from frame to frame; floats compare by their bit patterns, so a view that
// holds a NaN counts as unchanged and is built once.
struct ResidentRequest {
    korvel_app::camera::OrbitView view;
    std::uint8_t resident_hint = 0;
    bool reduced_effects = false;
    std::uint8_t texture_detail = 0;
    std::array<bool, 4> options{};
    bridge::Viewport viewport;
    std::optional<fixed_memory::TargetConfig> granted;
    std::optional<fixed_memory::ShadowRequest> shadows;
};
bool same_request(const ResidentRequest& a, const ResidentRequest& b);

// Decides when a finished still image counts as presented, and says so in the report. `last`
// is the system's own record.
void sync(const bridge::ModelBridge& bridge, bridge::ModelReport& report, ModelTarget& target, const UploadView& upload,
          const fixed_memory::FixedMemory& memory, const completion::GpuCompletion& clock,
          std::optional<ResidentRequest>& last);

}  // namespace resident

}  // namespace korvel_render::model::target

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
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::target {

// The still image being prepared: the identities it needs on the GPU, and its serial, 0 until the
// render world stamps it with the submission that draws it.
struct ResidentState {
    std::vector<gpu::AssetId> images;
    std::vector<gpu::AssetId> materials;
    std::atomic<std::uint64_t> serial{0};
};

using ImagePair = std::pair<engine::Handle<engine::Image>, engine::Handle<engine::Image>>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The sky preview the target last showed.
struct PreviewRecord {
    engine::Handle<engine::Image> image;
    std::uint8_t index = 0;
};

// The model view's render target, from set-up to the end of the renderer. The render world gets
// a copy every frame; the copy holds the same shared flags.
struct ModelTarget {
    std::vector<engine::Handle<engine::Image>> atmosphere_images;
    std::optional<PreviewRecord> preview;
    engine::Handle<engine::Image> image;  // reserved at set-up, fixed for the renderer's life
    std::optional<engine::Handle<engine::Image>> environment;  // the scene's own environment picture
    // The model's own environment as it lights the model, published by the environment lighting.
    std::optional<environment::EnvironmentRecord> environment_record;
    std::optional<ImagePair> sky_images;                        // the sky's detail image pair
    std::optional<ImagePair> environment_maps;                  // diffuse and specular
    std::optional<ImagePair> authored_maps;  // the authored light's diffuse and specular maps
    std::optional<ImagePair> mirror_images;                     // the reflection capture's pair
    // The render world has finished a frame of the current content into the target.
    SharedFlag presented = std::make_shared<std::atomic<bool>>(false);
    // The model camera renders this frame.
    SharedFlag active = std::make_shared<std::atomic<bool>>(false);
    // The mirror capture holds a frame of its current inputs.
    SharedFlag mirror_presented = std::make_shared<std::atomic<bool>>(false);
    // The last frame could not be presented and no further frame of the same content can change
    // that: nothing compiles or waits for the GPU, and what is left is no items at all or items on
    // failed pipelines. The model camera then stops asking for frames until the content changes.
    SharedFlag stalled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ResidentState> resident;
    bool atmosphere_pending = false;
    bool maps_missing = false;  // the authored light's maps are not made yet
    bool transition_seen = false;
    std::optional<engine::Handle<engine::Image>> skybox;  // the skybox the target last saw

    bool is_presented() const { return presented->load(std::memory_order_acquire); }
    bool is_stalled() const { return stalled->load(std::memory_order_acquire); }
    void clear_presented() const {
        presented->store(false, std::memory_order_release);
        stalled->store(false, std::memory_order_release);
    }
};

// Marks the one camera that renders the model view.
struct ModelCamera {};

// The clear colour of the model view, sRGB (0.24, 0.28, 0.33), opaque.
inline constexpr std::array<float, 3> clear_srgb{0.24f, 0.28f, 0.33f};

// Once at start-up: the shadow placeholder, the point-light shadow size, the target image's
// handle and `ModelTarget`, the sun and the model camera. Fails with the fixed memory's text,
// creating nothing.
engine::Result setup(engine::App& app);

namespace camera {

// Keeps the model camera, the target image and the report's image in step with the admitted
// reservation.
engine::Result sync(bridge::ModelReport& report, ModelTarget& target, engine::Assets<engine::Image>& images,
                    const bridge::ModelBridge& bridge, const fixed_memory::FixedMemory& memory, engine::World& world);

}  // namespace camera

// What `mark_ready` reads of the render world besides the target, images and pipelines.
struct ReadyPhases {
    const engine::OpaquePhases* opaque = nullptr;
    const engine::TransparentPhases* transparent = nullptr;
    const engine::DepthPhases* depth = nullptr;
    const engine::ShadowPhases* shadows = nullptr;
    const engine::PreparedMaterials* materials = nullptr;
    const completion::GpuCompletion* completion = nullptr;
    // Fails naming the parameter and the missing field.
    static std::expected<ReadyPhases, std::string> fetch(engine::App& render);
};

// After the render phase: `presented` once the target holds a complete frame of the current
// content, and the resident request's serial once its images and materials are on the GPU.
void mark_ready(const ModelTarget* target, const gpu::PreparedImages& images, const engine::PipelineCache& cache,
                const ReadyPhases& phases);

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

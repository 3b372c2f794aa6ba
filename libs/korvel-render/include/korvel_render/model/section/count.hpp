#pragma once
// The section cut's winding count: a second camera ("Cut winding count", order −3, layer 4)
// renders every cut element's surfaces behind the plane into a float image, adding +1 for each
// front face and −1 for each back face whatever the depth, so that the fill can tell where the
// plane lies inside a solid. `CutCount` owns the count image, its memory lease and the count
// material; `sync` keeps the camera, the image and the material's plane in step with the scene's
// plane, the admitted reservation and the model camera.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/extended_material.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::section::count {

using korvel_content::reservation::Lease;

namespace limits {
// Device bytes asked per pixel of the count image.
inline constexpr std::uint64_t bytes_per_pixel = 28;
// While more than this many images wait to retire, no new one is made.
inline constexpr std::size_t retired_images = 3;
inline constexpr std::uint64_t ready_delay = 2;
inline constexpr std::uint64_t retire_delay = 5;
inline constexpr std::int32_t camera_order = -3;
inline constexpr std::uint32_t layer = 4;
}  // namespace limits

namespace texts {
inline constexpr std::string_view camera_name = "Cut winding count";
inline constexpr std::string_view shader_path = "embedded://korvel/render/model/section_count.wesl";
inline constexpr std::string_view bind_group = "CountMaterial";
inline constexpr std::string_view model_camera_query = "model::section::count::sync::ModelCamera";
inline constexpr std::string_view count_camera_query = "model::section::count::sync::CountCamera";
}  // namespace texts

// The count shader's asset identifier in the shader store.
inline constexpr engine::AssetUuid shader_id{0x6b, 0x76, 0x5f, 0x63, 0x75, 0x74, 0x63, 0x6f,
                                             0x75, 0x6e, 0x74, 0x00, 0x00, 0x00, 0x00, 0x01};

// How count draws are drawn: additively in the transparent phase, both faces, depth test
// "always" without writes, the colour and alpha blend one + one.
struct CountPipeline {
    enum class Factor : std::uint8_t { One };
    enum class Operation : std::uint8_t { Add };
    enum class Compare : std::uint8_t { Always };
    struct Blend {
        Factor source = Factor::One;
        Factor destination = Factor::One;
        Operation operation = Operation::Add;
    };
    bool additive = true;
    bool cull_faces = false;
    Compare depth_compare = Compare::Always;
    bool depth_write = false;
    Blend colour{};
    Blend alpha{};
};

// The material every count draw wears: the plane in world space (normal x, y, z, offset w; a
// point p is kept when plane · (p, 1) ≥ 0).
struct CountMaterial {
    std::array<float, 4> plane{0, 0, 0, 1};
    static constexpr CountPipeline pipeline{};
};
// The material's uniform (binding 0): the plane's four floats, little-endian.
std::array<std::uint8_t, 16> uniform_bytes(const CountMaterial& material);

// The draw entity's count material.
struct CountMaterialOf {
    engine::Handle<CountMaterial> material;
};

// Marks the count camera.
struct CountCamera {};

// The count image: a float render target of the model view's size.
engine::Image count_image(std::uint32_t width, std::uint32_t height);
// Its device bytes: width × height × 28, none on overflow.
std::optional<std::uint64_t> image_bytes(std::uint32_t width, std::uint32_t height);

struct RetiredImage {
    std::uint64_t serial = 0;  // the release serial
    Lease lease;
};

struct CutCount {
    std::vector<RetiredImage> retired;
    std::optional<engine::Handle<CountMaterial>> material;
    std::optional<engine::Handle<engine::Image>> image;
    std::optional<Lease> lease;  // with `image`
    std::array<std::uint32_t, 2> size{0, 0};
    std::uint64_t ready_serial = 0;
};

// Start-up: the count material with the plane that keeps everything, `CutCount` and the count
// camera (inactive, targeting nothing of 1 × 1, layer 4 only, one sample).
engine::Result setup(engine::App& app);

// What `sync` works on.
struct SyncContext {
    engine::World& world;
    const bridge::ModelBridge& bridge;
    bridge::ModelReport& report;
    const target::fixed_memory::FixedMemory& memory;
    const target::ModelTarget& target;
    const completion::GpuCompletion& clock;
    engine::Assets<engine::Image>& images;
    engine::Assets<CountMaterial>& materials;
    CutCount& count;
};

// Once per presentation, before the section upload: retires the images the GPU is done with,
// mirrors the model camera's temporal jitter, writes the plane into the count material, and
// switches the pass on (an image of the target's size bound to the active count camera, which
// follows the model camera) or off. Fails with the single-camera query's text, or when a lease
// cannot move to its next stage; a lease that cannot move to its retiring stage still waits in
// `retired` for the GPU, since the GPU may still be drawing into its image.
engine::Result sync(SyncContext context);
engine::Result sync_system(engine::App& app);

// ---- The render world ----

// The views the render world draws, with their temporal settings.
struct ExtractedView {
    engine::Entity camera;
    bool count = false;                // has `CountCamera`
    bool temporal_aa = false;          // has the engine's temporal anti-aliasing
    std::optional<engine::TemporalJitter> jitter;
};
struct ExtractedViews {
    std::vector<ExtractedView> views;
};
// Main world to render world: the active cameras with a target, in entity order.
void extract(engine::App& main, engine::App& render);
// Render world, before the view uniforms: the count views take the jitter of the first view with
// temporal anti-aliasing and a jitter that is not a count view; nothing is written without one.
void copy_jitter(ExtractedViews& views);
engine::Result copy_jitter_system(engine::App& render);

// The count material's device material: drawn by the count program, additively, both faces,
// depth test "always" without writes, in the transparent pass of the count camera.
inline constexpr std::uint32_t material_tag = 0x434f554e;
engine::Handle<engine::StandardMaterial> device_handle(const engine::Handle<CountMaterial>& material);
engine::StandardMaterial device_record(const CountMaterial& material);
// Main world to render world: the count material store's changes and the visible count draws.
void extract_draws(engine::App& main, engine::App& render);

// The installation: the count material's store and the extraction of the views; the systems are
// placed by the model plug-in.
void install(engine::App& app);

}  // namespace korvel_render::model::section::count

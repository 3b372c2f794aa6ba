#pragma once
// A published drawing placed in the model: its placement, the `Sampling` block its material
// samples the drawing's texture with, and the `DrawingMaterial` record with the pipeline
// properties the quad is drawn with.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/world.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/instance_memory.hpp"
#include "korvel_render/resource_memory.hpp"

namespace korvel_render::model::drawing {

// Four corners in model coordinates (c3 the image's top-left, c2 top-right, c1 bottom-right, c0
// bottom-left) and the drawing's plane: every point p of it has normal · p + offset = 0.
struct Placement {
    std::array<std::array<float, 3>, 4> corners{};
    std::array<float, 3> normal{0, 0, 1};
    float offset = 0;
    bool operator==(const Placement&) const = default;
};

namespace sampling {

// The material's uniform block, two vec4<f32>.
struct Sampling {
    std::array<float, 4> plane{};       // xyz: normal; w: offset
    std::array<float, 4> dimensions{};  // content width, height; texture width, height (pixels)
    bool operator==(const Sampling&) const = default;
};
static_assert(sizeof(Sampling) == 32);

// A corner lies on the plane when its residual is within 2^-20 of its scale (at least 1). With
// every corner on the plane the plane is kept; otherwise it is moved through the first corner,
// with the normal as given.
Sampling from_placement(const Placement& placement, std::uint32_t content_width, std::uint32_t content_height,
                        std::uint32_t texture_width, std::uint32_t texture_height);

// Where the drawing program samples for a UV: in texels of the content, kept half a texel inside
// it, normalised by the whole texture's size.
std::array<float, 2> sample_point(const std::array<float, 2>& uv, const std::array<float, 4>& dimensions);

// The program's uniform block: `Sampling` at 0 and the opacity at 32 (std140, 48 bytes).
inline constexpr std::size_t block_bytes = 48;
std::array<std::uint8_t, block_bytes> block(const Sampling& sheet, float opacity);

// The drawing program: the drawing's image at texture unit 0, the block at uniform binding 0,
// the plane's own depth (priority 0) written.
engine::device::PipelineDesc pipeline();

}  // namespace sampling

// How the drawing's quad is drawn: blended in the transparent pass and, with a depth bias of
// −∞, before every other transparent item of the view; both faces; reverse depth, so the test is
// "greater", with depth writes.
struct DrawingPipeline {
    bool blend = true;
    float depth_bias = -std::numeric_limits<float>::infinity();
    bool cull_faces = false;
    enum class Compare : std::uint8_t { Greater } depth_compare = Compare::Greater;
    bool depth_write = true;
    bool casts_shadows = false;
};

// The material of one placed drawing, its fields in the order of their bindings.
template <class GpuImage>
struct DrawingMaterial {
    sampling::Sampling sheet;                  // binding 0
    engine::Handle<GpuImage> image;            // bindings 1 and 2: texture and sampler
    float opacity = 1;                         // binding 3, 0 to 1
    static constexpr DrawingPipeline pipeline{};
};

// ---- Placing a published drawing in the model ----

using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceLedger;
using SharedLease = std::shared_ptr<Lease>;

inline constexpr std::string_view entity_name = "Published drawing overlay";
inline constexpr std::uint32_t model_layer = 2;

// A drawing's GPU-ready picture: every mip level tightly packed, level 0 first. Two drawings are
// the same drawing when they share this object.
struct DrawingImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t content_width = 0;
    std::uint32_t content_height = 0;
    std::uint32_t texture_width = 0;
    std::uint32_t texture_height = 0;
    std::uint32_t levels = 1;
    std::uint8_t format = 2;  // 0 ASTC 4×4 sRGB, 1 ETC2 RGBA8 sRGB, 2 BC7 sRGB
};

struct RequestedDrawing {
    std::shared_ptr<const DrawingImage> image;
    Placement placement;
};
// A published scene as the drawing's steps see it: the scene (compared by identity) and the
// drawing it shows, if any.
struct ShownScene {
    std::shared_ptr<const void> scene;
    std::optional<RequestedDrawing> drawing;
};

// The sampler a drawing's image is read with: linear filtering and mip filtering, clamped along
// U, V and W, no anisotropy, levels of detail 0 to 32.
struct Sampler {
    bool linear = true;
    bool clamp = true;
    std::uint32_t anisotropy = 1;
    float lod_min = 0;
    float lod_max = 32;
};

// A GPU image made from raw mip data; the render world gives it its texture.
struct StreamImage {
    resource_memory::TextureDescription description;
    std::shared_ptr<const DrawingImage> source;
    Sampler sampler;
};

using Material = DrawingMaterial<StreamImage>;
// The drawing entity's material and its marker components.
struct MaterialOf {
    engine::Handle<Material> material;
};
struct NoShadowCaster {};
struct Name {
    std::string value;
};

namespace prepare {
// Shared with the render world: the image `prepare` made, and whether it has its GPU copy.
struct DrawingReady {
    std::optional<engine::Handle<StreamImage>> image;
    std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
};
}  // namespace prepare

struct DrawingAssets {
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<StreamImage> image;
    engine::Handle<Material> material;
    engine::Entity entity;
    SharedLease lease;  // the image's
};

struct Prepared {
    std::shared_ptr<const DrawingImage> image;
    SharedLease lease;  // the GPU image's
    Lease staging;
};

struct DrawingUpload {
    std::vector<std::pair<std::uint64_t, SharedLease>> retiring;
    std::vector<std::pair<std::uint64_t, Lease>> retiring_staging;
    std::optional<DrawingAssets> current;
    std::optional<std::pair<ShownScene, DrawingAssets>> parked;
    std::optional<ShownScene> shown;
    std::optional<Prepared> prepared;
    bool opacity_applied = false;
    std::uint8_t last_transparency = 0;
};

// What the drawing's steps change besides their own state.
struct SheetAssets {
    engine::World& world;  // its command queue spawns, hides and despawns the entity
    resource_memory_publication::MeshPublisher& publisher;
    engine::Assets<StreamImage>& images;
    engine::Assets<Material>& materials;
};

// The image description of a drawing picture, by its format code.
std::optional<resource_memory::TextureDescription> describe(const DrawingImage& image);

namespace prepare {
// Main world, every frame: gives back memory the GPU is done with, and makes the GPU image of a
// newly requested drawing once the earlier drawings' image memory has all been given back.
void prepare(const std::optional<ShownScene>& request, const ResourceLedger& budget, gpu::FeatureBits features,
             DrawingUpload& upload, DrawingReady& ready, engine::Assets<StreamImage>& images,
             bridge::ModelReport& report, const completion::GpuCompletion& clock);
// Render world, after the render step: the image `prepare` made has its GPU copy.
void mark_ready(const DrawingReady& ready, const gpu::PreparedImages& images);
}  // namespace prepare

// Takes the drawing's entity and assets down; the image lease (at its retiring stage) is pushed
// on `retiring` with the retire serial. With a failure the assets still wait there for the GPU,
// and the text is returned.
std::optional<std::string> retire(DrawingAssets assets, SheetAssets& sheet, DrawingUpload& upload,
                                  const completion::GpuCompletion& clock);

// Main world, every frame: applies the transparency, brings back a parked drawing, places a ready
// one, and parks or retires the one it replaces.
void sync(const std::optional<ShownScene>& request, bool transition_trace, std::uint8_t transparency,
          const ResourceLedger& budget, bridge::ModelReport& report, DrawingUpload& upload,
          prepare::DrawingReady& ready, SheetAssets& sheet, const completion::GpuCompletion& clock);

// ---- The drawing a published scene shows ----

// One drawing picture per overlay picture the application published, so that a picture shown
// twice is the same drawing: the records are kept while anything (the shown, parked or prepared
// drawing) holds them.
struct OverlayImages {
    std::vector<std::pair<std::weak_ptr<const void>, std::weak_ptr<const DrawingImage>>> known;
};

// The scene and the drawing laid into it, if any; none without a scene.
std::optional<ShownScene> shown_scene(const std::shared_ptr<const bridge::Scene>& scene, OverlayImages& images);

namespace render {

// The placed drawing as the render world draws it: its images on the device, its materials (the
// drawing program's: its content sampled by its `Sampling`, its opacity blended, both faces, its
// plane's own depth written where it is nearer) and its entities, each frame drawn first in the
// transparent pass of every view that sees its layer.
struct Item {
    engine::Entity entity;
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<Material> material;
    engine::Matrix model = engine::identity;
    std::uint32_t layers = 1;
};
struct Extracted {
    std::vector<std::pair<engine::Handle<StreamImage>, std::optional<StreamImage>>> images;
    std::vector<std::pair<engine::Handle<Material>, std::optional<Material>>> materials;
    std::vector<Item> items;
};

// What the render world holds of the drawings on the device.
class PreparedDrawings final : public gpu::PreparedImages {
public:
    bool prepared(const gpu::AssetId& image) const override { return images.contains(image); }
    std::map<gpu::AssetId, engine::device::ImageId> images;
    struct MaterialEntry {
        engine::device::MaterialId id = 0;
    };
    std::map<gpu::AssetId, MaterialEntry> materials;
    // Materials whose image is not on the device yet.
    std::map<engine::Handle<Material>, Material> waiting;
};

// The phase item's material handle of a drawing material: an identifier handle of its own
// namespace, under which the render world's prepared materials hold the drawing's device material.
engine::Handle<engine::StandardMaterial> phase_material(const engine::Handle<Material>& material);

// The device's image of a drawing picture: its levels cut from the tightly packed bytes, read
// clamped without anisotropy. Fails when the bytes do not fill the levels exactly.
std::expected<engine::device::ImageData, std::string> image_data(const StreamImage& image);

// Main world to render world: the drawing stores' changes and the visible drawing entities.
void extract(engine::App& main, engine::App& render);
// Render world, after the engine's asset preparation: images and materials reach the device.
engine::Result prepare_assets(engine::App& render);
// Render world, after the engine's phase queue: the drawings first among the transparent items.
engine::Result queue(engine::App& render);

}  // namespace render

}  // namespace korvel_render::model::drawing

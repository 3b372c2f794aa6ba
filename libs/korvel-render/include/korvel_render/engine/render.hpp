#pragma once
// What the engine draws with: the components of cameras and drawn entities in the main world,
// the mesh, material and shader stores, and the render world that turns them into device work
// each frame. The render world runs on the main thread (no pipelining): extraction and the
// phases up to render after the main world's last schedule and before the window's frame is
// drawn, so the UI samples this frame's target; clean-up after the window's frame.
//
// Render world, each frame:
// - extraction: the views (active cameras with a target image) and the visible entities on
//   their layers, with the asset stores' changes;
// - prepare assets: meshes and materials reach the device, the target image gets its device
//   target (size from the image, samples from the camera that draws into it); mesh slabs;
// - prepare resources: the phase items of every view (depth prepass and opaque, or transparent),
//   each with the cached pipeline it needs; an entity whose world box (its mesh's local bounds
//   under its world matrix) lies outside the view's frustum is left out unless it carries
//   `NoFrustumCulling` or `NoCpuCulling`; opaque entities of one mesh and material become one
//   instanced item unless they carry `NoAutomaticBatching`; view matrices;
// - prepare bind groups: the pipeline cache builds queued pipelines and polls building ones;
// - render: the views whose items' pipelines are all ready draw in camera order;
// - clean-up: the phases are emptied.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/gpu.hpp"

namespace korvel_render::engine {

using device::Colour;
using device::Matrix;

inline constexpr Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// ---- Main-world assets ----
struct Mesh {
    device::MeshData data;
};
struct Image;
// A material drawn by programs of its own rather than the forward program: the program of the
// colour passes, the depth prepass's (none: the material's items are not in the depth prepass),
// its uniform block and the images it samples (texture units 3 to 5), and its depth test and
// blending. Pipelines are told apart by their labels, so each variant's label is its own.
struct MaterialProgram {
    device::PipelineDesc main;
    std::optional<device::PipelineDesc> depth;
    std::vector<std::uint8_t> block;
    std::array<std::optional<Handle<Image>>, 3> images{};
    device::DepthCompare depth_compare = device::DepthCompare::GreaterEqual;
    device::Blending blending = device::Blending::Premultiplied;
    bool block_plane = false;  // the block starts with the plane the programs cut at
};

struct StandardMaterial {
    Colour base_colour{1, 1, 1, 1};  // linear
    bool transparent = false;        // drawn in the transparent pass (alpha blended)
    std::optional<Handle<Image>> base_colour_texture;
    float metallic = 0.0f;
    float perceptual_roughness = 0.5f;
    float reflectance = 0.5f;
    bool alpha_mask = false;  // cut below `alpha_cutoff` (opaque pass)
    // With `alpha_mask`: a cut-out whose alpha covers the samples of a multisampled target.
    bool alpha_to_coverage = false;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
    Colour emissive{0, 0, 0, 1};  // linear; its red, green and blue are added to the colour drawn
    bool unlit = false;           // shaded by its colours alone, without the scene's lights
    float depth_bias = 0.0f;      // moves the depth of its fragments towards the camera
    std::shared_ptr<const MaterialProgram> program;  // none: the forward program
};
struct Shader {
    std::string source;
};

// ---- Main-world components ----
struct Transform {
    Matrix matrix = identity;  // local to world
};
// The world transform of an eye at `eye` looking at `target`.
Transform look_at(std::array<float, 3> eye, std::array<float, 3> target, std::array<float, 3> up);

struct RenderTarget {
    std::optional<Handle<Image>> image;  // none: no target
    std::uint32_t width = 1;              // the size of "no target"
    std::uint32_t height = 1;
    float scale = 1.0f;
    bool operator==(const RenderTarget&) const = default;
};
struct Camera {
    bool active = true;
    std::int32_t order = 0;
    RenderTarget target;
    std::optional<Colour> clear;  // linear; none keeps what the target holds
};
// A perspective with reverse-Z depth and no far plane, unless `matrix` gives the lens itself
// (view to clip space, reverse-Z: an oblique near plane, an orthographic view).
struct Projection {
    float fov_y = 0.785398f;
    float near = 0.1f;
    std::optional<Matrix> matrix;
};
// The lens as a matrix for a target of `aspect` (width over height).
Matrix projection_matrix(const Projection& projection, float aspect);
// Whether the lens is a perspective: no matrix, or one whose w reads the view depth.
bool is_perspective(const Projection& projection);
// The inverse of an affine transform (rotation, scale, possibly mirrored, and translation).
using korvel_base::vecmath::affine_inverse;
// Samples per pixel; 1 is multisampling off.
struct Msaa {
    std::uint32_t samples = 1;
    bool operator==(const Msaa&) const = default;
};
// One bit per layer; an item is seen by a camera that shares a layer with it.
struct RenderLayers {
    std::uint32_t mask = 1;
    static RenderLayers layer(std::uint32_t n) { return {1u << n}; }
};
struct Skybox {
    Handle<Image> image;
    float brightness = 1000.0f;
};
struct AmbientLight {
    Colour colour{1, 1, 1, 1};
    float brightness = 80.0f;
};
struct DirectionalLight {
    Colour colour{1, 1, 1, 1};
    float illuminance = 10'000.0f;
    bool shadows = false;
    float depth_bias = 0.02f;
    float normal_bias = 1.8f;
    bool contact_shadows = false;
};
struct SunDisk {
    float angular_size = 0.0349066f;
    float intensity = 1.0f;
};
struct CascadeShadows {
    std::uint32_t cascades = 4;
    float first_far = 5.0f;
    float maximum_distance = 1000.0f;
    float minimum_distance = 0.1f;
    float overlap = 0.2f;
    std::vector<float> bounds;  // each cascade's far bound
    bool operator==(const CascadeShadows&) const = default;
};
// The engine's cascade builder: n cascades (at least 1), the first far bound as given and the
// others spaced by a constant ratio up to the maximum distance.
CascadeShadows build_cascades(std::uint32_t n, float minimum_distance, float maximum_distance, float first_far,
                              float overlap);
// One cascade of the sun's shadow as the device draws and samples it: world to the light's clip
// space (x and y in -1 to 1 across the cascade, depth 1 nearest the sun and 0 farthest, reverse-Z
// as the cameras), the far view distance it covers and the world size of one of its texels.
struct ShadowCascade {
    std::array<float, 16> light_clip{};
    float far_bound = 0.0f;
    float texel_world = 0.0f;
};
// The cascades for a camera (its world matrix and projection) and a sun shining from
// `towards_sun` (unit length) onto maps of `size` texels a side: each cascade's slice of the view,
// from the previous bound less the overlap to its own bound, in a sphere around the slice (so the
// map does not change size as the view turns), its centre and depth origin kept on a grid of
// whole texels (a sixty-fourth of the map, the map widened by that step each way), so that the
// shadow's edges do not crawl as the view moves and a view moved by less than a step keeps its
// light clip exactly, and its depth reaching `caster_reach` towards the sun beyond the sphere for
// what casts into the slice from outside it.
std::vector<ShadowCascade> shadow_cascades(const CascadeShadows& c, const std::array<float, 16>& camera_world,
                                           const std::array<float, 16>& projection, const std::array<float, 3>& towards_sun,
                                           std::uint32_t size, float caster_reach);
struct Mesh3d {
    Handle<Mesh> mesh;
};
struct MeshMaterial {
    Handle<StandardMaterial> material;
};
// Markers: the entity is not culled against the view frustum on the CPU; the entity is never
// merged with others of the same mesh and material into an instanced draw; the camera asks for
// occlusion culling.
struct NoFrustumCulling {};
struct NoAutomaticBatching {};
struct OcclusionCulling {};
// Marker: the entity leaves CPU frustum culling because the GPU culls it instead: its draws are
// `gpu_culled` items, which a device with GPU culling culls against the view (and, on a camera
// with `OcclusionCulling`, against its depth); on a device without it they are simply not culled.
struct NoCpuCulling {};
// Marks an item that casts no shadow (it is still lit and shadowed).
struct NotShadowCaster {};
struct Visibility {
    bool visible = true;
};
// The engine's temporal anti-aliasing of a camera (with the flag that throws its history away
// for the next frame) and the sub-pixel offset its projection is jittered by each frame. The
// model view's effects decide them and the count camera follows the jitter.
// The engine draws both: each frame it shifts the projection by the next offset of its
// sequence, writes it into the camera's jitter and clears the reset flag once it has read it.
struct TemporalAntiAliasing {
    bool reset = false;
};
struct TemporalJitter {
    std::array<float, 2> offset{0, 0};
    bool operator==(const TemporalJitter&) const = default;
};
// The prepasses a camera asks for.
struct DepthPrepass {};
struct NormalPrepass {};
struct MotionVectorPrepass {};

// The camera effects the model view decides. The engine keeps them as the camera's settings and
// does not draw them yet; their passes come with the engine's effects.
struct Hdr {};
enum class SmaaPreset : std::uint8_t { Low, Medium, High, Ultra };
// Drawn as the device's edge smoothing (engine/antialiasing.hpp), whatever the preset.
struct Smaa {
    SmaaPreset preset = SmaaPreset::High;
};
enum class AmbientOcclusionQuality : std::uint8_t { Low, Medium, High, Ultra };
struct ScreenSpaceAmbientOcclusion {
    AmbientOcclusionQuality quality = AmbientOcclusionQuality::High;
    float radius = 0.5f;
    float object_thickness = 0.25f;
};
struct Bloom {
    float intensity = 0.15f;
    float low_frequency_boost = 0.7f;
    float low_frequency_boost_curvature = 0.95f;
    float high_pass_frequency = 1.0f;
    float prefilter_threshold = 0.0f;
    float prefilter_threshold_softness = 0.0f;
    bool energy_conserving = true;
    std::uint32_t max_mip_dimension = 512;
    std::array<float, 2> scale{1, 1};
};
enum class Tonemapping : std::uint8_t { None, Reinhard, KhronosPbrNeutral };
enum class DebandDither : std::uint8_t { Disabled, Enabled };
struct ColorGradingSection {
    float saturation = 1, contrast = 1, gamma = 1, gain = 1, lift = 0;
    bool operator==(const ColorGradingSection&) const = default;
};
struct ColorGrading {
    float exposure = 0, temperature = 0, tint = 0, hue = 0, post_saturation = 1;
    std::array<float, 2> midtones_range{0.2f, 0.7f};
    ColorGradingSection shadows, midtones, highlights;
    bool operator==(const ColorGrading&) const = default;
};
// Image-based ambient light from a diffuse and a specular cube map.
struct EnvironmentMapLight {
    Handle<Image> diffuse;
    Handle<Image> specular;
    float intensity = 1;
    std::array<float, 4> rotation{0, 0, 0, 1};  // quaternion
    bool affects_lightmapped = true;
};
// The camera's exposure as EV100.
struct Exposure {
    float ev100 = 9.7f;
};

// The engine's physically based atmosphere: the scattering medium (an asset), the planet with
// its air on an entity of its own (placed by the entity's transform, lengths in metres), the
// tables a camera renders it with, and the probe that turns the rendered sky into image-based
// light. The engine keeps them as settings and does not draw them yet.
struct ScatteringMedium {
    bool earth_like = true;
    std::uint32_t falloff_resolution = 256;
    std::uint32_t phase_resolution = 256;
    bool operator==(const ScatteringMedium&) const = default;
};
struct Atmosphere {
    double bottom_radius = 6'360'000.0;
    double top_radius = 6'460'000.0;
    std::array<float, 3> ground_albedo{0.3f, 0.3f, 0.3f};
    Handle<ScatteringMedium> medium;
};
enum class AtmosphereMethod : std::uint8_t { LookupTables, Raymarched };
struct AtmosphereSettings {
    std::array<std::uint32_t, 2> transmittance_size{256, 128};
    std::uint32_t transmittance_samples = 40;
    std::array<std::uint32_t, 2> multiscattering_size{32, 32};
    std::uint32_t multiscattering_directions = 64;
    std::uint32_t multiscattering_samples = 20;
    std::array<std::uint32_t, 2> sky_view_size{400, 200};
    std::uint32_t sky_view_samples = 16;
    std::array<std::uint32_t, 3> aerial_view_size{32, 32, 32};
    std::uint32_t aerial_view_samples = 10;
    float aerial_view_max_distance = 32'000.0f;
    std::uint32_t sky_max_samples = 16;
    AtmosphereMethod method = AtmosphereMethod::LookupTables;
    bool operator==(const AtmosphereSettings&) const = default;
};
// A probe lit by the atmosphere: its environment cube side and how strongly it lights.
struct AtmosphereEnvironmentMapLight {
    float intensity = 1.0f;
    std::array<std::uint32_t, 2> size{512, 512};
    bool affects_lightmapped = true;
};
// A probe that filters an environment cube into image-based light.
struct GeneratedEnvironmentMapLight {
    Handle<Image> environment_map;
    float intensity = 1.0f;
    std::array<float, 4> rotation{0, 0, 0, 1};  // quaternion
    bool affects_lightmapped = true;
};
// What the engine attaches to a probe once it has generated its light: the filtered diffuse and
// specular maps, and for an atmosphere probe the environment cube it rendered the sky into.
struct GeneratedEnvironmentMaps {
    Handle<Image> diffuse;
    Handle<Image> specular;
};
struct GeneratedEnvironmentCube {
    Handle<Image> image;
};
// The engine's directional-light shadow map side.
struct DirectionalLightShadowMap {
    std::uint32_t size = 2048;
};
// The engine's point-light shadow map side.
struct PointLightShadowMap {
    std::uint32_t size = 1024;
};

// ---- Render-world resources ----
struct RenderDevice {
    std::shared_ptr<device::Device> device;
};
// Marks the render world's asset server (shaders and pipelines are built there).
struct AssetServer {};

struct ExtractedView {
    Entity camera;
    std::int32_t order = 0;
    Handle<Image> target;
    std::uint32_t samples = 1;
    Matrix view = identity;        // world to view
    Matrix projection = identity;  // reverse-Z
    std::optional<Colour> clear;
    std::uint32_t layers = 1;
    device::Lighting lighting;
    // The images behind the view's image-based light and its sky, and their scales; the device's
    // names are filled in when the images are on the device.
    std::optional<std::pair<Handle<Image>, Handle<Image>>> environment_maps;
    std::optional<Handle<Image>> sky;
    float sky_brightness = 0.0f;
    // The sun's shadow the view receives: its light's cascades, map side and biases.
    struct Shadows {
        CascadeShadows cascades;
        std::array<float, 3> towards_sun{0, 0, 1};
        std::uint32_t size = 1;
        float depth_bias = 0.0f;
        float normal_bias = 0.0f;
    };
    std::optional<Shadows> shadows;
    // An HDR camera's finish: its grading and whether it dithers (the tone map is the lighting's).
    bool hdr = false;
    device::Grading grading;
    bool deband = false;
    // The camera's ambient occlusion and bloom (lengths in world units), as the device draws them.
    std::optional<device::AmbientOcclusion> ambient_occlusion;
    std::optional<device::Bloom> bloom;
    // The atmosphere over the view's picture: a camera with atmosphere settings under a planet.
    std::optional<device::Atmosphere> atmosphere;
    // A sky drawn by a program of its own in place of the cube, as the render world's steps hand
    // it over before the render step: its pipeline, its uniform block and the two images it
    // samples. It is drawn once the pipeline is ready and both images are on the device.
    struct SkyProgram {
        std::uint32_t pipeline = 0;  // the pipeline cache's identifier
        std::vector<std::uint8_t> block;
        std::array<Handle<Image>, 2> images{};
    };
    std::optional<SkyProgram> sky_program;
    // The view's edge smoothing (the camera has SMAA settings) and its temporal anti-aliasing:
    // the frame's jitter in pixels (a camera with a temporal jitter), whether the history is
    // thrown away (present with temporal anti-aliasing), and the projection before the jitter.
    bool edge_smoothing = false;
    bool occlusion_culling = false;  // the camera has `OcclusionCulling`
    std::optional<std::array<float, 2>> jitter;
    std::optional<bool> temporal_reset;
    Matrix unjittered_projection = identity;
};
// The views whose last pass drew with bloom: the device keeps bloom's textures for them until
// they are released.
struct BloomTextures {
    std::set<Entity> views;
};
struct ExtractedViews {
    std::vector<ExtractedView> views;  // by camera order
};
struct ExtractedItem {
    Entity entity;
    Handle<Mesh> mesh;
    Handle<StandardMaterial> material;
    Matrix model = identity;
    std::uint32_t layers = 1;
    bool frustum_culled = true;  // neither `NoFrustumCulling` nor `NoCpuCulling`
    bool gpu_culled = false;     // `NoCpuCulling` without `NoFrustumCulling`
    bool batched = true;         // no `NoAutomaticBatching`
    bool casts_shadow = true;    // no `NotShadowCaster`
};
struct ExtractedItems {
    std::vector<ExtractedItem> items;
};
// The asset stores' changes since the last frame, with the values they had then. A mesh is the
// store's own value, shared (none when it was removed): its bytes are not copied on their way to
// the device.
struct ExtractedAssets {
    std::vector<std::pair<Handle<Mesh>, std::shared_ptr<const Mesh>>> meshes;
    std::vector<std::pair<Handle<StandardMaterial>, std::optional<StandardMaterial>>> materials;
    std::vector<std::pair<Handle<Image>, std::optional<Image>>> images;
};

// The pipeline cache. A pipeline is asked for by its description (the same label gives the same
// pipeline), waits in the queue until the prepare-bind-groups phase hands it to the device, is
// creating while the device builds it, and ends ok or failed.
enum class PipelineState : std::uint8_t { Queued, Creating, Ok, Failed };
using CachedPipelineId = std::uint32_t;
struct CachedPipeline {
    device::PipelineDesc desc;
    PipelineState state = PipelineState::Queued;
    device::PipelineId device_id = 0;
    std::string log;
    bool compute = false;
};
class PipelineCache final : public gpu::PipelineCache {
public:
    CachedPipelineId queue(const device::PipelineDesc& desc);
    // Hands queued pipelines to the device and asks building ones for their state.
    void process(device::Device& device);
    const std::vector<CachedPipeline>& pipelines() const { return pipelines_; }
    // Queued or creating.
    std::uint64_t waiting() const override;
    std::optional<std::string> first_failure() const override;
    // An identifier of this cache's list whose pipeline is an ok render pipeline.
    bool ready_render_pipeline(CachedPipelineId id) const;
    // For checks: a pipeline of the list in a given state.
    void set_state(CachedPipelineId id, PipelineState state, std::string log = {});
    CachedPipelineId add_compute(std::string label);

private:
    std::vector<CachedPipeline> pipelines_;
};

// The prepared GPU copies of assets, looked up by identity.
class PreparedImages final : public gpu::PreparedImages {
public:
    struct Entry {
        std::uint32_t width = 0, height = 0, samples = 1;
        device::ImageId id = 0;  // a sampled image's device image; 0 for the render target
    };
    bool prepared(const gpu::AssetId& image) const override { return entries.contains(image); }
    std::map<gpu::AssetId, Entry> entries;
};
class PreparedMeshes final : public gpu::PreparedMeshes {
public:
    struct Entry {
        device::MeshId id = 0;
        bool indexed = false;
        std::uint64_t vertex_bytes = 0;
        std::uint64_t index_bytes = 0;
        // The mesh's local bounds (smallest and largest corner); none for a mesh without
        // finite positions, which is never culled.
        std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>> bounds;
    };
    std::optional<bool> indexed(const gpu::AssetId& mesh) const override;
    std::map<gpu::AssetId, Entry> entries;
};
struct PreparedMaterials {
    struct Entry {
        device::MaterialId id = 0;
        bool transparent = false;
        std::shared_ptr<const MaterialProgram> program;  // none: the forward program
        float depth_bias = 0.0f;  // moves the item towards the eye in the transparent order
    };
    std::map<gpu::AssetId, Entry> entries;
    bool contains(const gpu::AssetId& material) const { return entries.contains(material); }
};

// The mesh allocator: vertex and index data in shared slabs of `slab_bytes`, data of that size
// or more in a slab of its own.
class MeshAllocator final : public gpu::MeshAllocator {
public:
    std::uint64_t slab_bytes = 4'194'304;
    void place(const gpu::AssetId& mesh, std::uint64_t vertex_bytes, std::uint64_t index_bytes);
    void free(const gpu::AssetId& mesh);
    gpu::MeshSlabs slabs_of(const gpu::AssetId& mesh) const override;
    bool holds(const gpu::AssetId& mesh) const override { return placed_.contains(mesh); }
    std::size_t held_count() const { return placed_.size(); }
    std::vector<gpu::AssetId> held() const {
        std::vector<gpu::AssetId> out;
        for (const auto& [id, p] : placed_) out.push_back(id);
        return out;
    }
    std::optional<gpu::Slab> slab(std::uint32_t id) const override;

private:
    struct SlabState {
        bool large = false;
        bool index = false;
        std::uint64_t used = 0;
        std::uint32_t users = 0;
    };
    std::uint32_t take(std::uint64_t bytes, bool index);
    void give(std::uint32_t slab, std::uint64_t bytes);
    struct Placement {
        std::optional<std::uint32_t> vertex, index;
        std::uint64_t vertex_bytes = 0, index_bytes = 0;
    };
    std::map<gpu::AssetId, Placement> placed_;
    std::map<std::uint32_t, SlabState> slabs_;
    std::uint32_t next_ = 0;
};

// One phase item: an entity of a view, drawn with a cached pipeline. An instanced item stands
// for several entities of one mesh and material: `model` is then the identity and `instances`
// holds each entity's world matrix (`entity` is the first of them).
struct PhaseItem {
    Entity entity;
    CachedPipelineId pipeline = 0;
    Handle<Mesh> mesh;
    Handle<StandardMaterial> material;
    Matrix model = identity;
    bool depth_write = false;  // in the transparent phase: also writes depth
    std::vector<Matrix> instances;
    bool gpu_culled = false;  // the device culls its copies
};
// The items of one kind of phase, per view (camera entity).
template <int Kind>
struct RenderPhases {
    std::map<Entity, std::vector<PhaseItem>> views;
    std::size_t item_count() const {
        std::size_t n = 0;
        for (const auto& [view, items] : views) n += items.size();
        return n;
    }
};
using OpaquePhases = RenderPhases<0>;
using TransparentPhases = RenderPhases<1>;
using DepthPhases = RenderPhases<2>;
using ShadowPhases = RenderPhases<3>;

// Names of the engine's own systems, which the renderer's installation orders its own against.
namespace steps {
inline constexpr std::string_view prepare_assets = "korvel_render::engine::prepare_assets";
inline constexpr std::string_view allocate_meshes = "korvel_render::engine::allocate_meshes";
inline constexpr std::string_view queue_phases = "korvel_render::engine::queue_phases";
inline constexpr std::string_view prepare_view_uniforms = "korvel_render::engine::prepare_view_uniforms";
inline constexpr std::string_view process_pipelines = "korvel_render::engine::process_pipelines";
inline constexpr std::string_view render = "korvel_render::engine::render";
inline constexpr std::string_view clear_phases = "korvel_render::engine::clear_phases";
// Main world, post-update: the engine's own steps that the presentation precedes.
inline constexpr std::string_view check_material_specialisation = "korvel_render::engine::check_material_specialisation";
inline constexpr std::string_view propagate_transforms = "korvel_render::engine::propagate_transforms";
inline constexpr std::string_view update_cameras = "korvel_render::engine::update_cameras";
inline constexpr std::string_view update_cascades = "korvel_render::engine::update_cascades";
inline constexpr std::string_view calculate_bounds = "korvel_render::engine::calculate_bounds";
inline constexpr std::string_view check_visibility = "korvel_render::engine::check_visibility";
}  // namespace steps

// The plug-in name the installation refuses.
inline constexpr std::string_view pipelined_rendering = "PipelinedRenderingPlugin";

// The engine's stores in the main world (shaders, meshes, images, standard materials) and its
// own post-update steps.
void add_asset_plugins(App& app);
// The render world over `device`, with its asset server, resources and the engine's phase steps.
void add_render_plugins(App& app, std::shared_ptr<device::Device> device);

// The unlit base-colour pipeline every item draws with until lit shading exists; it reads the
// per-instance matrix of instanced draws.
device::PipelineDesc unlit_pipeline();

// The render world's culling and batching, for checks.
namespace culling {
using Bounds = std::pair<std::array<float, 3>, std::array<float, 3>>;
// The smallest and largest corner of a mesh's finite positions; none without any.
std::optional<Bounds> local_bounds(const device::MeshData& mesh);
// The world box of local bounds: the 8 corners under `model`.
Bounds world_box(const Bounds& local, const Matrix& model);
// Whether a world box lies wholly outside the frustum of `view_projection` (reverse-Z without a
// far plane: the four side planes and the near one).
bool outside(const Bounds& world, const Matrix& view_projection);
}  // namespace culling

}  // namespace korvel_render::engine

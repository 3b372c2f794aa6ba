#pragma once
// The GPU device as the render world's prepare and render phases use it. The OpenGL backend
// (libs/korvel-render/gl, linked only into the window module) implements it over the window's
// context; tests and benchmarks use `FakeDevice` (fake_device.hpp). Every call runs on the thread
// that owns the context (the main thread), never waits for the GPU, and reports a failure as a
// value.
//
// Conventions shared by every implementation:
// - Matrices are column-major 4×4 floats; a position p is drawn at projection · view · model · p.
// - Depth is reverse-Z: the projection maps the near plane to depth 1 and the far plane (or
//   infinity) to 0, clip depth runs 0 to 1 with the origin at the upper left, the depth image is
//   cleared to 0 and a fragment passes where its depth is greater than or equal to the stored one.
// - Colours are linear floats; the target's colour image is sRGB-encoded (four 8-bit channels),
//   so a linear value is encoded on write and decoded on read.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_base/vecmath.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/resource_memory.hpp"

namespace korvel_render::engine::device {

using Matrix = std::array<float, 16>;  // column-major
using Colour = std::array<float, 4>;   // linear red, green, blue, alpha

// Device objects are named by nonzero numbers the device hands out; 0 names nothing.
using PipelineId = std::uint64_t;
using MeshId = std::uint64_t;
using MaterialId = std::uint64_t;
using ImageId = std::uint64_t;

// A render pipeline's program. The sources are GLSL 4.50 core; the vertex stage reads the
// position (vec3) at attribute location 0, the normal (vec3) at 1 and the texture coordinates
// (vec2) at 2, and the uniforms at explicit locations: 0 the projection · view matrix, 1 the
// model matrix, 2 the material's base colour (vec4, linear), 3 whether the material has a
// base-colour image (int, 0 or 1), 4 its alpha mode (int: 0 opaque, 1 blend, 2 mask), 5 its
// alpha cutoff (float), 6 its emissive colour (vec4, linear; a program adds its red, green and
// blue to the colour it writes). A shading program also reads 7 the material's metallic,
// perceptual roughness, reflectance and whether it is lit (vec4: 1 lit, 0 unlit), and the
// camera's `Lighting`: 8 the direction towards the sun with 1 in w when the pass is lit, 9 the
// sun's light, 10 the ambient light, 11 the eye (vec3 each), 12 the exposure and the tone map
// (vec2; the tone map as 0 none, 1 Reinhard, 2 the neutral curve), 13 the image-based light's
// scale (float, 0 for none), and the view: 14 the world-from-clip matrix (the inverse of
// projection · view), 15 the viewport (x, y offset and width, height in pixels; gl_FragCoord has
// its origin at the upper left, as the clip control sets it), 16 the projection and 17 its
// inverse, 18 whether the item's alpha covers samples (int: 1 for an alpha-to-coverage material
// in a colour pass of a multisampled target, else 0). A program has only the uniforms it uses. The base-colour image is bound to
// texture unit 0, the image-based light's diffuse and specular cubes to units 1 and 2, a
// material's own images (`MaterialData::images`) to units 3 to 5 and its uniform block to uniform
// buffer binding 0. A pipeline that draws instanced items reads the per-instance matrix (mat4) at
// attribute locations 3 to 6.
struct PipelineDesc {
    std::string label;  // names the pipeline in logs and failures
    std::string vertex;
    std::string fragment;
    // When given, a fragment stage that draws the depth `fragment` draws for a material that cuts
    // nothing away (alpha mode opaque) and no colour, so that a depth prepass need not pay for the
    // light: the device draws its items' depth with it where the depth alone is wanted.
    std::string depth_fragment;
};

// A pipeline's life on the device: `Creating` while its program compiles or links (the device
// compiles in parallel where it can, so asking never waits), then `Ok` or `Failed` with the log.
enum class PipelineState : std::uint8_t { Creating, Ok, Failed };
struct PipelineStatus {
    PipelineState state = PipelineState::Creating;
    std::string log;  // with `Failed`: the compiler's or linker's log, or why the device refuses
};

// The model target: a colour image (sRGB, four 8-bit channels, zero-filled on creation) and a
// 32-bit float depth image of one size and sample count. With more than one sample the frame is
// resolved into a single-sample colour image, which is what the UI shows and what is read back.
struct TargetDesc {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t samples = 1;  // 1, 2, 4 or 8; a device that cannot offer the count refuses
    bool operator==(const TargetDesc&) const = default;
};

// How a mesh's indices (or, without indices, its positions in order) join into primitives:
// three per triangle, or two per line segment (zone outlines).
enum class Topology : std::uint8_t { Triangles, Lines };

// A mesh: positions as x, y, z triples and, optionally, indices into them: 32-bit in `indices`
// or 16-bit in `indices16` (at most one of the two is filled). Normals, when given, come one per
// position, either as x, y, z floats in `normals` or packed in `packed_normals` (at most one of
// the two): a signed normalised 10-bit x, y, z with 2 unused bits, x in the lowest bits, as
// GL_INT_2_10_10_10_REV reads it (the shader sees the decoded vector). Texture coordinates
// (u, v), when given, come one per position.
struct MeshData {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint16_t> indices16;
    std::vector<float> normals;
    std::vector<std::uint32_t> packed_normals;
    std::vector<float> uvs;
    Topology topology = Topology::Triangles;
};

// An image with its mip levels, largest first, each level's bytes in the format's block layout
// (resource_memory::block_layout), block rows top to bottom, tightly packed.
// How an image is read: linear magnification, minification and mip filtering always; U and V
// repeat or clamp to the edge, W always clamps; anisotropic filtering up to `max_anisotropy`
// where the device offers it (1: none); levels of detail `lod_min` to `lod_max`. The default is
// the model's resident textures' sampler.
struct ImageSampler {
    bool repeat = true;
    std::uint32_t max_anisotropy = 8;
    float lod_min = 0.0f;
    float lod_max = 32.0f;
    bool operator==(const ImageSampler&) const = default;
};

struct ImageData {
    resource_memory::TextureFormat format = resource_memory::TextureFormat::Rgba8Srgb;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::vector<std::uint8_t>> levels;
    ImageSampler sampler{};
    // Layers of `width` × `height` each, one after another in every level; six are a cube.
    std::uint32_t layers = 1;
    // More than 1: a volume of that many slices of `width` × `height` (one layer, one level,
    // single-channel 8-bit, read with linear filtering and clamped in every direction).
    std::uint32_t depth = 1;
};

// How a material's colour meets what is behind it: drawn opaque, blended by its alpha
// (premultiplied), cut where its alpha is below `alpha_cutoff`, or, for cut-outs, covering the
// samples of a multisampled target by its alpha sharpened around the cutoff (cut at the cutoff in
// the depth prepass and in single-sample targets).
enum class AlphaMode : std::uint8_t { Opaque, Blend, Mask, AlphaToCoverage };

// The depth test a material's items are drawn with (reverse-Z: greater is nearer).
enum class DepthCompare : std::uint8_t { GreaterEqual, Greater, Always };
// How a blended item meets what is behind it: premultiplied alpha, or added one to one.
enum class Blending : std::uint8_t { Premultiplied, Additive };

struct MaterialData {
    Colour base_colour{1.0f, 1.0f, 1.0f, 1.0f};
    ImageId base_colour_texture = 0;  // 0: none; else multiplies the base colour
    float metallic = 0.0f;
    float perceptual_roughness = 0.5f;
    float reflectance = 0.5f;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
    Colour emissive{0.0f, 0.0f, 0.0f, 1.0f};
    bool unlit = false;
    // Nonzero: the item's depth is offset towards the camera by this many units of the depth
    // image's resolution, and as many times its depth slope, so that it wins over coplanar items.
    float depth_bias = 0.0f;
    // A material of a program of its own: its uniform block (std140 layout, at most 1,024 bytes;
    // empty: none bound) and the images it samples at texture units 3, 4 and 5 (0: none bound).
    std::vector<std::uint8_t> block;
    std::array<ImageId, 3> images{};
    DepthCompare depth_compare = DepthCompare::GreaterEqual;
    Blending blending = Blending::Premultiplied;  // in the transparent pass
    // The block starts with the plane its programs cut at (a vec4, kept where plane · (p, 1) ≥ 0):
    // the items cast their shadow from the kept side only.
    bool block_plane = false;
};
inline constexpr std::size_t max_material_block = 1024;

// Which pass of a camera an item is drawn in: the depth prepass writes depth only, the opaque
// pass draws with depth test, the transparent pass blends (premultiplied alpha) without writing
// depth. Within a camera the passes run in that order.
enum class Pass : std::uint8_t { Depth, Opaque, Transparent };

struct DrawItem {
    Pass pass = Pass::Opaque;
    PipelineId pipeline = 0;  // must be `Ok`
    MeshId mesh = 0;
    MaterialId material = 0;
    Matrix model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // In the transparent pass: the item also writes depth (a placed drawing, drawn first among
    // them, so that what lies behind it is hidden where it is opaque).
    bool depth_write = false;
    // An instanced draw: the mesh is drawn once per matrix, in one draw call, each copy at
    // projection · view · model · instance · p. The pipeline reads the instance matrix as a mat4
    // vertex attribute at locations 3 to 6 (one column each); outside instanced draws the device
    // holds those attributes at the identity. Empty: one copy at projection · view · model · p.
    std::vector<Matrix> instances;
    // The GPU culls the item's copies (the single one without `instances`) against the camera's
    // frustum, and against its depth with the camera's occlusion culling, before it draws them;
    // the processor left them in whole. A device without GPU culling draws them all.
    bool gpu_culled = false;
    bool operator==(const DrawItem&) const = default;
};

// How a camera's pass turns the scene's light into the colours it writes (the programs' uniforms
// 7 to 12, see `PipelineDesc`). Without light (`lit` false) materials show their colours as
// given; with it, the sun and the ambient light shade them, already scaled by the camera's
// exposure, and the result is tone-mapped as chosen before it is written.
enum class ToneMap : std::uint8_t { None, Reinhard, KhronosPbrNeutral };
struct Lighting {
    bool lit = false;
    std::array<float, 3> towards_sun{0, 1, 0};  // world space, unit length
    std::array<float, 3> sun{0, 0, 0};          // linear colour × illuminance × exposure
    std::array<float, 3> ambient{0, 0, 0};      // linear colour × brightness × exposure
    std::array<float, 3> eye{0, 0, 0};          // the camera's world position
    float exposure = 1.0f;                      // multiplies the emissive colour of lit materials
    ToneMap tone_map = ToneMap::None;
    // Image-based light: two cube images, the diffuse one looked up along the normal and the
    // specular one along the reflected view direction at a level that follows the roughness, both
    // scaled by `environment` (the light's intensity × exposure). 0 names no image.
    ImageId diffuse_map = 0;
    ImageId specular_map = 0;
    float environment = 0.0f;
    bool operator==(const Lighting&) const = default;
};

// The sky behind a camera's picture: a cube image shown wherever nothing was drawn, each pixel
// along its view direction, at `brightness` (the skybox's brightness × exposure).
struct Sky {
    ImageId cube = 0;
    float brightness = 1.0f;
    bool operator==(const Sky&) const = default;
};

// A sky drawn by a program of its own in place of the cube: one triangle over the whole view,
// its corners made by the vertex stage from the vertex index, drawn after the opaque items where
// nothing was drawn (depth greater or equal against the far depth 0, no depth writes, no
// blending, no culling, every channel written). The program reads the view at its uniform
// locations 0 (view from clip: the inverse of the projection), 1 (world from view: the inverse of
// the view) and 2 (the viewport: x, y offset and width, height in pixels), its block (std140, at
// most `max_material_block` bytes) at uniform buffer binding 0 and its two images at texture
// units 3 and 4; these are the program's own and leave the other programs' bindings as they were.
struct SkyProgram {
    PipelineId pipeline = 0;  // must be `Ok`
    std::vector<std::uint8_t> block;
    std::array<ImageId, 2> images{};
    bool operator==(const SkyProgram&) const = default;
};

// A capture: a colour image of RGBA 16-bit floats (zero-filled on creation) with a 32-bit float
// depth image of its own, one sample, which camera passes draw into and materials may sample
// like any image the device holds (it is released with `release_image`).
struct CaptureDesc {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const CaptureDesc&) const = default;
};

// The sun's shadow on a camera's pass: cascaded depth maps of `size` texels a side, one per
// cascade (at most `max_shadow_cascades`), drawn from `casters` before the camera's passes. Each
// cascade maps world positions to the light's clip space (x and y in -1 to 1 across its map,
// depth 1 nearest the sun and 0 farthest) and covers view distances up to its far bound; a
// fragment looks up the first cascade whose far bound lies beyond its view distance, after moving
// `depth_bias` of that cascade's texels towards the sun and `normal_bias` of them along its normal
// (so that the biases keep their effect whatever the scene's scale), filtering the comparison over the neighbouring texels. A fragment beyond the last cascade
// or outside its map is in the light. Shading programs read the shadow at uniform locations 20 (the
// cascade count, depth bias, normal bias and one over the size), 21 (the far bounds), 22 (the view
// distance as dot(xyz, position) + w), 23 (the texels' world sizes) and 24 to 27 (the cascades'
// matrices), and the maps as a depth array bound to texture unit 6.
inline constexpr std::size_t max_shadow_cascades = 4;
struct ShadowCascadeMap {
    Matrix light_clip{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float far_bound = 0.0f;
    float texel_world = 0.0f;
    // The casters this cascade's map draws, as positions in `SunShadows::casters` in their order:
    // those whose world box reaches the map, the others lying wholly outside its light clip
    // space, where they would draw nothing. None: every caster.
    std::optional<std::vector<std::uint32_t>> casters;
    bool operator==(const ShadowCascadeMap&) const = default;
};
struct SunShadows {
    std::uint32_t size = 0;
    std::vector<ShadowCascadeMap> cascades;
    float depth_bias = 0.0f;
    float normal_bias = 0.0f;
    // What casts the shadow (the pass of each is ignored; cut-out materials cut their shadow).
    std::vector<DrawItem> casters;
    bool operator==(const SunShadows&) const = default;
};

// How a camera's HDR picture becomes the target's colours (see `CameraPass::finish`): colour
// grading, the tone map, then, with `deband`, a dither of under one step of the 8-bit encoding.
// Grading, in this order: exposure (2^exposure), white balance (`temperature` warms, raising red
// and lowering blue by that fraction; `tint` towards magenta, lowering green), a hue turn of
// `hue` radians about the grey axis, then the shadows', midtones' and highlights' own corrections
// blended by luminance (the midtones between `midtones_range`, each edge eased over 0.1), each
// correction being saturation (mixed from the luminance), contrast about 0.18, gamma (c^(1/gamma)),
// gain and lift (c + lift · (1 − c)); finally `post_saturation`.
struct GradingSection {
    float saturation = 1, contrast = 1, gamma = 1, gain = 1, lift = 0;
    bool operator==(const GradingSection&) const = default;
};
struct Grading {
    float exposure = 0, temperature = 0, tint = 0, hue = 0, post_saturation = 1;
    std::array<float, 2> midtones_range{0.2f, 0.7f};
    GradingSection shadows, midtones, highlights;
    bool operator==(const Grading&) const = default;
};
struct Finish {
    ToneMap tone_map = ToneMap::None;
    Grading grading;
    bool deband = false;
    bool operator==(const Finish&) const = default;
};

// The physically based sky of an Earth-like planet under the model: single scattering of the
// sun's light by air (Rayleigh), haze (Mie) and ozone between the planet's surface and the top of
// its air, the ground's albedo below the horizon, and the sun's disk. Lengths are metres; the
// world's units are `metres_per_unit` metres each, and the planet's centre lies at
// `planet_centre` (world units), so the eye's height follows from where the camera stands.
struct Atmosphere {
    std::array<float, 3> towards_sun{0, 1, 0};  // world space, unit length
    std::array<float, 3> sun{0, 0, 0};          // linear colour × illuminance × exposure
    double bottom_radius = 6'360'000.0;
    double top_radius = 6'460'000.0;
    std::array<float, 3> ground_albedo{0.3f, 0.3f, 0.3f};
    std::array<double, 3> planet_centre{0, -6'360'000.0, 0};
    double metres_per_unit = 1.0;
    float aerial_max_distance = 10'000.0f;  // metres: the model's aerial perspective reaches this far
    std::uint32_t max_samples = 16;         // along each view ray
    float sun_angular_size = 0.0349066f;    // radians across the disk
    float sun_intensity = 1.0f;             // the disk's brightness over the sun's light
    bool operator==(const Atmosphere&) const = default;
};

// Ambient occlusion of a camera's picture into the target: after the depth prepass the device
// estimates, from the depth alone (normals are reconstructed from it), how much of the sky over
// each visible surface the geometry within `radius` hides, a surface lying `object_thickness`
// behind what the depth shows counting as open; the forward and section programs multiply their
// ambient and image-based light (never the sun's) by the result. Lengths are world units. The
// programs read whether occlusion is bound at uniform location 19 (vec4, 1 in x when bound) and
// the occlusion image at texture unit 7. Into a capture it is ignored.
enum class OcclusionQuality : std::uint8_t { Low, Medium, High, Ultra };
struct AmbientOcclusion {
    OcclusionQuality quality = OcclusionQuality::Ultra;
    float radius = 0.5f;
    float object_thickness = 0.25f;
    bool operator==(const AmbientOcclusion&) const = default;
};

// Bloom of an HDR camera's picture, before the finish grades and tone-maps it: the picture is
// brought down to a first level whose larger side is at most `max_mip_dimension` (after the
// threshold, which keeps what is brighter than `threshold` in luminance with a knee of
// `threshold_softness`), halved level by level in the packed 11-11-10 float format, and brought
// back up, each level blending in its share. `intensity` is the share of the light spread, the
// low-frequency boost (and its curvature) raises the share of the wider levels, levels wider than
// `high_pass_frequency` (0 to 1, 1 keeps all) are left out, and `scale` stretches the spread
// along x and y. Energy-conserving: the picture gives up the light the bloom spreads; otherwise
// the bloom adds to it. Into a capture, or without a finish, it is ignored.
struct Bloom {
    float intensity = 0.15f;
    float low_frequency_boost = 0.7f;
    float low_frequency_boost_curvature = 0.95f;
    float high_pass_frequency = 1.0f;
    float threshold = 0.0f;
    float threshold_softness = 0.0f;
    bool energy_conserving = true;
    std::uint32_t max_mip_dimension = 512;
    std::array<float, 2> scale{1, 1};
    bool operator==(const Bloom&) const = default;
};

// Temporal anti-aliasing of a camera's run into the target: the camera's `projection` is this
// frame's jittered one and `unjittered_projection` the same before the jitter. Once the run ends
// (after the finish of an HDR camera) the device blends the target's colours with its history of
// earlier frames, looked up by the motion of each pixel's surface from the previous frame's
// unjittered view (the scene stands still between frames, so depth and the two views give it),
// held within the colours of the pixel's 3 × 3 neighbourhood, the current frame counting
// 1 / (frames + 1) and at least 0.1. The history is dropped with `reset`, when the target's size
// changes and when a frame comes without temporal anti-aliasing.
struct TemporalResolve {
    Matrix unjittered_projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool reset = false;
    bool operator==(const TemporalResolve&) const = default;
};

// One camera's draws, in camera order, into the target or into a capture. The first camera of
// a run of passes into one destination clears its depth to 0 and its colour to `clear` (the
// target without `clear` to transparent black; a capture keeps its colour); a later camera of
// the run with `clear` set clears again. A view whose linear part mirrors (negative
// determinant) turns the winding of what it sees, so its front faces are the clockwise ones.
struct CameraPass {
    Matrix view{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Matrix projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::optional<Colour> clear;
    std::vector<DrawItem> items;
    Lighting lighting{};
    std::optional<Sky> sky;  // drawn after the opaque items, before the transparent ones
    ImageId capture = 0;     // 0: the target; else the capture drawn into
    std::optional<SunShadows> shadows;
    // An HDR camera into the target: its passes draw linear light into an intermediate image of
    // RGBA 16-bit floats (the programs then apply no tone map of their own), which the finish
    // turns into the target's colours when the run of passes into the target ends. The first
    // camera of the run decides; into a capture it is ignored (a capture holds linear light). The
    // image starts empty and the clear colour is finished on its own, behind what was drawn, so
    // that see-through items meet the background as it is shown (a white background's clear
    // value of 64 would otherwise wash out whatever lies over it).
    std::optional<Finish> finish;
    // The atmosphere over the background and, as aerial perspective, over what was drawn.
    std::optional<Atmosphere> atmosphere;
    std::optional<AmbientOcclusion> ambient_occlusion;
    std::optional<Bloom> bloom;
    // Drawn in place of `sky` (where `sky` would be) when set.
    std::optional<SkyProgram> sky_program;
    // Edge smoothing of the target's colours once the run into it ends (after the finish of an
    // HDR camera): the morphological smoothing of engine/antialiasing.hpp. Temporal
    // anti-aliasing, when the run has it, instead. As with `finish`, the run's first camera
    // decides and into a capture both are ignored.
    bool edge_smoothing = false;
    std::optional<TemporalResolve> temporal;
    // Occlusion culling of the camera's GPU-culled items into the target: copies that the depth
    // already drawn hides are not drawn. The items the depth of the last frame showed are drawn
    // first; the others are then tested against the depth those left and drawn where they show,
    // so that the picture is the one drawn without it.
    bool occlusion_culling = false;
    bool operator==(const CameraPass&) const = default;
};

// Whether the linear part of a column-major affine matrix mirrors.
bool mirrors(const Matrix& m);

// The resolved colour image as the UI samples it: a texture of the device's API (for OpenGL a
// texture name of GL_TEXTURE_2D, format GL_SRGB8_ALPHA8) and its size in pixels.
struct NativeTexture {
    std::uint64_t name = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const NativeTexture&) const = default;
};

// The product a · b of two column-major matrices (b applied first), and the inverse of one (none
// when it is singular).
using korvel_base::vecmath::inverse;
using korvel_base::vecmath::multiply;

// Linear to sRGB-encoded byte, as an sRGB colour image stores it.
std::uint8_t encode_srgb(float linear);
// sRGB-encoded value (0 to 1) to linear.
float decode_srgb(float encoded);

// What the device offers the effects passes: storage images per shader stage, the compute
// limits, storage binding of RGBA 16-bit float images and rendering into the packed 11-11-10
// float format.
struct EffectLimits {
    std::uint32_t storage_images_per_stage = 0;
    std::uint32_t compute_workgroup_storage = 0;  // bytes
    std::uint32_t compute_workgroup_size_x = 0;
    bool compute_shaders = false;
    bool rgba16f_storage = false;
    bool rg11b10_renderable = false;
    bool operator==(const EffectLimits&) const = default;
};

class Device {
public:
    virtual ~Device() = default;
    // A device that does not say offers none of them.
    virtual EffectLimits effect_limits() const { return {}; }
    // Whether the device culls `DrawItem::gpu_culled` items itself (compute shaders and indirect
    // draws); a device that does not say draws them whole.
    virtual bool gpu_culling() const { return false; }

    // Starts building a pipeline; its state is asked with `pipeline_state`. An error only when
    // the device cannot even start (the pipeline then does not exist).
    virtual std::expected<PipelineId, std::string> create_pipeline(const PipelineDesc& desc) = 0;
    // Asks without waiting; an unknown id is `Failed` with a log saying so.
    virtual PipelineStatus pipeline_state(PipelineId id) = 0;
    virtual void release_pipeline(PipelineId id) = 0;

    // Creates the target, or makes the existing one that size and sample count (its content is
    // then undefined). The colour texture may change with it.
    virtual std::expected<void, std::string> ensure_target(const TargetDesc& desc) = 0;
    // Releases the target's images; no target afterwards.
    virtual void release_target() = 0;
    // While a model is read and no target is held, makes ahead what its first frame is likely to
    // draw into (`target`, its HDR picture, and the sun's shadow maps of `shadow_size` texels a
    // side and `shadow_layers` layers where `shadow_size` is not 0), so that the first frame
    // finds them made; that frame keeps what it uses as it would keep what it made itself, and
    // lets the rest go. `std::nullopt` lets go of what was made ahead and no frame has used (an
    // opening that ended without a frame). Nothing by default.
    struct Ahead {
        TargetDesc target;
        std::uint32_t shadow_size = 0;
        std::uint32_t shadow_layers = 0;
        bool operator==(const Ahead&) const = default;
    };
    virtual void make_ahead(const std::optional<Ahead>& ahead) { (void)ahead; }

    virtual std::expected<MeshId, std::string> upload_mesh(const MeshData& mesh) = 0;
    virtual void release_mesh(MeshId id) = 0;
    // Uploads every level of the image. Fails for a format the device cannot sample, level
    // sizes that do not match the format and size, and when the device has no memory for it.
    virtual std::expected<ImageId, std::string> upload_image(const ImageData& image) = 0;
    // The compressed formats the device samples (gpu::features' compression bits), so that
    // admission refuses an image the device could not upload. A device that does not say
    // samples none of them.
    virtual gpu::FeatureBits sampled_features() const { return 0; }
    // The clock whose release limit says when the GPU is done with a released object's memory;
    // until a device is given one it gives memory back at release.
    virtual void retire_with(const completion::GpuCompletion& clock) { (void)clock; }
    virtual void release_image(ImageId id) = 0;
    // Makes a capture; a device that does not say makes none.
    virtual std::expected<ImageId, std::string> create_capture(const CaptureDesc& desc) {
        (void)desc;
        return std::unexpected(std::string("the device makes no capture images"));
    }
    // A capture's colour as linear RGBA floats, rows top to bottom; waits for the GPU. For
    // checks and tests.
    virtual std::expected<std::vector<float>, std::string> read_capture(ImageId id) {
        return std::unexpected("no capture " + std::to_string(id) + " on the device");
    }
    // Fails when the material names an image the device does not hold.
    // Draws the atmosphere, as seen from `eye` (world units), into a new cube image of `size`
    // texels a side (RGBA 16-bit floats, linear light); a device that does not say draws none.
    virtual std::expected<ImageId, std::string> render_atmosphere_cube(const Atmosphere& atmosphere,
                                                                       std::array<float, 3> eye, std::uint32_t size) {
        (void)atmosphere, (void)eye, (void)size;
        return std::unexpected(std::string("the device draws no atmosphere"));
    }
    // Filters a cube image into image-based light: a diffuse irradiance cube and a specular cube
    // whose levels are prefiltered for rising roughness (level 0 the source itself). Both are new
    // images, released with `release_image`; a device that does not say filters none.
    virtual std::expected<std::pair<ImageId, ImageId>, std::string> filter_environment(ImageId cube) {
        (void)cube;
        return std::unexpected(std::string("the device filters no environment light"));
    }
    // Frees the textures bloom keeps between frames, at once (the next frame with bloom makes them
    // again); a device that does not say keeps none.
    virtual void release_bloom_textures() {}
    virtual std::expected<MaterialId, std::string> upload_material(const MaterialData& material) = 0;
    virtual void release_material(MaterialId id) = 0;

    // Records the frame's cameras into the target, in order, and resolves the samples into the
    // colour texture. Fails (drawing nothing) without a target, or when an item names an object
    // the device does not hold or a pipeline that is not `Ok`. Completion of the work is learnt
    // through the frame fence that the host's device sets after the frame (shared with the sheet
    // images), not here.
    virtual std::expected<void, std::string> render(const std::vector<CameraPass>& cameras) = 0;

    // The resolved colour image the UI shows; none without a target.
    virtual std::optional<NativeTexture> colour_texture() const = 0;
    // The resolved colour image as RGBA8 (sRGB bytes), rows top to bottom; waits for the GPU.
    // For checks and tests.
    virtual std::expected<std::vector<std::uint8_t>, std::string> read_colour() = 0;
};

}  // namespace korvel_render::engine::device

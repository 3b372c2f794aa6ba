#pragma once
// The procedural sky's render-world side: the background program (one triangle over the whole
// view, behind everything drawn before it: a cloud layer, stars at night and the glare around
// the sun), its pipeline specialised per target format and sample count, and the step that gives
// every view with the sky's detail images its pipeline and bindings for the engine's sky step.
// Each function of the program has its twin below, kept in step line by line, so that checks can
// say what a pixel must be.
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/sky.hpp"
#include "korvel_render/resource_memory.hpp"

namespace korvel_render::model::sky::render {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

namespace texts {
inline constexpr std::string_view label = "model_sky_background";
inline constexpr std::string_view shader_path = "embedded://korvel/render/model/sky/background.wesl";
}  // namespace texts

// ---- The light uniform -------------------------------------------------------------------------

// `Light` as the program's uniform block reads it: `sun_direction` at byte 0, `stars` at 12,
// `cloud_color` at 16, `glare_phase` at 28 and `disk_radius` at 32, little-endian floats, the
// rest up to 48 bytes padding (zero).
inline constexpr std::size_t light_size = 48;
std::array<std::uint8_t, light_size> light_bytes(const Light& light);

// ---- The pipeline ------------------------------------------------------------------------------

// What a specialised pipeline is told apart by: the colour format the view's main pass writes
// and the samples it draws with.
struct Key {
    resource_memory::TextureFormat format = resource_memory::TextureFormat::Rgba8Srgb;
    std::uint32_t samples = 1;
    auto operator<=>(const Key&) const = default;
};

// The program's bindings (fragment stage only), in the order of the bind group: the view's
// values, `Light`, the clouds and their sampler, the star cube and its sampler. On the device the
// view's values are the program's uniforms at locations 0 (view from clip), 1 (world from view)
// and 2 (the viewport: origin and size in pixels), `Light` the block at uniform buffer binding 0,
// the clouds the image at texture unit 3 and the stars the cube at unit 4 (each image with its
// own sampler).
enum class Binding : std::uint8_t { View, Light, Clouds, CloudSampler, Stars, StarSampler };
inline constexpr std::array<Binding, 6> bindings{Binding::View,  Binding::Light,       Binding::Clouds,
                                                 Binding::CloudSampler, Binding::Stars, Binding::StarSampler};

// The background program of a key: GLSL 4.50, the same stages for every key, a label of its own.
engine::device::PipelineDesc pipeline_desc(const Key& key);
// The programs of every key the device can be asked for: sRGB colours or RGBA 16-bit floats, at
// 1, 2, 4 and 8 samples.
std::vector<engine::device::PipelineDesc> variants();
// The program's fragment functions with their uniforms and images (GLSL, without `#version`):
// `sky_radiance()` is a pixel's whole sky. The view's values are at locations SKY_LOCATION to
// SKY_LOCATION + 2 (0 unless the including program defines it), the light's block at binding 0,
// the clouds at unit 3 and the stars at unit 4.
std::string_view glsl_library();

// `model::sky::render::Pipeline` (render world): the layout and the program's shader, and the
// pipelines specialised so far, one per key, each queued in the engine's cache once.
struct Pipeline {
    std::string_view layout = texts::label;
    std::string_view shader = texts::shader_path;
    std::map<Key, engine::CachedPipelineId> specialised;
    engine::CachedPipelineId specialise(engine::PipelineCache& cache, const Key& key);
};

// The render world's copy of the views' `Detail`, by camera entity.
struct ExtractedDetails {
    std::map<engine::Entity, Detail> views;
};

// The key of a view: an HDR view or one into a capture writes RGBA 16-bit floats (its HDR
// picture, or the capture), any other the target's sRGB colours; a capture draws one sample.
Key key_of(const engine::ExtractedView& view, const engine::PreparedImages& images);

// `model::sky::render::prepare`, for each view with the sky's detail: skips it (no sky this
// frame) while either detail image is not yet on the device; else its pipeline for the view's key
// and its bindings (the light's bytes, the clouds and the stars) go to the engine's sky step.
void prepare(const ExtractedDetails& details, engine::ExtractedViews& views, const engine::PreparedImages& images,
             engine::PipelineCache& cache, Pipeline& pipeline);
engine::Result prepare_system(engine::App& render);

// The registration: the extraction of `Detail` and, with a render world, the pipeline and
// `prepare` before the engine's render step.
void install(engine::App& app);

// ---- The program's twins ----------------------------------------------------------------------

// The corner of vertex `index` (0, 1, 2): (−1, −1), (3, −1), (−1, 3), depth 0, w 1.
Vec4 vertex(std::uint32_t index);
// The view's values the fragment stage reads.
struct View {
    engine::device::Matrix view_from_clip = engine::identity;
    engine::device::Matrix world_from_view = engine::identity;
    Vec4 viewport{0, 0, 1, 1};
};
// The pixel's place in the main pass's viewport, 0 to 1 from the upper left.
Vec2 pixel_uv(Vec2 frag_coord, const View& view);
// The unit world direction through the near-plane point under `uv`.
Vec3 view_direction(Vec2 uv, const View& view);
// smoothstep(0.025, 0.22, direction.y).
float horizon(const Vec3& direction);
// The flat cloud layer's texture coordinate over the sky dome.
Vec2 cloud_coordinate(const Vec3& direction);
// The stars' radiance; `sample` reads the star cube's red channel along a direction and is asked
// only when the light has stars.
float star_radiance(const Light& light, const Vec3& direction, float horizon, float cloud,
                    const std::function<float(const Vec3&)>& sample);
// Half the larger length of the direction's screen-space derivatives.
float pixel_width(const Vec3& dx, const Vec3& dy);
// The glare and disk of the sun around `direction`, tinted.
Vec3 solar_glare(const Light& light, const Vec3& direction, float cloud, float pixel_width);
// The whole pixel at `frag_coord` (a pixel centre), its derivatives as differences to the next
// pixel right and below; `clouds` reads the cloud image's red channel at a coordinate.
Vec4 fragment(const Light& light, Vec2 frag_coord, const View& view, const std::function<float(const Vec2&)>& clouds,
              const std::function<float(const Vec3&)>& stars);

// Which parts of the sky's light can show in a view, for a program that leaves the others out
// and draws the same pixels: the stars while the light block (`light_bytes`) has them, the sun's
// glare while some pixel of the view lies within its reach (`glare_reach`) of a sun above the
// horizon, by more than `glare_margin` radians. A view or block it cannot bound shows both.
struct Parts {
    bool stars = true;
    bool glare = true;
    bool operator==(const Parts&) const = default;
};
inline constexpr float glare_reach = 0.944f;  // the cosine of the glare's reach from the sun
inline constexpr float glare_margin = 0.01f;  // far beyond the rounding of a pixel's direction
Parts parts_in_view(std::span<const std::uint8_t> block, const View& view);

}  // namespace korvel_render::model::sky::render

// The sky's background program, its twins on the processor and the render world's step that hands
// it to the engine's sky step. The twins follow the GLSL line by line; a change to one is a change
// to the other.
#include "korvel_render/model/sky_render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "korvel_base/vecmath.hpp"
#include "korvel_render/engine/world.hpp"

namespace korvel_render::model::sky::render {

namespace ed = engine::device;

namespace {

// Passed on as it stands, so it carries its own version line, which must come before any other
// code. The twin is vertex().
constexpr std::string_view vertex_source = R"(#version 450 core
// Bit 0 of the index gives x, bit 1 gives y: (-1, -1), (3, -1) and (-1, 3) cover the view. Depth 0
// is the far plane and the depth image's clear value, so the test keeps the sky to the pixels
// where nothing was drawn.
void main() {
    float x = float(gl_VertexID & 1) * 4.0 - 1.0;
    float y = float((gl_VertexID >> 1) & 1) * 4.0 - 1.0;
    gl_Position = vec4(x, y, 0.0, 1.0);
}
)";

// Has neither a version line nor a main, so that other programs can include it; they may define
// SKY_LOCATION, SKY_DIRECTION, SKY_WITHOUT_STARS or SKY_WITHOUT_GLARE ahead of it. The Light
// block's std140 layout must agree with light_bytes, and the 0.944 in solar_glare with
// glare_reach, which the twin and parts_in_view use.
constexpr std::string_view library_source = R"(
// A program that draws the sky among its own work places the view's values from SKY_LOCATION on.
#ifndef SKY_LOCATION
#define SKY_LOCATION 0
#endif
layout(location = SKY_LOCATION) uniform mat4 view_from_clip;
layout(location = SKY_LOCATION + 1) uniform mat4 world_from_view;
layout(location = SKY_LOCATION + 2) uniform vec4 viewport;
layout(std140, binding = 0) uniform Light {
    vec3 sun_direction;
    float stars;
    vec3 cloud_color;
    float glare_phase;
    float disk_radius;
} light;
layout(binding = 3) uniform sampler2D clouds;
layout(binding = 4) uniform samplerCube stars;

// The near-plane point under the pixel, seen from the eye, turned into the world.
vec3 view_direction(vec2 uv) {
    vec4 near_point = view_from_clip * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 1.0, 1.0);
    vec3 point = near_point.xyz / near_point.w;
    return normalize((world_from_view * vec4(point, 0.0)).xyz);
}

float horizon_of(vec3 direction) { return smoothstep(0.025, 0.22, direction.y); }

// A flat cloud layer projected onto the sky dome, tiled by the repeating sampler.
vec2 cloud_coordinate(vec3 direction) {
    return direction.xz * (0.31 / max(direction.y, 0.12)) + vec2(0.27, 0.53);
}

// The branch is on a uniform, so a daytime frame reads only the clouds.
float star_radiance(vec3 direction, float horizon, float cloud) {
    if (!(light.stars > 0.0)) return 0.0;
    float intensity = texture(stars, vec3(direction.x, direction.y, -direction.z)).r;
    return intensity * light.stars * horizon * (1.0 - smoothstep(0.02, 0.40, cloud));
}

// Fixed lobes around the sun whose lengths and strengths change with the phase, so that the
// pattern never turns; inside the disk a constant radiance with an edge one pixel wide.
vec3 solar_glare(vec3 direction, float cloud, float pixel_width) {
    vec3 sun = light.sun_direction;
    float alignment = dot(direction, sun);
    if (sun.y <= 0.0 || alignment < 0.944 || direction.y <= 0.0) return vec3(0.0);
    // Near the zenith the y axis would be parallel to the sun.
    vec3 axis = sun.y > 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 1.0, 0.0);
    vec3 side = normalize(cross(sun, axis));
    vec3 up = cross(side, sun);
    vec2 offset = vec2(dot(direction, side), dot(direction, up));
    float radius = length(offset);
    float angle = atan(offset.y, offset.x + 0.000001);
    float phase = light.glare_phase;
    float bands = 0.5 + 0.5 * cos(19.0 * angle + 1.8 * sin(7.0 * angle));
    float fine = 0.5 + 0.5 * cos(41.0 * angle - 1.5 * sin(11.0 * angle));
    float shimmer = sin(7.0 * angle + 3.0 * phase) * cos(3.0 * angle - 2.0 * phase);
    float reach = 0.14 + 0.045 * cos(5.0 * angle) + 0.03 * shimmer;
    float rays = (pow(bands, 9.0) + 0.30 * pow(fine, 10.0)) * (0.85 + 0.15 * shimmer) *
                 exp(-radius / max(0.03, 0.38 * reach)) * (1.0 - smoothstep(0.45 * reach, reach, radius));
    float inner = 3.0 * exp(-radius / 0.031);
    float outer = 0.23 * exp(-radius / 0.095);
    float fade = smoothstep(0.0, 0.045, sun.y) * smoothstep(0.0, 0.03, direction.y);
    vec3 tint = mix(vec3(1.0, 0.65, 0.43), vec3(0.96, 1.0, 1.12), smoothstep(0.05, 0.24, sun.y));
    float edge = 1.0 - smoothstep(0.25, 0.33, radius);
    // A width of at least one millionth keeps the edge's two bounds apart.
    float width = max(pixel_width, 0.000001);
    float disk = 1.0 - smoothstep(light.disk_radius - width, light.disk_radius + width, radius);
    float glare = (inner + outer + 5.5 * rays) * fade * edge * (1.0 - 0.38 * cloud);
    return tint * mix(glare, 5.5, disk);
}

// The sky's radiance at this pixel; exposure and tone mapping come later, as for the rest of the
// picture. Called in uniform control flow (it takes the direction's derivatives).
vec3 sky_radiance() {
#ifdef SKY_DIRECTION
    // A program that has the pixel's view ray at hand gives it, as view_direction would make it.
    vec3 direction = SKY_DIRECTION;
#else
    vec2 uv = (gl_FragCoord.xy - viewport.xy) / viewport.zw;
    vec3 direction = view_direction(uv);
#endif
    float horizon = horizon_of(direction);
    float cloud = texture(clouds, cloud_coordinate(direction)).r * horizon;
    float toward_sun = max(0.0, dot(direction, light.sun_direction));
    vec3 cloud_radiance = light.cloud_color * cloud * (0.33 + 0.67 * toward_sun);
    // A program chosen only where the light has no stars, or where no pixel lies within the
    // glare's reach, leaves that part out: it would add exactly nothing.
#ifdef SKY_WITHOUT_STARS
    float star = 0.0;
#else
    float star = star_radiance(direction, horizon, cloud);
#endif
#ifdef SKY_WITHOUT_GLARE
    vec3 glare = vec3(0.0);
#else
    float pixel_width = 0.5 * max(length(dFdx(direction)), length(dFdy(direction)));
    vec3 glare = solar_glare(direction, cloud, pixel_width);
#endif
    return cloud_radiance + vec3(0.88, 0.93, 1.0) * star + glare;
}
)";

// Must follow the library, which defines sky_radiance.
constexpr std::string_view main_source = R"(
layout(location = 0) out vec4 colour;

void main() { colour = vec4(sky_radiance(), 1.0); }
)";

// Serves only the pipeline's label.
std::string_view format_name(resource_memory::TextureFormat format) {
    switch (format) {
    case resource_memory::TextureFormat::Rgba8Srgb: return "sRGB colours";
    case resource_memory::TextureFormat::Rgba16Float: return "RGBA 16-bit floats";
    default: return "another format";
    }
}

// GLSL's smoothstep under another name. The edges must differ, since their distance is the
// divisor; solar_glare keeps its width above zero for that reason. With edges 0.02 and 0.40, an x
// of 0.21 gives 0.5.
float smoothstep3(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
using korvel_base::vecmath::cross;
using korvel_base::vecmath::normalise;
// The matrix is stored by columns, so the translation sits in elements 12 to 14 and drops out when
// v[3] is 0. view_direction relies on that.
Vec4 apply(const ed::Matrix& m, const Vec4& v) {
    Vec4 r{};
    for (int i = 0; i < 4; ++i) r[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
    return r;
}
// Shifting writes the lowest byte first whatever the processor's own order: 1.0 is 0x3F800000 and
// becomes 00 00 80 3F. The caller must leave four bytes from at.
void put(std::array<std::uint8_t, light_size>& out, std::size_t at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (std::size_t k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

}  // namespace

// In std140 a vec3 starts on a multiple of 16 but fills only 12 bytes, so the float after it takes
// the gap: stars lands at 12 and glare_phase at 28. disk_radius follows at 32, and any bytes from
// 36 on stay zero. Reordering the fields means changing the GLSL block and parts_in_view too.
std::array<std::uint8_t, light_size> light_bytes(const Light& light) {
    std::array<std::uint8_t, light_size> out{};
    for (std::size_t i = 0; i < 3; ++i) put(out, 4 * i, light.sun_direction[i]);
    put(out, 12, light.stars);
    for (std::size_t i = 0; i < 3; ++i) put(out, 16 + 4 * i, light.cloud_color[i]);
    put(out, 28, light.glare_phase);
    put(out, 32, light.disk_radius);
    return out;
}

std::string_view glsl_library() { return library_source; }

namespace {
// The reverse of put, with the same byte order; the block must hold four bytes from at.
float read_float(std::span<const std::uint8_t> block, std::size_t at) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) bits |= std::uint32_t{block[at + k]} << (8 * k);
    return std::bit_cast<float>(bits);
}
}  // namespace

// Works out from the light's bytes and the view which parts of the program can contribute. It
// leans towards keeping the glare: where the geometry gives no usable cone, it returns with the
// glare at its default and does not rule it out.
Parts parts_in_view(std::span<const std::uint8_t> block, const View& view) {
    // The sun's direction takes bytes 0 to 11 and the stars 12 to 15, so a shorter block cannot be
    // read.
    if (block.size() < 16) return {};
    const Vec3 sun{read_float(block, 0), read_float(block, 4), read_float(block, 8)};
    Parts parts;
    parts.stars = read_float(block, 12) > 0.0f;  // the program's own test
    // solar_glare returns black on the same condition, so leaving the glare out changes no pixel.
    if (sun[1] <= 0.0f) {
        parts.glare = false;
        return parts;
    }
    // Every pixel's direction is a positive sum of the corners' directions, so it lies within
    // the cone about their mean that holds the corners (while that cone is narrower than a half
    // sphere). A sun farther from the cone than the glare reaches lights no pixel.
    Vec3 centre{0, 0, 0};
    std::array<Vec3, 4> corners{};
    for (std::size_t k = 0; k < corners.size(); ++k) {
        // Bit 0 of k gives u and bit 1 gives v, so k = 2 is the corner (0, 1).
        corners[k] = view_direction({static_cast<float>(k & 1u), static_cast<float>(k >> 1)}, view);
        for (std::size_t i = 0; i < 3; ++i) centre[i] += corners[k][i];
    }
    const float length = std::sqrt(dot(centre, centre));
    // Corner directions that cancel out have no usable mean. The negated comparison also catches
    // NaN.
    if (!(length > 1e-3f) || !std::isfinite(length)) return parts;
    for (float& c : centre) c /= length;
    float widest = 0.0f;
    for (const Vec3& corner : corners) {
        const float d = dot(corner, centre);
        // A corner a quarter turn or more from the centre breaks the condition that the cone is
        // narrower than a half sphere.
        if (!(d > 0.0f)) return parts;
        // Rounding can lift the dot product of two unit vectors slightly above 1, where acos would
        // return NaN.
        widest = std::max(widest, std::acos(std::min(d, 1.0f)));
    }
    // The program compares the cosine with the sun's vector as the light holds it, whatever its
    // length.
    const float strength = std::sqrt(dot(sun, sun));
    if (!std::isfinite(strength)) return parts;
    const float off_sun = std::acos(std::clamp(dot(sun, centre) / strength, -1.0f, 1.0f));
    // The smallest angle any pixel can have to the sun, less a margin. At 0 or below the sun may
    // lie inside the cone, and the glare is kept.
    const float nearest = off_sun - widest - glare_margin;
    // Leaving the margin aside, a sun 1.0 rad off the centre with a cone of 0.5 rad gives a
    // nearest angle of 0.5 and a cosine of 0.878; the glare is dropped if that is below
    // glare_reach. The cap at half a turn is there because the cosine rises again beyond it.
    parts.glare = !(nearest > 0.0f) || strength * std::cos(std::min(nearest, 3.14159265f)) >= glare_reach;
    return parts;
}

// The fragment source is put together here: version line, library, then main. No SKY_ macro is
// defined, so this program contains both the stars and the glare and has its uniforms from
// location 0.
ed::PipelineDesc pipeline_desc(const Key& key) {
    const std::string label = std::string(texts::label) + " (" + std::string(format_name(key.format)) + ", " +
                              std::to_string(key.samples) + (key.samples == 1 ? " sample)" : " samples)");
    return {label, std::string(vertex_source), "#version 450 core\n" + std::string(library_source) + std::string(main_source)};
}

// Two formats times four sample counts give eight descriptions, built by the same function that
// specialise uses. They cover every key that key_of makes from a view with 1, 2, 4 or 8 samples.
std::vector<ed::PipelineDesc> variants() {
    std::vector<ed::PipelineDesc> out;
    for (auto format : {resource_memory::TextureFormat::Rgba8Srgb, resource_memory::TextureFormat::Rgba16Float})
        for (std::uint32_t samples : {1u, 2u, 4u, 8u}) out.push_back(pipeline_desc({format, samples}));
    return out;
}

// Queues a description the first time its key is seen and returns the remembered id afterwards.
// The ids come from the cache passed in, so one Pipeline must stay with one cache.
engine::CachedPipelineId Pipeline::specialise(engine::PipelineCache& cache, const Key& key) {
    if (auto it = specialised.find(key); it != specialised.end()) return it->second;
    const auto id = cache.queue(pipeline_desc(key));
    specialised.emplace(key, id);
    return id;
}

// A view that draws into a prepared image gets 16-bit floats and one sample, whatever its own hdr
// and samples say. Other views decide by those two fields. An entry with id 0 does not count as
// prepared.
Key key_of(const engine::ExtractedView& view, const engine::PreparedImages& images) {
    auto target = images.entries.find(view.target.identity());
    const bool capture = target != images.entries.end() && target->second.id != 0;
    if (capture) return {resource_memory::TextureFormat::Rgba16Float, 1};
    return {view.hdr ? resource_memory::TextureFormat::Rgba16Float : resource_memory::TextureFormat::Rgba8Srgb, view.samples};
}

// Fills in sky_program for each view whose camera has an extracted Detail and whose images are
// ready; the other views are left as they were.
void prepare(const ExtractedDetails& details, engine::ExtractedViews& views, const engine::PreparedImages& images,
             engine::PipelineCache& cache, Pipeline& pipeline) {
    auto on_device = [&](const engine::Handle<engine::Image>& image) {
        auto it = images.entries.find(image.identity());
        return it != images.entries.end() && it->second.id != 0;
    };
    for (auto& view : views.views) {
        auto detail = details.views.find(view.camera);
        if (detail == details.views.end()) continue;
        // 1–2. Both images on the device, or no sky for this view this frame.
        const Detail& d = detail->second;
        if (!on_device(d.clouds) || !on_device(d.stars)) continue;
        // 3. The bindings: the light's bytes and the two images (the view's values are the
        // device's own).
        engine::ExtractedView::SkyProgram sky;
        const auto bytes = light_bytes(d.light);
        sky.block.assign(bytes.begin(), bytes.end());
        // Clouds first, then stars, the order in which the library declares its samplers at
        // bindings 3 and 4.
        sky.images = {d.clouds, d.stars};
        // 4–5. The pipeline for the view's key; the cache builds each once.
        sky.pipeline = pipeline.specialise(cache, key_of(view, images));
        view.sky_program = std::move(sky);
    }
}

engine::Result prepare_system(engine::App& render) {
    prepare(render.get<ExtractedDetails>(), render.get<engine::ExtractedViews>(), render.get<engine::PreparedImages>(),
            render.get<engine::PipelineCache>(), render.get<Pipeline>());
    return {};
}

// An app without a render world is left unchanged. The two empty resources are inserted at once so
// that prepare_system finds them even before the first extraction.
void install(engine::App& app) {
    engine::App* render_world = app.render_app();
    if (!render_world) return;
    render_world->insert(ExtractedDetails{});
    render_world->insert(Pipeline{});
    app.add_extractor([](engine::App& main, engine::App& render) {
        // The map is built anew and replaces the old one, so a camera that has lost its Detail
        // disappears from it. The values are copied, and the render world does not reach back into
        // the main one.
        ExtractedDetails extracted;
        for (engine::Entity e : main.world().with<Detail>()) extracted.views.emplace(e, *main.world().get<Detail>(e));
        render.insert(std::move(extracted));
    });
    // Placed ahead of the engine's render step, because sky_program has to be filled in before the
    // views are drawn.
    render_world->add_before(engine::Phase::Render, engine::steps::render,
                             engine::system("korvel_render::model::sky::render::prepare", prepare_system));
}

// ---- Twins -------------------------------------------------------------------------------------

Vec4 vertex(std::uint32_t index) {
    const float x = static_cast<float>(index & 1u) * 4.0f - 1.0f;
    const float y = static_cast<float>((index >> 1) & 1u) * 4.0f - 1.0f;
    return {x, y, 0.0f, 1.0f};
}

// Takes the position relative to the viewport's corner, so a viewport that starts elsewhere still
// gives 0 to 1. Its width and height must not be zero.
Vec2 pixel_uv(Vec2 frag_coord, const View& view) {
    return {(frag_coord[0] - view.viewport[0]) / view.viewport[2], (frag_coord[1] - view.viewport[1]) / view.viewport[3]};
}

Vec3 view_direction(Vec2 uv, const View& view) {
    // v grows downwards while clip y grows upwards, hence the 1 - 2v: uv (0, 0) becomes clip (-1,
    // 1). Clip depth 1 is the near plane, the far one being 0.
    const Vec4 near_point = apply(view.view_from_clip, {2.0f * uv[0] - 1.0f, 1.0f - 2.0f * uv[1], 1.0f, 1.0f});
    // After the division by w the fourth component is set to 0, so the camera's position does not
    // enter and only its rotation turns the ray.
    const Vec4 point{near_point[0] / near_point[3], near_point[1] / near_point[3], near_point[2] / near_point[3], 0.0f};
    const Vec4 world = apply(view.world_from_view, point);
    return normalise({world[0], world[1], world[2]});
}

// Fades clouds and stars out towards the horizon: 0 up to a height of 0.025, 1 from 0.22.
float horizon(const Vec3& direction) { return smoothstep3(0.025f, 0.22f, direction[1]); }

Vec2 cloud_coordinate(const Vec3& direction) {
    // The lower bound of 0.12 stops the scale at about 2.58, so the pattern does not stretch
    // without limit near the horizon, and directions below it do not divide by zero.
    const float s = 0.31f / std::max(direction[1], 0.12f);
    return {direction[0] * s + 0.27f, direction[2] * s + 0.53f};
}

// Without stars the sample function is not called at all. The lookup direction has z negated for
// the cube, and clouds hide the stars: half at a cloud value of 0.21, wholly from 0.40.
float star_radiance(const Light& light, const Vec3& direction, float horizon, float cloud,
                    const std::function<float(const Vec3&)>& sample) {
    if (!(light.stars > 0.0f)) return 0.0f;
    const float intensity = sample({direction[0], direction[1], -direction[2]});
    return intensity * light.stars * horizon * (1.0f - smoothstep3(0.02f, 0.40f, cloud));
}

// Half the longer step to a neighbour, because the disk's edge extends this far to both sides of
// the radius and so is one pixel wide.
float pixel_width(const Vec3& dx, const Vec3& dy) { return 0.5f * std::max(std::sqrt(dot(dx, dx)), std::sqrt(dot(dy, dy))); }

Vec3 solar_glare(const Light& light, const Vec3& direction, float cloud, float pixel_width) {
    const Vec3 sun = light.sun_direction;
    const float alignment = dot(direction, sun);
    // With a unit sun vector a cosine of 0.944 lies at radius 0.33, where the edge factor below
    // has just reached 0. The cut therefore leaves no visible seam; changing one of the two
    // numbers calls for changing the other.
    if (sun[1] <= 0.0f || alignment < glare_reach || direction[1] <= 0.0f) return {0, 0, 0};
    const Vec3 axis = sun[1] > 0.9f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    const Vec3 side = normalise(cross(sun, axis));
    const Vec3 up = cross(side, sun);
    // The offset lies in the plane across the sun's direction, so its length is the sine of the
    // angle to the sun, not the angle itself.
    const Vec2 offset{dot(direction, side), dot(direction, up)};
    const float radius = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1]);
    // The small addend keeps both arguments from being zero at the sun's centre, where GLSL leaves
    // atan undefined.
    const float angle = std::atan2(offset[1], offset[0] + 0.000001f);
    const float phase = light.glare_phase;
    const float bands = 0.5f + 0.5f * std::cos(19.0f * angle + 1.8f * std::sin(7.0f * angle));
    const float fine = 0.5f + 0.5f * std::cos(41.0f * angle - 1.5f * std::sin(11.0f * angle));
    // The phase enters nowhere else. The product stays between -1 and 1, which keeps reach between
    // 0.065 and 0.215.
    const float shimmer = std::sin(7.0f * angle + 3.0f * phase) * std::cos(3.0f * angle - 2.0f * phase);
    const float reach = 0.14f + 0.045f * std::cos(5.0f * angle) + 0.03f * shimmer;
    // The high powers narrow the lobes: a band value of 0.5 shrinks to 0.002. The lower bound of
    // 0.03 on the falloff takes over for short rays, as 0.38 * 0.065 is only 0.025, and the last
    // factor ends each ray at its reach.
    const float rays = (std::pow(bands, 9.0f) + 0.30f * std::pow(fine, 10.0f)) * (0.85f + 0.15f * shimmer) *
                       std::exp(-radius / std::max(0.03f, 0.38f * reach)) * (1.0f - smoothstep3(0.45f * reach, reach, radius));
    const float inner = 3.0f * std::exp(-radius / 0.031f);
    const float outer = 0.23f * std::exp(-radius / 0.095f);
    const float fade = smoothstep3(0.0f, 0.045f, sun[1]) * smoothstep3(0.0f, 0.03f, direction[1]);
    const float warmth = smoothstep3(0.05f, 0.24f, sun[1]);
    const Vec3 tint{mix(1.0f, 0.96f, warmth), mix(0.65f, 1.0f, warmth), mix(0.43f, 1.12f, warmth)};
    const float edge = 1.0f - smoothstep3(0.25f, 0.33f, radius);
    const float width = std::max(pixel_width, 0.000001f);
    const float disk = 1.0f - smoothstep3(light.disk_radius - width, light.disk_radius + width, radius);
    const float glare = (inner + outer + 5.5f * rays) * fade * edge * (1.0f - 0.38f * cloud);
    // Where disk is 1 the glare drops out, so neither clouds nor phase nor the horizon's fade
    // changes the disk's 5.5.
    const float value = mix(glare, 5.5f, disk);
    return {tint[0] * value, tint[1] * value, tint[2] * value};
}

// Computes one pixel as sky_radiance does, with the two functions standing in for the texture
// lookups. The result has no exposure or tone mapping applied.
Vec4 fragment(const Light& light, Vec2 frag_coord, const View& view, const std::function<float(const Vec2&)>& clouds,
              const std::function<float(const Vec3&)>& stars) {
    const Vec3 direction = view_direction(pixel_uv(frag_coord, view), view);
    const float h = horizon(direction);
    const float cloud = clouds(cloud_coordinate(direction)) * h;
    const float toward_sun = std::max(0.0f, dot(direction, light.sun_direction));
    // Clouds keep a third of their light facing away from the sun and reach the full amount
    // towards it.
    const float lit = cloud * (0.33f + 0.67f * toward_sun);
    const float star = star_radiance(light, direction, h, cloud, stars);
    // One-pixel steps right and below replace dFdx and dFdy. A GPU takes its differences within
    // blocks of 2x2 pixels, so the width can differ slightly from the shader's.
    const Vec3 right = view_direction(pixel_uv({frag_coord[0] + 1.0f, frag_coord[1]}, view), view);
    const Vec3 below = view_direction(pixel_uv({frag_coord[0], frag_coord[1] + 1.0f}, view), view);
    const float width = pixel_width({right[0] - direction[0], right[1] - direction[1], right[2] - direction[2]},
                                    {below[0] - direction[0], below[1] - direction[1], below[2] - direction[2]});
    const Vec3 glare = solar_glare(light, direction, cloud, width);
    constexpr Vec3 star_tint{0.88f, 0.93f, 1.0f};
    Vec4 out{0, 0, 0, 1};
    for (std::size_t i = 0; i < 3; ++i) out[i] = light.cloud_color[i] * lit + star_tint[i] * star + glare[i];
    return out;
}

}  // namespace korvel_render::model::sky::render

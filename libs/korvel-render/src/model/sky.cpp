// The sky's light values and the engine's sun disk.
#include "korvel_render/model/sky.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korvel_base/trace.hpp"
#include "korvel_content/ktx2.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/world.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::sky {

namespace {
constexpr float degrees = std::numbers::pi_v<float> / 180.0f;
// Written as two products so that the ends are exact: t = 0 gives a and t = 1 gives b, without the
// rounding of a + (b - a) * t.
float mix(float a, float b, float t) { return a * (1 - t) + b * t; }
}  // namespace

// The clamp makes this usable as a ramp on unbounded input: anything at or below 0 gives 0,
// anything from 1 up gives 1, and the slope is flat at both ends. An input of 0.25 gives 0.0625 *
// 2.5 = 0.156.
float smoothstep(float x) {
    const float t = std::clamp(x, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The altitude is used twice in different units: in radians for the direction and in degrees for
// the three ramps. The direction has y up and is a unit vector; azimuth 0 on the horizon points
// along +x and azimuth 90 along -z.
Light light_from_sun(float azimuth_degrees, float altitude_degrees) {
    const float a = azimuth_degrees * degrees;
    const float h = altitude_degrees * degrees;
    Light light;
    light.sun_direction = {std::cos(a) * std::cos(h), std::sin(h), -std::sin(a) * std::cos(h)};
    // Runs from 0 at the horizon to 1 at 24 degrees and only chooses between the low and high
    // cloud tints.
    const float day = smoothstep(altitude_degrees / 24.0f);
    // Rises from 0 at -15 degrees to 1 at -6, so the stars are at full strength below the first
    // and exactly 0 above the second. The shader skips the star lookup on that exact 0.
    const float twilight = smoothstep((altitude_degrees + 15.0f) / 9.0f);
    // Clouds are black at -8 degrees and below and fully lit from 12 degrees up. At altitude 12
    // the day ramp stands at 0.5, so red becomes 1 * (0.42 + 0.92) / 2 = 0.67.
    const float cloud_light = smoothstep((altitude_degrees + 8.0f) / 20.0f);
    light.stars = 1.0f - twilight;
    constexpr std::array<float, 3> low{0.42f, 0.23f, 0.16f};
    constexpr std::array<float, 3> high{0.92f, 0.93f, 0.94f};
    for (std::size_t i = 0; i < 3; ++i) light.cloud_color[i] = cloud_light * mix(low[i], high[i], day);
    // Stays 0 unless sync puts in a running phase. A constant here lets two lights made from the
    // same sun position compare equal.
    light.glare_phase = 0;
    light.disk_radius = constants::disk_radius;
    return light;
}

// Tests the sun as a direction, without regard to its distance. The rotation's columns must have
// unit length, which view_of sees to; a camera without a field of view never has the sun in view.
bool sun_in_view(const Light& light, const ViewOf& view) {
    if (!view.fov_y) return false;
    // Into view space by the inverse (the transpose) of the rotation.
    const auto& r = view.rotation;
    const auto& s = light.sun_direction;
    std::array<float, 3> v{};
    for (std::size_t c = 0; c < 3; ++c) v[c] = r[c][0] * s[0] + r[c][1] * s[1] + r[c][2] * s[2];
    // The camera looks along negative z, so a sun beside or behind it is rejected here. The
    // negated comparison also rejects NaN.
    if (!(v[2] < 0)) return false;
    const float depth = -v[2];
    const float t = std::tan(*view.fov_y / 2.0f);
    // At depth d the view reaches t * d up and aspect * t * d sideways. Multiplying by the depth
    // avoids a division. With a 90 degree field t is 1; at aspect 2 and no margin, v = (1.5, 0,
    // -1) is inside because 1.5 < 2.
    return std::abs(v[0]) < (view.aspect * t + constants::frustum_margin) * depth &&
           std::abs(v[1]) < (t + constants::frustum_margin) * depth;
}

// Whole seconds are wrapped at 24 as integers before they become floats, so the phase keeps its
// precision however long the program runs: 25.5 s gives (1 + 0.5) * glare_rate. The shader uses
// the phase inside sines and cosines, so the wrap is seamless when 24 * glare_rate is a whole
// number of turns.
float glare_phase(std::chrono::nanoseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = (elapsed - seconds).count();
    return (static_cast<float>(seconds.count() % 24) + static_cast<float>(nanos) / 1e9f) * constants::glare_rate;
}

// Can only bring the next redraw nearer: an empty value is filled and a later one is shortened,
// but an earlier request set by someone else stands.
void request_glare_redraw(std::optional<std::chrono::nanoseconds>& redraw_after) {
    if (!redraw_after || *redraw_after > constants::glare_redraw) redraw_after = constants::glare_redraw;
}

// Goes to the target in one step and reports whether it wrote. A difference within disk_epsilon
// counts as arrived, so a settled disk is not written again.
bool converge_disk(engine::SunDisk& disk, bool camera_has_detail) {
    const float target = disk_target(camera_has_detail);
    if (std::abs(disk.intensity - target) <= constants::disk_epsilon) return false;
    disk.intensity = target;
    return true;
}

}  // namespace korvel_render::model::sky

// The embedded files (placed by the build).
extern "C" {
// Each picture is bounded by two symbols, its first byte and the byte after its last; the length
// exists only as their difference. The names must match the ones the build defines, and C linkage
// keeps them unmangled.
extern const std::uint8_t korvel_sky_clouds_bc4_begin[], korvel_sky_clouds_bc4_end[];
extern const std::uint8_t korvel_sky_stars_bc4_begin[], korvel_sky_stars_bc4_end[];
// The same two pictures for devices without BC compression.
extern const std::uint8_t korvel_sky_clouds_r8_begin[], korvel_sky_clouds_r8_end[];
extern const std::uint8_t korvel_sky_stars_r8_begin[], korvel_sky_stars_r8_end[];
}

namespace korvel_render::model::sky {

// The spans point into the program's own constant data, so nothing is copied and they stay valid
// for as long as the program runs.
DetailFiles embedded_detail(bool compressed) {
    auto span = [](const std::uint8_t* begin, const std::uint8_t* end) {
        return std::span<const std::uint8_t>(begin, static_cast<std::size_t>(end - begin));
    };
    if (compressed)
        return {span(korvel_sky_clouds_bc4_begin, korvel_sky_clouds_bc4_end), span(korvel_sky_stars_bc4_begin, korvel_sky_stars_bc4_end)};
    return {span(korvel_sky_clouds_r8_begin, korvel_sky_clouds_r8_end), span(korvel_sky_stars_r8_begin, korvel_sky_stars_r8_end)};
}

// Checks the whole description before trusting any size, then copies the levels out, so the result
// does not depend on the file's bytes staying alive. sync asks for 1 face for the clouds and 6 for
// the stars.
std::expected<DetailTexture, std::string> decode_detail(std::span<const std::uint8_t> file, std::uint32_t faces,
                                                        bool compressed) {
    const auto container = korvel_content::ktx2::parse(file);
    if (!container) return std::unexpected(std::string("not a KTX 2.0 file"));
    const auto& h = container->header;
    const bool bc4 = h.vk_format == 139;
    // With compression both BC4 and R8 are accepted, without it only R8. A BC4 file is thus
    // refused on a device that cannot sample it.
    if (!(bc4 && compressed) && h.vk_format != 9)
        return std::unexpected("format " + std::to_string(h.vk_format) + " is not " + (compressed ? "BC4 or R8" : "R8"));
    if (h.supercompression_scheme != 0) return std::unexpected(std::string("supercompressed"));
    // Zero layers and zero depth pass as well as one, since KTX 2.0 writes 0 for a texture that is
    // no array and has no depth. The square, non-zero side is needed below, where a single number
    // describes each level.
    if (h.face_count != faces || h.layer_count > 1 || h.pixel_depth > 1 || h.pixel_width != h.pixel_height || h.pixel_width == 0)
        return std::unexpected(std::string("unexpected shape"));
    // Counts the levels down to 1x1, halving and rounding down: a side of 5 goes 5, 2, 1 and needs
    // 3 levels; 1024 needs 11.
    std::uint32_t full = 1;
    for (std::uint32_t s = h.pixel_width; s > 1; s /= 2) ++full;
    if (h.level_count != full) return std::unexpected(std::string("incomplete mip chain"));
    DetailTexture out{h.vk_format, h.pixel_width, h.face_count, {}};
    std::uint32_t side = h.pixel_width;
    for (const auto& level : container->levels) {
        // BC4 stores 4x4 blocks of 8 bytes, and a partly filled block takes full space: side 10
        // needs 3 * 3 * 8 = 72 bytes and side 2 still needs 8. R8 takes one byte per texel. The
        // first factor is 64 bits wide so that the product is too.
        const std::uint64_t per_face = bc4 ? std::uint64_t{(side + 3) / 4} * ((side + 3) / 4) * 8 : std::uint64_t{side} * side;
        if (level.byte_length != per_face * faces) return std::unexpected(std::string("level size does not match its format"));
        const auto* at = file.data() + level.byte_offset;
        // Levels must come largest first, because side starts at the full width and is halved
        // after each one. All faces of a level stay together in one buffer.
        out.levels.emplace_back(at, at + level.byte_length);
        side = std::max<std::uint32_t>(side / 2, 1);
    }
    return out;
}

// The disk's strength follows from whether the camera carries a Detail, so it changes over when
// sync adds or removes that component. Failed lookups of the camera or the sun are passed to the
// caller.
engine::Result sync_disk(engine::App& app) {
    auto& world = app.world();
    auto camera = engine::single<target::ModelCamera>(world, "model::sky::sync_disk cameras");
    if (!camera) return std::unexpected(camera.error());
    auto sun = engine::single<environment::ModelSun, engine::SunDisk>(world, "model::sky::sync_disk suns");
    if (!sun) return std::unexpected(sun.error());
    converge_disk(*world.get<engine::SunDisk>(*sun), world.has<Detail>(*camera));
    return {};
}

}  // namespace korvel_render::model::sky

namespace korvel_render::model::sky {

namespace {

constexpr std::string_view trace_target = "korvel_render::model::sky";

// Takes the texture by value and moves its levels into the image without copying the pixels.
engine::Image detail_image(DetailTexture texture, bool cube) {
    engine::Image image;
    image.width = texture.side;
    image.height = texture.side;
    // Anything other than 139 is taken for R8, which holds because decode_detail lets only 139 and
    // 9 through. A further format has to be added in both places.
    image.format = texture.vk_format == 139 ? resource_memory::TextureFormat::Bc4 : resource_memory::TextureFormat::R8Unorm;
    image.levels = std::move(texture.levels);
    image.layers = texture.faces;
    image.render_world_only = true;
    // Linear filtering at every level, no anisotropy; the clouds repeat, the stars' cube clamps.
    image.sampler = engine::device::ImageSampler{!cube, 1, 0.0f, 32.0f};
    return image;
}

// The camera's rotation (columns right, up, back) and lens, seen by the sun test.
ViewOf view_of(const engine::World& world, engine::Entity camera, const bridge::ModelBridge& bridge,
               const target::fixed_memory::FixedMemory& memory) {
    ViewOf view;
    if (const auto* t = world.get<engine::Transform>(camera)) {
        const auto& m = t->matrix;
        // The matrix is stored by columns, so column c starts at element 4 * c. Dividing by its
        // length removes the transform's scale, which would otherwise distort the sun test; a
        // column of length zero is left alone to avoid dividing by it.
        for (std::size_t c = 0; c < 3; ++c) {
            std::array<float, 3> column{m[4 * c], m[4 * c + 1], m[4 * c + 2]};
            const float length = std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
            if (length > 0)
                for (float& v : column) v /= length;
            view.rotation[c] = column;
        }
    }
    if (const auto* p = world.get<engine::Projection>(camera)) view.fov_y = p->fov_y;
    std::uint32_t width = bridge.viewport.width, height = bridge.viewport.height;
    // The size of the target in memory takes precedence over the viewport, so the aspect is that
    // of the picture being drawn.
    if (memory.target) width = memory.target->config.width, height = memory.target->config.height;
    view.aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    return view;
}

}  // namespace

std::pair<engine::Image, engine::Image> detail_images(DetailTexture clouds, DetailTexture stars) {
    return {detail_image(std::move(clouds), false), detail_image(std::move(stars), true)};
}

// Each run takes one of three ways: with the sky inactive it releases what it holds, with a Detail
// on the camera it refreshes the light, and otherwise it tries to load the images. Only the last
// way reads the files.
engine::Result sync(engine::App& app) {
    auto& world = app.world();
    // 1.
    auto camera = engine::single<target::ModelCamera>(world, "model::sky::sync cameras");
    if (!camera) return std::unexpected(camera.error());
    const auto& bridge = app.get<bridge::ModelBridge>();
    auto& report = app.get<bridge::ModelReport>();
    auto& target = app.get<target::ModelTarget>();
    auto& memory = app.get<target::fixed_memory::FixedMemory>();
    const auto& clock = app.get<completion::GpuCompletion>();
    auto& images = app.get<engine::Assets<engine::Image>>();
    auto& state = app.get<State>();
    auto& commands = world.commands();
    const auto now = state.clock->now();
    // Set on the first run even if the sky is inactive then, so the glare's clock does not restart
    // when the images are released and loaded again.
    if (!state.started) state.started = now;
    // 2.
    const bool active = bridge.scene && (bridge.view_active || bridge.transition_trace) && !report.pause && memory.target &&
                        memory.target->config.physical_daylight && !memory.over_budget;
    // 3.
    if (!active) {
        // sky_images marks that there is something to release. The exchange below empties it, so
        // further inactive runs end here.
        if (!target.sky_images) return {};
        const auto pair = *std::exchange(target.sky_images, std::nullopt);
        commands.remove<Detail>(*camera);
        images.remove(pair.first);
        images.remove(pair.second);
        app.mark_changed<target::ModelTarget>();
        if (auto retired = target::fixed_memory::retire_slot(memory, std::exchange(memory.detail, std::nullopt), clock); !retired)
            return std::unexpected(retired.error());
        target.clear_presented();
        return {};
    }
    // 4–5.
    const auto& env = bridge.environment;
    Light light = light_from_sun(env.azimuth, env.altitude);
    auto* detail = world.get<Detail>(*camera);
    // With the sun down or out of view the phase stays 0. The light then stays equal from run to
    // run while the sun stands still, and no redraw is asked for.
    if (light.sun_direction[1] > 0 && sun_in_view(light, view_of(world, *camera, bridge, memory))) {
        light.glare_phase = glare_phase(now.saturating_since(*state.started));
        if (detail) request_glare_redraw(report.redraw_after);
    }
    // 6.
    if (detail) {
        if (!(detail->light == light)) detail->light = light;
        return {};
    }
    // 7.
    if (state.failed) return {};
    // After a refused reservation the next attempt waits until the release limit has reached
    // retry_serial, instead of asking again on every run.
    if (clock.release_limit() < state.retry_serial) return {};
    // 8.
    const bool compressed = bridge.bc_compression;
    const DetailFiles files = state.files(compressed);
    const std::uint64_t bytes = files.clouds.size() + files.stars.size();
    // Space is reserved before anything is decoded. A refusal is no error: the run ends normally
    // and the attempt is put off to a later serial.
    if (auto leased = target::fixed_memory::reserve_detail(memory, bridge.ledger, clock, 3 * bytes, bytes); !leased) {
        state.retry_serial = completion::saturating_add(clock.submitted->load(), constants::lease_retry);
        return {};
    }
    // 9.
    auto clouds = decode_detail(files.clouds, 1, compressed);
    // The stars are decoded only if the clouds succeeded. Otherwise stars holds an empty texture
    // and no error, which is why the message below looks at clouds first.
    auto stars = clouds ? decode_detail(files.stars, 6, compressed) : std::expected<DetailTexture, std::string>{};
    if (!clouds || !stars) {
        // The flag stops later runs before they decode again, so the warning appears once. The
        // reserved slot is given back, and the step still succeeds, leaving the picture without
        // this sky.
        state.failed = true;
        const std::string why = !clouds ? clouds.error() : stars.error();
        if (auto retired = target::fixed_memory::retire_slot(memory, std::exchange(memory.detail, std::nullopt), clock); !retired)
            return std::unexpected(retired.error());
        korvel_base::trace::warn(trace_target, std::string(texts::detail_failed) + why);
        return {};
    }
    // 10.
    auto [cloud_image, star_image] = detail_images(std::move(*clouds), std::move(*stars));
    const auto cloud_handle = images.add(std::move(cloud_image));
    const auto star_handle = images.add(std::move(star_image));
    // The same two handles go into the target and into the camera's Detail: the first copy is what
    // the release path above removes, the second is what the render world draws with.
    target.sky_images = target::ImagePair{cloud_handle, star_handle};
    target.clear_presented();
    app.mark_changed<target::ModelTarget>();
    commands.insert(*camera, Detail{cloud_handle, star_handle, light});
    return {};
}

}  // namespace korvel_render::model::sky

// The sky's light values and the engine's sun disk.
#include "korvel_render/model/sky.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korvel_render/engine/world.hpp"
#include "korvel_render/model/plugin.hpp"

namespace korvel_render::model::sky {

namespace {
constexpr float degrees = std::numbers::pi_v<float> / 180.0f;
float mix(float a, float b, float t) { return a * (1 - t) + b * t; }
}  // namespace

float smoothstep(float x) {
    const float t = std::clamp(x, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Light light_from_sun(float azimuth_degrees, float altitude_degrees) {
    const float a = azimuth_degrees * degrees;
    const float h = altitude_degrees * degrees;
    Light light;
    light.sun_direction = {std::cos(a) * std::cos(h), std::sin(h), -std::sin(a) * std::cos(h)};
    const float day = smoothstep(altitude_degrees / 24.0f);
    const float twilight = smoothstep((altitude_degrees + 15.0f) / 9.0f);
    const float cloud_light = smoothstep((altitude_degrees + 8.0f) / 20.0f);
    light.stars = 1.0f - twilight;
    constexpr std::array<float, 3> low{0.42f, 0.23f, 0.16f};
    constexpr std::array<float, 3> high{0.92f, 0.93f, 0.94f};
    for (std::size_t i = 0; i < 3; ++i) light.cloud_color[i] = cloud_light * mix(low[i], high[i], day);
    light.glare_phase = 0;
    light.disk_radius = constants::disk_radius;
    return light;
}

bool sun_in_view(const Light& light, const ViewOf& view) {
    if (!view.fov_y) return false;
    // Into view space by the inverse (the transpose) of the rotation.
    const auto& r = view.rotation;
    const auto& s = light.sun_direction;
    std::array<float, 3> v{};
    for (std::size_t c = 0; c < 3; ++c) v[c] = r[c][0] * s[0] + r[c][1] * s[1] + r[c][2] * s[2];
    if (!(v[2] < 0)) return false;
    const float depth = -v[2];
    const float t = std::tan(*view.fov_y / 2.0f);
    return std::abs(v[0]) < (view.aspect * t + constants::frustum_margin) * depth &&
           std::abs(v[1]) < (t + constants::frustum_margin) * depth;
}

float glare_phase(std::chrono::nanoseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = (elapsed - seconds).count();
    return (static_cast<float>(seconds.count() % 24) + static_cast<float>(nanos) / 1e9f) * constants::glare_rate;
}

void request_glare_redraw(std::optional<std::chrono::nanoseconds>& redraw_after) {
    if (!redraw_after || *redraw_after > constants::glare_redraw) redraw_after = constants::glare_redraw;
}

bool converge_disk(engine::SunDisk& disk, bool camera_has_detail) {
    const float target = disk_target(camera_has_detail);
    if (std::abs(disk.intensity - target) <= constants::disk_epsilon) return false;
    disk.intensity = target;
    return true;
}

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

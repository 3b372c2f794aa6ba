#include "korvel_app/camera.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace korvel_app::camera {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

bool finite(float v) { return std::isfinite(v); }

void fit(Camera& camera) {
    camera.distance.reset();
    camera.diagonal_fov.reset();
    camera.target = {0, 0, 0};
    camera.zoom = 1;
}

}  // namespace

float default_yaw() { return std::bit_cast<float>(std::uint32_t{0x3F31DA5E}); }

float default_pitch() { return std::atan(0.8f / std::hypot(1.0f, 1.2f)); }

Camera default_camera() {
    Camera camera;
    camera.yaw = default_yaw();
    camera.pitch = default_pitch();
    return camera;
}

float wrap_angle(float radians) {
    float wrapped = std::fmod(radians, two_pi);
    if (wrapped < 0) wrapped += two_pi;
    // fmod of a value just below a multiple of 2π may round up to 2π itself.
    if (wrapped >= two_pi) wrapped = 0;
    return wrapped;
}

std::optional<OrbitView> validate_orbit_view(float yaw, float pitch, std::array<float, 3> target, float zoom) {
    if (!(yaw >= 0 && yaw < two_pi)) return std::nullopt;
    if (!(std::fabs(pitch) <= limits::pitch)) return std::nullopt;
    for (const float t : target)
        if (!finite(t) || std::fabs(t) > limits::target) return std::nullopt;
    if (!(zoom >= limits::zoom_min && zoom <= limits::zoom_max)) return std::nullopt;
    return OrbitView{yaw, pitch, target, zoom};
}

void apply_operation(Camera& camera, const Operation& operation, float /*aspect*/) {
    if (const auto* orbit = std::get_if<Orbit>(&operation)) {
        if (!finite(orbit->yaw_delta) || !finite(orbit->pitch_delta)) return;
        const float yaw = std::clamp(orbit->yaw_delta, -two_pi, two_pi);
        const float pitch = std::clamp(orbit->pitch_delta, -two_pi, two_pi);
        camera.yaw = wrap_angle(camera.yaw + yaw);
        camera.pitch = std::clamp(camera.pitch + pitch, -limits::pitch, limits::pitch);
    } else if (const auto* pan = std::get_if<Pan>(&operation)) {
        if (!finite(pan->right) || !finite(pan->up)) return;
        const float right = std::clamp(pan->right, -limits::pan_delta, limits::pan_delta);
        const float up = std::clamp(pan->up, -limits::pan_delta, limits::pan_delta);
        // The view plane of an eye at (sin yaw · cos pitch, sin pitch, cos yaw · cos pitch) from
        // the target: right is horizontal, up is perpendicular to it and to the line of sight.
        const float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
        const float sp = std::sin(camera.pitch), cp = std::cos(camera.pitch);
        const std::array<float, 3> right_axis{cy, 0.0f, -sy};
        const std::array<float, 3> up_axis{-sy * sp, cp, -cy * sp};
        for (std::size_t i = 0; i < 3; ++i) {
            const float moved = camera.target[i] + right * right_axis[i] + up * up_axis[i];
            if (!finite(moved)) return;
        }
        for (std::size_t i = 0; i < 3; ++i)
            camera.target[i] = std::clamp(camera.target[i] + right * right_axis[i] + up * up_axis[i],
                                          -limits::target, limits::target);
    } else if (const auto* zoom = std::get_if<Zoom>(&operation)) {
        if (!finite(zoom->factor) || !(zoom->factor > 0)) return;
        const float factor = std::clamp(zoom->factor, limits::zoom_min, limits::zoom_max);
        const float next = camera.zoom / factor;
        if (!finite(next)) return;
        camera.zoom = std::clamp(next, limits::zoom_min, limits::zoom_max);
    } else if (std::holds_alternative<Fit>(operation)) {
        fit(camera);
    } else if (std::holds_alternative<Reset>(operation)) {
        fit(camera);
        camera.yaw = default_yaw();
        camera.pitch = default_pitch();
    }
}

}  // namespace korvel_app::camera

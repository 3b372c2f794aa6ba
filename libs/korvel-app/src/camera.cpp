/*
 * Keeps an orbiting camera and turns it into the eye, focus, field of view and clip distances the
 * renderer needs. A view holds yaw, pitch, a target and a distance in units of the model's radius,
 * and projection_extent scales them to model units. Orbit, pan and zoom actions change the view
 * through navigate, while flying, looking around and published poses rewrite it so that the eye
 * sits exactly one unit behind the target. Input that is not finite is refused, and a refused step
 * leaves the view as it was.
 */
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

}  // namespace

float default_yaw() { return std::bit_cast<float>(std::uint32_t{0x3F31DA5E}); }

float default_pitch() { return std::atan(0.8f / std::hypot(1.0f, 1.2f)); }

// Brings a finite angle into the range from 0 up to but excluding 2π, which validate_orbit_view
// demands of a yaw. fmod keeps the sign, so -0.5 stays -0.5 and then becomes about 5.783.
float wrap_angle(float radians) {
    float wrapped = std::fmod(radians, two_pi);
    if (wrapped < 0) wrapped += two_pi;
    // A tiny negative remainder plus 2π rounds to 2π itself, which no view may hold.
    if (wrapped >= two_pi) wrapped = 0;
    return wrapped;
}

namespace {

constexpr float pitch_limit = limits::pitch;
constexpr float renderer_limit = 1e12;
// Two values up to half the largest double can be added without overflow.
constexpr double half_max = 8.988465674311579e307;

float clamp_pitch(float pitch) { return std::clamp(pitch, -pitch_limit, pitch_limit); }

float length(const std::array<float, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Converts a diagonal field of view to a vertical one. At aspect 4:3 the diagonal is 5/3 of the
// height, so 90° diagonal gives 2·atan(1 / 1.667), about 61.9° vertical.
float vertical_fov(const OrbitView& view, float aspect) {
    if (!view.diagonal_fov) return 1.0471976f;  // π/3
    const float a = std::clamp(aspect, 1.0f / 2048.0f, 2048.0f);
    return 2.0f * std::atan(std::tan(*view.diagonal_fov / 2.0f) / std::hypot(a, 1.0f));
}

// The multiplier that turns view.distance into a real distance. Unless zoom fixes it, it is the
// distance at which a sphere of radius 1.1 just fits the narrower direction: for 60° it is 2.2 at
// aspect 1 or wider, and about 3.97 at aspect 0.5.
float framing_factor(const OrbitView& view, float v, float aspect) {
    if (view.zoom) return *view.zoom;
    return 1.1f / std::sin(std::atan(std::tan(v / 2.0f) * std::clamp(aspect, 1.0f / 2048.0f, 1.0f)));
}

float effective_aspect(float aspect) { return std::isfinite(aspect) ? aspect : 1.0f; }

bool within_target(const std::array<float, 3>& t) {
    for (const float c : t)
        if (!std::isfinite(c) || std::fabs(c) > limits::target) return false;
    return true;
}

// The view after a flight or walking step: the eye stays at `eye` (model-radius units), turned.
bool place_eye(OrbitView& view, const std::array<float, 3>& eye, float yaw, float pitch,
               const std::array<float, 3>& offset) {
    const std::array<float, 3> back{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    std::array<float, 3> target{};
    // With zoom and distance both 1, projection_extent puts the eye at target plus back, so
    // subtracting back here keeps the eye in place. An eye at (0, 0, 3) with yaw and pitch 0 gives
    // the target (0, 0, 2).
    for (std::size_t i = 0; i < 3; ++i) target[i] = eye[i] - back[i] + offset[i];
    // Checked before the first write, so a refusal leaves the view unchanged.
    if (!within_target(target)) return false;
    view.zoom = 1.0f;
    view.yaw = yaw;
    view.pitch = pitch;
    view.target = target;
    view.distance = 1.0f;
    return true;
}

std::optional<float> to_renderer(double value) {
    if (!std::isfinite(value) || std::fabs(value) > renderer_limit) return std::nullopt;
    return static_cast<float>(value);
}

double midpoint(double a, double b) {
    if (std::fabs(a) <= half_max && std::fabs(b) <= half_max) return (a + b) * 0.5;
    // Halving first avoids overflow for huge values. Smaller ones are added first, which keeps the
    // last bits of very tiny numbers.
    return a * 0.5 + b * 0.5;
}

}  // namespace

std::optional<OrbitView> validate_orbit_view(float yaw, float pitch, std::array<float, 3> target, float distance) {
    if (!finite(yaw) || !finite(pitch) || !finite(distance)) return std::nullopt;
    // The comparisons here are written as negated acceptances, so a NaN fails them too. Values out
    // of range are refused, not clamped.
    if (!(yaw >= 0 && yaw < limits::two_pi)) return std::nullopt;
    if (!(std::fabs(pitch) <= pitch_limit)) return std::nullopt;
    if (!within_target(target)) return std::nullopt;
    if (!(distance >= limits::distance_min && distance <= limits::distance_max)) return std::nullopt;
    OrbitView view;
    view.yaw = yaw;
    view.pitch = pitch;
    view.target = target;
    view.distance = distance;
    return view;
}

// An empty argument clears the setting and returns to the fixed π/3, whereas an empty result means
// the value was refused.
std::optional<OrbitView> set_field_of_view(const OrbitView& view, std::optional<float> diagonal_fov) {
    if (diagonal_fov && !(finite(*diagonal_fov) && *diagonal_fov >= limits::fov_min && *diagonal_fov <= limits::fov_max))
        return std::nullopt;
    OrbitView changed = view;
    changed.diagonal_fov = diagonal_fov;
    return changed;
}

std::optional<OrbitView> set_zoom_factor(const OrbitView& view, std::optional<float> zoom) {
    if (zoom && !(finite(*zoom) && *zoom >= limits::zoom_min && *zoom <= limits::zoom_max)) return std::nullopt;
    OrbitView changed = view;
    changed.zoom = zoom;
    return changed;
}

// The work is done in radius units and scaled at the end, so a radius of 1 yields an eye in those
// units, as fly_step needs.
CameraFrame projection_extent(const OrbitView& view, float radius, float aspect) {
    const float a = effective_aspect(aspect);
    const float v = vertical_fov(view, a);
    const float k = framing_factor(view, v, a);
    const float d = view.distance * k;
    const float cp = std::cos(view.pitch);
    const std::array<float, 3> back{std::sin(view.yaw) * cp, std::sin(view.pitch), std::cos(view.yaw) * cp};
    CameraFrame frame;
    for (std::size_t i = 0; i < 3; ++i) {
        frame.eye[i] = radius * (view.target[i] + d * back[i]);
        frame.focus[i] = radius * view.target[i];
    }
    frame.vertical_fov = v;
    // A sphere of radius 1.1 about the origin lies wholly within this distance of the target, so d
    // minus reach and d plus reach bound its depth. With the target at the origin and d = 2.2,
    // near is 1.1 and far 3.3 radii.
    const float reach = length(view.target) + 1.1f;
    if (view.zoom) {
        // With a fixed zoom the eye may be inside the model, so near does not depend on the
        // distance. A radius of 500 gives 0.005.
        frame.near = std::clamp(0.00001f * radius, 0.001f, 0.01f);
    } else {
        const float difference = d - reach;
        const float least = 0.00001f * d;
        // An undefined comparison keeps the difference.
        frame.near = radius * (difference < least ? least : difference);
    }
    frame.far = radius * (reach + d);
    return frame;
}

void navigate(OrbitView& view, const NavigationAction& action, float aspect) {
    if (const auto* orbit = std::get_if<Orbit>(&action)) {
        if (!finite(orbit->yaw_delta) || !finite(orbit->pitch_delta)) return;
        const float yaw = std::clamp(orbit->yaw_delta, -limits::two_pi, limits::two_pi);
        const float pitch = std::clamp(orbit->pitch_delta, -limits::two_pi, limits::two_pi);
        view.yaw = wrap_angle(view.yaw + yaw);
        view.pitch = clamp_pitch(view.pitch + pitch);
    } else if (const auto* pan = std::get_if<Pan>(&action)) {
        if (!finite(pan->right) || !finite(pan->up)) return;
        const float x = std::clamp(pan->right, -limits::pan_delta, limits::pan_delta);
        const float y = std::clamp(pan->up, -limits::pan_delta, limits::pan_delta);
        const float a = effective_aspect(aspect);
        const float v = vertical_fov(view, a);
        const float d = view.distance * framing_factor(view, v, a);
        // The height of the visible area at the target's distance, so a pan of 1 moves the target
        // by one full view height. With d = 2.2 and 60° it is about 2.54.
        const float h = 2.0f * d * std::tan(v / 2.0f);
        const float sy = std::sin(view.yaw), cy = std::cos(view.yaw);
        const float sp = std::sin(view.pitch), cp = std::cos(view.pitch);
        const std::array<float, 3> right{cy, 0.0f, -sy};
        const std::array<float, 3> up{-sy * sp, cp, -cy * sp};
        std::array<float, 3> target{};
        for (std::size_t i = 0; i < 3; ++i) {
            // A positive right moves the target against the camera's right, and a positive up
            // moves it along the camera's up. The result is built aside, so a coordinate that is
            // not finite abandons the whole pan.
            target[i] = view.target[i] - h * (x * right[i] - y * up[i]);
            if (!finite(target[i])) return;
            target[i] = std::clamp(target[i], -limits::target, limits::target);
        }
        view.target = target;
    } else if (const auto* zoom = std::get_if<Zoom>(&action)) {
        if (!finite(zoom->factor) || !(zoom->factor > 0)) return;
        const float factor = std::clamp(zoom->factor, limits::zoom_min, limits::zoom_max);
        // Dividing brings the eye closer for factors above 1: a factor of 2 halves the distance
        // before the clamp. view.zoom, the fixed framing multiplier, is not touched.
        view.distance = std::clamp(view.distance / factor, limits::distance_min, limits::distance_max);
    } else {
        // The remaining actions recentre the view and drop the fixed zoom and field of view; Reset
        // also restores the default angles.
        view.target = {0, 0, 0};
        view.distance = 1.0f;
        view.zoom.reset();
        view.diagonal_fov.reset();
        if (std::holds_alternative<Reset>(action)) {
            view.yaw = default_yaw();
            view.pitch = default_pitch();
        }
    }
}

std::optional<FlyStep> normalize_fly_input(const FlyInput& raw) {
    for (const float v : {raw.yaw_delta, raw.pitch_delta, raw.right, raw.up, raw.forward, raw.speed, raw.time_step})
        if (!finite(v)) return std::nullopt;
    if (!(raw.speed >= 0) || !(raw.time_step >= 0)) return std::nullopt;
    FlyStep step;
    step.yaw_delta = std::clamp(raw.yaw_delta, -limits::two_pi, limits::two_pi);
    step.pitch_delta = std::clamp(raw.pitch_delta, -limits::two_pi, limits::two_pi);
    step.right = std::clamp(raw.right, -1.0f, 1.0f);
    step.up = std::clamp(raw.up, -1.0f, 1.0f);
    step.forward = std::clamp(raw.forward, -1.0f, 1.0f);
    // Speed and time are capped separately, so a long pause between frames cannot turn into a
    // large jump.
    step.step = std::min(raw.speed, limits::fly_speed) * std::min(raw.time_step, limits::fly_time_step);
    return step;
}

bool fly_step(OrbitView& view, const FlyInput& input, float radius, float aspect) {
    const auto step = normalize_fly_input(input);
    if (!step || !finite(radius) || !(radius > 0)) return false;
    const CameraFrame frame = projection_extent(view, 1.0f, aspect);
    const float yaw = wrap_angle(view.yaw + step->yaw_delta);
    const float pitch = clamp_pitch(view.pitch + step->pitch_delta);
    const std::array<float, 3> back{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    const std::array<float, 3> right{std::cos(yaw), 0.0f, -std::sin(yaw)};
    std::array<float, 3> motion{};
    for (std::size_t i = 0; i < 3; ++i)
        motion[i] = step->right * right[i] + step->up * (i == 1 ? 1.0f : 0.0f) - step->forward * back[i];
    // Dividing by the length makes diagonal movement no faster than straight movement, and a
    // half-strength input moves as far as a full one. The tiny floor turns no input into 0 rather
    // than 0 / 0.
    const float norm = std::max(length(motion), 1.1754944e-38f);
    // The step is in model units while the view is in radius units: a step of 5 at radius 50 moves
    // the eye by 0.1.
    const float scale = step->step / radius;
    std::array<float, 3> offset{};
    for (std::size_t i = 0; i < 3; ++i) offset[i] = scale * (motion[i] / norm);
    return place_eye(view, frame.eye, yaw, pitch, offset);
}

// Turns the view about an eye given in model units. A division that overflows is caught by the
// target check in place_eye.
bool look_from_eye(OrbitView& view, const std::array<float, 3>& eye, float yaw_delta, float pitch_delta,
                   float radius) {
    if (!finite(radius) || !(radius > 0) || !finite(yaw_delta) || !finite(pitch_delta)) return false;
    for (const float e : eye)
        if (!finite(e)) return false;
    const float yaw = wrap_angle(view.yaw + std::clamp(yaw_delta, -limits::two_pi, limits::two_pi));
    const float pitch = clamp_pitch(view.pitch + std::clamp(pitch_delta, -limits::two_pi, limits::two_pi));
    std::array<float, 3> scaled{};
    for (std::size_t i = 0; i < 3; ++i) scaled[i] = eye[i] / radius;
    return place_eye(view, scaled, yaw, pitch, {0, 0, 0});
}

std::optional<OrbitView> view_from_pose(const PublishedPose& pose, const std::array<double, 3>& bounds_min,
                                        const std::array<double, 3>& bounds_max, float radius) {
    if (!finite(radius) || !(radius > 0)) return std::nullopt;
    const auto& dir = pose.direction;
    const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (!(std::fabs(length - 1.0) <= 0.000001)) return std::nullopt;
    std::array<float, 3> r{}, d{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The centre is subtracted in double before narrowing. An eye at 40,000,000.5 with its
        // centre at 40,000,000 keeps its 0.5, which a float of that size could not hold.
        const auto offset = to_renderer(pose.eye[i] - midpoint(bounds_min[i], bounds_max[i]));
        const auto direction = to_renderer(dir[i]);
        if (!offset || !direction) return std::nullopt;
        r[i] = *offset;
        d[i] = *direction;
    }
    // The pose has z up and the view has y up, so (x, y, z) becomes (x, z, -y). Adding the unit
    // direction puts the target one radius ahead of the eye.
    const std::array<float, 3> target{r[0] / radius + d[0], r[2] / radius + d[2], -r[1] / radius - d[1]};
    // back is the opposite of the direction in the view's axes, and these angles solve for it. The
    // direction (0, 1, 0) gives yaw 0 and pitch 0.
    const float yaw = wrap_angle(std::atan2(-d[0], d[1]));
    const float pitch = std::asin(-d[2]);
    std::optional<float> fov;
    // The pose's field of view is read only for projection 0; for other values it stays unset and
    // vertical_fov uses π/3.
    if (pose.projection == 0) {
        fov = to_renderer(pose.field_of_view);
        if (!fov) return std::nullopt;
    }
    auto view = validate_orbit_view(yaw, pitch, target, 1.0f);
    if (!view) return std::nullopt;
    if (fov && !(*fov >= limits::fov_min && *fov <= limits::fov_max)) return std::nullopt;
    // Together with the distance of 1 passed above, this places the eye exactly at the pose
    // instead of at the framing distance.
    view->zoom = 1.0f;
    view->diagonal_fov = fov;
    return view;
}

OrbitView default_view() {
    OrbitView view;
    view.yaw = default_yaw();
    view.pitch = default_pitch();
    return view;
}

}  // namespace korvel_app::camera

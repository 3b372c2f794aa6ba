#pragma once
// The one camera of the model view and the rules that keep it inside its limits. The viewer,
// the application, flight and walking, agents and published views all change it through these
// operations, pure functions on 32-bit floats that give a valid view or refuse the change, so a
// camera that an agent reads back is one that the viewer could have reached.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace korvel_app::camera {

namespace limits {
inline constexpr float pitch = 1.5507964f;  // just short of straight up or down
inline constexpr float pan_delta = 2.0f;
inline constexpr float target = 100.0f;  // in units of the model's size
inline constexpr float zoom_min = 0.01f;
inline constexpr float zoom_max = 100.0f;
}  // namespace limits

// The opening orientation: yaw atan2(1, 1.2) (the 32-bit float 0x3F31DA5E) and the pitch that
// looks down on the model's diagonal.
float default_yaw();
float default_pitch();

// The operations of the model view's keys, buttons and agents.
struct Orbit {
    float yaw_delta = 0;
    float pitch_delta = 0;
    bool operator==(const Orbit&) const = default;
};
// Moves the target in the view plane by multiples of the visible height at the target.
struct Pan {
    float right = 0;
    float up = 0;
    bool operator==(const Pan&) const = default;
};
// The distance is divided by the factor.
struct Zoom {
    float factor = 1;
    bool operator==(const Zoom&) const = default;
};
// The whole model in view, orientation kept.
struct Fit {
    bool operator==(const Fit&) const = default;
};
// The fitted camera in the opening orientation.
struct Reset {
    bool operator==(const Reset&) const = default;
};
using Operation = std::variant<Orbit, Pan, Zoom, Fit, Reset>;

// An angle wrapped into [0, 2π).
float wrap_angle(float radians);

namespace limits {
inline constexpr float two_pi = 6.2831855f;
inline constexpr float distance_min = 0.01f;
inline constexpr float distance_max = 100.0f;
inline constexpr float fov_min = 0.017453292f;  // 1°
inline constexpr float fov_max = 2.7925267f;    // 160°
inline constexpr float fly_speed = 800.0f;      // model units per second
inline constexpr float fly_time_step = 0.1f;    // seconds
}  // namespace limits

// The model camera's state: two angles around the target, the target and the distance in units
// of the model's radius, renderer axes (+Y up). An existing view always lies within its limits:
// yaw in [0, 2π), |pitch| at most the pitch limit, each target coordinate at most 100 in
// magnitude, distance in [0.01, 100], a zoom in [0.01, 100] and a diagonal field of view in
// [1°, 160°] when present.
struct OrbitView {
    std::optional<float> zoom;          // replaces the automatic framing factor
    std::optional<float> diagonal_fov;  // absent: a 60° vertical field of view
    float yaw = 0;
    float pitch = 0;
    std::array<float, 3> target{0, 0, 0};
    float distance = 1;
    bool operator==(const OrbitView&) const = default;
};

// The view from the given values when each lies within its limit (nothing is clamped), without
// a zoom or a field of view.
std::optional<OrbitView> validate_orbit_view(float yaw, float pitch, std::array<float, 3> target, float distance);
// The view with its diagonal field of view set (within [1°, 160°]) or cleared.
std::optional<OrbitView> set_field_of_view(const OrbitView& view, std::optional<float> diagonal_fov);
// The view with its zoom factor set (within [0.01, 100]) or cleared.
std::optional<OrbitView> set_zoom_factor(const OrbitView& view, std::optional<float> zoom);

// Where the renderer puts the camera of a view: lengths in model units.
struct CameraFrame {
    std::array<float, 3> eye{};
    std::array<float, 3> focus{};
    float vertical_fov = 0;  // radians
    float near = 0;
    float far = 0;
    bool operator==(const CameraFrame&) const = default;
};
// The eye, focus and projection of a view of a model of `radius` in an image of `aspect` (width
// over height).
CameraFrame projection_extent(const OrbitView& view, float radius, float aspect);

using NavigationAction = Operation;
// Applies one navigation step; an input that is not finite or outside its domain leaves the
// view unchanged.
void navigate(OrbitView& view, const NavigationAction& action, float aspect);

// One step of first-person flight: turns, motion along the view's axes (each in [−1, 1]), the
// speed in model units per second and the step's time in seconds.
struct FlyInput {
    float yaw_delta = 0;
    float pitch_delta = 0;
    float right = 0;
    float up = 0;
    float forward = 0;
    float speed = 0;
    float time_step = 0;
    bool operator==(const FlyInput&) const = default;
};
// The clamped input, the speed and time folded into the step length (at most 80 model units).
struct FlyStep {
    float yaw_delta = 0;
    float pitch_delta = 0;
    float right = 0;
    float up = 0;
    float forward = 0;
    float step = 0;
    bool operator==(const FlyStep&) const = default;
};
std::optional<FlyStep> normalize_fly_input(const FlyInput& raw);
// Turns and moves the eye of the view by one flight step; false (view unchanged) when refused.
bool fly_step(OrbitView& view, const FlyInput& input, float radius, float aspect);
// Places the eye (model units) and turns the view from there; false (view unchanged) when
// refused.
bool look_from_eye(OrbitView& view, const std::array<float, 3>& eye, float yaw_delta, float pitch_delta,
                   float radius);

// A camera pose a model publishes (its Home view): projection kind 0 is a perspective
// projection with `field_of_view`; the eye and the unit view direction in model axes (z up).
struct PublishedPose {
    std::uint8_t projection = 0;
    double field_of_view = 0;  // radians, across the image diagonal
    std::array<double, 3> eye{};
    std::array<double, 3> direction{};
    bool operator==(const PublishedPose&) const = default;
};
// The orbit view looking from the pose's eye along its direction in a model of these bounds
// (minimum, maximum corner) and radius, or none when it cannot be reproduced.
std::optional<OrbitView> view_from_pose(const PublishedPose& pose, const std::array<double, 3>& bounds_min,
                                        const std::array<double, 3>& bounds_max, float radius);

// The opening view of a model without a usable published one.
OrbitView default_view();

}  // namespace korvel_app::camera

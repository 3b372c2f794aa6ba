#pragma once
// The orbit camera of the model view and the rules that keep it inside its limits. The viewer,
// the application and agents all move the camera through these operations, so a camera that an
// agent reads back is one that the viewer could have reached.

#include <array>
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

// Angles in radians; the target in model units divided by the model scale. Without a distance
// the renderer derives one from the model's bounds; without a field of view it uses its own.
struct Camera {
    std::optional<float> distance;
    std::optional<float> diagonal_fov;
    float yaw = 0;
    float pitch = 0;
    std::array<float, 3> target{0, 0, 0};
    float zoom = 1;
    bool operator==(const Camera&) const = default;
};

// The opening orientation: yaw atan2(1, 1.2) (the 32-bit float 0x3F31DA5E) and the pitch that
// looks down on the model's diagonal.
float default_yaw();
float default_pitch();
Camera default_camera();

// The operations of the model view's keys, buttons and agents.
struct Orbit {
    float yaw_delta = 0;
    float pitch_delta = 0;
    bool operator==(const Orbit&) const = default;
};
// Moves the target in the view plane.
struct Pan {
    float right = 0;
    float up = 0;
    bool operator==(const Pan&) const = default;
};
// The zoom is divided by the factor.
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

// Applies one operation; values that are not finite change nothing. The aspect ratio of the view
// is accepted for the operations that may come to depend on it; none of the five does yet.
void apply_operation(Camera& camera, const Operation& operation, float aspect);

// An angle wrapped into [0, 2π).
float wrap_angle(float radians);

// The orbit a drawing view asks for, when it lies within the camera's limits: yaw in [0, 2π),
// |pitch| at most the pitch limit, each target coordinate finite and at most 100 in magnitude,
// zoom in [0.01, 100].
struct OrbitView {
    float yaw = 0;
    float pitch = 0;
    std::array<float, 3> target{0, 0, 0};
    float zoom = 1;
    bool operator==(const OrbitView&) const = default;
};
std::optional<OrbitView> validate_orbit_view(float yaw, float pitch, std::array<float, 3> target, float zoom);

}  // namespace korvel_app::camera

#pragma once
// Walking through a shown model in first person: a small upright body with feet, eye height,
// vertical speed and crouching that walls stop, that climbs low steps, falls, jumps once more in
// the air and lands on floors, over the model's collision world. The camera follows its eye.
// Everything here runs on the frame loop in 32-bit floats; the world is built elsewhere, once per
// model, and only read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "korvel_app/application/command.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_app/model/collision.hpp"

namespace korvel_app::application {

class Application;

namespace walking {

// Model units (metres) and seconds.
namespace limits {
inline constexpr float standing_eye_height = 1.5f;
inline constexpr float crouching_eye_height = 0.9f;
inline constexpr float eye_height_rate = 5.0f;  // per second
inline constexpr float standing_top = 1.65f;    // body top above the feet
inline constexpr float crouching_top = 1.05f;
inline constexpr float probe_radius = 0.25f;
inline constexpr float lowest_probe = 0.6f;  // 0.35 + 0.25: the sphere reaches down to 0.35
inline constexpr float probe_spacing = 0.25f;
inline constexpr int probes = 8;
inline constexpr int wall_passes = 4;
inline constexpr float wall_normal_y = 0.7f;      // a wall's |normal y| stays below this
inline constexpr float wall_horizontal = 0.3f;    // and its horizontal normal is at least this long
inline constexpr float floor_normal_y = 0.7f;
inline constexpr float skin = 0.002f;             // added to every push and ray
inline constexpr float sub_steps_per_unit = 8.0f;
inline constexpr std::uint32_t sub_steps = 1024;  // per frame, at most
inline constexpr float jump_speed = 6.3245554f;   // √40: an apex of one unit
inline constexpr float rising_gravity = 20.0f;
inline constexpr float falling_gravity = 30.0f;
inline constexpr float falling_speed = 55.0f;
inline constexpr float ground_ray_start = 0.35f;
inline constexpr float ground_snap = 0.7f;
inline constexpr float head_ray_start = 1.048f;  // the ray that decides whether a crouch may end
inline constexpr float head_ray_length = 0.602f;
inline constexpr std::size_t contacts = 256;     // per probe; more blocks
inline constexpr float frame_time = 0.1f;
inline constexpr float camera_target = 100.0f;   // each coordinate, in units of the model's scale
inline constexpr float pitch = 1.5507964f;
inline constexpr float notice_seconds = 3.0f;    // "No room to stand here"
// Placement: a point from which more than three of the six axis rays first meet the back of a
// surface within this reach is inside something solid.
inline constexpr float enclosure_reach = 50.0f;
inline constexpr std::array<float, 5> place_rings{0.3f, 0.6f, 1.0f, 1.5f, 2.0f};
inline constexpr int spots_per_ring = 8;
inline constexpr float place_rise = 0.35f;  // foot heights tried: y0, y0 + 0.35, y0 + 0.7
}  // namespace limits

// The walker, in model units with y up and the origin at the model's centre.
struct Walker {
    float x = 0, y = 0, z = 0;  // the feet
    float vertical_speed = 0;   // positive upwards
    float floor = 0;            // the lowest height the feet may reach
    float eye_height = limits::standing_eye_height;
    bool grounded = false;
    bool crouching = false;
    bool jump_held = false;
    bool air_jump_used = false;
    bool operator==(const Walker&) const = default;
};

using World = model::collision::CollisionGeometry;

// A walker standing near the eye point: the eye's own spot first, then rings of eight spots out
// to 2 units, each at three foot heights from max(eye y − 1.5, floor); a spot inside something
// solid or where the standing body touches anything is skipped. None when every spot is taken or
// an input is not finite.
std::optional<Walker> place(const World& world, const std::array<float, 3>& eye, float floor);

// One frame of the walker's own motion: the jump, the stance, the eye height, then the horizontal
// travel (dx, dz) in sub-steps, each pushed out of walls and settled vertically. Non-finite inputs
// or a negative time change nothing.
void advance(Walker& walker, const World& world, std::array<float, 2> travel, float move_y, float time);

// Vertical motion for `time` seconds: standing on the ground, rising, or falling and landing.
void settle_vertically(Walker& walker, const World& world, float time);

// One walking frame: the look, the travel turned by the new yaw, the walker's motion, and the
// camera at the walker's eye. False when the movement is invalid or the camera would leave its
// limits; then the camera is untouched (the walker has moved on when the look was accepted).
bool step(camera::OrbitView& camera, Walker& walker, const World& world, const ExploreMovement& movement,
          float scale);

// Exact equality of yaw, pitch, the target, the zoom and the field of view (the distance is not
// compared).
bool same_camera(const camera::OrbitView& cached, const camera::OrbitView& camera);

}  // namespace walking

// The handler of WalkStep: a walking frame with gravity on once the shown model's collision world
// is ready, else a free-flight frame.
void walking_collision(Application& app, const ExploreMovement& movement);

}  // namespace korvel_app::application

#include "korvel_app/application/walking.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "application/handlers.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/settings/values.hpp"

namespace korvel_app::application {

namespace walking {

namespace {

namespace collision = model::collision;
using collision::Vec3;

constexpr Vec3 up{0, 1, 0};
constexpr Vec3 down{0, -1, 0};

bool finite(float v) { return std::isfinite(v); }

float body_top(const Walker& walker) { return walker.crouching ? limits::crouching_top : limits::standing_top; }

// What the body's probe spheres found at one spot.
struct Probed {
    bool overflow = false;  // a probe touched more than the contact limit
    bool touched = false;   // any contact at all
    bool wall = false;
    std::array<float, 2> push{0, 0};  // the largest wall push, the first found on ties
};

// The probes of a frame test the triangles gathered around the walker, gathered again once a
// probe leaves their box: a unit of travel (eight sub-steps) each way, and the body's height.
constexpr float gather_reach = 1.0f + limits::probe_radius;
constexpr float gather_height = 1.5f;

std::optional<std::vector<collision::CollisionContact>> probe(const World& world, collision::NearbyTriangles& near,
                                                              const Vec3& centre) {
    const float r = limits::probe_radius;
    if (!near.holds({centre[0] - r, centre[1] - r, centre[2] - r}, {centre[0] + r, centre[1] + r, centre[2] + r}) &&
        finite(centre[0]) && finite(centre[1]) && finite(centre[2]))
        near = collision::nearby_triangles(
            world, {centre[0] - gather_reach, centre[1] - gather_height, centre[2] - gather_reach},
            {centre[0] + gather_reach, centre[1] + gather_height, centre[2] + gather_reach});
    return collision::sphere_contacts(world, near, centre, r);
}

// The probe column of a body with its feet at `feet` and its top sphere centre at `top`: spheres
// from 0.6 above the feet upwards, 0.25 apart, while their height stays within an eighth of a
// unit above the top; the highest is held at the top.
Probed probe_body(const World& world, collision::NearbyTriangles& near, float x, float z, float feet, float top) {
    Probed found;
    float largest = 0;
    const float limit = top + 0.125f;
    for (int k = 0; k < limits::probes; ++k) {
        const float h = feet + limits::lowest_probe + limits::probe_spacing * static_cast<float>(k);
        if (h > limit) break;
        const auto contacts = probe(world, near, Vec3{x, std::min(h, top), z});
        if (!contacts) {
            found.overflow = true;
            return found;
        }
        if (!contacts->empty()) found.touched = true;
        for (const collision::CollisionContact& contact : *contacts) {
            const Vec3& n = contact.normal;
            const float hn = std::hypot(n[0], n[2]);
            if (!(std::fabs(n[1]) < limits::wall_normal_y) || !(hn >= limits::wall_horizontal)) continue;
            const float length = (contact.depth + limits::skin) / hn;
            if (found.wall && !(length > largest)) continue;
            found.wall = true;
            largest = length;
            found.push = {n[0] / hn * length, n[2] / hn * length};
        }
    }
    return found;
}

std::optional<collision::CollisionHit> ray(const World& world, float x, float y, float z, const Vec3& direction,
                                           float length) {
    return collision::ray_cast(world, Vec3{x, y, z}, direction, length);
}

void land(Walker& walker, float height) {
    walker.y = std::max(height, walker.floor);
    walker.vertical_speed = 0;
    walker.grounded = true;
    walker.air_jump_used = false;
}

// Step 3 of the vertical settle.
void fall(Walker& walker, const World& world, float s) {
    walker.vertical_speed = std::max(walker.vertical_speed - limits::falling_gravity * s, -limits::falling_speed);
    const float drop = -walker.vertical_speed * s;
    const auto hit = ray(world, walker.x, walker.y + limits::ground_ray_start, walker.z, down,
                         limits::ground_ray_start + drop + limits::skin);
    if (hit && hit->normal[1] >= limits::floor_normal_y) {
        land(walker, hit->point[1]);
    } else if (walker.floor >= walker.y - drop) {
        land(walker, walker.floor);
    } else {
        walker.y -= drop;
    }
}

// Step 6b: up to four passes pushing the candidate spot out of the walls the probes touch.
// A probe over its contact limit cannot tell where the walls are: the walker stays where it was
// rather than walk into geometry too dense to read.
std::array<float, 2> resolve_walls(const World& world, collision::NearbyTriangles& near, const Walker& walker,
                                   std::array<float, 2> p) {
    const float top = walker.y + body_top(walker) - limits::probe_radius;
    for (int pass = 0; pass < limits::wall_passes; ++pass) {
        const Probed found = probe_body(world, near, p[0], p[1], walker.y, top);
        if (found.overflow) return {walker.x, walker.z};
        if (!found.wall) break;
        p[0] += found.push[0];
        p[1] += found.push[1];
    }
    return p;
}

// Step 4 of placement: the spot is free when no surface encloses the eye and the standing body
// touches nothing.
bool free_spot(const World& world, collision::NearbyTriangles& near, float x, float z, float feet) {
    if (collision::is_inside(world, Vec3{x, feet + limits::standing_eye_height, z}, limits::enclosure_reach))
        return false;
    const Probed found = probe_body(world, near, x, z, feet, feet + limits::standing_top - limits::probe_radius);
    return !found.overflow && !found.touched;
}

}  // namespace

std::optional<Walker> place(const World& world, const std::array<float, 3>& eye, float floor) {
    if (!finite(eye[0]) || !finite(eye[1]) || !finite(eye[2]) || !finite(floor)) return std::nullopt;
    const float y0 = std::max(eye[1] - limits::standing_eye_height, floor);
    const std::array<float, 3> heights{y0, y0 + limits::place_rise, y0 + 2 * limits::place_rise};
    collision::NearbyTriangles near;
    const auto try_spot = [&](float x, float z) -> std::optional<Walker> {
        for (const float h : heights) {
            if (!free_spot(world, near, x, z, h)) continue;
            Walker walker;
            walker.x = x;
            walker.y = h;
            walker.z = z;
            walker.floor = floor;
            settle_vertically(walker, world, 0);
            return walker;
        }
        return std::nullopt;
    };
    if (auto walker = try_spot(eye[0], eye[2])) return walker;
    for (const float r : limits::place_rings) {
        for (int k = 0; k < limits::spots_per_ring; ++k) {
            const float angle = static_cast<float>(k) * (std::numbers::pi_v<float> / 4);
            if (auto walker = try_spot(eye[0] + r * std::cos(angle), eye[2] + r * std::sin(angle))) return walker;
        }
    }
    return std::nullopt;
}

void advance(Walker& walker, const World& world, std::array<float, 2> travel, float move_y, float time) {
    const float dx = travel[0], dz = travel[1];
    if (!finite(time) || !finite(move_y) || !finite(dx) || !finite(dz) || time < 0) return;

    // Step 2: the jump, once from the ground and once more in the air, each on a fresh press.
    const bool pressed = move_y > 0.5f;
    if (pressed && !walker.jump_held && (walker.grounded || !walker.air_jump_used)) {
        if (!walker.grounded) walker.air_jump_used = true;
        walker.vertical_speed = limits::jump_speed;
        walker.grounded = false;
    }
    walker.jump_held = pressed;

    // Step 3: the stance. A crouch ends only with room above the crouched head.
    float target = limits::standing_eye_height;
    if (move_y < -0.5f) {
        walker.crouching = true;
    } else if (walker.crouching) {
        // Only whether anything is there matters: the query ends at the first surface found.
        walker.crouching = collision::ray_blocked(world, Vec3{walker.x, walker.y + limits::head_ray_start, walker.z},
                                                  up, limits::head_ray_length);
    }
    if (walker.crouching) target = limits::crouching_eye_height;

    // Step 4: the eye eases towards the stance's height.
    const float change = limits::eye_height_rate * time;
    walker.eye_height = walker.eye_height < target ? std::min(walker.eye_height + change, target)
                                                   : std::max(walker.eye_height - change, target);

    // Steps 5 and 6: sub-steps of at most an eighth of a unit.
    const float wanted = std::ceil(limits::sub_steps_per_unit * std::hypot(dx, dz));
    const float n = std::clamp(wanted, 1.0f, static_cast<float>(limits::sub_steps));
    const auto count = static_cast<std::uint32_t>(n);
    const float sx = dx / n, sz = dz / n, s = time / n;
    collision::NearbyTriangles near;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto p = resolve_walls(world, near, walker, {walker.x + sx, walker.z + sz});
        walker.x = p[0];
        walker.z = p[1];
        settle_vertically(walker, world, s);
    }
}

void settle_vertically(Walker& walker, const World& world, float s) {
    if (walker.grounded && walker.vertical_speed <= 0) {
        const auto hit = ray(world, walker.x, walker.y + limits::ground_ray_start, walker.z, down, limits::ground_snap);
        if (hit && hit->normal[1] >= limits::floor_normal_y) {
            walker.y = std::max(hit->point[1], walker.floor);
            return;
        }
        if (walker.floor + limits::skin >= walker.y) return;
        walker.grounded = false;
        fall(walker, world, s);
        return;
    }
    if (walker.vertical_speed > 0) {
        const float speed = walker.vertical_speed;
        const float u = speed - limits::rising_gravity * s;
        const float rise = u >= 0 ? s * (speed + u) / 2 : speed * speed / (2 * limits::rising_gravity);
        walker.vertical_speed = std::max(u, 0.0f);
        const float top = body_top(walker);
        const auto hit = ray(world, walker.x, walker.y + top - limits::skin, walker.z, up, rise + limits::skin);
        if (hit) {
            walker.y = hit->point[1] - top - limits::skin;
            walker.vertical_speed = 0;
        } else {
            walker.y += rise;
        }
        return;
    }
    fall(walker, world, s);
}

bool step(camera::OrbitView& camera, Walker& walker, const World& world, const ExploreMovement& movement,
          float scale) {
    // Step 1: the movement check.
    const auto valid = camera::normalize_fly_input(camera::FlyInput{movement.yaw_delta, movement.pitch_delta,
                                                                    movement.move_x, movement.move_y, movement.move_z,
                                                                    movement.speed, movement.dt});
    if (!valid) return false;
    // Step 2: the look from the walker's eye.
    camera::OrbitView looked = camera;
    if (!camera::look_from_eye(looked, {walker.x, walker.y + walker.eye_height, walker.z}, valid->yaw_delta,
                               valid->pitch_delta, scale))
        return false;
    const float yaw = looked.yaw;
    // Step 3: inputs shorter than 1 keep their fraction of the distance.
    const float dx = valid->right * std::cos(yaw) - valid->forward * std::sin(yaw);
    const float dz = -valid->forward * std::cos(yaw) - valid->right * std::sin(yaw);
    const float length = std::hypot(dx, dz);
    std::array<float, 2> travel{0, 0};
    if (length > 0) {
        const float k = valid->step / std::max(length, 1.0f);
        travel = {dx * k, dz * k};
    }
    // Step 4: the walker's own motion.
    advance(walker, world, travel, valid->up, std::min(movement.dt, limits::frame_time));
    // Step 5: a walker or scale gone non-finite cannot place the camera.
    if (!finite(walker.x) || !finite(walker.y) || !finite(walker.z) || !finite(walker.eye_height) ||
        !std::isnormal(scale))
        return false;
    // Step 6: the camera at the eye, looking along the new yaw and pitch.
    const float turned = camera::wrap_angle(yaw);
    const float pitch = std::clamp(looked.pitch, -limits::pitch, limits::pitch);
    const std::array<float, 3> target{walker.x / scale - std::sin(turned) * std::cos(pitch),
                                      (walker.y + walker.eye_height) / scale - std::sin(pitch),
                                      walker.z / scale - std::cos(turned) * std::cos(pitch)};
    for (const float c : target)
        if (!finite(c) || std::fabs(c) > limits::camera_target) return false;
    camera.distance = 1.0f;
    camera.yaw = turned;
    camera.pitch = pitch;
    camera.target = target;
    camera.zoom = 1.0f;
    return true;
}

bool same_camera(const camera::OrbitView& cached, const camera::OrbitView& camera) {
    return cached.yaw == camera.yaw && cached.pitch == camera.pitch && cached.target[0] == camera.target[0] &&
           cached.target[1] == camera.target[1] && cached.target[2] == camera.target[2] && cached.zoom == camera.zoom &&
           cached.diagonal_fov == camera.diagonal_fov;
}

}  // namespace walking

namespace {

// The lowest height the walker's feet may reach: the model's vertical extent runs along the
// source's z axis, and the walker's frame is centred on the model.
float walking_floor(const reader::ResidentModel& model) {
    return settings::walking_value({model.bounds.min[2], model.bounds.max[2], model.scale});
}

void free_flight(Application& app, const ExploreMovement& m, float scale) {
    const camera::FlyInput input{m.yaw_delta, m.pitch_delta, m.move_x, m.move_y, m.move_z, m.speed, m.dt};
    if (!camera::fly_step(app.camera, input, scale, m.aspect))
        app.reader->status().status = status::TravelLimit{TravelMode::Flight};
}

}  // namespace

void walking_collision(Application& app, const ExploreMovement& movement) {
    // Step 1: only a shown, loaded model with geometry.
    const auto& reading = app.reading();
    if (!app.model_shown || reading.opening || !reading.resident_model) return;
    const std::shared_ptr<const reader::ResidentModel> model = reading.resident_model;
    if (!model->geometry) return;
    auto& state = app.walking;
    // Step 2: the notice runs down with the frame time.
    if (std::isfinite(movement.dt))
        state.notice_timer = std::max(state.notice_timer - std::max(movement.dt, 0.0f), 0.0f);
    // Step 3: flying with gravity off or where walking is not possible.
    if (!app.settings.explore_gravity || !app.walking_available()) {
        state.clear_walker();
        free_flight(app, movement, model->scale);
        return;
    }
    // Steps 4 to 6: the world follows the shown model's collision source.
    const auto world = work::walking_world(app);
    if (!world) {
        free_flight(app, movement, model->scale);
        return;
    }
    // Step 7: a walker placed anew under a camera that something else moved.
    if (!state.walker || !state.cached_camera || !walking::same_camera(*state.cached_camera, app.camera)) {
        const auto eye = camera::projection_extent(app.camera, model->scale, movement.aspect).eye;
        auto placed = walking::place(*world, eye, walking_floor(*model));
        if (!placed) {
            explore::set_gravity(app, false);
            state.notice_timer = walking::limits::notice_seconds;
            free_flight(app, movement, model->scale);
            return;
        }
        state.walker = *placed;
    }
    camera::OrbitView moved = app.camera;
    if (walking::step(moved, *state.walker, *world, movement, model->scale))
        app.camera = moved;
    else
        app.reader->status().status = status::TravelLimit{TravelMode::Walking};
    state.cached_camera = app.camera;
}

}  // namespace korvel_app::application

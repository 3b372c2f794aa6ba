// Walking collision: the walker in small rooms of triangles (walls, a step, a low ceiling, solid
// blocks, a wall of fine triangles), and the WalkStep handler over the work services with a
// collision world of the test's own.
#include "korvel_app/application/walking.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "application_support.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/model/collision_tree.hpp"

namespace application_walking_test {
namespace {

using namespace korvel_app;
using namespace korvel_app::testing;
using application::walking::Walker;
using application::walking::World;
using model::collision::Vec3;
using Triangle = std::array<Vec3, 3>;
using Triangles = std::vector<Triangle>;
namespace walking = application::walking;

// Two triangles over [x0, x1] × [z0, z1] at height y, facing up (down when `down`).
Triangles quad_y(float y, float x0, float x1, float z0, float z1, bool down = false) {
    if (down) return {{Vec3{x0, y, z0}, Vec3{x1, y, z0}, Vec3{x0, y, z1}}, {Vec3{x1, y, z0}, Vec3{x1, y, z1}, Vec3{x0, y, z1}}};
    return {{Vec3{x0, y, z0}, Vec3{x0, y, z1}, Vec3{x1, y, z0}}, {Vec3{x1, y, z0}, Vec3{x0, y, z1}, Vec3{x1, y, z1}}};
}
Triangles ground(float y = 0) { return quad_y(y, -20, 20, -20, 20); }

// The wall x = `x` over [y0, y1] × [z0, z1], in cells of `cell` units (two triangles each).
Triangles wall_x(float x, float y0, float y1, float z0, float z1, float cell = 0) {
    if (cell <= 0) return {{Vec3{x, y0, z0}, Vec3{x, y0, z1}, Vec3{x, y1, z0}}, {Vec3{x, y1, z0}, Vec3{x, y0, z1}, Vec3{x, y1, z1}}};
    Triangles out;
    for (float y = y0; y < y1; y += cell)
        for (float z = z0; z < z1; z += cell) {
            out.push_back({Vec3{x, y, z}, Vec3{x, y, z + cell}, Vec3{x, y + cell, z}});
            out.push_back({Vec3{x, y + cell, z}, Vec3{x, y, z + cell}, Vec3{x, y + cell, z + cell}});
        }
    return out;
}

// The closed box [lo, hi], every face wound to face outward.
Triangles box(Vec3 lo, Vec3 hi) {
    const auto at = [&](int i, int j, int k) {
        return Vec3{i ? hi[0] : lo[0], j ? hi[1] : lo[1], k ? hi[2] : lo[2]};
    };
    const std::array<std::array<Vec3, 4>, 6> faces{{
        {at(1, 0, 0), at(1, 1, 0), at(1, 1, 1), at(1, 0, 1)},
        {at(0, 0, 0), at(0, 0, 1), at(0, 1, 1), at(0, 1, 0)},
        {at(0, 1, 0), at(0, 1, 1), at(1, 1, 1), at(1, 1, 0)},
        {at(0, 0, 0), at(1, 0, 0), at(1, 0, 1), at(0, 0, 1)},
        {at(0, 0, 1), at(1, 0, 1), at(1, 1, 1), at(0, 1, 1)},
        {at(0, 0, 0), at(0, 1, 0), at(1, 1, 0), at(1, 0, 0)},
    }};
    Triangles out;
    for (const auto& q : faces) {
        out.push_back({q[0], q[1], q[2]});
        out.push_back({q[0], q[2], q[3]});
    }
    return out;
}

Triangles join(std::initializer_list<Triangles> parts) {
    Triangles out;
    for (const Triangles& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::shared_ptr<const World> world_of(const Triangles& triangles) {
    auto world = std::make_shared<World>();
    for (const Triangle& t : triangles) world->triangles.push_back({t[0], t[1], t[2], 0});
    world->tree = *model::collision_tree::build(world->triangles, nullptr);
    return world;
}

// A walker standing at (x, y, z) on a walking floor far below.
Walker standing(float x = 0, float y = 0, float z = 0) {
    Walker w;
    w.x = x;
    w.y = y;
    w.z = z;
    w.floor = -10;
    w.grounded = true;
    return w;
}

// `frames` frames of 0.1 s with the same travel and vertical input.
void walk(Walker& w, const World& world, std::array<float, 2> travel, float move_y, int frames) {
    for (int i = 0; i < frames; ++i) walking::advance(w, world, travel, move_y, 0.1f);
}

TEST(Walker, WallsStopItAndItSlidesAlongThem) {
    struct Case {
        std::string_view name;
        Triangles room;
        std::array<float, 2> travel;  // per frame, ten frames
        float most_x;                 // the feet never pass this
        float least_z;                // and slide at least this far along the wall
    };
    const Case cases[] = {
        {"into a wall at an angle", join({ground(), wall_x(1, 0, 3, -20, 20)}), {0.5f, 0.5f}, 0.76f, 4.99f},
        {"straight into a wall", join({ground(), wall_x(1, 0, 3, -20, 20)}), {0.5f, 0}, 0.76f, 0},
        {"into a solid block", join({ground(), box({1, 0, -20}, {3, 3, 20})}), {0.5f, 0.5f}, 0.76f, 4.99f},
        // A wall of cells finer than a probe's contact limit can read: the walker stops short of it
        // rather than pass through.
        {"into a wall past the contact limit", join({ground(), wall_x(1, 0, 2, -1, 1, 0.02f)}), {0.5f, 0}, 0.8f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto world = world_of(c.room);
        Walker w = standing();
        walk(w, *world, c.travel, 0, 10);
        EXPECT_GT(w.x, 0.5f);
        EXPECT_LE(w.x, c.most_x);
        EXPECT_GE(w.z, c.least_z);
        EXPECT_NEAR(w.y, 0, 1e-5);
        EXPECT_TRUE(w.grounded);
    }
}

TEST(Walker, ClimbsASteppedFloorUpToItsStepHeight) {
    struct Case {
        float step;
        float x_after;  // at least, after walking towards x = 3
        float y_after;
    };
    const Case cases[] = {{0.2f, 2.9f, 0.2f}, {0.35f, 2.9f, 0.35f}, {0.5f, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const auto world = world_of(join({ground(), box({1, 0, -5}, {6, c.step, 5})}));
        Walker w = standing();
        walk(w, *world, {0.3f, 0}, 0, 10);
        if (c.x_after > 0)
            EXPECT_GE(w.x, c.x_after);
        else
            EXPECT_LE(w.x, 0.78f);
        EXPECT_NEAR(w.y, c.y_after, 1e-5);
        EXPECT_TRUE(w.grounded);
    }
}

TEST(Walker, JumpsOnceWhileHeldAndOnceMoreInTheAir) {
    const auto world = world_of(ground());
    Walker w = standing();
    const float jump = walking::limits::jump_speed;
    walking::advance(w, *world, {0, 0}, 1, 0.1f);  // pressed: the jump
    EXPECT_FALSE(w.grounded);
    EXPECT_FLOAT_EQ(w.vertical_speed, jump - 2);
    walking::advance(w, *world, {0, 0}, 1, 0.1f);  // still held: nothing more
    EXPECT_FLOAT_EQ(w.vertical_speed, jump - 4);
    EXPECT_FALSE(w.air_jump_used);
    walking::advance(w, *world, {0, 0}, 0, 0.1f);  // released
    walking::advance(w, *world, {0, 0}, 1, 0.1f);  // pressed in the air: the second jump
    EXPECT_TRUE(w.air_jump_used);
    EXPECT_FLOAT_EQ(w.vertical_speed, jump - 2);
    walking::advance(w, *world, {0, 0}, 0, 0.1f);
    const float before = w.vertical_speed;
    walking::advance(w, *world, {0, 0}, 1, 0.1f);  // a third press in the air does nothing
    EXPECT_FLOAT_EQ(w.vertical_speed, before - 2);
    walk(w, *world, {0, 0}, 0, 30);
    EXPECT_TRUE(w.grounded);
    EXPECT_FALSE(w.air_jump_used);
    EXPECT_NEAR(w.y, 0, 1e-5);
    walking::advance(w, *world, {0, 0}, 1, 0.1f);  // after landing both are there again
    EXPECT_FALSE(w.grounded);
    EXPECT_FLOAT_EQ(w.vertical_speed, jump - 2);
}

TEST(Walker, AJumpStopsUnderACeilingAndLandsBack) {
    const auto world = world_of(join({ground(), quad_y(2.2f, -5, 5, -5, 5, true)}));
    Walker w = standing();
    float highest = 0;
    for (int i = 0; i < 20; ++i) {
        walking::advance(w, *world, {0, 0}, i == 0 ? 1.0f : 0.0f, 0.1f);
        highest = std::max(highest, w.y);
    }
    EXPECT_NEAR(highest, 2.2f - 1.65f - 0.002f, 1e-5);
    EXPECT_NEAR(w.y, 0, 1e-5);
    EXPECT_TRUE(w.grounded);
}

TEST(Walker, StaysCrouchedWhileAnythingLiesOverItsHead) {
    struct Case {
        float ceiling;
        bool crouched;
    };
    const Case cases[] = {{1.1f, true}, {1.6f, true}, {1.64f, true}, {1.7f, false}, {2.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ceiling);
        const auto world = world_of(join({ground(), quad_y(c.ceiling, -1, 1, -5, 5, true)}));
        Walker w = standing();
        walk(w, *world, {0, 0}, -1, 3);  // crouch
        EXPECT_TRUE(w.crouching);
        EXPECT_FLOAT_EQ(w.eye_height, walking::limits::crouching_eye_height);
        walk(w, *world, {0, 0}, 0, 3);   // released under the ceiling
        EXPECT_EQ(w.crouching, c.crouched);
        EXPECT_FLOAT_EQ(w.eye_height, c.crouched ? 0.9f : 1.5f);
        walk(w, *world, {0.5f, 0}, 0, 6);  // out from under it
        EXPECT_FALSE(w.crouching);
    }
    // The eye moves towards its height at five units a second.
    const auto world = world_of(ground());
    Walker w = standing();
    walking::advance(w, *world, {0, 0}, -1, 0.04f);
    EXPECT_FLOAT_EQ(w.eye_height, 1.3f);
}

TEST(Walker, NeverFallsBelowTheWalkingFloor) {
    struct Case {
        std::string_view name;
        Triangles room;
        Walker walker;
    };
    Walker high = standing(0, 5);
    high.grounded = false;
    high.floor = -3;
    Walker fast = high;
    fast.y = -2.9f;
    fast.vertical_speed = -55;
    const Case cases[] = {
        {"nothing below", box({50, 0, 50}, {51, 1, 51}), high},
        {"a floor beneath the lowest height", join({ground(-5)}), high},
        {"falling at full speed just above it", box({50, 0, 50}, {51, 1, 51}), fast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto world = world_of(c.room);
        Walker w = c.walker;
        float lowest = w.y;
        for (int i = 0; i < 40; ++i) {
            walking::advance(w, *world, {0, 0}, 0, 0.1f);
            lowest = std::min(lowest, w.y);
        }
        EXPECT_EQ(lowest, -3);
        EXPECT_EQ(w.y, -3);
        EXPECT_TRUE(w.grounded);
        EXPECT_EQ(w.vertical_speed, 0);
    }
}

TEST(Walker, NonFiniteOrNegativeInputsChangeNothing) {
    const auto world = world_of(ground());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [travel, move_y, t] : std::vector<std::tuple<std::array<float, 2>, float, float>>{
             {{nan, 0}, 0, 0.1f}, {{0, inf}, 0, 0.1f}, {{0, 0}, nan, 0.1f}, {{1, 0}, 1, -0.1f}, {{1, 0}, 1, inf}}) {
        Walker w = standing();
        walking::advance(w, *world, travel, move_y, t);
        EXPECT_EQ(w, standing());
    }
}

// A camera whose eye is at `eye` (model units) in a model of scale `scale`.
camera::OrbitView looking_from(const std::array<float, 3>& eye, float scale) {
    camera::OrbitView view = camera::default_view();
    EXPECT_TRUE(camera::look_from_eye(view, eye, 0, 0, scale));
    return view;
}

TEST(WalkingStep, SpeedAndFrameTimeAreCappedAndTheCameraFollowsTheEye) {
    const auto world = world_of(quad_y(0, -200, 200, -200, 200));
    const float scale = 10;
    const auto walked = [&](float speed, float dt) {
        Walker w = standing();
        camera::OrbitView view = looking_from({0, 1.5f, 0}, scale);
        EXPECT_TRUE(walking::step(view, w, *world, ExploreMovement{0, 0, 0, 0, 1, speed, dt, 1.5f}, scale));
        return std::pair{w, view};
    };
    const auto [w, view] = walked(800, 0.1f);
    EXPECT_NEAR(std::hypot(w.x, w.z), 80, 1e-3);
    EXPECT_NEAR(w.y, 0, 1e-5);
    EXPECT_EQ(walked(1000, 0.1f), walked(800, 0.1f));
    EXPECT_EQ(walked(800, 0.5f), walked(800, 0.1f));
    // Forward is where the camera looks, and the eye sits 1.5 above the feet.
    const auto frame = camera::projection_extent(view, scale, 1.5f);
    EXPECT_NEAR(frame.eye[0], w.x, 1e-3);
    EXPECT_NEAR(frame.eye[1], 1.5f, 1e-4);
    EXPECT_NEAR(frame.eye[2], w.z, 1e-3);
    EXPECT_EQ(view.zoom, 1.0f);
    EXPECT_EQ(view.distance, 1.0f);
    const float yaw = view.yaw;
    EXPECT_NEAR(w.x, -80 * std::sin(yaw), 1e-2);
    EXPECT_NEAR(w.z, -80 * std::cos(yaw), 1e-2);
}

TEST(WalkingStep, RefusalsLeaveTheCamera) {
    const auto world = world_of(quad_y(0, -2000, 2000, -2000, 2000));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string_view name;
        ExploreMovement movement;
        float scale;
        bool walker_moved;
    };
    const Case cases[] = {
        {"a negative speed", {0, 0, 0, 0, 1, -1, 0.1f, 1}, 10, false},
        {"a non-finite look", {nan, 0, 0, 0, 1, 10, 0.1f, 1}, 10, false},
        {"a zero scale", {0, 0, 0, 0, 1, 10, 0.1f, 1}, 0, false},
        // Walking 80 units in a model of scale 0.5 takes the target past 100: the walker
        // moves on, the camera stays.
        {"past the travel limit", {0, 0, 0, 0, 1, 800, 0.1f, 1}, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walker w = standing();
        camera::OrbitView view = looking_from({0, 1.5f, 0}, 1);
        view.yaw = 0;
        const camera::OrbitView before = view;
        EXPECT_FALSE(walking::step(view, w, *world, c.movement, c.scale));
        EXPECT_EQ(view, before);
        EXPECT_EQ(w != standing(), c.walker_moved);
    }
}

TEST(WalkingPlace, FindsTheNearestFreeSpot) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string_view name;
        Triangles room;
        std::array<float, 3> eye;
        std::optional<std::array<float, 3>> feet;
        bool grounded = true;
    };
    const Case cases[] = {
        {"on an open floor", ground(), {2, 1.5f, 3}, std::array<float, 3>{2, 0, 3}},
        // Placement lands the walker only on a floor within the skin below its feet.
        {"above an open floor", ground(), {2, 1.7f, 3}, std::array<float, 3>{2, 0.2f, 3}, false},
        {"inside a thick wall", join({ground(), box({-0.5f, 0, -5}, {0.5f, 3, 5})}), {0, 1.5f, 0},
         std::array<float, 3>{1, 0, 0}},
        {"in a corridor too narrow", join({ground(), wall_x(-0.2f, 0, 3, -5, 5), wall_x(0.2f, 0, 3, -5, 5)}),
         {0, 1.5f, 0}, std::array<float, 3>{0.6f, 0, 0}},
        {"over a platform, landed on it", join({ground(), box({-5, 0, -5}, {5, 0.3f, 5})}), {0, 1.6f, 0},
         std::array<float, 3>{0, 0.3f, 0}},
        {"in a platform, one rise up", join({ground(), box({-5, 0, -5}, {5, 0.5f, 5})}), {0, 1.6f, 0},
         std::array<float, 3>{0, 0.5f, 0}},
        {"inside a large solid", box({-10, -10, -10}, {10, 10, 10}), {0, 1.5f, 0}, std::nullopt},
        {"at a non-finite eye", ground(), {nan, 1.5f, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto world = world_of(c.room);
        const auto w = walking::place(*world, c.eye, -10);
        ASSERT_EQ(w.has_value(), c.feet.has_value());
        if (!w) continue;
        EXPECT_NEAR(w->x, (*c.feet)[0], 1e-5);
        EXPECT_NEAR(w->y, (*c.feet)[1], 1e-5);
        EXPECT_NEAR(w->z, (*c.feet)[2], 1e-5);
        EXPECT_EQ(w->grounded, c.grounded);
        EXPECT_EQ(w->eye_height, 1.5f);
        EXPECT_EQ(w->floor, -10);
    }
}

TEST(WalkingPlace, ASpotWhereAProbeOverflowsIsTakenAsBlocked) {
    // The eye stands beside a wall of fine cells: the centre and the ring spots near the wall
    // touch it with more contacts than a probe keeps, so the walker stands at the first spot of
    // the ring clear of it.
    const auto world = world_of(join({ground(), wall_x(0.2f, 0, 2.5f, -1, 1, 0.02f)}));
    const auto w = walking::place(*world, {0, 1.5f, 0}, -10);
    ASSERT_TRUE(w);
    EXPECT_NEAR(w->x, 0.3f * std::cos(3 * std::numbers::pi_v<float> / 4), 1e-5);
    EXPECT_NEAR(w->z, 0.3f * std::sin(3 * std::numbers::pi_v<float> / 4), 1e-5);
}

TEST(WalkingStep, SameCameraComparesAllButTheDistance) {
    camera::OrbitView a = camera::default_view();
    a.zoom = 1.0f;
    camera::OrbitView b = a;
    b.distance = 7;
    EXPECT_TRUE(walking::same_camera(a, b));
    for (const auto& change : std::vector<std::function<void(camera::OrbitView&)>>{
             [](auto& v) { v.yaw += 0.001f; }, [](auto& v) { v.pitch += 0.001f; },
             [](auto& v) { v.target[2] += 0.001f; }, [](auto& v) { v.zoom.reset(); },
             [](auto& v) { v.diagonal_fov = 1.0f; }}) {
        camera::OrbitView c = a;
        change(c);
        EXPECT_FALSE(walking::same_camera(a, c));
    }
}

// ---- The WalkStep handler over the work services ----

struct Walking {
    Session s{std::make_shared<application::work::WorkServices>()};
    std::shared_ptr<const World> world;
    float scale = 10;

    explicit Walking(const Triangles& room, float model_scale = 10) : world(world_of(room)), scale(model_scale) {
        s.app.work_slots->steps.collision = [w = world](const reader::ResidentModel&,
                                                        const std::function<bool(const sheet::Guid&)>&,
                                                        const application::work::CancelProbe&) {
            return std::expected<std::shared_ptr<const World>, failure::Failure>(w);
        };
        auto model = std::make_shared<reader::ResidentModel>();
        model->navigation_data = true;
        model->geometry = true;
        model->scale = scale;
        model->bounds = {{-20, -20, -4}, {20, 20, 4}};  // the walking floor at −4
        auto catalog = sheets(1);
        catalog.push_back(model_entry("Tower"));
        s.open(catalog);
        s.show_model(1, std::move(model));
        s.app.camera = looking_from({0, 1.5f, 0}, scale);
    }

    void step(ExploreMovement m) { s.run(cmd::WalkStep{m}); }
    // Steps until the collision world is ready.
    void until_ready() {
        for (int i = 0; i < 5000; ++i) {
            application::work::poll(s.app);
            if (std::holds_alternative<std::shared_ptr<const World>>(s.app.work_slots->walking.state)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the collision world was never ready";
    }
    std::array<float, 3> eye() const { return camera::projection_extent(s.app.camera, scale, 1).eye; }
    std::string status() const { return application::status::text(s.app.status()); }
};

constexpr ExploreMovement still{0, 0, 0, 0, 0, 0, 0.1f, 1};
constexpr ExploreMovement forward{0, 0, 0, 0, 1, 10, 0.1f, 1};

TEST(WalkStep, WithGravityTheCameraFliesUntilTheWorldIsReadyThenWalks) {
    Walking t(join({ground(), wall_x(3, 0, 3, -20, 20)}));
    t.s.run(cmd::SetGravity{true});
    t.step(still);  // the world is being built: a free-flight frame
    EXPECT_FALSE(t.s.app.walking.walker);
    t.until_ready();
    t.step(still);  // placed: the eye comes down to 1.5 above the floor
    ASSERT_TRUE(t.s.app.walking.walker);
    EXPECT_EQ(t.s.app.walking.walker->y, 0);
    EXPECT_EQ(t.s.app.walking.walker->floor, -4);  // half the model's height below its centre
    EXPECT_NEAR(t.eye()[1], 1.5f, 1e-4);
    EXPECT_TRUE(t.s.app.walking.cached_camera);
    // Turned to face the wall (+x) and walking: the wall stops the eye.
    t.step({-std::numbers::pi_v<float> / 2 - t.s.app.camera.yaw, 0, 0, 0, 0, 0, 0.1f, 1});
    for (int i = 0; i < 10; ++i) t.step(forward);
    EXPECT_NEAR(t.eye()[0], 2.75f, 0.01f);
    EXPECT_NEAR(t.eye()[1], 1.5f, 1e-4);
}

TEST(WalkStep, ACameraMovedFromOutsidePlacesTheWalkerAgain) {
    Walking t(ground());
    t.s.run(cmd::SetGravity{true});
    t.step(still);
    t.until_ready();
    t.step(still);
    ASSERT_TRUE(t.s.app.walking.walker);
    t.s.app.camera = looking_from({5, 1.5f, -4}, t.scale);  // a published view, say
    t.step(still);
    EXPECT_NEAR(t.s.app.walking.walker->x, 5, 1e-4);
    EXPECT_NEAR(t.s.app.walking.walker->z, -4, 1e-4);
    // Gravity switched off drops the walker and flies.
    t.s.run(cmd::SetGravity{false});
    EXPECT_FALSE(t.s.app.walking.walker);
    const auto before = t.eye();
    t.step({0, 0, 0, 1, 0, 10, 0.1f, 1});
    EXPECT_NEAR(t.eye()[1] - before[1], 1, 1e-3);
    EXPECT_FALSE(t.s.app.walking.walker);
}

TEST(WalkStep, NoRoomToStandSwitchesGravityOffWithANoticeForThreeSeconds) {
    Walking t(box({-10, -10, -10}, {10, 10, 10}));
    t.s.run(cmd::SetGravity{true});
    t.step(still);
    t.until_ready();
    const auto before = t.eye();
    t.step({0, 0, 0, 1, 0, 10, 0.1f, 1});  // rising: the frame flies
    EXPECT_FALSE(t.s.app.settings.explore_gravity);
    EXPECT_FALSE(t.s.app.walking.walker);
    EXPECT_EQ(t.s.app.walking.notice_timer, 3.0f);
    EXPECT_NEAR(t.eye()[1] - before[1], 1, 1e-3);
    t.step({0, 0, 0, 0, 0, 0, 1.0f, 1});
    EXPECT_EQ(t.s.app.walking.notice_timer, 2.0f);
    t.step({0, 0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 1});
    EXPECT_EQ(t.s.app.walking.notice_timer, 2.0f);
    t.step({0, 0, 0, 0, 0, 0, 5.0f, 1});
    EXPECT_EQ(t.s.app.walking.notice_timer, 0);
}

TEST(WalkStep, TravelLimitsNameWalkingOrFlight) {
    {
        // A small model: walking 80 units takes the target past 100 times its scale.
        Walking t(quad_y(0, -500, 500, -500, 500), 0.5f);
        t.s.run(cmd::SetGravity{true});
        t.step(still);
        t.until_ready();
        t.step(still);
        const camera::OrbitView before = t.s.app.camera;
        t.step({0, 0, 0, 0, 1, 800, 0.1f, 1});
        EXPECT_EQ(t.s.app.camera, before);
        EXPECT_EQ(t.status(), "Walking reached the camera travel limit; use Fit or Reset");
    }
    {
        Walking t(ground(), 0.5f);
        const camera::OrbitView before = t.s.app.camera;
        t.step({0, 0, 0, 0, 1, 800, 0.1f, 1});
        EXPECT_EQ(t.s.app.camera, before);
        EXPECT_EQ(t.status(), "Flight reached the camera travel limit; use Fit or Reset");
    }
}

}  // namespace
}  // namespace application_walking_test

/*
 * Checks the orbit camera's arithmetic from validated view to placed eye. Views come from
 * validate_orbit_view, default_view or view_from_pose, are changed by the navigation, flight and
 * walking calls, and are turned into an eye, focus, field of view and clip planes by
 * projection_extent. Targets and distances are held in multiples of the model radius, so a radius
 * is passed in again wherever model units are needed. Flying, walking and published poses are
 * therefore checked through the eye that projection_extent gives back, not through the target
 * alone. The tests share no state.
 */
#include "korvel_app/camera.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <numbers>

namespace camera_test {
using namespace korvel_app::camera;

namespace {

// Builds a starting view from values expected to be valid. A refusal is recorded as a failure, but
// value_or still returns a default view, so the case tables that call this while being initialised
// can be completed.
OrbitView view_at(float yaw, float pitch, std::array<float, 3> target = {0, 0, 0}, float distance = 1) {
    auto view = validate_orbit_view(yaw, pitch, target, distance);
    EXPECT_TRUE(view);
    return view.value_or(OrbitView{});
}

float distance_between(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

TEST(Camera, ValidationRefusesWithoutClamping) {
    struct Case {
        std::string_view name;
        float yaw, pitch;
        std::array<float, 3> target;
        float distance;
        bool valid;
    };
    // The cases sit on the limits and just past them. Yaw is half-open, so 0 passes and 2π is
    // refused, while the pitch, target and distance limits are themselves accepted. 100.00001f is
    // still a float distinct from 100, so it does test the outside of the target range.
    const Case cases[] = {
        {"yaw 0", 0, 0, {0, 0, 0}, 1, true},
        {"yaw 2π", 6.2831855f, 0, {0, 0, 0}, 1, false},
        {"yaw below 0", -0.0001f, 0, {0, 0, 0}, 1, false},
        {"pitch at its limit", 0, 1.5507964f, {0, 0, 0}, 1, true},
        {"pitch at minus its limit", 0, -1.5507964f, {0, 0, 0}, 1, true},
        {"pitch past its limit", 0, 1.5507965f, {0, 0, 0}, 1, false},
        {"target at 100", 0, 0, {100, -100, 100}, 1, true},
        {"target past 100", 0, 0, {0, 100.00001f, 0}, 1, false},
        {"target not finite", 0, 0, {0, 0, NAN}, 1, false},
        {"least distance", 0, 0, {0, 0, 0}, 0.01f, true},
        {"greatest distance", 0, 0, {0, 0, 0}, 100, true},
        {"distance too small", 0, 0, {0, 0, 0}, 0.0099f, false},
        {"distance not finite", 0, 0, {0, 0, 0}, INFINITY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = validate_orbit_view(c.yaw, c.pitch, c.target, c.distance);
        // Stops the whole test on a mismatch, so later cases and the override checks below do not
        // run after one.
        ASSERT_EQ(view.has_value(), c.valid);
        if (view) {
            EXPECT_FALSE(view->zoom);
            EXPECT_FALSE(view->diagonal_fov);
            EXPECT_EQ(view->distance, c.distance);
        }
    }

    const OrbitView view = view_at(1, 0);
    // Both ends of the diagonal field of view's range are accepted and kept exactly. A value
    // outside it yields no view instead of a clamped one, and nullopt removes an earlier override.
    EXPECT_EQ(set_field_of_view(view, 0.017453292f)->diagonal_fov, 0.017453292f);
    EXPECT_EQ(set_field_of_view(view, 2.7925267f)->diagonal_fov, 2.7925267f);
    EXPECT_FALSE(set_field_of_view(view, 2.8f));
    EXPECT_FALSE(set_field_of_view(view, NAN));
    EXPECT_FALSE(set_field_of_view(*set_field_of_view(view, 1.0f), std::nullopt)->diagonal_fov);
    EXPECT_EQ(set_zoom_factor(view, 0.01f)->zoom, 0.01f);
    EXPECT_FALSE(set_zoom_factor(view, 100.5f));
    EXPECT_FALSE(set_zoom_factor(*set_zoom_factor(view, 3.0f), std::nullopt)->zoom);
}

TEST(Camera, Navigation) {
    constexpr float two_pi = 6.2831855f;
    // Distance, in radii, at which a sphere of radius 1.1 just touches the view cone at aspect 1:
    // half the angle is 0.5236, its sine 0.5, so the factor is about 2.2.
    const float framing = 1.1f / std::sin(std::atan(std::tan(1.0471976f / 2.0f) * 1.0f));
    struct Case {
        std::string_view name;
        OrbitView start;
        NavigationAction action;
        std::function<void(const OrbitView&)> check;
    };
    // Navigation clamps where validation refuses. A zoom of 0.001 becomes 0.01, so distance 0.5
    // gives 50, while distance 2 would give 200 and is capped at 100. Zero and non-finite input is
    // ignored instead of clamped. The expected yaws repeat the float arithmetic, since adding 2π
    // and wrapping need not give back exactly 1.
    const Case cases[] = {
        {"an orbit of 100 is clamped to 2π, then wrapped", view_at(1, 0), Orbit{100, 0},
         [&](const OrbitView& v) { EXPECT_EQ(v.yaw, std::fmod(1.0f + two_pi, two_pi)); }},
        {"a negative orbit wraps into [0, 2π)", view_at(0.5f, 0), Orbit{-1, 0},
         [&](const OrbitView& v) { EXPECT_EQ(v.yaw, -0.5f + two_pi); }},
        {"pitch stops at its limit", view_at(0, 1), Orbit{0, 100},
         [](const OrbitView& v) { EXPECT_EQ(v.pitch, limits::pitch); }},
        {"a zoom of 0.001 counts as 0.01", view_at(0, 0, {0, 0, 0}, 0.5f), Zoom{0.001f},
         [](const OrbitView& v) { EXPECT_EQ(v.distance, 50.0f); }},
        {"the zoomed distance is capped at 100", view_at(0, 0, {0, 0, 0}, 2), Zoom{0.001f},
         [](const OrbitView& v) { EXPECT_EQ(v.distance, 100.0f); }},
        {"a zoom divides the distance", view_at(0, 0, {0, 0, 0}, 3), Zoom{2},
         [](const OrbitView& v) { EXPECT_EQ(v.distance, 1.5f); }},
        {"a zoom factor of 0 changes nothing", view_at(0, 0), Zoom{0},
         [&](const OrbitView& v) { EXPECT_EQ(v, view_at(0, 0)); }},
        {"a pan moves by the visible height against the right axis", view_at(0, 0), Pan{1, 0},
         [&](const OrbitView& v) {
             // The visible height at the target is 2 × 2.2 × tan(0.5236), about 2.54 radii, so a
             // pan of 1 shifts the target by one full view height.
             const float h = 2.0f * framing * std::tan(1.0471976f / 2.0f);
             EXPECT_FLOAT_EQ(v.target[0], -h);
             EXPECT_EQ(v.target[1], 0);
         }},
        {"a pan up moves the target up", view_at(0, 0), Pan{0, 0.5f},
         [&](const OrbitView& v) { EXPECT_GT(v.target[1], 0); }},
        {"a pan keeps the target within 100", view_at(0, 0, {99, 0, 0}, 100), Pan{-2, 0},
         [](const OrbitView& v) { EXPECT_EQ(v.target[0], 100.0f); }},
        {"a pan that is not finite changes nothing", view_at(0, 0), Pan{NAN, 0},
         [&](const OrbitView& v) { EXPECT_EQ(v, view_at(0, 0)); }},
        {"fit keeps the angles", *set_zoom_factor(view_at(1, 0.5f, {3, 4, 5}, 7), 2.0f), Fit{},
         [](const OrbitView& v) {
             // The expected view has no zoom override, so fit must drop the starting factor of 2
             // as well as recentre the target and restore distance 1.
             EXPECT_EQ(v, *validate_orbit_view(1, 0.5f, {0, 0, 0}, 1));
         }},
        {"reset looks from (1, 0.8, 1.2)", view_at(1, 0.5f, {3, 4, 5}, 7), Reset{},
         [](const OrbitView& v) {
             // Yaw is atan(1 / 1.2), about 0.6947, and pitch is atan(0.8 / hypot(1, 1.2)), about
             // 0.4733. Yaw is pinned to the bit, pitch only to a tolerance.
             EXPECT_EQ(v.yaw, 0.69473827f);
             EXPECT_EQ(std::bit_cast<std::uint32_t>(v.yaw), 0x3F31DA5Eu);
             EXPECT_NEAR(v.pitch, 0.4733183f, 1e-7f);
             EXPECT_EQ(v, default_view());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrbitView view = c.start;
        // The aspect must stay 1 here, because the framing factor used by the pan case was
        // computed for it.
        navigate(view, c.action, 1.0f);
        c.check(view);
        // Whatever the action, the result must still pass validation; a yaw wrapped to exactly 2π,
        // for example, would fail here.
        EXPECT_TRUE(validate_orbit_view(view.yaw, view.pitch, view.target, view.distance));
    }
}

TEST(Camera, ProjectionExtent) {
    // Aspect 0.5 without overrides: the sphere of radius 1.1 fills the narrow width.
    const float k = 1.1f / std::sin(std::atan(std::tan(1.0471976f / 2.0f) * 0.5f));
    const OrbitView view = view_at(0, 0, {0, 0, 0}, 2);
    // Here k is about 3.97, so the eye stands at 10 × 2 × 3.97, about 79.3. The near and far
    // planes lie 1.1 radii either side of the centre, at about 68.3 and 90.3.
    const CameraFrame frame = projection_extent(view, 10, 0.5f);
    EXPECT_FLOAT_EQ(frame.eye[2], 10 * 2 * k);
    EXPECT_EQ(frame.focus, (std::array<float, 3>{0, 0, 0}));
    EXPECT_FLOAT_EQ(frame.vertical_fov, 1.0471976f);
    EXPECT_FLOAT_EQ(frame.near, 10 * (2 * k - 1.1f));
    EXPECT_FLOAT_EQ(frame.far, 10 * (1.1f + 2 * k));
    // A non-finite aspect counts as 1.
    EXPECT_EQ(projection_extent(view, 10, NAN), projection_extent(view, 10, 1));

    // A zoom replaces the framing factor and fixes the near plane.
    const OrbitView zoomed = *set_zoom_factor(view, 3.0f);
    // The eye is at radius 10 × distance 2 × zoom 3 = 60, with no framing factor involved.
    const CameraFrame close = projection_extent(zoomed, 10, 1);
    EXPECT_FLOAT_EQ(close.eye[2], 60);
    EXPECT_FLOAT_EQ(close.near, 0.001f);
    // A diagonal field of view gives the vertical one through the aspect.
    const OrbitView wide = *set_field_of_view(view, 1.5f);
    EXPECT_FLOAT_EQ(projection_extent(wide, 1, 2).vertical_fov,
                    2.0f * std::atan(std::tan(0.75f) / std::hypot(2.0f, 1.0f)));
    // A near plane inside the reach keeps a sliver of the distance.
    const OrbitView inside = view_at(0, 0, {0, 0, 0}, 0.01f);
    // The eye is only 0.01 × 2.2 = 0.022 from the centre, so subtracting the reach of 1.1 would
    // give a negative near plane. The floor is 0.00001 of the eye's distance, about 2.2e-7.
    const CameraFrame in = projection_extent(inside, 1, 1);
    EXPECT_FLOAT_EQ(in.near, 0.00001f * 0.01f * (1.1f / std::sin(std::atan(std::tan(1.0471976f / 2.0f)))));
}

TEST(Camera, FlightAndWalking) {
    // 5,000 units per second for one second moves 80 model units (800 × 0.1).
    const auto step = normalize_fly_input({0, 0, 0, 0, 1, 5000, 1});
    ASSERT_TRUE(step);
    EXPECT_EQ(step->step, 80.0f);
    // A negative speed or a non-finite turn is refused, whereas finite turns and movement axes
    // that are too large are clamped: turns to ±2π, axes to ±1. The last value is speed 1 × 0.05
    // seconds.
    EXPECT_FALSE(normalize_fly_input({0, 0, 0, 0, 1, -1, 1}));
    EXPECT_FALSE(normalize_fly_input({NAN, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(normalize_fly_input({100, -100, 5, -5, 0.5f, 1, 0.05f}),
              (FlyStep{6.2831855f, -6.2831855f, 1, -1, 0.5f, 0.05f}));

    const float radius = 100;
    OrbitView view = view_at(0, 0, {0, 0, 0}, 1);
    const auto before = projection_extent(view, radius, 1).eye;
    // The eye starts at 100 × 2.2 = 220 on z and ends at 140.
    ASSERT_TRUE(fly_step(view, {0, 0, 0, 0, 1, 5000, 1}, radius, 1));
    const auto after = projection_extent(view, radius, 1).eye;
    EXPECT_NEAR(distance_between(before, after), 80, 1e-3);
    EXPECT_LT(after[2], before[2]);  // forward, toward the old target
    // Flight rewrites the view with zoom 1 and distance 1, which puts the eye exactly one radius
    // from the target. The target has to absorb the change of factor from 2.2 to 1, or the eye
    // would jump.
    EXPECT_EQ(view.zoom, 1.0f);
    EXPECT_EQ(view.distance, 1.0f);

    // Zero motion only turns; the eye stays.
    OrbitView turned = view;
    // Turning in flight swings the target around the eye, the reverse of an orbit, where the eye
    // circles the target.
    ASSERT_TRUE(fly_step(turned, {0.5f, 0, 0, 0, 0, 10, 0.1f}, radius, 1));
    EXPECT_EQ(turned.yaw, 0.5f);
    const auto turned_eye = projection_extent(turned, radius, 1).eye;
    EXPECT_NEAR(distance_between(turned_eye, after), 0, 1e-3);

    // A step that would put the target beyond 100 radii is refused whole.
    OrbitView far = view_at(0, 0, {0, 0, 99}, 1);
    // The copy shows that a refused step leaves no partial change behind, such as a new zoom or a
    // moved target.
    const OrbitView kept = far;
    // The eye starts near z = 50.6 and would back off by 80 units; at radius 0.5 that puts the
    // target about 260 radii out.
    EXPECT_FALSE(fly_step(far, {0, 0, 0, 0, -1, 800, 0.1f}, 0.5f, 1));
    EXPECT_EQ(far, kept);
    EXPECT_FALSE(fly_step(far, {0, 0, 0, 0, 1, 1, 1}, 0, 1));

    // Walking places the eye and looks on from there.
    OrbitView walker = default_view();
    ASSERT_TRUE(look_from_eye(walker, {10, 2, 30}, 0, 0, 10));
    const auto eye = projection_extent(walker, 10, 1).eye;
    EXPECT_NEAR(distance_between(eye, {10, 2, 30}), 0, 1e-4);
    EXPECT_FALSE(look_from_eye(walker, {NAN, 0, 0}, 0, 0, 10));
    EXPECT_FALSE(look_from_eye(walker, {0, 0, 0}, 0, 0, -1));
    // 2000 units at radius 10 is 200 radii, past the target limit of 100.
    EXPECT_FALSE(look_from_eye(walker, {2000, 0, 0}, 0, 0, 10));
}

TEST(Camera, PublishedPose) {
    const std::array<double, 3> low{-10, -10, 0}, high{10, 10, 6};
    const float radius = 14.5f;
    // Looking along +y (model axes) from (0, −30, 3).
    const PublishedPose pose{0, 1.0, {0, -30, 3}, {0, 1, 0}};
    // The bounds' centre is (0, 0, 3), so the eye's offset is (0, -30, 0). Model z becomes
    // renderer y and model -y becomes renderer z, giving (0, 0, 30), from which yaw 0 looks back
    // at the centre.
    const auto view = view_from_pose(pose, low, high, radius);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->zoom, 1.0f);
    EXPECT_EQ(view->diagonal_fov, 1.0f);
    EXPECT_EQ(view->distance, 1.0f);
    EXPECT_EQ(view->yaw, 0.0f);
    EXPECT_EQ(view->pitch, 0.0f);
    // The eye lands where the pose put it, in renderer axes relative to the bounds' centre.
    const auto eye = projection_extent(*view, radius, 1.5f).eye;
    EXPECT_NEAR(distance_between(eye, {0, 0, 30}), 0, 1e-4);

    PublishedPose long_direction = pose;
    // The direction must be of unit length; an excess of 0.00001 is already refused, not
    // normalised.
    long_direction.direction = {0, 1.00001, 0};
    EXPECT_FALSE(view_from_pose(long_direction, low, high, radius));
    PublishedPose orthographic = pose;
    orthographic.projection = 1;
    // A pose with projection 1 still gives a view, but its field of view is not carried over.
    const auto plain = view_from_pose(orthographic, low, high, radius);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->diagonal_fov);
    PublishedPose narrow = pose;
    // Below the least diagonal field of view, 0.017453292, so the pose is refused instead of
    // widened.
    narrow.field_of_view = 0.001;
    EXPECT_FALSE(view_from_pose(narrow, low, high, radius));
    PublishedPose far = pose;
    far.eye = {0, -1e13, 0};
    EXPECT_FALSE(view_from_pose(far, low, high, radius));
    EXPECT_FALSE(view_from_pose(pose, low, high, 0));
    // Straight down is beyond the pitch limit.
    PublishedPose down = pose;
    down.direction = {0, 0, -1};
    EXPECT_FALSE(view_from_pose(down, low, high, radius));
}
}  // namespace camera_test

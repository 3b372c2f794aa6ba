#include "korvel_app/camera.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <cmath>
#include <numbers>

namespace camera_test {
using namespace korvel_app::camera;

TEST(Camera, Defaults) {
    const Camera camera = default_camera();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(camera.yaw), 0x3F31DA5Eu);
    EXPECT_NEAR(camera.pitch, 0.4733, 1e-4);
    EXPECT_FALSE(camera.distance);
    EXPECT_FALSE(camera.diagonal_fov);
    EXPECT_EQ(camera.zoom, 1);
}

TEST(Camera, Operations) {
    constexpr float pi = std::numbers::pi_v<float>;
    struct Case {
        std::string_view name;
        Operation operation;
        std::function<void(const Camera&)> check;
    };
    const Case cases[] = {
        {"yaw wraps", Orbit{-1, 0}, [](const Camera& c) { EXPECT_NEAR(c.yaw, default_yaw() - 1 + 2 * pi, 1e-5); }},
        {"pitch stops at its limit", Orbit{0, 10}, [](const Camera& c) { EXPECT_EQ(c.pitch, limits::pitch); }},
        {"non-finite orbit", Orbit{NAN, 0}, [](const Camera& c) { EXPECT_EQ(c, default_camera()); }},
        {"zoom divides", Zoom{2}, [](const Camera& c) { EXPECT_EQ(c.zoom, 0.5f); }},
        {"zoom factor clamped", Zoom{1000}, [](const Camera& c) { EXPECT_EQ(c.zoom, 0.01f); }},
        {"zoom ignored unless positive", Zoom{-2}, [](const Camera& c) { EXPECT_EQ(c.zoom, 1); }},
        {"pan moves the target within the view plane", Pan{5, 0},
         [](const Camera& c) {
             EXPECT_NEAR(c.target[0], 2 * std::cos(default_yaw()), 1e-6);
             EXPECT_EQ(c.target[1], 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera = default_camera();
        apply_operation(camera, c.operation, 1.5f);
        c.check(camera);
    }

    Camera moved = default_camera();
    moved.distance = 4;
    moved.diagonal_fov = 1;
    moved.target = {99, 99, 99};
    moved.yaw = 1;
    for (int i = 0; i < 100; ++i) apply_operation(moved, Pan{2, 2}, 1);
    for (float t : moved.target) EXPECT_LE(std::fabs(t), limits::target);
    apply_operation(moved, Fit{}, 1);
    EXPECT_FALSE(moved.distance);
    EXPECT_EQ(moved.target, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(moved.yaw, 1);
    apply_operation(moved, Reset{}, 1);
    EXPECT_EQ(moved, default_camera());
}
}  // namespace camera_test

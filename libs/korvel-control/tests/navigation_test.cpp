#include "korvel_control/navigation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace korvel_control::navigation {
namespace {

using N = Navigation;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
const float two_pi = limits::orbit_radians;
const float above_two_pi = std::nextafter(limits::orbit_radians, 7.0f);
const float below_hundredth = std::nextafter(0.01f, 0.0f);

N frame_rect(std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b,
             std::optional<float> margin = std::nullopt) {
    return {N::Frame{FrameRegion{FrameRegion::Rect{{l, t, r, b}}}, std::nullopt, margin}};
}
N frame_zone(std::optional<float> margin) {
    return {N::Frame{FrameRegion{FrameRegion::Zone{99999}}, 7, margin}};
}

struct Case {
    std::string_view name;
    N action;
    bool valid;
};

const Case cases[] = {
    {"fit", {N::Fit{}}, true},
    {"pixel", {N::Pixel{}}, true},
    {"reset", {N::Reset{}}, true},

    {"pan at both bounds", {N::Pan{2, -2}}, true},
    {"pan at both bounds, mirrored", {N::Pan{-2, 2}}, true},
    {"pan negative zero", {N::Pan{-0.0f, 0}}, true},
    {"pan x just beyond", {N::Pan{2.001f, 0}}, false},
    {"pan y beyond", {N::Pan{0, -3}}, false},
    {"pan NaN", {N::Pan{nan, 0}}, false},
    {"pan infinity", {N::Pan{0, inf}}, false},

    {"orbit at 2pi", {N::Orbit{two_pi, -two_pi}}, true},
    {"orbit one float above 2pi", {N::Orbit{above_two_pi, 0}}, false},
    {"orbit 6.3", {N::Orbit{6.3f, 0}}, false},
    {"orbit pitch NaN", {N::Orbit{0, nan}}, false},

    {"fly length exactly 80", {N::Fly{{48, 0, 64}, {0, 0}}}, true},
    {"fly length just beyond 80", {N::Fly{{48, 0, 64.1f}, {0, 0}}}, false},
    {"fly 60 60 0", {N::Fly{{60, 60, 0}, {0, 0}}}, false},
    {"fly travel infinite", {N::Fly{{inf, 0, 0}, {0, 0}}}, false},
    {"fly travel NaN", {N::Fly{{0, nan, 0}, {0, 0}}}, false},
    {"fly look at 2pi", {N::Fly{{0, 0, 5}, {-two_pi, two_pi}}}, true},
    {"fly look yaw 7", {N::Fly{{0, 0, 5}, {7, 0}}}, false},
    {"fly look pitch NaN", {N::Fly{{0, 0, 5}, {0, nan}}}, false},

    {"zoom lower bound", {N::Zoom{0.01f}}, true},
    {"zoom one", {N::Zoom{1}}, true},
    {"zoom upper bound", {N::Zoom{100}}, true},
    {"zoom one float below 0.01", {N::Zoom{below_hundredth}}, false},
    {"zoom 0.009", {N::Zoom{0.009f}}, false},
    {"zoom 100.5", {N::Zoom{100.5f}}, false},
    {"zoom zero", {N::Zoom{0}}, false},
    {"zoom negative", {N::Zoom{-1}}, false},
    {"zoom infinity (1e39 read as f32)", {N::Zoom{inf}}, false},
    {"zoom NaN", {N::Zoom{nan}}, false},

    {"frame rect zero width", frame_rect(10, 10, 10, 20), false},
    {"frame rect zero height", frame_rect(10, 20, 30, 20), false},
    {"frame rect one pixel", frame_rect(10, 10, 11, 11), true},
    {"frame rect reversed", frame_rect(20, 10, 10, 20), false},
    {"frame rect widest", frame_rect(0, 0, 4294967295u, 4294967295u), true},
    {"frame zone always", frame_zone(std::nullopt), true},
    {"frame label always", {N::Frame{FrameRegion{FrameRegion::Label{0}}, {}, {}}}, true},
    {"frame margin 0", frame_rect(0, 0, 5, 5, 0.0f), true},
    {"frame margin -0", frame_rect(0, 0, 5, 5, -0.0f), true},
    {"frame margin 1", frame_rect(0, 0, 5, 5, 1.0f), true},
    {"frame margin -0.01", frame_rect(0, 0, 5, 5, -0.01f), false},
    {"frame margin -0.5", frame_rect(0, 0, 5, 5, -0.5f), false},
    {"frame margin 1.01", frame_rect(0, 0, 5, 5, 1.01f), false},
    {"frame margin NaN", frame_rect(0, 0, 5, 5, nan), false},
    {"frame margin infinity", frame_rect(0, 0, 5, 5, inf), false},
    {"frame zone with bad margin", frame_zone(1.5f), false},
    {"frame bad rect with good margin", frame_rect(5, 0, 5, 5, 0.5f), false},

    {"zoom_at anchors at corners", {N::ZoomAt{4, {0, 1}}}, true},
    {"zoom_at anchor origin", {N::ZoomAt{2, {0, 0}}}, true},
    {"zoom_at anchor far corner", {N::ZoomAt{2, {1, 1}}}, true},
    {"zoom_at anchor -0", {N::ZoomAt{2, {-0.0f, -0.0f}}}, true},
    {"zoom_at anchor x 1.01", {N::ZoomAt{2, {1.01f, 0.5f}}}, false},
    {"zoom_at anchor x -0.01", {N::ZoomAt{2, {-0.01f, 0.5f}}}, false},
    {"zoom_at anchor y -0.1", {N::ZoomAt{2, {0, -0.1f}}}, false},
    {"zoom_at anchor NaN", {N::ZoomAt{2, {nan, 0}}}, false},
    {"zoom_at factor 200", {N::ZoomAt{200, {0.5f, 0.5f}}}, false},
    {"zoom_at factor at bounds", {N::ZoomAt{0.01f, {0.5f, 0.5f}}}, true},
    {"zoom_at factor infinite", {N::ZoomAt{inf, {0.5f, 0.5f}}}, false},
};

TEST(NavigationValidate, BoundaryTable) {
    for (const auto& c : cases) EXPECT_EQ(c.action.validate(), c.valid) << c.name;
}

}  // namespace
}  // namespace korvel_control::navigation

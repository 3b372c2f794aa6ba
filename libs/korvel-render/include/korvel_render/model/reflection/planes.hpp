#pragma once
// The glass planes of a scene and the choice of the one mirror plane for a view. The glass
// triangles of the scene (at most 32,768 of them, spread evenly over all) are grouped by their
// plane, quantised in steps of 4 mm and 0.004 of the normal; a view then measures how much of
// the screen each plane's glass covers and picks the plane that covers most, keeping the plane
// already chosen until another covers more than 1.2 times as much.
//
// Planes are (normal x, y, z, offset w): a world point p lies in front of the plane where
// n · p + w > 0.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"

namespace korvel_render::model::reflection::planes {

using Plane = std::array<float, 4>;
using Point = std::array<float, 3>;

namespace limits {
inline constexpr std::uint64_t samples = 32'768;    // glass triangles sampled per scene
inline constexpr float step = 0.004f;               // quantisation of normals and offsets
inline constexpr float least_coverage = 0.0001f;    // a plane covering no more is not chosen
inline constexpr float camera_in_plane = 0.004f;    // a camera this near a plane does not choose it
inline constexpr float kept_bonus = 1.2f;           // the chosen plane's coverage counts this much more
inline constexpr std::size_t clipped_vertices = 8;  // vertices a clipped triangle keeps at most
}  // namespace limits

struct Triangle {
    std::array<Point, 3> points{};
    std::uint64_t plane = 0;  // index into the planes
    bool operator==(const Triangle&) const = default;
};

struct Chosen {
    std::uint64_t index = 0;
    Plane plane{};  // turned so that the camera lies in front of it
    bool operator==(const Chosen&) const = default;
};

struct Built {
    std::vector<Plane> planes;
    std::vector<Triangle> triangles;
};

// The global number of sample `i` of `total` glass triangles (every triangle below the limit;
// above it, evenly spread from the first to the last).
std::uint64_t sample_number(std::uint64_t i, std::uint64_t total);

// The quantised key of a plane already turned to its canonical orientation: each normal
// component and the offset divided by the step and rounded half away from zero; −0 is 0.
std::array<std::int64_t, 4> plane_key(const Plane& plane);

// The canonical plane of a triangle (its dominant normal component positive), or none for a
// degenerate one.
std::optional<Plane> triangle_plane(const std::array<Point, 3>& points);

// The glass planes of a scene and the sampled triangles that lie in them.
Built build(const bridge::Scene& scene);

// The screen area, in normalised device units (the whole view is 4), of a triangle given in
// clip space, clipped against w ≥ near and the four sides.
float clipped_area(const std::array<std::array<float, 4>, 3>& clip, float near);

// One coverage per plane: the clipped areas of its triangles under `clip_from_world`.
std::vector<float> coverage(std::size_t planes, const std::vector<Triangle>& triangles,
                            const engine::Matrix& clip_from_world, float near);

// The plane with the highest score (coverage, 1.2 times for the plane of `current`; the later
// plane on a tie), skipping planes of too little coverage and planes the camera at `camera`
// lies in; none when no plane qualifies.
std::optional<Chosen> choose(const std::vector<Plane>& planes, const std::vector<float>& coverage, const Point& camera,
                             const std::optional<Chosen>& current);

}  // namespace korvel_render::model::reflection::planes

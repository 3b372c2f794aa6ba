#pragma once
// The solid geometry a walker bumps into and stands on, built once from a loaded model's scene:
// its world-space triangles in one flat list, each naming the element it belongs to, under the
// collision tree. Three queries run against a built geometry on the caller's thread: the nearest
// surface along a ray, the surfaces touching a sphere, and whether a point lies inside closed
// geometry. A built geometry is never changed and may be queried from several threads at once.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvel_app/model/collision_tree.hpp"
#include "korvel_app/model/scene.hpp"

namespace korvel_app::model::collision {

using Vec3 = collision_tree::Vec3;
using ElementIdentity = scene::ModelGuid;

namespace limits {
inline constexpr std::uint64_t triangles = 4'000'000;
inline constexpr std::size_t contacts = 256;
// A see-through surface stops a walker only when it faces up or down at least this much (its
// normal's vertical part over its length): glass floors carry, glass walls do not.
inline constexpr float see_through_upright = 0.7f;
// A see-through material is one without a texture whose opacity is at most this.
inline constexpr float see_through_opacity = 0.4f;
}  // namespace limits

inline constexpr std::string_view invalid_triangle_text = "Invalid collision triangle";

// Nine corner coordinates and the element slot: an index into the geometry's element list.
using CollisionTriangle = collision_tree::CollisionTriangle;

struct CollisionGeometry {
    std::vector<CollisionTriangle> triangles;  // in the order the tree arranged them
    // One entry per run of consecutive scene instances of the same element.
    std::vector<ElementIdentity> elements;
    collision_tree::Tree tree;  // the built list and its ray layout
    // Each triangle's position in the order the build took them from the scene (empty: the
    // triangles' own order), so that of two surfaces a ray meets at the same distance the one
    // earlier in the scene is the hit, however the tree arranged them.
    std::vector<std::uint32_t> source_order;
};

// Why no geometry was built.
struct CollisionFailure {
    enum class Kind : std::uint8_t { Empty, TooLarge, Canceled, Source };
    Kind kind = Kind::Empty;
    std::string text;  // Source only
    bool operator==(const CollisionFailure&) const = default;
};
// "Empty", "TooLarge", "Canceled", or Source("…") with the text.
std::string render(const CollisionFailure& failure);

struct CollisionHit {
    Vec3 point{};
    Vec3 normal{};  // unit length, facing back along the ray
    float distance = 0;
    ElementIdentity element;  // all zero when the triangle names no element
    bool front = false;       // the ray met the side the triangle's winding faces
};

struct CollisionContact {
    Vec3 point{};   // the nearest point of the triangle to the centre
    Vec3 normal{};  // unit length, toward the centre's side
    float depth = 0;  // radius minus distance
    ElementIdentity element;
    bool front = false;  // the centre lies on the side the winding faces (or on the plane)
};

// The geometry of the scene's instances in order, leaving out instances of elements in
// `excluded` or for which `skip` answers yes (either may be empty), instances whose material is
// fully transparent, and, for see-through materials, every triangle that is not floor- or
// ceiling-like. `is_cancelled` is asked once per instance and by the tree build. The triangle
// limit is checked per instance before any of its triangles is fetched.
std::expected<CollisionGeometry, CollisionFailure> build_geometry(
    const scene::Scene& scene, const std::set<ElementIdentity>& excluded,
    const std::function<bool(const ElementIdentity&)>& skip, const std::function<bool()>& is_cancelled);

// The nearest surface along the ray within `max_distance` (in units of length: the direction is
// normalised first), or none; a non-finite input or a zero direction meets nothing. Of surfaces
// met at the same distance, the one earlier in the source order is the hit.
std::optional<CollisionHit> ray_cast(const CollisionGeometry& geometry, const Vec3& origin, const Vec3& direction,
                                     float max_distance);

// The surfaces the sphere touches, deepest first, or none. None means either a bad sphere (a
// non-finite centre, a radius that is not a positive finite number) or more than 256 touching
// surfaces: a caller must take none as blocked, never as free, or a walker would pass through
// dense geometry. Nothing touching gives an empty list.
std::optional<std::vector<CollisionContact>> sphere_contacts(const CollisionGeometry& geometry, const Vec3& centre,
                                                             float radius);

// The triangles that may touch anything inside a box, gathered once from the tree, so that many
// small sphere queries within the box (a walker's probes over a stretch of its way) test only
// these. The box is closed; the indices ascend.
struct NearbyTriangles {
    Vec3 lower{};
    Vec3 upper{};
    std::vector<std::uint32_t> triangles;
    // Each gathered triangle's box (lower x, y, z, −, upper x, y, z, −), tested before its
    // nearest point is sought.
    std::vector<std::array<float, 8>> boxes;
    // Whether the box [lo, hi] lies inside the gathered box.
    bool holds(const Vec3& lo, const Vec3& hi) const;
};
NearbyTriangles nearby_triangles(const CollisionGeometry& geometry, const Vec3& lower, const Vec3& upper);
// The sphere's contacts as above, from the gathered triangles when the sphere lies inside their
// box, else from the whole geometry.
std::optional<std::vector<CollisionContact>> sphere_contacts(const CollisionGeometry& geometry,
                                                             const NearbyTriangles& near, const Vec3& centre,
                                                             float radius);

// Whether the ray meets any surface within `max_distance`, as `ray_cast` would find one: the
// query ends at the first surface found.
bool ray_blocked(const CollisionGeometry& geometry, const Vec3& origin, const Vec3& direction, float max_distance);

// Whether the point lies inside closed geometry: more than three of the six rays along the axes
// meet a back face within `max_distance`.
bool is_inside(const CollisionGeometry& geometry, const Vec3& point, float max_distance);

}  // namespace korvel_app::model::collision

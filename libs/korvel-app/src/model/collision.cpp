// The walking collision geometry: the build over the scene's instances, and the ray, sphere and
// inside queries that drive the collision tree with the triangle tests as leaf tests.

#include "korvel_app/model/collision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <xmmintrin.h>

#include "korvel_base/vecmath.hpp"
#include "korvel_app/model/geometry.hpp"

namespace korvel_app::model::collision {

namespace {

using Kind = CollisionFailure::Kind;

std::unexpected<CollisionFailure> failed(Kind kind, std::string text = {}) {
    return std::unexpected(CollisionFailure{kind, std::move(text)});
}

using korvel_base::vecmath::cross;
using korvel_base::vecmath::dot;
using korvel_base::vecmath::sub;
constexpr auto scaled = korvel_base::vecmath::scale<float>;

// The direction follows the order of the corners and decides which side is the front. The length
// is twice the triangle's area, so a triangle with no area gives zero.
Vec3 winding_normal(const CollisionTriangle& t) { return cross(sub(t.b, t.a), sub(t.c, t.a)); }
// The build keeps no triangle whose normal is too short to scale, so this is of unit length.
Vec3 unit_normal(const CollisionTriangle& t) {
    return korvel_base::vecmath::normalise_by_reciprocal(winding_normal(t));
}

geometry::Triangle corners(const CollisionTriangle& t) { return {t.a, t.b, t.c}; }

// A slot outside the list gives an empty identity and no failure.
ElementIdentity element_of(const CollisionGeometry& geometry, std::uint32_t slot) {
    return slot < geometry.elements.size() ? geometry.elements[slot] : ElementIdentity{};
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Step 1 of the build: how an instance's material lets it collide.
enum class Solidity : std::uint8_t { Solid, SeeThrough, Skipped };

// Without a usable material the instance counts as solid, so missing appearance data never opens a
// way through a wall.
Solidity solidity(const scene::Scene& scene, const scene::SceneBatch& batch) {
    if (batch.material_flag != 1 || !scene.appearance || batch.material >= scene.appearance->materials.size())
        return Solidity::Solid;
    const auto& material = scene.appearance->materials[batch.material];
    // A fully transparent instance cannot be seen, so it does not collide at all.
    if (material.opacity <= 0) return Solidity::Skipped;
    // A textured material may be cut out or tinted by its texture; only an untextured faint one
    // is taken for glass.
    if (!material.texture_binding && material.opacity <= limits::see_through_opacity) return Solidity::SeeThrough;
    return Solidity::Solid;
}

// Step 6: the instance's triangles that can stop a walker, appended with its slot.
std::expected<void, CollisionFailure> append_triangles(const scene::SceneBatch& batch, std::uint64_t count,
                                                       bool see_through, std::uint32_t slot,
                                                       std::vector<CollisionTriangle>& out) {
    // The smallest normal f32 arithmetic keeps: a shorter normal has no usable direction.
    constexpr float least_squared_normal = std::numeric_limits<float>::min();
    for (std::uint64_t n = 0; n < count; ++n) {
        const auto corners = scene::world_triangle(batch, n);
        // A triangle that cannot be read ends the whole build, while one with non-finite corners
        // or no usable normal is merely left out below.
        if (!corners) return failed(Kind::Source, std::string(invalid_triangle_text));
        const CollisionTriangle t{(*corners)[0], (*corners)[1], (*corners)[2], slot};
        if (!finite(t.a) || !finite(t.b) || !finite(t.c)) continue;
        const Vec3 normal = winding_normal(t);
        const float squared = dot(normal, normal);
        // Written as a negated comparison so that a squared length that is not a number is dropped
        // as well.
        if (!(squared > least_squared_normal)) continue;
        // The quotient is the share of the normal that lies along the y axis, whichever way it
        // points. A standing pane with normal (2, 0, 0) gives 0 and a level one with (0, 2, 0)
        // gives 1. See-through triangles below the limit are dropped, so glass can be walked
        // through but a glass floor still carries.
        if (see_through && !(std::fabs(normal[1]) / std::sqrt(squared) >= limits::see_through_upright)) continue;
        out.push_back(t);
    }
    return {};
}

}  // namespace

// Only a source failure carries its text, set in quotes without escaping.
std::string render(const CollisionFailure& failure) {
    switch (failure.kind) {
    case Kind::Empty: return "Empty";
    case Kind::TooLarge: return "TooLarge";
    case Kind::Canceled: return "Canceled";
    case Kind::Source: return "Source(\"" + failure.text + "\")";
    }
    return "Empty";
}

// Collects the triangles of all instances that can collide, then builds the tree over them.
// Skipped and excluded instances are sorted out before their triangles are counted, so they do not
// use up the limit. A scene without instances ends as Empty, like one in which nothing was kept.
std::expected<CollisionGeometry, CollisionFailure> build_geometry(
    const scene::Scene& scene, const std::set<ElementIdentity>& excluded,
    const std::function<bool(const ElementIdentity&)>& skip, const std::function<bool()>& is_cancelled) {
    CollisionGeometry geometry;
    if (scene.instances) {
        for (const scene::SceneBatch& batch : *scene.instances) {
            const Solidity kind = solidity(scene, batch);
            if (kind == Solidity::Skipped) continue;
            if (excluded.contains(batch.element_identity) || (skip && skip(batch.element_identity))) continue;
            if (is_cancelled && is_cancelled()) return failed(Kind::Canceled);
            const std::uint64_t count = scene::triangle_count(batch);
            // The first test makes sure the subtraction in the second cannot wrap, and the sum of
            // both counts is never formed, so it cannot overflow. The count is the one before
            // unusable triangles are dropped.
            if (count > limits::triangles || geometry.triangles.size() > limits::triangles - count)
                return failed(Kind::TooLarge);
            // Neighbouring batches of one element share a slot. Only the last entry is compared,
            // so the identities A, A, B, A get the slots 0, 0, 1, 2, and an element may appear
            // more than once.
            if (geometry.elements.empty() || geometry.elements.back() != batch.element_identity)
                geometry.elements.push_back(batch.element_identity);
            const std::uint64_t slot = geometry.elements.size() - 1;
            if (slot > std::numeric_limits<std::uint32_t>::max()) return failed(Kind::TooLarge);
            if (auto appended = append_triangles(batch, count, kind == Solidity::SeeThrough,
                                                 static_cast<std::uint32_t>(slot), geometry.triangles);
                !appended)
                return std::unexpected(std::move(appended.error()));
        }
    }
    if (geometry.triangles.empty()) return failed(Kind::Empty);
    geometry.triangles.shrink_to_fit();
    geometry.elements.shrink_to_fit();
    // The triangles must be complete at this point, as the tree refers to them by index and later
    // queries use the tree and this array together.
    auto tree = collision_tree::build(geometry.triangles, is_cancelled ? is_cancelled : [] { return false; },
                                      &geometry.source_order);
    // The tree gives no reason when it fails, so the callback is asked again: a callback that
    // still reports cancellation means Canceled, anything else TooLarge.
    if (!tree) return failed(is_cancelled && is_cancelled() ? Kind::Canceled : Kind::TooLarge);
    geometry.tree = collision_tree::Tree(std::move(*tree));
    return geometry;
}

namespace {

// The direction scaled to unit length in double, so that a long finite direction whose squared
// length overflows f32 still has a direction; none for a non-finite input or a zero direction.
std::optional<Vec3> unit_ray(const Vec3& origin, const Vec3& direction, float max_distance) {
    if (!finite(origin) || !finite(direction) || !std::isfinite(max_distance)) return std::nullopt;
    if (dot(direction, direction) == 0) return std::nullopt;
    // For (3e30, 0, 4e30) the squares are too large for a float, but the length is 5e30 and the
    // result (0.6, 0, 0.8).
    const double length = std::hypot(std::hypot(double(direction[0]), double(direction[1])), double(direction[2]));
    return Vec3{float(direction[0] / length), float(direction[1] / length), float(direction[2] / length)};
}

}  // namespace

// Finds the nearest triangle along the ray, within the given distance. An unusable ray gives none,
// just like a miss. Since the direction is first brought to unit length, the distance is in the
// scene's units however long the given direction was.
std::optional<CollisionHit> ray_cast(const CollisionGeometry& geometry, const Vec3& origin, const Vec3& direction,
                                     float max_distance) {
    const auto unit = unit_ray(origin, direction, max_distance);
    if (!unit) return std::nullopt;
    float best = max_distance;
    std::optional<std::uint32_t> nearest;
    collision_tree::visit_ray(geometry.tree, geometry.triangles, origin, *unit, max_distance,
                              [&](std::uint32_t first, std::uint32_t end, float tmax) {
                                  // Each leaf can only bring the best distance closer. It is
                                  // returned to the traversal as the new reach, so that boxes
                                  // beyond the nearest hit so far need no visit.
                                  collision_tree::nearest_in(geometry.triangles, first, end, origin, *unit, tmax,
                                                             geometry.source_order, nearest, best);
                                  return best;
                              });
    if (!nearest) return std::nullopt;
    const CollisionTriangle& triangle = geometry.triangles[*nearest];
    const Vec3 n = unit_normal(triangle);
    CollisionHit hit;
    hit.distance = best;
    hit.point = {origin[0] + best * (*unit)[0], origin[1] + best * (*unit)[1], origin[2] + best * (*unit)[2]};
    // The front is hit when the ray runs against the normal. A ray going down, (0, -1, 0), onto a
    // face with normal (0, 1, 0) gives -1 and so a front hit. From below the product is 1, and the
    // normal is turned round, so the reported normal points back towards the ray's origin. A
    // product of zero counts as the back.
    hit.front = dot(*unit, n) < 0;
    hit.normal = hit.front ? n : scaled(n, -1);
    hit.element = element_of(geometry, triangle.element);
    return hit;
}

// Answers only whether something is in the way, so it can stop at any hit and needs no nearest
// one. An unusable ray counts as not blocked.
bool ray_blocked(const CollisionGeometry& geometry, const Vec3& origin, const Vec3& direction, float max_distance) {
    const auto unit = unit_ray(origin, direction, max_distance);
    if (!unit) return false;
    bool blocked = false;
    collision_tree::visit_ray_in_any_order(
        geometry.tree, geometry.triangles, origin, *unit, max_distance,
        [&](std::uint32_t first, std::uint32_t end, float tmax) {
            if (!collision_tree::any_in(geometry.triangles, first, end, origin, *unit, tmax)) return tmax;
            blocked = true;
            // A negative reach leaves nothing ahead of the origin, which ends the search.
            return -1.0f;
        });
    return blocked;
}

namespace {

// The radius is tested by a negated comparison, so one that is not a number is refused together
// with zero and negative ones.
bool bad_sphere(const Vec3& centre, float radius) { return !finite(centre) || !(radius > 0) || !std::isfinite(radius); }

// Whether the triangle's bounding box meets the closed box: a cheap test before the closest point.
bool triangle_meets(const CollisionTriangle& t, const Vec3& lower, const Vec3& upper) {
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = std::min({t.a[axis], t.b[axis], t.c[axis]});
        const float hi = std::max({t.a[axis], t.b[axis], t.c[axis]});
        // Touching boxes count as meeting. The test may let through a triangle that the sphere
        // misses; add_contact then decides by the true distance.
        if (!(hi >= lower[axis] && upper[axis] >= lo)) return false;
    }
    return true;
}

// Adds the triangle's contact with the sphere when it touches; false when the list is full.
bool add_contact(const CollisionGeometry& geometry, std::uint32_t i, const Vec3& centre, float radius,
                 std::vector<CollisionContact>& contacts) {
    const CollisionTriangle& triangle = geometry.triangles[i];
    const Vec3 closest = geometry::closest_on_triangle(corners(triangle), centre);
    const Vec3 away = sub(centre, closest);
    const float d = std::sqrt(dot(away, away));
    // A sphere that just touches, with the distance equal to the radius, makes no contact.
    if (!(d < radius)) return true;
    // The list is checked only after a touch is certain, so a list that is exactly full is still a
    // valid result; it takes one contact more to fail.
    if (contacts.size() == limits::contacts) return false;
    const Vec3 n = unit_normal(triangle);
    const bool front = dot(sub(centre, triangle.a), n) >= 0;
    CollisionContact contact;
    contact.point = closest;
    // The normal usually points from the closest point to the centre. When the centre lies almost
    // on the surface that vector is too short to give a direction, so the triangle's own normal is
    // used, turned to the side the centre is on.
    contact.normal = d > radius * 1e-4f ? scaled(away, 1.0f / d) : (front ? n : scaled(n, -1));
    // With a radius of 0.5 and a distance of 0.3 the sphere is 0.2 deep.
    contact.depth = radius - d;
    contact.element = element_of(geometry, triangle.element);
    contact.front = front;
    contacts.push_back(contact);
    return true;
}

std::vector<CollisionContact> deepest_first(std::vector<CollisionContact> contacts) {
    // Strictly greater, so contacts of equal depth are never exchanged and the order stays the
    // same from one call to the next.
    const auto deeper = [](const CollisionContact& a, const CollisionContact& b) { return a.depth > b.depth; };
    if (contacts.size() > 16) {
        std::stable_sort(contacts.begin(), contacts.end(), deeper);
        return contacts;
    }
    // A probe touches a few surfaces: sorted in place, equals keeping their order, as the stable
    // sort keeps them, without its buffer.
    for (std::size_t i = 1; i < contacts.size(); ++i)
        for (std::size_t j = i; j > 0 && deeper(contacts[j], contacts[j - 1]); --j) std::swap(contacts[j], contacts[j - 1]);
    return contacts;
}

}  // namespace

// An empty list means that the sphere touches nothing. No value means that the sphere is unusable
// or that it has more contacts than the limit, so the two results must be kept apart by the
// caller.
std::optional<std::vector<CollisionContact>> sphere_contacts(const CollisionGeometry& geometry, const Vec3& centre,
                                                             float radius) {
    if (bad_sphere(centre, radius)) return std::nullopt;
    const Vec3 lower{centre[0] - radius, centre[1] - radius, centre[2] - radius};
    const Vec3 upper{centre[0] + radius, centre[1] + radius, centre[2] + radius};
    std::vector<CollisionContact> contacts;
    bool overflow = false;
    collision_tree::visit_box(geometry.tree.nodes(), lower, upper, [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t i = first; i < end && i < geometry.triangles.size(); ++i) {
            if (!add_contact(geometry, i, centre, radius, contacts)) {
                // Returning false ends the visit, and the flag tells this early end from a
                // finished one. The contacts gathered so far are then discarded, since a partial
                // list could lack the deepest.
                overflow = true;
                return false;
            }
        }
        return true;
    });
    if (overflow) return std::nullopt;
    return deepest_first(std::move(contacts));
}

// Tells whether the given box lies wholly inside the gathered one, shared borders included. Only
// then can the gathered triangles stand in for a search of the tree.
bool NearbyTriangles::holds(const Vec3& lo, const Vec3& hi) const {
    for (int axis = 0; axis < 3; ++axis)
        if (!(lo[axis] >= lower[axis] && hi[axis] <= upper[axis])) return false;
    return true;
}

// Gathers the triangles near a region once, so that several sphere queries inside it need no tree
// search. The result holds indices into the geometry's triangles and is valid only together with
// that geometry.
NearbyTriangles nearby_triangles(const CollisionGeometry& geometry, const Vec3& lower, const Vec3& upper) {
    NearbyTriangles near;
    near.lower = lower;
    near.upper = upper;
    collision_tree::visit_box(geometry.tree.nodes(), lower, upper, [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t i = first; i < end && i < geometry.triangles.size(); ++i)
            if (triangle_meets(geometry.triangles[i], lower, upper)) near.triangles.push_back(i);
        return true;
    });
    // Ascending, so that a sphere meets its triangles in one order whichever box gathered them.
    std::sort(near.triangles.begin(), near.triangles.end());
    near.boxes.reserve(near.triangles.size());
    for (const std::uint32_t i : near.triangles) {
        const CollisionTriangle& t = geometry.triangles[i];
        // The lower corner sits in places 0 to 2 and the upper in 4 to 6. Places 3 and 7 stay zero
        // and fill each half up to the four floats that one load reads.
        std::array<float, 8> box{};
        for (int axis = 0; axis < 3; ++axis) {
            box[axis] = std::min({t.a[axis], t.b[axis], t.c[axis]});
            box[4 + axis] = std::max({t.a[axis], t.b[axis], t.c[axis]});
        }
        near.boxes.push_back(box);
    }
    return near;
}

// Gives the contacts for a sphere from the gathered triangles, with the same meaning of empty and
// missing results as the search through the tree.
std::optional<std::vector<CollisionContact>> sphere_contacts(const CollisionGeometry& geometry,
                                                             const NearbyTriangles& near, const Vec3& centre,
                                                             float radius) {
    if (bad_sphere(centre, radius)) return std::nullopt;
    const Vec3 lower{centre[0] - radius, centre[1] - radius, centre[2] - radius};
    const Vec3 upper{centre[0] + radius, centre[1] + radius, centre[2] + radius};
    // A sphere that reaches out of the gathered region could touch a triangle that is not in the
    // list, so the whole tree is asked.
    if (!near.holds(lower, upper)) return sphere_contacts(geometry, centre, radius);
    std::vector<CollisionContact> contacts;
    if (near.boxes.size() == near.triangles.size()) {
        // The test of `triangle_meets` on the gathered boxes, the three axes at once.
        const __m128 lo = _mm_setr_ps(lower[0], lower[1], lower[2], 0);
        const __m128 hi = _mm_setr_ps(upper[0], upper[1], upper[2], 0);
        for (std::size_t k = 0; k < near.triangles.size(); ++k) {
            const float* box = near.boxes[k].data();
            // The boxes meet on an axis when the upper end of each is not below the lower end of
            // the other. The unaligned load is needed because an array of floats has no 16-byte
            // alignment guarantee.
            const __m128 meets = _mm_and_ps(_mm_cmpge_ps(_mm_loadu_ps(box + 4), lo), _mm_cmpge_ps(hi, _mm_loadu_ps(box)));
            // The lowest three bits are x, y and z; the filler lane is masked out. A mask of 1101
            // leaves 101, so y does not meet and the triangle is passed over.
            if ((_mm_movemask_ps(meets) & 7) != 7) continue;
            if (!add_contact(geometry, near.triangles[k], centre, radius, contacts)) return std::nullopt;
        }
        return deepest_first(std::move(contacts));
    }
    // Without exactly one box for each triangle the stored boxes cannot be matched by position, so
    // they are worked out again from the corners.
    for (const std::uint32_t i : near.triangles) {
        if (!triangle_meets(geometry.triangles[i], lower, upper)) continue;
        if (!add_contact(geometry, i, centre, radius, contacts)) return std::nullopt;
    }
    return deepest_first(std::move(contacts));
}

// Looks along both directions of each axis and counts the rays whose nearest hit is the back of a
// face. Inside a closed shell with its fronts outward all six do so.
bool is_inside(const CollisionGeometry& geometry, const Vec3& point, float max_distance) {
    static constexpr Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int back_faces = 0;
    for (const Vec3& axis : axes) {
        const auto hit = ray_cast(geometry, point, axis, max_distance);
        // A miss counts as not inside, and so does a front face. A point that is not finite gets
        // no hits and is therefore outside.
        if (hit && !hit->front) ++back_faces;
    }
    // At least four of the six must agree, so a shell that is open in one or two of these
    // directions still counts as enclosing the point.
    return back_faces > 3;
}

}  // namespace korvel_app::model::collision

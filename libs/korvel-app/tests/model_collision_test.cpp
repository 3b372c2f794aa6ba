// The walking collision geometry: which instances and triangles a build keeps, its failures, and
// the ray, sphere and inside queries over small hand-made scenes.
#include "korvel_app/model/collision.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/model/walking.hpp"

namespace model_collision_test {
namespace {

using namespace korvel_app::model;
using collision::CollisionFailure;
using collision::CollisionGeometry;
using collision::ElementIdentity;
using collision::Vec3;
using Triangle = std::array<Vec3, 3>;
using Kind = CollisionFailure::Kind;

// Equal n gives equal identities and different n different ones; the tests rely on this to name an
// element again when they check a hit or an exclusion.
ElementIdentity element(std::uint8_t n) {
    ElementIdentity id;
    id.bytes[0] = n;
    id.bytes[15] = 0xEE;
    return id;
}

// Two triangles over [x0, x1] × [z0, z1] at height y, wound to face up.
std::vector<Triangle> floor_at(float y, float x0 = -5, float x1 = 5, float z0 = -5, float z1 = 5) {
    // The winding decides the normal: for the first triangle (0, 0, dz) × (dx, 0, 0) = (0, dz·dx,
    // 0), which is up as long as x0 < x1 and z0 < z1. The halves meet on the diagonal from (x1,
    // z0) to (x0, z1). With the default extents that is the line x + z = 0, and entry [0] is the
    // half where x + z is negative. Some tests take entry [0] alone to get a single triangle.
    return {{Vec3{x0, y, z0}, Vec3{x0, y, z1}, Vec3{x1, y, z0}}, {Vec3{x1, y, z0}, Vec3{x0, y, z1}, Vec3{x1, y, z1}}};
}

// Two triangles over [y0, y1] × [z0, z1] in the plane x = x, facing −x.
std::vector<Triangle> wall_at(float x, float y0 = 0, float y1 = 3, float z0 = -5, float z1 = 5) {
    // Here (0, 0, dz) × (0, dy, 0) = (−dz·dy, 0, 0), so the front is −x as long as y0 < y1 and z0
    // < z1. With the defaults the shared diagonal is at y = 1.5 where z = 0.
    return {{Vec3{x, y0, z0}, Vec3{x, y0, z1}, Vec3{x, y1, z0}}, {Vec3{x, y1, z0}, Vec3{x, y0, z1}, Vec3{x, y1, z1}}};
}

// The closed box [−1, 1]³, every face wound to face outward.
std::vector<Triangle> box() {
    // The faces come in the order +x, −x, +y, −y, +z, −z. The inside test removes walls by
    // position, so a reorder here changes which walls it takes away. Corners run round the
    // perimeter: for +x, (0, 2, 0) × (0, 2, 2) = (4, 0, 0), pointing outward.
    const std::array<std::array<Vec3, 4>, 6> faces{{
        {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
        {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
    }};
    std::vector<Triangle> out;
    for (const auto& q : faces) {
        // Both halves start at q[0] and keep the perimeter's direction, so they face the same way.
        // Face k ends up as entries 2k and 2k + 1.
        out.push_back({q[0], q[1], q[2]});
        out.push_back({q[0], q[2], q[3]});
    }
    return out;
}

// The defaults stand for a plain opaque surface, so {0.3f} reads as a faint one without a texture.
struct Material {
    float opacity = 1;
    bool textured = false;
};

// A scene of instances, each its own mesh placed where its corners are, with the materials given.
struct SceneMaker {
    // A batch refers to its material by index, so materials are appended and never moved; a
    // reorder would redirect batches already added.
    std::vector<scene::SceneBatch> batches;
    std::vector<korvel_vuve::model::ModelMaterial> materials;

    // The index of a new material.
    std::uint64_t material(Material m) {
        korvel_vuve::model::ModelMaterial made;
        made.opacity = m.opacity;
        // A binding that is set makes the material count as textured. Otherwise the field keeps
        // its default, which the build reads as no texture.
        if (m.textured) made.texture_binding = 0;
        materials.push_back(made);
        return materials.size() - 1;
    }
    SceneMaker& add(const std::vector<Triangle>& triangles, ElementIdentity id,
                    std::optional<std::uint64_t> material_index = std::nullopt) {
        auto mesh = std::make_shared<scene::SceneMesh>();
        for (const Triangle& t : triangles)
            for (const Vec3& corner : t) {
                // Corners are not shared: triangle k uses positions 3k to 3k + 2. The index is
                // taken before the push, so it names the corner about to be added; taken
                // afterwards it would point one past it.
                mesh->indices.push_back(static_cast<std::uint32_t>(mesh->positions.size()));
                mesh->positions.push_back(corner);
            }
        return add_mesh(std::move(mesh), id, material_index);
    }
    // Takes a finished mesh, which lets a test pass broken indices or use one mesh in two scenes.
    // The material index is not checked against the list, so it may lie past the end.
    SceneMaker& add_mesh(std::shared_ptr<const scene::SceneMesh> mesh, ElementIdentity id,
                         std::optional<std::uint64_t> material_index = std::nullopt) {
        scene::SceneBatch batch;
        batch.mesh = std::move(mesh);
        batch.element_identity = id;
        // The flag says that batch.material holds an index. Without an index both fields keep
        // their defaults, and the build treats the instance as solid.
        if (material_index) {
            batch.material_flag = 1;
            batch.material = *material_index;
        }
        batches.push_back(std::move(batch));
        return *this;
    }
    // Copies the lists, so a scene does not change when the maker goes on adding. The meshes
    // themselves are shared through their pointers.
    scene::Scene scene() const {
        scene::Scene out;
        out.instances = std::make_shared<const std::vector<scene::SceneBatch>>(batches);
        auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
        appearance->materials = materials;
        out.appearance = appearance;
        return out;
    }
};

const auto never = [] { return false; };

// A build that is never cancelled and, by default, leaves no element out. A null skip is accepted
// and refuses nothing.
std::expected<CollisionGeometry, CollisionFailure> build(const scene::Scene& s,
                                                         const std::set<ElementIdentity>& excluded = {},
                                                         std::function<bool(const ElementIdentity&)> skip = nullptr) {
    return collision::build_geometry(s, excluded, skip, never);
}

// For scenes that should build. A failure is recorded with its rendering and an empty geometry
// comes back, since the fatal ASSERT macros cannot be used in a function that returns a value.
CollisionGeometry built(const scene::Scene& s) {
    auto geometry = build(s);
    EXPECT_TRUE(geometry) << (geometry ? "" : collision::render(geometry.error()));
    return geometry ? std::move(*geometry) : CollisionGeometry{};
}

// Puts success and failure into one string, so a table row can expect either. The second number
// counts element entries, of which there is one per run and not one per distinct element.
std::string outcome(const std::expected<CollisionGeometry, CollisionFailure>& result) {
    if (!result) return collision::render(result.error());
    return std::to_string(result->triangles.size()) + " triangles, " + std::to_string(result->elements.size()) +
           " elements";
}

constexpr Vec3 down{0, -1, 0};

// Compares signed components, so a normal along the right axis but on the wrong side fails.
void expect_near(const Vec3& got, const Vec3& expected) {
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(got[axis], expected[axis], 1e-6f) << "axis " << axis;
}

TEST(CollisionBuild, WhatIsLeftOut) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows all run through the same two filters: a is in the excluded set and b is refused by
    // the skip check. A row leaves an element out just by using one of them.
    const ElementIdentity a = element(1), b = element(2);
    struct Case {
        const char* name;
        std::function<void(SceneMaker&)> make;
        std::string expected;
    };
    // Having nothing left is the failure "Empty", not a geometry of no triangles, whichever filter
    // removed the last one. Elements 3 and 4 pass both identity filters, so in the rows that end
    // up empty it is their material or their shape that drops them. Opacities 0 and −1 both count
    // as fully transparent.
    const Case cases[] = {
        {"no instances", [](SceneMaker&) {}, "Empty"},
        {"only excluded elements", [&](SceneMaker& m) { m.add(floor_at(0), a).add(wall_at(1), a); }, "Empty"},
        {"only elements the skip check refuses", [&](SceneMaker& m) { m.add(floor_at(0), b); }, "Empty"},
        {"only fully transparent materials",
         [&](SceneMaker& m) { m.add(floor_at(0), element(3), m.material({0})).add(wall_at(1), element(4), m.material({-1})); },
         "Empty"},
        {"only degenerate and non-finite triangles",
         [&](SceneMaker& m) {
             // The first triangle has its corners on one line. The second has an area, but its
             // cross product is about 1e-60, far below the smallest float, and comes out as zero.
             // The third has a NaN corner. Such triangles are dropped quietly, while indices that
             // name no position fail the build.
             m.add({{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{2, 0, 0}}, {Vec3{0, 0, 0}, Vec3{1e-30f, 0, 0}, Vec3{0, 0, 1e-30f}},
                    {Vec3{nan, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}}},
                   element(3));
         },
         "Empty"},
        {"a solid floor beside them",
         [&](SceneMaker& m) { m.add(floor_at(0), a).add(floor_at(1), element(3), m.material({0.9f})); },
         "2 triangles, 1 elements"},
        {"no material and a material index past the list count as solid",
         [&](SceneMaker& m) { m.add(wall_at(1), element(3)).add(wall_at(2), element(4), 99); }, "4 triangles, 2 elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker maker;
        c.make(maker);
        EXPECT_EQ(outcome(build(maker.scene(), {a}, [&](const ElementIdentity& id) { return id == b; })), c.expected);
    }
}

TEST(CollisionBuild, SeeThroughSurfacesCarryButDoNotStop) {
    struct Case {
        const char* name;
        Material material;
        bool wall_blocks;
    };
    // The rows pin the rule down: a surface is see-through with an opacity of at most 0.4 and no
    // texture. The limit itself still counts, 0.41 does not, and a texture makes even 0.3 solid.
    const Case cases[] = {
        {"glass (opacity 0.3, no texture)", {0.3f}, false},
        {"at the see-through limit (0.4)", {0.4f}, false},
        {"just above it", {0.41f}, true},
        {"faint but textured", {0.3f, true}, true},
        {"opaque", {1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker maker;
        const auto glass = maker.material(c.material);
        // Floor and wall share the material, so only their orientation can make the build treat
        // them differently.
        maker.add(floor_at(0), element(1), glass).add(wall_at(2), element(2), glass);
        const CollisionGeometry geometry = built(maker.scene());
        const auto floor = collision::ray_cast(geometry, {0, 5, 0}, down, 100);
        ASSERT_TRUE(floor);
        EXPECT_EQ(floor->element, element(1));
        const auto wall = collision::ray_cast(geometry, {0, 1, 0}, {1, 0, 0}, 100);
        EXPECT_EQ(wall.has_value(), c.wall_blocks);
        // The count shows that a see-through wall is dropped while building, which leaves the
        // floor's 2 triangles, and is not merely passed over by the ray.
        EXPECT_EQ(geometry.triangles.size(), c.wall_blocks ? 4u : 2u);
    }
}

TEST(CollisionBuild, RunsOfOneElementShareAnEntry) {
    SceneMaker maker;
    maker.add(floor_at(0), element(1))
        .add(floor_at(1), element(1))
        .add(floor_at(2), element(2))
        .add(floor_at(3), element(1));
    const CollisionGeometry geometry = built(maker.scene());
    // An entry covers a run of consecutive instances: floors 0 and 1 share one, floor 2 gets its
    // own, and floor 3 opens a new one because the latest entry is no longer element 1. An
    // identity can therefore occur twice and is no unique key into the list.
    EXPECT_EQ(geometry.elements, (std::vector<ElementIdentity>{element(1), element(2), element(1)}));
    // Each floor names its element: cast down from just above each.
    const std::uint8_t expected[] = {1, 1, 2, 1};
    for (int level = 0; level < 4; ++level) {
        // Starting 0.5 above its level with a reach of 1, the ray meets that level at 0.5 and
        // cannot get to the next one down at 1.5. With x + z = 0.5 it also stays off the floor's
        // diagonal.
        const auto hit = collision::ray_cast(geometry, {0.3f, level + 0.5f, 0.2f}, down, 1);
        ASSERT_TRUE(hit) << level;
        EXPECT_EQ(hit->element, element(expected[level])) << level;
    }
}

TEST(CollisionBuild, Failures) {
    // A mesh whose indices name no position: fetching any of its triangles fails.
    auto broken = std::make_shared<scene::SceneMesh>();
    broken->indices = {0, 1, 2};
    SceneMaker one;
    // The sound floor ahead of the broken mesh shows that one bad triangle fails the whole build;
    // what was gathered before it is not returned.
    one.add(floor_at(0), element(1)).add_mesh(broken, element(2));
    EXPECT_EQ(outcome(build(one.scene())), "Source(\"Invalid collision triangle\")");

    // 1 + 4,000,000 triangles: refused before the large instance's first (broken) triangle is
    // fetched, else the failure would be Source.
    auto large = std::make_shared<scene::SceneMesh>();
    // 12,000,000 indices and no positions: the mesh counts as 4,000,000 triangles, yet none can be
    // fetched, so the kind of failure tells which check came first.
    large->indices.assign(3 * 4'000'000, 7);
    SceneMaker over;
    over.add({floor_at(0)[0]}, element(1)).add_mesh(large, element(2));
    EXPECT_EQ(outcome(build(over.scene())), "TooLarge");
    SceneMaker within;
    // Alone, the mesh has exactly 4,000,000 triangles, which the limit still allows, so the build
    // goes on to fetch and fails there.
    within.add_mesh(large, element(2));
    EXPECT_EQ(outcome(build(within.scene())), "Source(\"Invalid collision triangle\")");

    // Cancellation is asked once per instance that is not left out.
    SceneMaker three;
    three.add(floor_at(0), element(1)).add(floor_at(1), element(2)).add(floor_at(2), element(3));
    int asked = 0;
    // Element 1 asks first and is told to go on, element 2 is excluded, and element 3 asks second
    // and is told to stop. The count staying at 2 shows that nothing asks again after a yes.
    const auto result = collision::build_geometry(three.scene(), {element(2)}, nullptr, [&] { return ++asked == 2; });
    EXPECT_EQ(outcome(result), "Canceled");
    EXPECT_EQ(asked, 2);
}

TEST(CollisionRay, NearestSurfaceAndItsSide) {
    SceneMaker maker;
    maker.add(floor_at(0), element(1)).add(floor_at(2), element(2));
    const CollisionGeometry geometry = built(maker.scene());

    // The direction has length 10 and the distance is still 1: ray_cast measures in scene units,
    // not in multiples of the direction.
    const auto from_above = collision::ray_cast(geometry, {1, 3, 1}, {0, -10, 0}, 100);
    ASSERT_TRUE(from_above);
    EXPECT_FLOAT_EQ(from_above->distance, 1);
    EXPECT_EQ(from_above->point, (Vec3{1, 2, 1}));
    expect_near(from_above->normal, {0, 1, 0});
    EXPECT_TRUE(from_above->front);
    EXPECT_EQ(from_above->element, element(2));

    // From between the floors upward: the back of the upper floor, the normal facing the ray.
    const auto from_below = collision::ray_cast(geometry, {1, 0.5f, 1}, {0, 1, 0}, 100);
    ASSERT_TRUE(from_below);
    EXPECT_FLOAT_EQ(from_below->distance, 1.5f);
    expect_near(from_below->normal, {0, -1, 0});
    EXPECT_FALSE(from_below->front);

    // An origin on a surface hits it at distance 0; the ray does not slip through to the floor 2
    // below.
    const auto on_surface = collision::ray_cast(geometry, {1, 2, 1}, down, 100);
    ASSERT_TRUE(on_surface);
    EXPECT_EQ(on_surface->distance, 0);
    EXPECT_EQ(on_surface->element, element(2));

    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Miss {
        const char* name;
        Vec3 origin, direction;
        float max;
    };
    // The first three are usable rays that meet nothing: the floor is 1 away against a reach of
    // 0.9, for instance, and x = 6 lies past the edge at 5. The other four are unusable inputs,
    // which also answer with no hit.
    const Miss misses[] = {
        {"within a floor's plane", {-6, 2, 0.5f}, {1, 0, 0}, 100},
        {"short of the floor", {1, 3, 1}, down, 0.9f},
        {"beside the floors", {6, 3, 0}, down, 100},
        {"a zero direction", {1, 3, 1}, {0, 0, 0}, 100},
        {"a NaN origin", {NAN, 3, 1}, down, 100},
        {"an infinite maximum", {1, 3, 1}, down, inf},
        {"a negative maximum", {1, 3, 1}, down, -1},
    };
    for (const Miss& m : misses) EXPECT_FALSE(collision::ray_cast(geometry, m.origin, m.direction, m.max)) << m.name;
}

TEST(CollisionSphere, ContactsDeepestFirst) {
    SceneMaker maker;
    maker.add(floor_at(0), element(1)).add(wall_at(1), element(2));
    const CollisionGeometry geometry = built(maker.scene());

    // Touching the floor (both of its triangles) and the wall.
    const auto contacts = collision::sphere_contacts(geometry, {0.5f, 0.8f, 0}, 1);
    ASSERT_TRUE(contacts);
    ASSERT_EQ(contacts->size(), 4u);
    EXPECT_FLOAT_EQ((*contacts)[0].depth, 0.5f);
    EXPECT_EQ((*contacts)[0].element, element(2));
    expect_near((*contacts)[0].normal, {-1, 0, 0});
    EXPECT_TRUE((*contacts)[0].front);  // the wall faces −x, toward the centre
    // Then the floor's triangle under the centre; the other wall and floor triangles touch by
    // their shared edges, less deeply.
    EXPECT_EQ((*contacts)[1].element, element(1));
    EXPECT_FLOAT_EQ((*contacts)[1].depth, 0.2f);
    expect_near((*contacts)[1].normal, {0, 1, 0});
    for (std::size_t i = 1; i < contacts->size(); ++i) EXPECT_GE((*contacts)[i - 1].depth, (*contacts)[i].depth);

    // A centre on the floor takes the floor's winding normal; below the floor, its reverse.
    const auto on_floor = collision::sphere_contacts(geometry, {-2, 0, -2}, 0.5f);
    ASSERT_TRUE(on_floor);
    ASSERT_FALSE(on_floor->empty());
    expect_near((*on_floor)[0].normal, {0, 1, 0});
    EXPECT_TRUE((*on_floor)[0].front);
    EXPECT_FLOAT_EQ((*on_floor)[0].depth, 0.5f);
    // The normal points from the surface to the centre, here down, and front says whether that
    // agrees with the winding.
    const auto below = collision::sphere_contacts(geometry, {-2, -0.25f, -2}, 0.5f);
    ASSERT_TRUE(below);
    ASSERT_FALSE(below->empty());
    expect_near((*below)[0].normal, {0, -1, 0});
    EXPECT_FALSE((*below)[0].front);

    // Nothing within reach is an empty answer; a sphere just touching is no contact either.
    const auto clear = collision::sphere_contacts(geometry, {-2, 2, -2}, 1);
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->empty());
    // The distance equals the radius, so the depth would be 0; a contact needs a distance strictly
    // below the radius.
    const auto grazing = collision::sphere_contacts(geometry, {-2, 1, -2}, 1);
    ASSERT_TRUE(grazing);
    EXPECT_TRUE(grazing->empty());

    for (const float radius : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), NAN})
        EXPECT_FALSE(collision::sphere_contacts(geometry, {0, 0.5f, 0}, radius)) << radius;
    EXPECT_FALSE(collision::sphere_contacts(geometry, {0, NAN, 0}, 1));
}

TEST(CollisionSphere, MoreThan256ContactsAnswerNone) {
    // Small floors stacked inside the sphere, each touching it.
    for (const int count : {256, 257}) {
        SceneMaker maker;
        // One triangle per height makes the contacts equal the count. The heights run from −0.4 to
        // at most 0.368 and each triangle passes straight above or below the centre, so all lie
        // well within radius 1.
        for (int i = 0; i < count; ++i) maker.add({floor_at(-0.4f + 0.003f * i, -0.1f, 0.1f, -0.1f, 0.1f)[0]}, element(1));
        const CollisionGeometry geometry = built(maker.scene());
        const auto contacts = collision::sphere_contacts(geometry, {0, 0, 0}, 1);
        // 256 contacts are still answered in full. One more gives no value instead of a shortened
        // list, which a caller could not tell from a complete one.
        if (count == 256) {
            ASSERT_TRUE(contacts);
            EXPECT_EQ(contacts->size(), 256u);
        } else {
            EXPECT_FALSE(contacts);
        }
    }
}

TEST(CollisionSphere, GatheredTrianglesGiveTheSameContacts) {
    SceneMaker maker;
    maker.add(floor_at(0), element(1)).add(wall_at(1), element(2)).add(wall_at(-1.5f, 0, 3, -1, 1), element(3));
    // The stack stands at x and z from 3 to 3.2, outside the box gathered below, and its 300
    // triangles alone exceed the 256 contacts.
    for (int i = 0; i < 300; ++i) maker.add({floor_at(2 + 0.001f * i, 3, 3.2f, 3, 3.2f)[0]}, element(4));
    const CollisionGeometry geometry = built(maker.scene());
    const auto near = collision::nearby_triangles(geometry, {-2, -1, -2}, {2, 3, 2});
    // Makes sure the gathering dropped something; if it kept all triangles, the comparisons below
    // would prove nothing.
    EXPECT_LT(near.triangles.size(), geometry.triangles.size());
    // Compares floats exactly and in order: the gathered path must give the very same contacts,
    // not close ones. Two missing answers count as the same.
    const auto same = [](const std::optional<std::vector<collision::CollisionContact>>& a,
                         const std::optional<std::vector<collision::CollisionContact>>& b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return true;
        if (a->size() != b->size()) return false;
        for (std::size_t i = 0; i < a->size(); ++i)
            if ((*a)[i].depth != (*b)[i].depth || (*a)[i].element != (*b)[i].element ||
                (*a)[i].normal != (*b)[i].normal || (*a)[i].point != (*b)[i].point)
                return false;
        return true;
    };
    // Inside the gathered box, and outside it (the whole geometry answers, the dense stack
    // overflowing as it should).
    const Vec3 centres[] = {{0.5f, 0.8f, 0}, {0.9f, 0.3f, 0.5f}, {-1.3f, 1, 0}, {0, 2, 0}, {3.1f, 2.1f, 3.1f}};
    // With radius 0.25 the second centre touches the wall at x = 1 and the third the one at x =
    // −1.5, from behind. The first and fourth touch nothing, and the last sits in the stack.
    for (const Vec3& c : centres) {
        const auto whole = collision::sphere_contacts(geometry, c, 0.25f);
        EXPECT_TRUE(same(collision::sphere_contacts(geometry, near, c, 0.25f), whole)) << c[0] << " " << c[1];
    }
    EXPECT_FALSE(collision::sphere_contacts(geometry, near, {3.1f, 2.1f, 3.1f}, 0.25f));
    EXPECT_FALSE(collision::sphere_contacts(geometry, near, {0, NAN, 0}, 0.25f));
}

TEST(CollisionInside, ClosedBoxWoundOutward) {
    SceneMaker maker;
    maker.add(box(), element(1));
    const CollisionGeometry geometry = built(maker.scene());
    // The faces are wound outward, so from within the box shows their backs, each 1 away and
    // within the reach of 10.
    EXPECT_TRUE(collision::is_inside(geometry, {0, 0, 0}, 10));
    EXPECT_TRUE(collision::is_inside(geometry, {0.5f, -0.3f, 0.2f}, 10));
    EXPECT_FALSE(collision::is_inside(geometry, {5, 0, 0}, 10));   // meets the box's front only
    EXPECT_FALSE(collision::is_inside(geometry, {0, 3, 0.5f}, 10));
    EXPECT_FALSE(collision::is_inside(geometry, {0, 0, 0}, 0.5f));  // the faces lie beyond reach

    // An open box (no top, no bottom) leaves only four back faces in reach: still inside; with
    // only three walls it is not.
    auto walls = box();
    walls.erase(walls.begin() + 4, walls.begin() + 8);  // the +y and −y faces
    SceneMaker open;
    open.add(walls, element(1));
    EXPECT_TRUE(collision::is_inside(built(open.scene()), {0, 0, 0}, 10));
    walls.erase(walls.begin(), walls.begin() + 2);  // the +x face
    SceneMaker three;
    three.add(walls, element(1));
    EXPECT_FALSE(collision::is_inside(built(three.scene()), {0, 0, 0}, 10));
}

// The walking work item's step: the model's scene with the element-flag exclusions, its failures
// carrying their rendering.
TEST(WalkingGeometry, BuildsTheScenesWorld) {
    using korvel_app::failure::UserFailure;
    SceneMaker maker;
    maker.add(floor_at(0), element(1)).add(wall_at(2), element(2));
    korvel_app::reader::ResidentModel model;
    model.scene = std::make_shared<const scene::Scene>(maker.scene());
    // The predicate receives the identity's bytes as a Guid, so it is compared with bytes and not
    // with the ElementIdentity itself.
    const auto without_wall = [](const korvel_app::sheet::Guid& id) { return id == element(2).bytes; };
    const auto world = walking::collision_geometry(model, without_wall, never);
    ASSERT_TRUE(world);
    EXPECT_EQ((*world)->triangles.size(), 2u);
    EXPECT_EQ((*world)->elements, (std::vector<ElementIdentity>{element(1)}));
    // A null predicate is accepted and leaves nothing out, so the wall's 2 triangles are back.
    EXPECT_EQ(walking::collision_geometry(model, nullptr, never).value()->triangles.size(), 4u);

    struct Case {
        const char* name;
        bool scene;
        std::function<bool(const korvel_app::sheet::Guid&)> excluded;
        std::function<bool()> cancelled;
        UserFailure code;
        std::string detail;
    };
    // An empty build becomes ViewerFailed, while a cancelled one keeps a code of its own, so a
    // caller can tell the two apart without reading the detail. A model without a scene fails just
    // as one with nothing left does.
    const Case cases[] = {
        {"every element left out", true, [](const korvel_app::sheet::Guid&) { return true; }, never,
         UserFailure::ViewerFailed, "Empty"},
        {"a model without a scene", false, nullptr, never, UserFailure::ViewerFailed, "Empty"},
        {"cancelled", true, nullptr, [] { return true; }, UserFailure::Cancelled, "Canceled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_app::reader::ResidentModel m;
        if (c.scene) m.scene = model.scene;
        const auto failed = walking::collision_geometry(m, c.excluded, c.cancelled);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, c.code);
        EXPECT_EQ(failed.error().detail, c.detail);
    }
}

}  // namespace
}  // namespace model_collision_test

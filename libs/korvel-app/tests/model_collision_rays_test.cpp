// The walking collision world's rays beside testing every triangle in turn, ray by ray, on random
// scenes made to be awkward for a hierarchy: corners on a small lattice, so that many triangles
// share edges and corners and lie in the planes of the tree's boxes; rays along those edges,
// through those corners and along the axes, as well as random ones.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "korvel_app/model/collision.hpp"
#include "korvel_app/model/geometry.hpp"

namespace model_collision_rays_test {
namespace {

using namespace korvel_app::model;
using collision::CollisionGeometry;
using collision::CollisionTriangle;
using collision::Vec3;

// A world over the triangles as they are, each its own element (its index in the first bytes).
struct World {
    std::vector<CollisionTriangle> original;
    CollisionGeometry geometry;
};

World world_of(std::vector<CollisionTriangle> triangles) {
    World w;
    for (std::uint32_t i = 0; i < triangles.size(); ++i) {
        triangles[i].element = i;
        collision::ElementIdentity id;
        for (int b = 0; b < 4; ++b) id.bytes[b] = static_cast<std::uint8_t>(i >> (8 * b));
        w.geometry.elements.push_back(id);
    }
    w.original = triangles;
    w.geometry.triangles = std::move(triangles);
    w.geometry.tree = *collision_tree::build(w.geometry.triangles, nullptr, &w.geometry.source_order);
    return w;
}

std::uint32_t index_of(const collision::ElementIdentity& id) {
    std::uint32_t i = 0;
    for (int b = 0; b < 4; ++b) i |= std::uint32_t{id.bytes[b]} << (8 * b);
    return i;
}

// The direction as the ray cast scales it.
Vec3 unit(const Vec3& d) {
    const double length = std::hypot(std::hypot(double(d[0]), double(d[1])), double(d[2]));
    return {float(d[0] / length), float(d[1] / length), float(d[2] / length)};
}

struct Nearest {
    std::uint32_t triangle = 0;
    float distance = 0;
};

// Every triangle in the scene's order: the nearest within the reach, the first of equals.
std::optional<Nearest> brute_force(const World& w, const Vec3& origin, const Vec3& direction, float reach) {
    const Vec3 d = unit(direction);
    std::optional<Nearest> best;
    for (std::uint32_t i = 0; i < w.original.size(); ++i) {
        const auto& t = w.original[i];
        const auto hit = geometry::ray_triangle({t.a, t.b, t.c}, origin, d);
        if (hit && *hit <= reach && (!best || *hit < best->distance)) best = Nearest{i, *hit};
    }
    return best;
}

enum class Scene { Lattice, Boxes, Soup };

std::vector<CollisionTriangle> scene_of(Scene kind, std::mt19937& random) {
    std::vector<CollisionTriangle> out;
    std::uniform_int_distribution<int> lattice(0, 6);
    std::uniform_real_distribution<float> place(-20, 20), size(-2, 2);
    const auto corner = [&] { return Vec3{float(lattice(random)), float(lattice(random)), float(lattice(random))}; };
    switch (kind) {
    case Scene::Lattice:
        for (int i = 0; i < 600; ++i) out.push_back({corner(), corner(), corner(), 0});
        break;
    case Scene::Boxes:
        // Unit cubes on the lattice, faces wound outward, neighbours sharing faces.
        for (int i = 0; i < 80; ++i) {
            const Vec3 lo = corner();
            const Vec3 c[8] = {{lo[0], lo[1], lo[2]},         {lo[0] + 1, lo[1], lo[2]},
                               {lo[0] + 1, lo[1] + 1, lo[2]}, {lo[0], lo[1] + 1, lo[2]},
                               {lo[0], lo[1], lo[2] + 1},     {lo[0] + 1, lo[1], lo[2] + 1},
                               {lo[0] + 1, lo[1] + 1, lo[2] + 1}, {lo[0], lo[1] + 1, lo[2] + 1}};
            const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                      {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
            for (const auto& f : faces) out.push_back({c[f[0]], c[f[1]], c[f[2]], 0});
        }
        break;
    case Scene::Soup:
        for (int i = 0; i < 2000; ++i) {
            const Vec3 a{place(random), place(random), place(random)};
            out.push_back({a,
                           {a[0] + size(random), a[1] + size(random), a[2] + size(random)},
                           {a[0] + size(random), a[1] + size(random), a[2] + size(random)},
                           0});
        }
        // A few without area: a point, and corners on one line.
        out.push_back({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0});
        out.push_back({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0});
        break;
    }
    return out;
}

enum class Aim { Random, AlongEdge, ThroughCorner, AlongAxis };

struct Ray {
    Vec3 origin, direction;
};

Ray ray_of(Aim aim, const std::vector<CollisionTriangle>& triangles, std::mt19937& random) {
    std::uniform_real_distribution<float> place(-8, 14), dir(-1, 1);
    std::uniform_int_distribution<std::size_t> pick(0, triangles.size() - 1);
    std::uniform_int_distribution<int> lattice(-1, 7), axis(0, 5);
    const auto& t = triangles[pick(random)];
    const Vec3 origin{place(random), place(random), place(random)};
    switch (aim) {
    case Aim::Random: return {origin, {dir(random), dir(random), dir(random)}};
    case Aim::AlongEdge: {
        // From beyond one corner along the edge to the next, or from the corner itself.
        const Vec3 e{t.b[0] - t.a[0], t.b[1] - t.a[1], t.b[2] - t.a[2]};
        const float back = pick(random) % 2 == 0 ? 0.0f : 1.0f;
        return {{t.a[0] - back * e[0], t.a[1] - back * e[1], t.a[2] - back * e[2]}, e};
    }
    case Aim::ThroughCorner:
        return {origin, {t.c[0] - origin[0], t.c[1] - origin[1], t.c[2] - origin[2]}};
    case Aim::AlongAxis: {
        // From a lattice point (on the boxes' planes) straight along an axis.
        Vec3 d{0, 0, 0};
        const int a = axis(random);
        d[a / 2] = a % 2 == 0 ? 1.0f : -1.0f;
        return {{float(lattice(random)), float(lattice(random)), float(lattice(random))}, d};
    }
    }
    return {origin, {1, 0, 0}};
}

TEST(CollisionRays, AgreeWithEveryTriangleInTurn) {
    struct Case {
        const char* name;
        Scene scene;
        Aim aim;
        float reach;
    };
    const Case cases[] = {
        {"lattice, random rays", Scene::Lattice, Aim::Random, 100},
        {"lattice, along edges", Scene::Lattice, Aim::AlongEdge, 100},
        {"lattice, through corners", Scene::Lattice, Aim::ThroughCorner, 100},
        {"lattice, along axes", Scene::Lattice, Aim::AlongAxis, 100},
        {"boxes, along edges", Scene::Boxes, Aim::AlongEdge, 100},
        {"boxes, through corners", Scene::Boxes, Aim::ThroughCorner, 100},
        {"boxes, along axes", Scene::Boxes, Aim::AlongAxis, 100},
        {"boxes, short reach", Scene::Boxes, Aim::AlongAxis, 1.5f},
        {"soup, random rays", Scene::Soup, Aim::Random, 100},
        {"soup, through corners", Scene::Soup, Aim::ThroughCorner, 100},
    };
    std::mt19937 random(2027);
    for (const Case& c : cases) {
        const World w = world_of(scene_of(c.scene, random));
        int hits = 0;
        for (int r = 0; r < 1500; ++r) {
            const Ray ray = ray_of(c.aim, w.original, random);
            const auto expected = brute_force(w, ray.origin, ray.direction, c.reach);
            const auto found = collision::ray_cast(w.geometry, ray.origin, ray.direction, c.reach);
            const bool blocked = collision::ray_blocked(w.geometry, ray.origin, ray.direction, c.reach);
            const std::string where = std::string(c.name) + ", ray " + std::to_string(r);
            ASSERT_EQ(found.has_value(), expected.has_value()) << where;
            ASSERT_EQ(blocked, expected.has_value()) << where;
            if (!expected) continue;
            ++hits;
            EXPECT_EQ(found->distance, expected->distance) << where;
            EXPECT_EQ(index_of(found->element), expected->triangle) << where;
        }
        // Each case meets something often enough to mean something.
        EXPECT_GT(hits, 100) << c.name;
    }
}

}  // namespace
}  // namespace model_collision_rays_test

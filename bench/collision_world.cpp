// The walking collision world over a generated scene of about a million triangles (storeys of
// 6 × 6 m rooms, one scene instance per room: a slab, two walls and four furniture boxes, some
// walls of glass), each measure in turn beside a reference on the same triangles:
//
// - the world build (material filter, fetching every triangle in world space, the tree) beside
//   Embree 3 building its BVH over the same world-space triangles on one thread;
// - 1,000,000 nearest-hit rays from inside the building, up to 1,000 m, beside Embree tracing
//   the same rays;
// - the same rays asking only whether anything lies within the reach, beside Embree's occlusion
//   test;
// - 100,000 sphere contact queries (radius 0.4 m, walker-sized) beside testing every triangle
//   of the world for the same spheres; the brute force runs on the first 100 spheres only (a
//   full pass over a million triangles per sphere), and both are given per query.
//
// The glass walls (untextured, opacity 0.3) are see-through: of each pane only the floor-like
// triangles of its top and bottom are kept, so Embree, given the world's triangles, has none of
// its upright faces either.
//
// Measured on the shared 15-core build machine under load (median of three, one thread for the
// rays): the build 0.33 s beside Embree's 0.31 s (1.08×; the collision tree builds the lower
// levels of a list this large on up to eight threads, Embree here on one); the rays 0.78 s beside
// 0.47 s (1.66×; with nodes of two children 1.14 s beside 0.45 s, 2.6×, and with the median-split
// tree and one box at a time 5.2 s, 11.9×); the same rays asking only whether anything is in the
// way 0.48 s beside Embree's 0.27 s (1.79×; 3.5× with nodes of two children, nearest first); a
// sphere query 1.1–1.3 µs (3.9 µs before) beside 15 ms for testing every triangle, both finding
// the same contacts.
//
// See-through here means a material without a texture binding (the marker is zero for
// untextured materials) whose opacity is at most 0.4.
//
//   build/bench/bench_collision_world
#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "block_rays.hpp"
#include "embree_scene.hpp"
#include "in_turn.hpp"
#include "korvel_app/model/collision.hpp"
#include "korvel_app/model/geometry.hpp"
#include "scene_boxes.hpp"

namespace {

using namespace korvel_app::model;
using collision::Vec3;

constexpr std::size_t sphere_count = 100'000;
constexpr std::size_t brute_sphere_count = 100;
constexpr float sphere_radius = 0.4f;
constexpr float ray_reach = 1000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using bench_boxes::add_box;

// Rooms until the world holds about a million triangles: every fourth room's second wall is an
// instance of glass of its own.
scene::Scene building() {
    scene::Scene out;
    auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    appearance->materials.resize(2);
    appearance->materials[1].opacity = 0.3f;  // glass: untextured and faint
    out.appearance = appearance;
    auto batches = std::make_shared<std::vector<scene::SceneBatch>>();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    std::uint64_t triangles = 0;
    std::uint64_t element = 0;
    const int rooms = 24;
    // The triangles the world keeps: all of a solid instance, the top and bottom of a pane.
    const auto place = [&](std::shared_ptr<scene::SceneMesh> mesh, std::uint64_t material) {
        scene::SceneBatch batch;
        triangles += material == 1 ? 4 : mesh->indices.size() / 3;
        batch.mesh = std::move(mesh);
        batch.material_flag = 1;
        batch.material = material;
        ++element;
        for (int b = 0; b < 8; ++b) batch.element_identity.bytes[b] = static_cast<std::uint8_t>(element >> (8 * b));
        batches->push_back(std::move(batch));
    };
    for (int storey = 0, room = 0; triangles < 1'000'000; ++storey) {
        const float y = storey * 3.5f;
        for (int i = 0; i < rooms && triangles < 1'000'000; ++i) {
            for (int j = 0; j < rooms && triangles < 1'000'000; ++j, ++room) {
                const float x = i * 6.0f, z = j * 6.0f;
                auto mesh = std::make_shared<scene::SceneMesh>();
                add_box(*mesh, {x, y, z}, {x + 6, y + 0.25f, z + 6});
                add_box(*mesh, {x, y, z}, {x + 0.2f, y + 3.5f, z + 6});
                const bool glass = room % 4 == 0;
                if (!glass) add_box(*mesh, {x, y, z}, {x + 6, y + 3.5f, z + 0.2f});
                for (int k = 0; k < 4; ++k) {
                    const float fx = x + 0.5f + unit(random) * 4.5f, fz = z + 0.5f + unit(random) * 4.5f;
                    add_box(*mesh, {fx, y + 0.25f, fz}, {fx + 0.5f, y + 0.25f + unit(random), fz + 0.5f});
                }
                place(std::move(mesh), 0);
                if (glass) {
                    auto pane = std::make_shared<scene::SceneMesh>();
                    add_box(*pane, {x, y, z}, {x + 6, y + 3.5f, z + 0.02f});
                    place(std::move(pane), 1);
                }
            }
        }
    }
    out.instances = std::move(batches);
    return out;
}

const scene::Scene& the_scene() {
    static const scene::Scene s = building();
    return s;
}

const collision::CollisionGeometry& the_world() {
    static const collision::CollisionGeometry w = *collision::build_geometry(the_scene(), {}, nullptr, nullptr);
    return w;
}

using Ray = korvel_bench::BlockRay;
const std::vector<Ray>& rays() { return korvel_bench::block_rays(); }

const std::vector<Vec3>& spheres() {
    static const auto s = [] {
        std::mt19937 random(13);
        std::uniform_real_distribution<float> across(0.5f, 143.5f), up(0.1f, 100.0f);
        std::vector<Vec3> out(sphere_count);
        for (auto& c : out) c = {across(random), up(random), across(random)};
        return out;
    }();
    return s;
}

void world_build_beside_embree(benchmark::State& state) {
    std::size_t kept = 0;
    const auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto world = collision::build_geometry(the_scene(), {}, nullptr, nullptr);
        if (!world) return -1.0;
        kept = world->triangles.size();
        benchmark::DoNotOptimize(world->tree.wide().data());
        return seconds_since(start);
    };
    const auto theirs = [&] {
        const auto start = std::chrono::steady_clock::now();
        korvel_bench::EmbreeScene embree(the_world().triangles);
        benchmark::DoNotOptimize(embree.scene);
        return seconds_since(start);
    };
    const auto medians = korvel_bench::medians_in_turn(state, ours, theirs);
    if (!medians) {
        state.SkipWithError("the world build failed");
        return;
    }
    state.counters["triangles"] = static_cast<double>(kept);
    state.counters["instances"] = static_cast<double>(the_scene().instances->size());
    state.counters["ours_s"] = medians->first;
    state.counters["embree_s"] = medians->second;
    state.counters["ratio"] = medians->first / medians->second;
}
BENCHMARK(world_build_beside_embree)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void rays_beside_embree(benchmark::State& state) {
    const auto& world = the_world();
    const korvel_bench::EmbreeScene embree(world.triangles);
    std::size_t our_hits = 0, their_hits = 0;
    const auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        our_hits = 0;
        for (const Ray& ray : rays()) our_hits += collision::ray_cast(world, ray.origin, ray.direction, ray_reach).has_value();
        return seconds_since(start);
    };
    const auto theirs = [&] {
        const auto start = std::chrono::steady_clock::now();
        their_hits = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (const Ray& ray : rays()) {
            // The same unit direction, so that both reach the same 1,000 m.
            const float length = std::hypot(std::hypot(ray.direction[0], ray.direction[1]), ray.direction[2]);
            const std::array<float, 3> unit{ray.direction[0] / length, ray.direction[1] / length, ray.direction[2] / length};
            RTCRayHit rh = korvel_bench::embree_ray_hit(ray.origin, unit, ray_reach);
            rtcIntersect1(embree.scene, &context, &rh);
            their_hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        return seconds_since(start);
    };
    const auto medians = korvel_bench::medians_in_turn(state, ours, theirs);
    if (!medians) return;
    state.counters["hits"] = static_cast<double>(our_hits);
    state.counters["embree_hits"] = static_cast<double>(their_hits);
    state.counters["ours_s"] = medians->first;
    state.counters["embree_s"] = medians->second;
    state.counters["ratio"] = medians->first / medians->second;
}
BENCHMARK(rays_beside_embree)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same rays asking only whether anything lies within the reach, beside Embree's occlusion
// test of them.
void blocked_rays_beside_embree(benchmark::State& state) {
    const auto& world = the_world();
    const korvel_bench::EmbreeScene embree(world.triangles);
    std::size_t our_blocked = 0, their_blocked = 0;
    const auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        our_blocked = 0;
        for (const Ray& ray : rays()) our_blocked += collision::ray_blocked(world, ray.origin, ray.direction, ray_reach);
        return seconds_since(start);
    };
    const auto theirs = [&] {
        const auto start = std::chrono::steady_clock::now();
        their_blocked = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (const Ray& ray : rays()) {
            const float length = std::hypot(std::hypot(ray.direction[0], ray.direction[1]), ray.direction[2]);
            const std::array<float, 3> unit{ray.direction[0] / length, ray.direction[1] / length, ray.direction[2] / length};
            RTCRay r = korvel_bench::embree_ray(ray.origin, unit, ray_reach);
            rtcOccluded1(embree.scene, &context, &r);
            their_blocked += r.tfar < 0;  // an occluded ray has tfar −∞
        }
        return seconds_since(start);
    };
    const auto medians = korvel_bench::medians_in_turn(state, ours, theirs);
    if (!medians) return;
    state.counters["blocked"] = static_cast<double>(our_blocked);
    state.counters["embree_blocked"] = static_cast<double>(their_blocked);
    state.counters["ours_s"] = medians->first;
    state.counters["embree_s"] = medians->second;
    state.counters["ratio"] = medians->first / medians->second;
}
BENCHMARK(blocked_rays_beside_embree)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The contacts of a sphere found by testing every triangle of the world.
std::size_t brute_contacts(const collision::CollisionGeometry& world, const Vec3& centre) {
    std::size_t contacts = 0;
    for (const auto& t : world.triangles) {
        const Vec3 c = geometry::closest_on_triangle({t.a, t.b, t.c}, centre);
        const float dx = centre[0] - c[0], dy = centre[1] - c[1], dz = centre[2] - c[2];
        contacts += std::sqrt(dx * dx + dy * dy + dz * dz) < sphere_radius;
    }
    return contacts;
}

void spheres_beside_every_triangle(benchmark::State& state) {
    const auto& world = the_world();
    std::size_t touching = 0, blocked = 0, brute_touching = 0, tree_touching_first = 0;
    const auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        touching = blocked = tree_touching_first = 0;
        for (std::size_t i = 0; i < spheres().size(); ++i) {
            const auto contacts = collision::sphere_contacts(world, spheres()[i], sphere_radius);
            if (!contacts) {
                ++blocked;
                continue;
            }
            touching += contacts->size();
            if (i < brute_sphere_count) tree_touching_first += contacts->size();
        }
        return seconds_since(start) / static_cast<double>(sphere_count);
    };
    const auto theirs = [&] {
        const auto start = std::chrono::steady_clock::now();
        brute_touching = 0;
        for (std::size_t i = 0; i < brute_sphere_count; ++i) brute_touching += brute_contacts(world, spheres()[i]);
        return seconds_since(start) / static_cast<double>(brute_sphere_count);
    };
    const auto medians = korvel_bench::medians_in_turn(state, ours, theirs);
    if (!medians) return;
    state.counters["contacts"] = static_cast<double>(touching);
    state.counters["overflowed"] = static_cast<double>(blocked);
    // Both count the same contacts on the spheres they share (none of those overflows).
    state.counters["agree"] = tree_touching_first == brute_touching ? 1 : 0;
    state.counters["ours_us_per_query"] = medians->first * 1e6;
    state.counters["brute_us_per_query"] = medians->second * 1e6;
    state.counters["ratio"] = medians->first / medians->second;
}
BENCHMARK(spheres_beside_every_triangle)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

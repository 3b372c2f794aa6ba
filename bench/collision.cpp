// The collision tree over a generated building of about a million triangles (storeys of rooms:
// slabs, walls and furniture as boxes): building the tree, a million first-hit rays from inside
// the building and the same rays asking only whether they meet anything, beside Embree 3
// building its BVH over the same triangles (on one thread; the collision tree builds the lower
// levels of a list this large on up to eight), tracing the same rays and testing their
// occlusion. Then the sky visibility volume of the same building (all processors), beside
// Embree's occlusion test of the same 32 directions from the centre of every empty cell of its
// grid, as far as the volume's tracing reaches (all processors too, a z-slice per task).
//
//   build/bench/bench_collision --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "block_rays.hpp"
#include "embree_scene.hpp"
#include "korvel_app/model/collision_tree.hpp"
#include "korvel_app/model/sky_visibility.hpp"

namespace {

using namespace korvel_app::model::collision_tree;


void add_box(std::vector<CollisionTriangle>& out, Vec3 lo, Vec3 hi, std::uint32_t element) {
    const Vec3 c[8] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
                       {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    const int faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                              {1, 5, 6}, {1, 6, 2}, {2, 6, 7}, {2, 7, 3}, {3, 7, 4}, {3, 4, 0}};
    for (const auto& f : faces) out.push_back({c[f[0]], c[f[1]], c[f[2]], element});
}

// Storeys 3.5 apart (y up), each a grid of 6 × 6 m rooms with a slab, walls on two sides and
// furniture boxes, until there are about a million triangles.
std::vector<CollisionTriangle> building() {
    std::vector<CollisionTriangle> triangles;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    std::uint32_t element = 0;
    const int rooms = 24;
    for (int storey = 0; triangles.size() < 1'000'000; ++storey) {
        const float y = storey * 3.5f;
        for (int i = 0; i < rooms && triangles.size() < 1'000'000; ++i) {
            for (int j = 0; j < rooms && triangles.size() < 1'000'000; ++j) {
                const float x = i * 6.0f, z = j * 6.0f;
                add_box(triangles, {x, y, z}, {x + 6, y + 0.25f, z + 6}, element++);
                add_box(triangles, {x, y, z}, {x + 0.2f, y + 3.5f, z + 6}, element++);
                add_box(triangles, {x, y, z}, {x + 6, y + 3.5f, z + 0.2f}, element++);
                for (int k = 0; k < 4; ++k) {
                    const float fx = x + 0.5f + unit(random) * 4.5f, fz = z + 0.5f + unit(random) * 4.5f;
                    add_box(triangles, {fx, y + 0.25f, fz}, {fx + 0.5f, y + 0.25f + unit(random), fz + 0.5f}, element++);
                }
            }
        }
    }
    return triangles;
}

const std::vector<CollisionTriangle>& triangles() {
    static const auto t = building();
    return t;
}

using Ray = korvel_bench::BlockRay;
const std::vector<Ray>& rays() { return korvel_bench::block_rays(); }

void tree_build(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = triangles();
        state.ResumeTiming();
        // The built list and its ray layout, as the program makes them.
        const Tree tree(*build(copy, [] { return false; }));
        benchmark::DoNotOptimize(tree.wide().data());
    }
    state.counters["triangles"] = static_cast<double>(triangles().size());
}
BENCHMARK(tree_build)->Unit(benchmark::kMillisecond);

// The rays as the program casts them: the tree's wide layout, and the leaves tested four
// triangles at a time as the walking world tests them.
void tree_rays(benchmark::State& state) {
    auto sorted = triangles();
    const Tree tree(*build(sorted, [] { return false; }));
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& ray : rays()) {
            std::optional<std::uint32_t> nearest;
            float best = std::numeric_limits<float>::infinity();
            visit_ray(tree, sorted, ray.origin, ray.direction, best,
                      [&](std::uint32_t first, std::uint32_t end, float tmax) {
                          nearest_in(sorted, first, end, ray.origin, ray.direction, tmax, {}, nearest, best);
                          return best;
                      });
            hits += nearest.has_value();
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["nodes"] = static_cast<double>(tree.nodes().size());
    state.counters["wide_nodes"] = static_cast<double>(tree.wide().size());
}
BENCHMARK(tree_rays)->Unit(benchmark::kMillisecond);

// The same rays asking only whether they meet anything.
void tree_any_rays(benchmark::State& state) {
    auto sorted = triangles();
    const Tree tree(*build(sorted, [] { return false; }));
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& ray : rays()) {
            bool met = false;
            visit_ray_in_any_order(tree, sorted, ray.origin, ray.direction, std::numeric_limits<float>::infinity(),
                                   [&](std::uint32_t first, std::uint32_t end, float tmax) {
                                       if (!any_in(sorted, first, end, ray.origin, ray.direction, tmax)) return tmax;
                                       met = true;
                                       return -1.0f;
                                   });
            hits += met;
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(tree_any_rays)->Unit(benchmark::kMillisecond);

void embree_build(benchmark::State& state) {
    for (auto _ : state) {
        const korvel_bench::EmbreeScene embree(triangles());
        benchmark::DoNotOptimize(embree.scene);
    }
}
BENCHMARK(embree_build)->Unit(benchmark::kMillisecond);

void embree_rays(benchmark::State& state) {
    const korvel_bench::EmbreeScene embree(triangles());
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (const Ray& ray : rays()) {
            RTCRayHit rh = korvel_bench::embree_ray_hit(ray.origin, ray.direction, std::numeric_limits<float>::infinity());
            rtcIntersect1(embree.scene, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(embree_rays)->Unit(benchmark::kMillisecond);

void embree_occluded_rays(benchmark::State& state) {
    const korvel_bench::EmbreeScene embree(triangles());
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (const Ray& ray : rays()) {
            RTCRay r = korvel_bench::embree_ray(ray.origin, ray.direction, std::numeric_limits<float>::infinity());
            rtcOccluded1(embree.scene, &context, &r);
            hits += r.tfar < 0;  // an occluded ray has tfar −∞
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(embree_occluded_rays)->Unit(benchmark::kMillisecond);

namespace sky = korvel_app::model::sky_visibility;

class BuildingBatches final : public sky::TriangleBatches {
public:
    std::size_t batch_count() const override { return 1; }
    bool is_zone(std::size_t) const override { return false; }
    std::uint64_t triangle_count(std::size_t) const override { return triangles().size(); }
    std::optional<sky::Triangle> triangle(std::size_t, std::uint64_t n) const override {
        const auto& t = triangles()[n];
        return sky::Triangle{t.a, t.b, t.c};
    }
};

void sky_volume(benchmark::State& state) {
    std::size_t cells = 0;
    for (auto _ : state) {
        auto volume = sky::compute(BuildingBatches{}, [] { return false; });
        cells = volume && *volume ? (*volume)->values.size() : 0;
    }
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(sky_volume)->Unit(benchmark::kMillisecond)->UseRealTime();

// The voxelisation alone (bounds, grid and samples, on one thread), the part before tracing.
void sky_occupancy(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sky::occupancy(BuildingBatches{}, [] { return false; }));
}
BENCHMARK(sky_occupancy)->Unit(benchmark::kMillisecond)->UseRealTime();

void embree_sky_occlusion(benchmark::State& state) {
    const korvel_bench::EmbreeScene embree(triangles());
    const auto grid = **sky::occupancy(BuildingBatches{}, [] { return false; });
    const auto [nx, ny, nz] = grid.counts;
    const float reach = 0.5f * static_cast<float>(2 * (nx + ny + nz)) * grid.cell;
    std::size_t open = 0;
    for (auto _ : state) {
        std::atomic<std::size_t> open_total{0};
        std::atomic<std::uint32_t> next_slice{0};
        auto work = [&] {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            std::size_t found = 0;
            for (std::uint32_t z; (z = next_slice++) < nz;) {
                for (std::uint32_t y = 0; y < ny; ++y) {
                    for (std::uint32_t x = 0; x < nx; ++x) {
                        if (grid.cells[(std::size_t{z} * ny + y) * nx + x] != 0) continue;
                        for (const auto& d : sky::directions()) {
                            const std::array<float, 3> centre{grid.origin[0] + (x + 0.5f) * grid.cell,
                                                              grid.origin[1] + (y + 0.5f) * grid.cell,
                                                              grid.origin[2] + (z + 0.5f) * grid.cell};
                            RTCRay ray = korvel_bench::embree_ray(centre, d, reach);
                            rtcOccluded1(embree.scene, &context, &ray);
                            found += ray.tfar >= 0;  // an occluded ray has tfar −∞
                        }
                    }
                }
            }
            open_total += found;
        };
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) threads.emplace_back(work);
        for (auto& t : threads) t.join();
        open = open_total;
    }
    state.counters["open_directions"] = static_cast<double>(open);
}
BENCHMARK(embree_sky_occlusion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

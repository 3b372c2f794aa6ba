// Walking frames at full speed through a generated building of about a million collision
// triangles (storeys of 6 × 6 m rooms: a slab, two walls and four furniture boxes per room), on
// the frame loop's own thread, beside a free-flight frame of the same movement in the same run
// and against the 16.7 ms frame of a 60 Hz display.
//
// - `walking_frames`: 300 frames of 0.1 s at 800 units a second (80 units, 640 sub-steps a frame,
//   the most a frame's movement can ask for), turning 0.7 rad each frame so that the walker keeps
//   meeting walls, furniture and steps; each frame's thread CPU time, beside a free-flight frame
//   of the same movement timed right after it.
// - `sub_step_limit`: the walker's own motion over 128 units, so that the 1,024 sub-steps the
//   frame's limit allows all run.
//
// Typical is the median frame, worst the slowest.
//
// Measured on the shared 15-core build machine under load (three runs of 300 frames, one
// thread). With every probe sphere asking the whole world's tree for its contacts, a walking
// frame took 15.2 ms typically and 34.3 ms at worst (2.1 times the 60 Hz frame), and the 1,024
// sub-steps 23.4 ms typically, 40.4 ms at worst. With the probes of a frame testing the
// triangles gathered once around the walker (gathered again each unit of travel or so), a
// walking frame took 4.2–7.1 ms typically and 8.4–10.1 ms at worst (3.2 and 5.1 ms in a run
// beside the figures below), the 1,024 sub-steps 6.6–8.2 ms typically and 8.7–12.8 ms at
// worst. With the surface-area tree and the gathered triangles' boxes tested three axes at once,
// a walking frame takes 1.5 ms typically and 2.2 ms at worst (an eighth of the 60 Hz frame), the
// 1,024 sub-steps 2.4 ms typically and 4.2 ms at worst; a free-flight frame takes 1–5 µs. The walker, turned 0.7 rad a frame among walls and furniture, gets about
// 3 of its 80 units a frame past them: most sub-steps run all four wall passes.
//
//   build/bench/bench_walking
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "korvel_app/application/walking.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_app/model/collision.hpp"
#include "korvel_testkit/measure.hpp"
#include "scene_boxes.hpp"

namespace {

using namespace korvel_app;
using model::collision::Vec3;
namespace walking = application::walking;

constexpr int frames = 300;
constexpr double display_frame_ms = 1000.0 / 60.0;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

using bench_boxes::add_box;

// Rooms until the world holds a million triangles; one scene instance per room.
model::scene::Scene building() {
    model::scene::Scene out;
    out.appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    auto batches = std::make_shared<std::vector<model::scene::SceneBatch>>();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    std::uint64_t triangles = 0, element = 0;
    const int rooms = 24;
    for (int storey = 0; triangles < 1'000'000; ++storey) {
        const float y = static_cast<float>(storey) * 3.5f;
        for (int i = 0; i < rooms && triangles < 1'000'000; ++i) {
            for (int j = 0; j < rooms && triangles < 1'000'000; ++j) {
                const float x = static_cast<float>(i) * 6.0f, z = static_cast<float>(j) * 6.0f;
                auto mesh = std::make_shared<model::scene::SceneMesh>();
                add_box(*mesh, {x, y, z}, {x + 6, y + 0.25f, z + 6});
                // Walls with a door gap, so that the walker can leave the room.
                add_box(*mesh, {x, y, z}, {x + 0.2f, y + 3.5f, z + 2});
                add_box(*mesh, {x, y, z + 3}, {x + 0.2f, y + 3.5f, z + 6});
                add_box(*mesh, {x, y, z}, {x + 6, y + 3.5f, z + 0.2f});
                for (int k = 0; k < 4; ++k) {
                    const float fx = x + 0.5f + unit(random) * 4.5f, fz = z + 0.5f + unit(random) * 4.5f;
                    add_box(*mesh, {fx, y + 0.25f, fz}, {fx + 0.5f, y + 0.25f + unit(random), fz + 0.5f});
                }
                model::scene::SceneBatch batch;
                triangles += mesh->indices.size() / 3;
                batch.mesh = std::move(mesh);
                ++element;
                for (int b = 0; b < 8; ++b) batch.element_identity.bytes[b] = static_cast<std::uint8_t>(element >> (8 * b));
                batches->push_back(std::move(batch));
            }
        }
    }
    out.instances = std::move(batches);
    return out;
}

const walking::World& the_world() {
    static const walking::World w = *model::collision::build_geometry(building(), {}, nullptr, nullptr);
    return w;
}

constexpr float scale = 110;  // about the building's half diagonal

walking::Walker placed_walker(camera::OrbitView& view) {
    const std::array<float, 3> eye{69, 0.25f + 1.5f, 69};
    camera::look_from_eye(view, eye, 0, 0, scale);
    const auto walker = walking::place(the_world(), eye, -40);
    return walker ? *walker : walking::Walker{};
}

void walking_frames(benchmark::State& state) {
    const auto& world = the_world();
    std::vector<double> walk_ms, flight_ms;
    double travelled = 0;
    for (auto _ : state) {
        travelled = 0;
        camera::OrbitView view = camera::default_view();
        walking::Walker walker = placed_walker(view);
        for (int f = 0; f < frames; ++f) {
            const application::ExploreMovement movement{0.7f, 0, 0, 0, 1, 800, 0.1f, 1.6f};
            camera::OrbitView flown = view;
            const float x = walker.x, z = walker.z;
            const double start = thread_cpu_ms();
            const bool walked = walking::step(view, walker, world, movement, scale);
            const double middle = thread_cpu_ms();
            travelled += std::hypot(walker.x - x, walker.z - z);
            camera::fly_step(flown, camera::FlyInput{0.7f, 0, 0, 0, 1, 800, 0.1f}, scale, 1.6f);
            const double end = thread_cpu_ms();
            benchmark::DoNotOptimize(walked);
            benchmark::DoNotOptimize(flown);
            walk_ms.push_back(middle - start);
            flight_ms.push_back(end - middle);
        }
        state.SetIterationTime(1e-3 * (walk_ms.back() + flight_ms.back()));
    }
    const double worst = *std::max_element(walk_ms.begin(), walk_ms.end());
    const double typical = korvel_testkit::median(walk_ms);
    const double flight = korvel_testkit::median(flight_ms);
    state.counters["triangles"] = static_cast<double>(world.triangles.size());
    // How far a frame's 80 units of input took the walker past walls and furniture, on average.
    state.counters["travelled_per_frame"] = travelled / frames;
    state.counters["walk_typical_ms"] = typical;
    state.counters["walk_worst_ms"] = worst;
    state.counters["flight_typical_ms"] = flight;
    state.counters["flight_worst_ms"] = *std::max_element(flight_ms.begin(), flight_ms.end());
    state.counters["worst_of_60Hz_frame"] = worst / display_frame_ms;
    state.counters["typical_over_flight"] = typical / flight;
}
BENCHMARK(walking_frames)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void sub_step_limit(benchmark::State& state) {
    const auto& world = the_world();
    std::vector<double> ms;
    for (auto _ : state) {
        camera::OrbitView view = camera::default_view();
        walking::Walker walker = placed_walker(view);
        for (int f = 0; f < 50; ++f) {
            const float heading = 0.7f * static_cast<float>(f);
            const double start = thread_cpu_ms();
            walking::advance(walker, world, {128 * std::cos(heading), 128 * std::sin(heading)}, 0, 0.1f);
            ms.push_back(thread_cpu_ms() - start);
        }
        state.SetIterationTime(1e-3 * ms.back());
    }
    state.counters["typical_ms"] = korvel_testkit::median(ms);
    state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["worst_of_60Hz_frame"] = *std::max_element(ms.begin(), ms.end()) / display_frame_ms;
}
BENCHMARK(sub_step_limit)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Element work on large inputs, one run each:
// - find with a name filter over a generated model of 50,000 elements, beside reading every
//   element once with no filter (the floor: the same reads, no tests);
// - 1,000 inspection picks into a scene of 1,000,000 triangles (1,000 placed meshes of 1,000
//   triangles, a grid of wavy panels seen from outside), beside Embree 3 tracing the same rays
//   through the same triangles on one thread (its build not timed).
//
// On the shared build machine (one run each): find with the name filter takes 1.0 to 1.1 times
// reading every element once (about 0.3 s for the 50,000, the lock taken per element); the 1,000
// picks take 1.9 ms, 2.3 times Embree's 0.8 ms for the same rays, with the same 940 hits, through
// the hierarchy the first pick makes (0.3 s) and the scene keeps. Testing every instance whose box
// the ray meets triangle by triangle, in order, they took 169 ms (about 210 times Embree's).
//
//   build/bench/bench_element_work
#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "embree_scene.hpp"
#include "korvel_app/application/element_search.hpp"
#include "korvel_app/element_links.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace {

using namespace korvel_app;
namespace search = application::element_search;
namespace mdp = korvel_testkit::mdp;

// A package's member index holds at most 8 MiB: about 52,000 members named by GUID. The model
// holds its document and 50,000 elements.
constexpr std::uint64_t element_count = 50'000;
constexpr int picks = 1'000;

const reader::DocumentSession& project() {
    static const auto session = [] {
        korvel_testkit::vuve::ProjectBuilder builder;
        builder.add_model({.mdp_payload = [](const std::string& id) {
            mdp::MdpBuilder package;
            package.model({.id = id});
            for (std::uint64_t i = 0; i < element_count; ++i) {
                mdp::ElementDocument doc{.id = korvel_testkit::vuve::guid_text(0x100000 + i),
                                         .name = (i % 100 == 0 ? "Door " : "Wall ") + std::to_string(i)};
                doc.blocks = {{"Dimensions", {{"Area", std::to_string(i % 17), "m2"}, {"Fire rating", "EI 60", ""}}}};
                package.element(doc);
            }
            return package.build();
        }});
        auto bytes = std::make_shared<korvel_testkit::MemorySource>(builder.build());
        auto opened = korvel_content::lib::Source::open(bytes, 1 << 20);
        if (!opened) {
            std::fprintf(stderr, "bench_element_work: %s\n", opened.error().display_text().c_str());
            std::exit(1);
        }
        return reader::make_session(std::move(*opened));
    }();
    return session;
}

// The catalog entry of the project's one model.
std::uint64_t model_entry() {
    auto guard = project()->lock();
    const auto& catalog = (**guard).catalog();
    for (std::uint64_t i = 0; i < catalog.size(); ++i)
        if (catalog[i].kind == korvel_content::lib::CatalogItem::Kind::Model) return i;
    return 0;
}

void find_by_name(benchmark::State& state) {
    std::size_t found = 0;
    const std::uint64_t model = model_entry();  // the project is made before the timing
    for (auto _ : state) {
        auto result = search::run(project(), search::search::Find{{.name = "door", .model = model}}, {});
        if (!result) {
            state.SkipWithError(result.error().fmt().c_str());
            break;
        }
        found = std::get<std::shared_ptr<const search::FindResult>>(*result)->matches.size();
    }
    state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(find_by_name)->Unit(benchmark::kMillisecond)->Iterations(1);

void read_every_element(benchmark::State& state) {
    std::size_t read = 0;
    const std::uint64_t model = model_entry();
    for (auto _ : state) {
        read = 0;
        auto guard = project()->lock();
        const auto listed = element_links::reads::elements(**guard, model, {});
        if (!listed) state.SkipWithError(listed.error().display_text().c_str());
        if (listed)
            for (const auto& guid : listed->guids) read += element_links::reads::element(**guard, model, guid, {}).has_value();
    }
    state.counters["read"] = static_cast<double>(read);
}
BENCHMARK(read_every_element)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1,000 panels in a 10 × 10 × 10 grid, each 1,000 triangles of a wavy 25 × 20 sheet facing +z.
const model::scene::Scene& scene() {
    static const auto built = [] {
        model::scene::Scene s;
        s.scale = 10;
        auto batches = std::make_shared<std::vector<model::scene::SceneBatch>>();
        auto bounds = std::make_shared<std::vector<model::scene::InstanceBounds>>();
        for (int i = 0; i < 1'000; ++i) {
            const float ox = (i % 10) * 2.0f - 9.5f, oy = (i / 10 % 10) * 2.0f - 9.5f, oz = (i / 100) * 2.0f - 9.5f;
            auto mesh = std::make_shared<model::scene::SceneMesh>();
            for (int u = 0; u <= 25; ++u)
                for (int v = 0; v <= 20; ++v)
                    mesh->positions.push_back({u * 0.06f, v * 0.075f, 0.05f * std::sin(u * 0.7f + v * 0.3f)});
            for (std::uint32_t u = 0; u < 25; ++u)
                for (std::uint32_t v = 0; v < 20; ++v) {
                    const std::uint32_t a = u * 21 + v, b = (u + 1) * 21 + v;
                    mesh->indices.insert(mesh->indices.end(), {a, b, b + 1, a, b + 1, a + 1});
                }
            model::scene::SceneBatch batch;
            batch.mesh = mesh;
            batch.element_identity.bytes[0] = static_cast<std::uint8_t>(i);
            batch.element_identity.bytes[1] = static_cast<std::uint8_t>(i >> 8);
            batch.transform = {1, 0, 0, ox, 0, 1, 0, oy, 0, 0, 1, oz};
            batches->push_back(batch);
            bounds->push_back({ox, oy, oz - 0.05, ox + 1.5, oy + 1.5, oz + 0.05});
        }
        s.instances = batches;
        s.instance_bounds = bounds;
        return s;
    }();
    return built;
}

camera::OrbitView view() {
    camera::OrbitView v;
    v.yaw = 0.3f;
    v.pitch = 0.2f;
    return v;
}

std::array<float, 2> point(int i) { return {(i % 40 + 0.5f) / 40.0f, (i / 40 + 0.5f) / 25.0f}; }

void picks_into_scene(benchmark::State& state) {
    std::size_t hits = 0;
    // The first pick makes the scene's hierarchy, which the later ones share (as Embree's build
    // below is not timed); its time is given apart.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(element_links::inspect_worker_step(scene(), view(), point(0), 1.0f, {}, {}));
    state.counters["first_pick_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < picks; ++i)
            hits += std::holds_alternative<element_links::hit::Element>(
                element_links::inspect_worker_step(scene(), view(), point(i), 1.0f, {}, {}));
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["triangles"] = 1e6;
}
BENCHMARK(picks_into_scene)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pick's rays, built as the pick builds them.
struct Ray {
    std::array<float, 3> origin, direction;
    float near = 0, far = 0;
};
Ray ray_of(std::array<float, 2> p) {
    const auto v = view();
    const auto frame = camera::projection_extent(v, scene().scale, 1.0f);
    const double sy = std::sin(v.yaw), cy = std::cos(v.yaw), sp = std::sin(v.pitch), cp = std::cos(v.pitch);
    const double forward[3] = {-sy * cp, -sp, -cy * cp}, right[3] = {cy, 0, -sy}, up[3] = {-sy * sp, cp, -cy * sp};
    const double half = std::tan(frame.vertical_fov / 2.0);
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = forward[k] + (2.0 * p[0] - 1) * half * right[k] + (1 - 2.0 * p[1]) * half * up[k];
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {frame.eye, {float(d[0] / n), float(d[1] / n), float(d[2] / n)}, frame.near, frame.far};
}

void embree_same_rays(benchmark::State& state) {
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene rtc = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const auto& batches = *scene().instances;
    std::size_t triangles = 0;
    for (const auto& b : batches) triangles += model::scene::triangle_count(b);
    auto* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), triangles * 3));
    auto* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles));
    std::size_t t = 0;
    for (const auto& b : batches)
        for (std::uint64_t k = 0; k < model::scene::triangle_count(b); ++k, ++t) {
            const auto corners = *model::scene::world_triangle(b, k);
            for (int c = 0; c < 3; ++c) {
                for (int axis = 0; axis < 3; ++axis) vertices[(t * 3 + c) * 3 + axis] = corners[c][axis];
                indices[t * 3 + c] = static_cast<unsigned>(t * 3 + c);
            }
        }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(rtc, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(rtc);
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (int i = 0; i < picks; ++i) {
            const Ray ray = ray_of(point(i));
            RTCRayHit rh = korvel_bench::embree_ray_hit(ray.origin, ray.direction, ray.far, ray.near);
            rtcIntersect1(rtc, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
    rtcReleaseScene(rtc);
    rtcReleaseDevice(device);
}
BENCHMARK(embree_same_rays)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

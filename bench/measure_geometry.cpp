// Measuring a closed outline of 1,024 points: our geometry (sides, angles, the exact simplicity
// test and the area) beside GEOS's simplicity test and area of the same ring, in one run.
//
//   build/bench/bench_measure_geometry --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <vector>

#include "korvel_app/sheet/measure/geometry.hpp"

namespace {

using namespace korvel_app::sheet::measure;

const MeasureRaster raster{0.0001, 0.0001, 20000, 20000};

// A star-shaped outline: points at increasing angles around the centre with random radii, so
// that it does not cross itself and every pair of sides is tested in full.
std::vector<MeasurePoint> outline() {
    std::mt19937 random(53);
    std::uniform_real_distribution<double> radius(4000, 9000);
    std::vector<MeasurePoint> points;
    for (int i = 0; i < 1024; ++i) {
        const double a = 2 * M_PI * i / 1024;
        const double r = radius(random);
        points.push_back({static_cast<std::uint32_t>(10000 + r * std::cos(a)), static_cast<std::uint32_t>(10000 + r * std::sin(a))});
    }
    return points;
}

const std::vector<MeasurePoint>& points() {
    static const auto p = outline();
    return p;
}

void ignore_message(const char*, ...) {}

struct Geos {
    GEOSContextHandle_t handle = GEOS_init_r();
    Geos() {
        GEOSContext_setNoticeHandler_r(handle, ignore_message);
        GEOSContext_setErrorHandler_r(handle, ignore_message);
    }
    ~Geos() { GEOS_finish_r(handle); }

    // The polygon of the outline in paper metres, closed by repeating the first point.
    GEOSGeometry* polygon() const {
        const auto& p = points();
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(handle, static_cast<unsigned>(p.size() + 1), 2);
        for (unsigned i = 0; i <= p.size(); ++i) {
            const MeasurePoint q = p[i % p.size()];
            GEOSCoordSeq_setXY_r(handle, sequence, i, (q.column + 0.5) * raster.metres_per_pixel_x,
                                 (q.row + 0.5) * raster.metres_per_pixel_y);
        }
        return GEOSGeom_createPolygon_r(handle, GEOSGeom_createLinearRing_r(handle, sequence), nullptr, 0);
    }
};

void BM_Measure(benchmark::State& state) {
    const auto& p = points();
    for (auto _ : state) {
        auto g = geometry::measure(p, true, raster, ScaleChoice::Paper{});
        benchmark::DoNotOptimize(g);
        if (!g.has_area) state.SkipWithError("outline not simple");
    }
}
BENCHMARK(BM_Measure)->Unit(benchmark::kMicrosecond);

void BM_SimplicityOnly(benchmark::State& state) {
    const auto& p = points();
    for (auto _ : state) benchmark::DoNotOptimize(geometry::is_simple(p));
}
BENCHMARK(BM_SimplicityOnly)->Unit(benchmark::kMicrosecond);

// GEOS builds its ring from the points each time, as our measure converts them each time.
void BM_GeosSimpleAndArea(benchmark::State& state) {
    Geos geos;
    for (auto _ : state) {
        GEOSGeometry* polygon = geos.polygon();
        const char simple = GEOSisSimple_r(geos.handle, GEOSGetExteriorRing_r(geos.handle, polygon));
        double area = 0;
        GEOSArea_r(geos.handle, polygon, &area);
        benchmark::DoNotOptimize(area);
        if (simple != 1) state.SkipWithError("GEOS finds the ring not simple");
        GEOSGeom_destroy_r(geos.handle, polygon);
    }
}
BENCHMARK(BM_GeosSimpleAndArea)->Unit(benchmark::kMicrosecond);

void BM_GeosSimpleAndAreaPrebuilt(benchmark::State& state) {
    Geos geos;
    GEOSGeometry* polygon = geos.polygon();
    const GEOSGeometry* ring = GEOSGetExteriorRing_r(geos.handle, polygon);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GEOSisSimple_r(geos.handle, ring));
        double area = 0;
        GEOSArea_r(geos.handle, polygon, &area);
        benchmark::DoNotOptimize(area);
    }
    GEOSGeom_destroy_r(geos.handle, polygon);
}
BENCHMARK(BM_GeosSimpleAndAreaPrebuilt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

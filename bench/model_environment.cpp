// A model's own environment picture of 4,096 × 2,048 RGBE texels turned into its 512 × 512 skybox
// cube with its mean luminance, timed in turn with one pass copying the picture's bytes, the least
// any conversion must spend touching the picture. The roads: the first conversion, which makes the
// cube's angles (where each texel looks) on the way, and a later one, given the angles the first
// made and kept with the background's lease. Counters (medians): first_ms, convert_ms (the later
// one), copy_ms; first_ratio and ratio, each over the copy: the conversion's cost in picture
// copies. It runs on every core, where the copy takes one. A third road is the first conversion
// of a later run, which loads the angles an earlier run kept on disk (kept_first_ms and
// kept_first_ratio; the file is in the page cache, as a second opening finds it). The very first
// conversion makes the angles in the same pass as the texels that read them; angles_ms is the
// angles made alone on every core, which tells how that conversion's time splits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "in_turn.hpp"
#include "korvel_render/model/environment.hpp"

namespace {

namespace environment = korvel_render::model::environment;

const environment::EnvironmentPicture& picture() {
    static const environment::EnvironmentPicture p = [] {
        environment::EnvironmentPicture out;
        out.width = 4096;
        out.height = 2048;
        out.rotation = 30;
        out.rgbe.resize(std::size_t{out.width} * out.height);
        std::uint32_t state = 12345;
        for (auto& word : out.rgbe) {
            state = state * 1664525u + 1013904223u;
            word = (state >> 8 & 0x00FF'FFFF) | (120u + (state >> 28)) << 24;
        }
        return out;
    }();
    return p;
}

void Convert(benchmark::State& state) {
    const auto& p = picture();
    std::vector<std::uint32_t> copy(p.rgbe.size());
    const auto angles = environment::cube_angles(environment::constants::environment_face);
    if (!angles) return state.SkipWithError("no angles");
    auto first = [&] {
        auto cube = environment::convert_environment(p);
        benchmark::DoNotOptimize(cube);
    };
    auto later = [&] {
        auto cube = environment::convert_environment(p, environment::constants::environment_face, angles.get());
        benchmark::DoNotOptimize(cube);
    };
    // A folder of this run's own, removed at the end.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-model-environment-" + std::to_string(::getpid()));
    const bool kept = environment::kept_cube_angles(environment::constants::environment_face, folder) &&
                      std::filesystem::exists(environment::kept_angles_file(folder, environment::constants::environment_face));
    std::error_code ec;
    if (!kept) {
        std::filesystem::remove_all(folder, ec);
        return state.SkipWithError("the angles were not kept");
    }
    auto kept_first = [&] {
        const auto loaded = environment::kept_cube_angles(environment::constants::environment_face, folder);
        auto cube = environment::convert_environment(p, environment::constants::environment_face, loaded.get());
        benchmark::DoNotOptimize(cube);
    };
    auto angles_alone = [&] {
        auto made = environment::cube_angles(environment::constants::environment_face);
        benchmark::DoNotOptimize(made);
    };
    auto copy_picture = [&] {
        std::memcpy(copy.data(), p.rgbe.data(), p.rgbe.size() * 4);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    };
    first();
    later();
    kept_first();
    copy_picture();
    const auto [first_s, convert_s, kept_s, angles_s, copy_s] =
        korvel_bench::step_medians_in_turn(state, first, later, kept_first, angles_alone, copy_picture);
    std::filesystem::remove_all(folder, ec);
    state.counters["first_ms"] = first_s * 1e3;
    state.counters["convert_ms"] = convert_s * 1e3;
    state.counters["kept_first_ms"] = kept_s * 1e3;
    state.counters["angles_ms"] = angles_s * 1e3;
    state.counters["copy_ms"] = copy_s * 1e3;
    state.counters["first_ratio"] = copy_s > 0 ? first_s / copy_s : 0;
    state.counters["kept_first_ratio"] = copy_s > 0 ? kept_s / copy_s : 0;
    state.counters["ratio"] = copy_s > 0 ? convert_s / copy_s : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.rgbe.size() * 4));
}
BENCHMARK(Convert)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Opening a generated package of 4,096 catalog entries (16 sheets of 256 pages, one small tile a
// page) and showing its first sheet through `reader-probe FILE open`, the application core with
// the project reader in a process of its own, beside `cat FILE >/dev/null`; both started through
// the shell so that both pay the same start-up. The counter "turns" is how many turns of the work
// pump the load took.
#include <benchmark/benchmark.h>

#include <string>

#include "korvel_testkit/bench_data.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace writer = korvel_testkit::raster_sheet;

const std::filesystem::path& package_path() {
    static korvel_testkit::TempDir dir;
    static const std::filesystem::path path = [] {
        std::vector<writer::Sheet> sheets;
        for (int s = 1; s <= 16; ++s)
            sheets.push_back(writer::Sheet{.title = "Sheet " + std::to_string(s), .levels = {{.dpi = 10}}, .pages = 256,
                                           .thumbnails = false});
        const auto path = dir / "entries.vuve";
        korvel_testkit::write_file(path, writer::bxpk_project(sheets));
        return path;
    }();
    return path;
}

void BM_ReaderProbeOpen(benchmark::State& state) {
    const auto& path = package_path();
    const std::string program = korvel_testkit::built_program("tools/reader-probe/reader-probe").string();
    double turns = 0;
    for (auto _ : state) {
        auto r = korvel_testkit::run_process("/bin/sh", {"-c", "exec \"$0\" \"$1\" open", program, path.string()});
        if (r.exit_code != 0 || r.out.find("\"kind\":\"sheet\"") == std::string::npos) {
            state.SkipWithError((r.out + r.err).c_str());
            return;
        }
        const auto at = r.out.find("\"turns\":");
        if (at != std::string::npos) turns = std::stod(r.out.substr(at + 8));
    }
    state.counters["turns"] = turns;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_ReaderProbeOpen)->Unit(benchmark::kMillisecond);

void BM_CatProcess(benchmark::State& state) {
    const auto& path = package_path();
    for (auto _ : state) korvel_testkit::bench::run_tool("exec cat \"$1\" >/dev/null", path);
}
BENCHMARK(BM_CatProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

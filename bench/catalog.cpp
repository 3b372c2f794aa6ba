// Listing a project at the limits: a package of 100,000 members in all (16 sheet packages of
// tiles) whose catalog has 4,096 entries (16 sheets of 256 pages). Opening reads the indexes,
// index.xml, the layouts, the tilesets and 12 bytes of every member; the goal is that it costs
// about as much as reading the file's bytes once, which is what the second benchmark does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "control/drawings.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "runtime/catalog.hpp"

namespace {

using korvel_testkit::Bytes;

constexpr std::size_t sheets = 16;
constexpr std::size_t pages = 256;
constexpr std::size_t total_members = 100'000;

// The package, written once per run.
const std::filesystem::path& package_path() {
    static korvel_testkit::TempDir dir;
    static const std::filesystem::path path = [] {
        korvel_testkit::bxpk::BxpkBuilder top;
        korvel_testkit::vuve::IndexXml index;
        const std::size_t top_members = sheets * 3 + 1;
        const std::size_t per_package = (total_members - top_members) / sheets;
        std::size_t remainder = (total_members - top_members) % sheets;
        for (std::size_t s = 1; s <= sheets; ++s) {
            const std::string id = korvel_testkit::vuve::guid_text(s);
            korvel_testkit::vuve::LayoutXml layout;
            layout.id = id;
            layout.pages = std::to_string(pages);
            top.add(id + ".xml", layout.text());
            korvel_testkit::bxpk::BxpkBuilder package;
            package.add("tileset.xml", korvel_testkit::vuve::tileset_xml(pages));
            const std::size_t tiles = per_package - 1 + (remainder > 0 ? 1 : 0);
            if (remainder > 0) --remainder;
            for (std::size_t t = 0; t < tiles; ++t)
                package.add("0_" + std::to_string(t % pages + 1) + "_" + std::to_string(t / pages) + "_0.png",
                            korvel_testkit::vuve::png_bytes());
            top.add(id + ".bxp", package.build());
            top.add(id + ".png", korvel_testkit::vuve::png_bytes());
            index.item(id, "Sheet " + std::to_string(s));
        }
        top.add("index.xml", index.text());
        const auto path = dir / "limits.vuve";
        korvel_testkit::write_file(path, top.build());
        return path;
    }();
    return path;
}

// The --list road without the process: open, catalog, rows, one JSON line.
void BM_ListPackage(benchmark::State& state) {
    const auto& path = package_path();
    for (auto _ : state) {
        auto document = runtime::open_catalog(path.string());
        if (!document) {
            state.SkipWithError(document.error().fmt().c_str());
            return;
        }
        korvel_base::json::Array rows;
        const auto& items = document->catalog();
        for (std::size_t i = 0; i < items.size(); ++i) rows.push_back(control::drawings::entry_value(items[i], i));
        if (items.size() != sheets * pages) state.SkipWithError("unexpected entry count");
        const auto& project = **document->vuve_project();
        if (project.opened.members.size() != total_members) state.SkipWithError("unexpected member count");
        benchmark::DoNotOptimize(korvel_base::json::to_text(korvel_base::json::Value(std::move(rows))));
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_ListPackage)->Unit(benchmark::kMillisecond);

// The floor: the file's bytes read once from the page cache, as cat FILE >/dev/null does.
void BM_ReadFileOnce(benchmark::State& state) {
    const auto& path = package_path();
    for (auto _ : state) benchmark::DoNotOptimize(korvel_testkit::read_file_once(path));
}
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMillisecond);

// The same two as processes: `tavlix --list FILE` and `cat FILE >/dev/null`, each started
// through the shell so that both pay the same start-up.
void BM_ListProcess(benchmark::State& state) {
    const auto& path = package_path();
    const std::string program = korvel_testkit::built_program("apps/korvel/tavlix").string();
    for (auto _ : state) {
        auto r = korvel_testkit::run_process("/bin/sh", {"-c", "exec \"$0\" --list \"$1\" >/dev/null", program, path.string()});
        if (r.exit_code != 0) state.SkipWithError(r.err.c_str());
    }
}
BENCHMARK(BM_ListProcess)->Unit(benchmark::kMillisecond);

void BM_CatProcess(benchmark::State& state) {
    const auto& path = package_path();
    for (auto _ : state) {
        auto r = korvel_testkit::run_process("/bin/sh", {"-c", "exec cat \"$0\" >/dev/null", path.string()});
        if (r.exit_code != 0) state.SkipWithError(r.err.c_str());
    }
}
BENCHMARK(BM_CatProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

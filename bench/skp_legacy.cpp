// Reading the objects of an older file's archive: a generated archive of 32 MiB (meshes of
// vertices, edges and faces, materials, a layer, definitions and instances) read object by
// object, beside `cat FILE >/dev/null` over the same bytes in the same run.
//
// Figures are archive megabytes per second of wall time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "korvel_skp/decode/legacy/archive.hpp"
#include "korvel_testkit/legacy_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "skp_bench.hpp"

namespace {

using korvel_testkit::Bytes;
namespace legacy = korvel_testkit::legacy;
namespace fs = std::filesystem;

constexpr int version = 17;

// A strip of quads, each a face with one loop of four edge uses, with its edges and vertices:
// 2 (quads + 1) vertices, 4 quads edges, quads faces.
void strip(legacy::Writer& w, int quads) {
    std::vector<std::uint64_t> bottom, top;
    for (int i = 0; i <= quads; ++i) {
        bottom.push_back(legacy::vertex(w, {double(i), 0, 0}));
        top.push_back(legacy::vertex(w, {double(i), 1, 0}));
    }
    for (int i = 0; i < quads; ++i) {
        const auto a = legacy::edge(w, legacy::Ref::to(bottom[i]), legacy::Ref::to(bottom[i + 1]));
        const auto b = legacy::edge(w, legacy::Ref::to(bottom[i + 1]), legacy::Ref::to(top[i + 1]));
        const auto c = legacy::edge(w, legacy::Ref::to(top[i + 1]), legacy::Ref::to(top[i]));
        const auto d = legacy::edge(w, legacy::Ref::to(top[i]), legacy::Ref::to(bottom[i]));
        legacy::face(w, {.loops = {{{legacy::Ref::to(a)}, {legacy::Ref::to(b)}, {legacy::Ref::to(c)}, {legacy::Ref::to(d)}}}});
    }
}

struct Archive {
    korvel_testkit::TempDir dir;
    fs::path file = dir / "archive.bin";
    Bytes bytes;
    Archive() {
        legacy::Writer w(version, 1);
        for (int i = 0; i < 64; ++i) legacy::material(w, {.name = "M" + std::to_string(i)});
        const auto layer = legacy::layer(w, {.name = "Walls"});
        while (w.size() < (std::size_t{32} << 20)) {
            const auto definition = legacy::definition(w, {.layers = {legacy::Ref::to(layer)},
                                                           .entities = [](legacy::Writer& inner) { strip(inner, 1); },
                                                           .entity_count = 9});
            legacy::instance(w, "CComponentInstance", legacy::Ref::to(definition), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, "Part");
            strip(w, 64);
        }
        bytes = w.bytes();
        korvel_testkit::write_file(file, bytes);
        std::printf("generated archive of %zu bytes, %ju slots\n", bytes.size(), static_cast<std::uintmax_t>(w.next_slot()));
    }
};

Archive& generated() {
    static Archive a;
    return a;
}

void BM_ReadObjects(benchmark::State& state) {
    auto& a = generated();
    std::uint64_t objects = 0;
    for (auto _ : state) {
        korvel_skp::decode::legacy::LegacyArchive archive(a.bytes, version, [] { return false; });
        archive.next_slot = archive.premodel_limit = 1;
        objects = 0;
        while (archive.cursor.remaining() > 0) {
            const auto ref = korvel_skp::decode::legacy::archive::read_object(archive);
            if (!ref) return state.SkipWithError(std::string(ref.error().message()).c_str());
            ++objects;
        }
        benchmark::DoNotOptimize(archive.slots.size());
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.bytes.size()));
}

void BM_CatArchive(benchmark::State& s) {
    skp_bench::over_files(s, {generated().file}, [](auto& st, auto& p) { skp_bench::run_tool(st, skp_bench::cat_line, p); });
}

}  // namespace

BENCHMARK(BM_ReadObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();

// Opening a BXCN container at its limits: 4,096 items, each with metadata (a titled string pool
// and a sheet's resolutions), a preview and two tile streams, all read through one pass of 8 MiB
// of structure bytes. Beside it, copying the same bytes once from memory, and reading a tile index
// of 4,096 entries.
#include <benchmark/benchmark.h>

#include <cstring>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/raster/bxcn.hpp"

namespace {

using korvel_testkit::Bytes;
namespace writer = korvel_testkit::bxcn;

constexpr std::uint32_t items = 4096;

const Bytes& container() {
    static const Bytes file = [] {
        writer::BxcnBuilder b(4096);
        for (std::uint32_t n = 0; n < items; ++n) {
            writer::Guid id{};
            std::memcpy(id.data() + 12, &n, 4);
            writer::MtdBuilder mtd;
            mtd.title("A-" + std::to_string(100 + n), "Ground floor");
            mtd.sheet(8.5, 11, {300, 150, 75});
            b.add_item({.id = id,
                        .members = {{.tag = "MTD", .bytes = mtd.build()},
                                    {.tag = "PRV", .bytes = Bytes(200, 1)},
                                    {.tag = "TL0", .bytes = Bytes(600, 2)},
                                    {.tag = "TL1", .bytes = Bytes(300, 3)}}});
        }
        return b.finish();
    }();
    return file;
}

void BM_OpenContainer(benchmark::State& state) {
    korvel_testkit::MemorySource source(container());
    for (auto _ : state) {
        auto opened = korvel_vuve::bxcn::open_source(source);
        if (!opened || opened->entries.size() != items || !opened->entries.back().failures.empty()) {
            state.SkipWithError("container did not open whole");
            return;
        }
        benchmark::DoNotOptimize(opened->members.data());
    }
    state.counters["bytes"] = static_cast<double>(container().size());
}
BENCHMARK(BM_OpenContainer)->Unit(benchmark::kMillisecond);

// The floor: the container's bytes copied once.
void BM_CopyContainerOnce(benchmark::State& state) {
    const Bytes& file = container();
    Bytes copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyContainerOnce)->Unit(benchmark::kMillisecond);

void BM_ReadTileIndex(benchmark::State& state) {
    std::vector<writer::TileEntry> tiles;
    for (std::uint32_t i = 0; i < 4096; ++i) tiles.push_back({.x = i % 64, .y = i / 64, .bytes = Bytes(16, 7)});
    const Bytes stream = writer::tile_index_stream(tiles);
    korvel_testkit::MemorySource source(stream);
    korvel_vuve::BxpkMember member;
    member.path = {"sheet", "TL0"};
    member.length = stream.size();
    for (auto _ : state) {
        auto table = korvel_vuve::raster::bxcn::read_tile_index(source, member, 0);
        if (!table || table->size() != tiles.size()) {
            state.SkipWithError("tile index refused");
            return;
        }
        benchmark::DoNotOptimize(table->begin()->second.offset);
    }
}
BENCHMARK(BM_ReadTileIndex)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

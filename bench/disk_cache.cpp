// The disk tile cache, each measure beside the plain system work it stands on, taken in turn
// within one run so that both see the same load:
//
// - warm_lookups_against_read: 256 stored tiles of 258 × 258 pixels (BC7, 66,576 block bytes)
//   looked up through the tile store (the lock, the inventory's eviction check, the file read
//   and parsed, its time renewed), against opening and reading the same 256 files with plain
//   read calls. The files are in the page cache for both. Counters: lookups_per_s, reads_per_s
//   and ratio (lookup time / read time).
// - first_scan_against_find: opening the inventory of a folder of 100,000 tile files (the lock,
//   the listing, each file's metadata and the accounting), as the first lookup of a run does,
//   against `find DIR -printf '%s %T@\n'` writing to /dev/null. Counters: scan_ms, find_ms, ratio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "in_turn.hpp"
#include "korvel_base/io.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/disk_cache.hpp"
#include "platform/disk_cache/native.hpp"

namespace {

namespace fs = std::filesystem;
namespace dc = platform::disk_cache;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

korvel_content::sheet_image::NativeSheetTile large_tile(std::uint8_t seed) {
    korvel_content::sheet_image::NativeSheetTile tile;
    tile.width = tile.height = 258;
    tile.padded_width = tile.padded_height = 260;
    tile.block_format = korvel_content::sheet_image::bc7_srgb;
    tile.data.resize(260 * 260);
    for (std::size_t i = 0; i < tile.data.size(); ++i) tile.data[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return tile;
}

// Reads a file whole with plain read calls; its length, or -1.
long read_plainly(const fs::path& path, std::vector<std::uint8_t>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long total = 0;
    while (true) {
        const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - static_cast<std::size_t>(total));
        if (n <= 0) break;
        total += n;
    }
    ::close(fd);
    return total;
}

void warm_lookups_against_read(benchmark::State& state) {
    constexpr std::uint32_t tiles = 256;
    korvel_testkit::TempDir dir;
    const fs::path folder = dir / "display-p4-r1";
    auto cache = std::make_shared<dc::DiskCache>(folder);
    dc::native::TileStore store("1-2-3-4-5", cache);
    std::vector<korvel_content::lib::TileStoreKey> keys;
    std::vector<fs::path> files;
    for (std::uint32_t i = 0; i < tiles; ++i) {
        keys.push_back({7, {0, i % 16, i / 16}});
        store.store(keys.back(), korvel_content::sheet_image::bc7_srgb, large_tile(static_cast<std::uint8_t>(i)));
        files.push_back(folder / *dc::native::tile_name("1-2-3-4-5", korvel_content::sheet_image::bc7_srgb, keys.back()));
    }
    std::vector<std::uint8_t> buffer(274'497);
    bool sound = true;
    auto lookups = [&] {
        const auto start = Clock::now();
        for (const auto& key : keys) sound &= store.load(key, korvel_content::sheet_image::bc7_srgb).has_value();
        return seconds_since(start);
    };
    auto reads = [&] {
        const auto start = Clock::now();
        for (const fs::path& file : files) sound &= read_plainly(file, buffer) > 0;
        benchmark::DoNotOptimize(buffer.data());
        return seconds_since(start);
    };
    lookups();
    reads();
    const auto medians = korvel_bench::medians_in_turn(state, lookups, reads);
    if (!medians || !sound) return state.SkipWithError("a stored tile was not read back");
    const auto [lookup, read] = *medians;
    state.counters["lookups_per_s"] = tiles / lookup;
    state.counters["reads_per_s"] = tiles / read;
    state.counters["ratio"] = lookup / read;
}
BENCHMARK(warm_lookups_against_read)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void first_scan_against_find(benchmark::State& state) {
    constexpr std::uint32_t count = 100'000;
    korvel_testkit::TempDir dir;
    const fs::path folder = dir / "display-p4-r1";
    fs::create_directories(folder);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = "1-2-3-4-5-v4-p3-f1-7-" + std::to_string(i % 8) + "-" + std::to_string(i / 8 % 512) +
                                 "-" + std::to_string(i / 4096) + ".ktx2";
        korvel_base::UniqueFd fd(::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd) return state.SkipWithError("cannot make the tile files");
    }
    std::size_t entries = 0;
    std::string failure;
    auto scan = [&]() -> double {
        const auto start = Clock::now();
        auto inventory = dc::Inventory::open(folder, std::nullopt, dc::limits::scan_entries);
        const double took = seconds_since(start);
        if (!inventory) {
            failure = inventory.error();
            return -1;
        }
        entries = inventory->size();
        return took;
    };
    const std::vector<std::string> find = {"-c", "exec find \"$0\" -printf '%s %T@\\n' >/dev/null", folder.string()};
    if (scan() < 0 || korvel_bench::shell_seconds(find, &failure) < 0) return state.SkipWithError(failure.c_str());
    const auto medians = korvel_bench::medians_in_turn(state, scan, [&] { return korvel_bench::shell_seconds(find, &failure); });
    if (!medians || entries != count) return state.SkipWithError(failure.empty() ? "entries missing" : failure.c_str());
    const auto [scanning, finding] = *medians;
    state.counters["scan_ms"] = scanning * 1e3;
    state.counters["find_ms"] = finding * 1e3;
    state.counters["ratio"] = scanning / finding;
}
BENCHMARK(first_scan_against_find)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

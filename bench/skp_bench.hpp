#pragma once
// What the SketchUp benchmarks share: the real .skp files, runs of a shell tool over files, and
// the loop that reports file megabytes per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/testkit.hpp"

namespace skp_bench {

namespace fs = std::filesystem;

// The real .skp files whose header reads, packaged ones only or all of them, in name order.
inline std::vector<fs::path> real_files(bool packaged_only) {
    std::vector<fs::path> out;
    const auto root = korvel_testkit::real_fixtures();
    if (!root) return out;
    for (const auto& entry : fs::directory_iterator(*root / "skp")) {
        const auto bytes = korvel_testkit::read_file(entry.path());
        const auto header = korvel_skp::header::read_header(bytes);
        if (header && (!packaged_only || korvel_skp::zip::open_archive(*header))) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The real .skp files without the package marker: object archives, read by the older road.
inline std::vector<fs::path> legacy_files() {
    std::vector<fs::path> out;
    for (const auto& path : real_files(false)) {
        const auto bytes = korvel_testkit::read_file(path);
        if (!korvel_skp::header::read_header(bytes)->vff_marker) out.push_back(path);
    }
    return out;
}

inline std::uint64_t total_bytes(const std::vector<fs::path>& paths) {
    std::uint64_t n = 0;
    for (const auto& p : paths) n += fs::file_size(p);
    return n;
}

// A fixed shell line per file, the file as its only argument ($1), so the path is never parsed.
// Exit 1 is taken as success: unzip warns about the bytes before the archive.
inline void run_tool(benchmark::State& state, const char* line, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        const auto r = korvel_testkit::run_process("/bin/sh", {"-c", line, "sh", path.string()}, {.close_stdin = false});
        if (r.exit_code > 1) return state.SkipWithError(r.err.c_str());
    }
}

// Runs `run` over the files per iteration and counts their bytes.
template <class Run>
void over_files(benchmark::State& state, const std::vector<fs::path>& paths, Run run) {
    if (paths.empty()) return state.SkipWithError("no real files");
    for (auto _ : state) run(state, paths);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(paths)));
}

inline constexpr const char* cat_line = "exec cat -- \"$1\" > /dev/null";

}  // namespace skp_bench

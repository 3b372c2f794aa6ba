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
#include "korvel_testkit/legacy_model_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vff_writer.hpp"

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

// A definition of a strip of quads: its vertices, edges and faces, each with an identity.
inline korvel_testkit::Bytes strip(std::uint64_t first_id, int quads) {
    namespace vff = korvel_testkit::vff;
    std::vector<korvel_testkit::Bytes> entities;
    std::uint64_t id = first_id;
    for (int i = 0; i <= quads; ++i) {
        entities.push_back(vff::vertex(id + 2 * i, {double(i), 0, 0}));
        entities.push_back(vff::vertex(id + 2 * i + 1, {double(i), 1, 0}));
    }
    const std::uint64_t edges = id + 2 * (quads + 1);
    for (int i = 0; i < quads; ++i) {
        const std::uint64_t e = edges + 4 * i;
        entities.push_back(vff::edge(e, id + 2 * i, id + 2 * i + 2));
        entities.push_back(vff::edge(e + 1, id + 2 * i + 2, id + 2 * i + 3));
        entities.push_back(vff::edge(e + 2, id + 2 * i + 3, id + 2 * i + 1));
        entities.push_back(vff::edge(e + 3, id + 2 * i + 1, id + 2 * i));
        entities.push_back(vff::face(e + 1'000'000'000, {{{e}, {e + 1}, {e + 2}, {e + 3}}}, {0, 0, 1},
                                     {vff::rec(2001, vff::num(1, 1)), vff::rec(2002, vff::num(1, 1))}));
    }
    return vff::definition(first_id, "Strip", entities);
}

// A definition of the older format: a strip of quads with their vertices, edges and faces.
inline korvel_testkit::legacy::DefinitionSpec legacy_strip(int quads) {
    namespace legacy = korvel_testkit::legacy;
    legacy::DefinitionSpec d;
    d.name = "Strip";
    d.entity_count = static_cast<std::uint32_t>(2 * (quads + 1) + 3 * quads + 1 + quads);
    d.entities = [quads](legacy::Writer& w) {
        std::vector<std::uint64_t> v, bottom, top, rungs;
        for (int i = 0; i <= quads; ++i) {
            v.push_back(legacy::vertex(w, {double(i), 0, 0}));
            v.push_back(legacy::vertex(w, {double(i), 1, 0}));
        }
        for (int i = 0; i < quads; ++i) {
            bottom.push_back(legacy::edge(w, legacy::Ref::to(v[2 * i]), legacy::Ref::to(v[2 * i + 2])));
            top.push_back(legacy::edge(w, legacy::Ref::to(v[2 * i + 1]), legacy::Ref::to(v[2 * i + 3])));
        }
        for (int i = 0; i <= quads; ++i) rungs.push_back(legacy::edge(w, legacy::Ref::to(v[2 * i]), legacy::Ref::to(v[2 * i + 1])));
        for (int i = 0; i < quads; ++i) {
            legacy::FaceSpec f;
            f.loops = {{{legacy::Ref::to(bottom[i])}, {legacy::Ref::to(rungs[i + 1])}, {legacy::Ref::to(top[i]), true},
                        {legacy::Ref::to(rungs[i]), true}}};
            legacy::face(w, f);
        }
    };
    return d;
}

inline constexpr const char* cat_line = "exec cat -- \"$1\" > /dev/null";

}  // namespace skp_bench

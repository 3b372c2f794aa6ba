// A long agent session: one real `tavlix --agent-stdio` opens twelve real files in turn (six PDFs
// and six SketchUp models of the shared fixtures), twelve rounds over, each opening polled until
// it settles, and the session's resident memory (VmRSS of /proc/PID/status) is read after every
// round. Each opening replaces the document before it, so a session that gives back what a
// document held stays near its first round; growth from round to round is memory a closed document
// kept. Beside it, in the same run, a fresh session that opens the round's last file once: the
// resident memory of one document shown, the floor the long session is held to.
//
// Counters: rss_round_N_mib (N = 1..12), growth_mib (round 12 − round 1), peak_mib (the largest
// round), fresh_mib (the fresh session), ratio (round 12 / fresh) and round_s (a round's median
// wall time).
//
//     KORVEL_AGENT_PROGRAM=PATH   measures another build of the program
//     KORVEL_SOAK_ROUNDS=N        runs N rounds instead of twelve
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "agent_child.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using korvel_testkit::Child;
using korvel_testkit::resident_mib;

// Many pages, large pages, small ones; models from one cube's worth to 3 MB with textures.
constexpr const char* files[] = {
    "pdf/pdf-001-кухня_v1.3.pdf",
    "skp/skp-012-2house.skp",
    "pdf/pdf-019-drawings.pdf",
    "skp/skp-007-phone2.skp",
    "pdf/pdf-037-GeoTopo-komprimiert.pdf",
    "skp/skp-029-house.skp",
    "pdf/pdf-024-_59_Общий_вид_путепровода.pdf",
    "skp/skp-114-kitchen.skp",
    "pdf/pdf-005-Drawings.pdf",
    "skp/skp-020-floorplan.skp",
    "pdf/pdf-027-_64-66_ПОДД_34714.pdf",
    "skp/skp-122-planta_74_furnished.skp",
};

int rounds() {
    const char* text = std::getenv("KORVEL_SOAK_ROUNDS");
    const int n = text ? std::atoi(text) : 12;
    return n > 0 ? n : 12;
}

void open_or_abort(Child& session, const fs::path& file) {
    if (!agent_child::open_document(session, file, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the opening of %s did not settle\n", file.c_str());
        std::abort();
    }
}

void soak(benchmark::State& state) {
    const auto real = korvel_testkit::real_fixtures();
    if (!real) {
        state.SkipWithError("the shared real files are absent");
        return;
    }
    const fs::path program = korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM");
    const int n = rounds();
    for (auto _ : state) {
        korvel_testkit::TempDir home;
        std::vector<double> resident, seconds;
        {
            Child session(program, {"--agent-stdio"}, {{"LOCALAPPDATA", home.path().string()}});
            for (int round = 0; round < n; ++round) {
                const auto start = std::chrono::steady_clock::now();
                for (const char* file : files) open_or_abort(session, *real / file);
                seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                resident.push_back(resident_mib(session.pid()));
                std::fprintf(stderr, "round %2d: %7.1f MiB resident, %.1f s\n", round + 1, resident.back(), seconds.back());
            }
        }
        double fresh = -1;
        {
            korvel_testkit::TempDir fresh_home;
            Child session(program, {"--agent-stdio"}, {{"LOCALAPPDATA", fresh_home.path().string()}});
            open_or_abort(session, *real / files[std::size(files) - 1]);
            fresh = resident_mib(session.pid());
        }
        for (int round = 0; round < n; ++round)
            state.counters["rss_round_" + std::to_string(round + 1) + "_mib"] = resident[static_cast<std::size_t>(round)];
        state.counters["growth_mib"] = resident.back() - resident.front();
        state.counters["peak_mib"] = *std::max_element(resident.begin(), resident.end());
        state.counters["fresh_mib"] = fresh;
        state.counters["ratio"] = fresh > 0 ? resident.back() / fresh : 0;
        std::sort(seconds.begin(), seconds.end());
        state.counters["round_s"] = seconds[seconds.size() / 2];
    }
}

}  // namespace

BENCHMARK(soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();

// An agent searching a generated model of 75,000 elements through a real `tavlix --agent-stdio`
// with a name filter ("wall", which 73,244 elements carry: the search keeps its first 50,000):
// `find_elements` repeated until "ready", then 100 pages of 100 matches, against `jq` selecting
// the same elements by name (lowercased) from a JSON-lines copy of the elements, taken in turn
// within one run. The project is opened and settled before the clock starts.
// Counters: search_ms (first request to ready plus the pages), ready_ms (to ready alone), jq_ms,
// and jq_ratio (search_ms / jq_ms).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "agent_child.hpp"
#include "in_turn.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/element_project.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using namespace agent_child;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvel_base::json::Value;
using korvel_testkit::Child;

constexpr std::size_t pages = 100;

fs::path program() { return korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"); }

struct Timing {
    double total = -1;
    double ready = -1;
    std::string failure;
};

Timing search(const fs::path& file) {
    Child session(program(), {"--agent-stdio"});
    const auto opened = agent_child::open_document(session, file, std::chrono::seconds(120));
    if (!opened) return {.failure = "the project did not open"};
    const std::string& document = *opened;
    const auto request = [&](std::size_t offset) {
        return R"({"api":1,"command":{"op":"find_elements","session":)" + document +
               R"(,"model":1,"name":"wall","offset":)" + std::to_string(offset) + R"(,"limit":100}})";
    };
    Timing timing;
    const auto start = Clock::now();
    while (true) {
        const Value reply = ask(session, request(0));
        const std::string status = text_at(reply, "status");
        if (status == R"("ready")") break;
        if (status != R"("loading")") return {.failure = korvel_base::json::to_text(reply)};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    timing.ready = std::chrono::duration<double>(Clock::now() - start).count();
    std::size_t rows = 0;
    for (std::size_t page = 0; page < pages; ++page) {
        const Value reply = ask(session, request(page * 100));
        const Value* entries = member(member(&reply, "result"), "entries");
        if (!entries || !entries->is_array()) return {.failure = korvel_base::json::to_text(reply)};
        rows += entries->if_array()->size();
    }
    timing.total = std::chrono::duration<double>(Clock::now() - start).count();
    session.close_input();
    session.wait();
    if (rows != pages * 100) return {.failure = "the pages held " + std::to_string(rows) + " matches"};
    return timing;
}

void find_by_name(benchmark::State& state) {
    if (!fs::exists("/usr/bin/jq")) {
        state.SkipWithError("jq is not installed (scripts/setup)");
        return;
    }
    korvel_testkit::TempDir dir;
    const fs::path file = dir / "tower.vuve";
    const fs::path lines = dir / "elements.jsonl";
    {
        const auto project = korvel_testkit::element_project::build();
        korvel_testkit::write_file(file, project.bytes);
        korvel_testkit::write_file(lines, korvel_testkit::ascii(korvel_testkit::element_project::json_lines(project)));
    }
    Timing timing;
    double jq = 0;
    for (auto _ : state) {
        timing = search(file);
        jq = korvel_bench::process_seconds("/usr/bin/jq", {"-c", R"(select(.name | ascii_downcase | contains("wall")))", lines.string()});
        if (timing.total < 0 || jq < 0) {
            const std::string why = timing.total < 0 ? "the search failed: " + timing.failure.substr(0, 400)
                                                     : std::string("jq failed");
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(timing.total);
    }
    state.counters["search_ms"] = timing.total * 1e3;
    state.counters["ready_ms"] = timing.ready * 1e3;
    state.counters["jq_ms"] = jq * 1e3;
    state.counters["jq_ratio"] = timing.total / jq;
}
BENCHMARK(find_by_name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

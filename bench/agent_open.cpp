// An agent opening a generated project of 4,096 sheets through a real `tavlix --agent-stdio`:
// `open`, polling its operation until "settled", then the 41 `list` pages of its catalogue,
// against `b3sum` of the same file and `tavlix --list` of it, taken in turn within one run.
// Counters: session_ms (open to settled plus the pages), settle_ms (open to settled alone),
// b3sum_ms, list_ms, and the ratios b3sum_ratio (session_ms / b3sum_ms) and list_ratio
// (session_ms / list_ms).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_child.hpp"
#include "in_turn.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using namespace agent_child;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvel_base::json::Value;
using korvel_testkit::Child;

constexpr std::size_t entries = 4'096;
constexpr std::size_t page = 100;

fs::path program() { return korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"); }

// A container of 4,096 small raster sheets (a package's index.xml cannot name so many), each one
// tile of one level.
korvel_testkit::Bytes project() {
    std::vector<korvel_testkit::raster_sheet::Sheet> sheets(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        sheets[i].title = "Sheet " + std::to_string(i + 1);
        sheets[i].paper_width = 4;
        sheets[i].paper_height = 3;
        sheets[i].levels = {{100}};
        sheets[i].thumbnails = false;
    }
    return korvel_testkit::raster_sheet::bxcn_project(sheets);
}

struct Timing {
    double total = -1;
    double settle = -1;
    std::string failure;  // the reply that ended the run early
};

// One session, started and answered once before the clock starts (start-up is not the open).
Timing session_open(const fs::path& file) {
    Child session(program(), {"--agent-stdio"});
    const Value capabilities = ask(session, R"({"api":1,"command":{"op":"capabilities"}})");
    const std::string instance = korvel_base::json::to_text(*member(&capabilities, "instance"));
    const auto start = Clock::now();
    const Value ack = ask(session, R"({"api":1,"instance":)" + instance + R"(,"command":{"op":"open","path":)" +
                                       korvel_base::json::to_text(Value(file.string())) + "}}");
    const std::string id = text_at(ack, "operation");
    while (true) {
        const Value polled = ask(session, R"({"api":1,"command":{"op":"operation","operation":)" + id + "}}");
        const std::string status = text_at(polled, "status");
        if (status == R"("settled")") break;
        if (status != R"("queued")" && status != R"("presented")") return {.failure = korvel_base::json::to_text(polled)};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Timing timing;
    timing.settle = std::chrono::duration<double>(Clock::now() - start).count();
    const Value state = ask(session, R"({"api":1,"command":{"op":"state"}})");
    const std::string document = text_at(state, "session");
    std::size_t rows = 0;
    for (std::size_t offset = 0; offset < entries; offset += page) {
        const Value listed = ask(session, R"({"api":1,"command":{"op":"list","session":)" + document + R"(,"offset":)" +
                                              std::to_string(offset) + R"(,"limit":100}})");
        const Value* list = member(member(&listed, "result"), "entries");
        if (!list || !list->is_array()) return {.failure = korvel_base::json::to_text(listed)};
        rows += list->if_array()->size();
    }
    timing.total = std::chrono::duration<double>(Clock::now() - start).count();
    session.close_input();
    session.wait();
    if (rows != entries) return {.failure = "the pages held " + std::to_string(rows) + " rows"};
    return timing;
}

void open_and_list(benchmark::State& state) {
    korvel_testkit::TempDir dir;
    const fs::path file = dir / "sheets.vuve";
    korvel_testkit::write_file(file, project());
    Timing session;
    double b3sum = 0, listing = 0;
    for (auto _ : state) {
        session = session_open(file);
        b3sum = korvel_bench::process_seconds("/usr/bin/b3sum", {file.string()});
        listing = korvel_bench::process_seconds(program(), {"--list", file.string()});
        if (session.total < 0 || b3sum < 0 || listing < 0) {
            const std::string why = session.total < 0 ? "the open failed: " + session.failure.substr(0, 400)
                                                      : std::string("b3sum or the listing failed");
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(session.total);
    }
    state.counters["session_ms"] = session.total * 1e3;
    state.counters["settle_ms"] = session.settle * 1e3;
    state.counters["b3sum_ms"] = b3sum * 1e3;
    state.counters["list_ms"] = listing * 1e3;
    state.counters["b3sum_ratio"] = session.total / b3sum;
    state.counters["list_ratio"] = session.total / listing;
    state.counters["file_mb"] = static_cast<double>(fs::file_size(file)) / 1e6;
}
BENCHMARK(open_and_list)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

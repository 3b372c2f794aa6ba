// An agent moving the view through a real `tavlix --agent-stdio`, one run each:
// - first_viewpoint: a generated project of 200 MiB (a sheet and a model store of random bytes) opened to
//   "settled" at its sheet, then the first `viewpoint` from its request until the reply that is no longer
//   "loading" (the file's fingerprint is worked out meanwhile), against `b3sum` of the file.
//   Counters: viewpoint_ms, b3sum_ms, ratio (viewpoint_ms / b3sum_ms), file_mb.
// - zoom_settled: `navigate` zoom on the shown sheet, its operation polled until "settled",
//   against a `cat` echo child given the same lines. Counters: session_us, echo_us, lines,
//   ratio (session_us / echo_us).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent_child.hpp"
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

constexpr std::size_t project_bytes = 200ull << 20;

fs::path program() { return korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"); }
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One sheet and a model whose store is random bytes, about 200 MiB in all; only the sheet is
// shown, so the model is never read.
korvel_testkit::Bytes project() {
    korvel_testkit::raster_sheet::Sheet sheet{.title = "Plan", .paper_width = 12, .paper_height = 8, .levels = {{100}}};
    korvel_testkit::Bytes store(project_bytes);
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= store.size(); i += 8) {
        const std::uint64_t word = random();
        for (int b = 0; b < 8; ++b) store[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    return korvel_testkit::raster_sheet::bxpk_project({sheet}, {{.title = "Store", .sda_payload = std::move(store)}});
}

struct Session {
    Child child{program(), {"--agent-stdio"}};
    std::string instance;
    Session() {
        const Value capabilities = ask(child, R"({"api":1,"command":{"op":"capabilities"}})");
        instance = korvel_base::json::to_text(*member(&capabilities, "instance"));
    }
    std::string mutation(std::string_view command) const {
        return R"({"api":1,"instance":)" + instance + R"(,"command":)" + std::string(command) + "}";
    }
    // Polls the operation until it leaves "queued" and "presented"; the lines sent are appended.
    std::string outcome(const Value& ack, std::vector<std::string>* lines = nullptr) {
        const std::string poll = R"({"api":1,"command":{"op":"operation","operation":)" + text_at(ack, "operation") + "}}";
        while (true) {
            if (lines) lines->push_back(poll);
            const std::string status = text_at(ask(child, poll), "status");
            if (status != R"("queued")" && status != R"("presented")") return status;
        }
    }
    // The opening's final status ("settled" when it opened).
    std::string open(const fs::path& file) {
        const Value ack = ask(child, mutation(R"({"op":"open","path":)" + korvel_base::json::to_text(Value(file.string())) + "}"));
        if (!member(member(&ack, "result"), "operation")) return korvel_base::json::to_text(ack);
        const std::string status = outcome(ack);
        if (status == R"("settled")") return status;
        const Value polled = ask(child, R"({"api":1,"command":{"op":"operation","operation":)" + text_at(ack, "operation") + "}}");
        return korvel_base::json::to_text(polled);
    }
    ~Session() {
        child.close_input();
        child.wait();
    }
};

void first_viewpoint(benchmark::State& state) {
    korvel_testkit::TempDir dir;
    const fs::path file = dir / "large.vuve";
    korvel_testkit::write_file(file, project());
    double viewpoint = -1, b3sum = -1;
    for (auto _ : state) {
        Session s;
        if (const std::string opened = s.open(file); opened != R"("settled")") {
            state.SkipWithError(("the project did not open: " + opened).substr(0, 400).c_str());
            return;
        }
        const auto start = Clock::now();
        while (true) {
            const Value reply = ask(s.child, R"({"api":1,"command":{"op":"viewpoint","home":false}})");
            if (text_at(reply, "status") == R"("loading")") continue;
            if (!member(member(&reply, "result"), "viewpoint")) {
                state.SkipWithError(("no viewpoint: " + korvel_base::json::to_text(reply)).substr(0, 400).c_str());
                return;
            }
            break;
        }
        viewpoint = seconds_since(start);
        const auto hashing = Clock::now();
        if (korvel_testkit::run_process("/usr/bin/b3sum", {file.string()}).exit_code != 0) {
            state.SkipWithError("b3sum failed");
            return;
        }
        b3sum = seconds_since(hashing);
        state.SetIterationTime(viewpoint);
    }
    state.counters["viewpoint_ms"] = viewpoint * 1e3;
    state.counters["b3sum_ms"] = b3sum * 1e3;
    state.counters["ratio"] = b3sum > 0 ? viewpoint / b3sum : 0;
    state.counters["file_mb"] = static_cast<double>(fs::file_size(file)) / 1e6;
}
BENCHMARK(first_viewpoint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void zoom_settled(benchmark::State& state) {
    korvel_testkit::TempDir dir;
    const fs::path file = dir / "plan.vuve";
    korvel_testkit::raster_sheet::Sheet sheet{.title = "Plan", .paper_width = 12, .paper_height = 8, .levels = {{100}}};
    korvel_testkit::write_file(file, korvel_testkit::raster_sheet::bxpk_project({sheet}));
    Session s;
    if (s.open(file) != R"("settled")") {
        state.SkipWithError("the project did not open");
        return;
    }
    Child echo("/bin/cat", {});
    (void)ask(echo, R"({"api":1,"command":{"op":"capabilities"}})");
    double session = -1, echoed = -1;
    std::vector<std::string> lines;
    for (auto _ : state) {
        lines.clear();
        const auto start = Clock::now();
        lines.push_back(s.mutation(R"({"op":"navigate","action":{"action":"zoom","value":1.25}})"));
        const Value ack = ask(s.child, lines.back());
        if (s.outcome(ack, &lines) != R"("settled")") {
            state.SkipWithError("the zoom did not settle");
            return;
        }
        session = seconds_since(start);
        const auto echo_start = Clock::now();
        for (const std::string& line : lines) (void)ask(echo, line);
        echoed = seconds_since(echo_start);
        state.SetIterationTime(session);
    }
    echo.close_input();
    echo.wait();
    state.counters["session_us"] = session * 1e6;
    state.counters["echo_us"] = echoed * 1e6;
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["ratio"] = echoed > 0 ? session / echoed : 0;
}
BENCHMARK(zoom_settled)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

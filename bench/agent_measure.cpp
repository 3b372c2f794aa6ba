// An agent listing the measurements of a drawing that holds the most a drawing keeps (256
// measurements of 1,024 points each), through a real `tavlix --agent-stdio` (the project opened
// and the measurements added first, not timed): one `measurements` request to its reply, against
// a `cat` echo child fed a line as long as the reply, in turn within one run. Counters:
// session_ms, echo_ms, reply_kib, ratio (session_ms / echo_ms), first_ms and first_ratio, the
// same for the first listing after the fill (every row written afresh), state_ms, one `state` round
// trip right after: what any request costs the session with that drawing on view (its frame
// lays out the measure overlay), whatever it answers, and fill_s, the time the measurements took
// to add.
//
//     KORVEL_AGENT_PROGRAM=PATH     times another build of the program
//     KORVEL_MEASUREMENTS=N         fills the drawing with N measurements (1 to 256) instead
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "agent_child.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using agent_child::ask;
using agent_child::member;
using agent_child::result_member;
using agent_child::text_of;

using Clock = std::chrono::steady_clock;
using korvel_base::json::Value;
using korvel_testkit::Child;

constexpr std::uint32_t most_measurements = 256;
constexpr std::uint32_t points = 1024;

std::uint32_t measurement_count() {
    const char* given = std::getenv("KORVEL_MEASUREMENTS");
    const long n = given ? std::strtol(given, nullptr, 10) : 0;
    return n >= 1 && n <= long{most_measurements} ? static_cast<std::uint32_t>(n) : most_measurements;
}

// Measurement m: a zigzag of 1,024 points across a 1000 × 600 drawing, each one its own row band.
std::string add_request(const std::string& instance, const std::string& session, std::uint32_t m) {
    std::string line = R"({"api":1,"instance":)" + instance + R"(,"command":{"op":"measure","session":)" + session +
                       R"(,"occurrence":0,"action":{"kind":"add","finish":true,"points":[)";
    for (std::uint32_t i = 0; i < points; ++i) {
        const std::uint32_t column = (i * 7 + m) % 1000;
        const std::uint32_t row = (m * 2 + (i % 2) * 300 + i / 4) % 600;
        if (i) line += ',';
        line += '[' + std::to_string(column) + ',' + std::to_string(row) + ']';
    }
    return line + "]}}}";
}

void full_listing(benchmark::State& state) {
    korvel_testkit::TempDir dir;
    const auto file = dir / "measured.vuve";
    korvel_testkit::write_file(file, korvel_testkit::raster_sheet::bxpk_project(
                                         {{.title = "Plan", .paper_width = 10, .paper_height = 6, .levels = {{100}}}}));
    Child session(korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"), {"--agent-stdio"},
                  {{"LOCALAPPDATA", dir.path().string()}});
    Child echo("/bin/cat", {});
    const Value capabilities = ask(session, R"({"api":1,"command":{"op":"capabilities"}})");
    const std::string instance = korvel_base::json::to_text(*capabilities.if_object()->find("instance"));
    const Value ack = ask(session, R"({"api":1,"instance":)" + instance + R"(,"command":{"op":"open","path":)" +
                                       korvel_base::json::to_text(Value(file.string())) + "}}");
    const std::string poll = R"({"api":1,"command":{"op":"operation","operation":)" + text_of(result_member(ack, "operation")) + "}}";
    std::string status;
    for (int i = 0; i < 100'000 && status != R"("settled")" && status != R"("failed")"; ++i)
        status = text_of(result_member(ask(session, poll), "status"));
    const std::string session_id = text_of(result_member(ask(session, R"({"api":1,"command":{"op":"state"}})"), "session"));
    const std::uint32_t measurements = measurement_count();
    const auto fill_start = Clock::now();
    for (std::uint32_t m = 0; m < measurements && status == R"("settled")"; ++m) {
        const Value added = ask(session, add_request(instance, session_id, m));
        if (member(&added, "error")) {
            state.SkipWithError(("a measurement was refused: " + text_of(member(&added, "error"))).c_str());
            return;
        }
    }
    const double fill_s = std::chrono::duration<double>(Clock::now() - fill_start).count();
    const std::string request = R"({"api":1,"command":{"op":"measurements","session":)" + session_id + R"(,"occurrence":0}})";
    // The first listing after the fill writes every row afresh; it is timed as the later ones are
    // and checked afterwards.
    auto first_start = Clock::now();
    std::optional<std::string> first_line;
    if (session.write(request + "\n")) first_line = session.read_line(std::chrono::seconds(120));
    const double first_s = std::chrono::duration<double>(Clock::now() - first_start).count();
    if (!first_line) return state.SkipWithError("the session did not answer the first listing");
    double first_echo_s = 0;
    {
        std::string line = *first_line;
        while (line.ends_with('\n')) line.pop_back();
        line += '\n';
        first_start = Clock::now();
        (void)agent_child::ask_echo(echo, line);
        first_echo_s = std::chrono::duration<double>(Clock::now() - first_start).count();
    }
    const auto parsed = korvel_base::json::parse(*first_line);
    const Value first = parsed ? *parsed : Value(nullptr);
    const Value* listed = result_member(first, "measurements");
    if (status != R"("settled")" || !listed || !listed->if_array() || listed->if_array()->size() != measurements) {
        state.SkipWithError(("the drawing did not list its measurements: " + status + " " +
                             korvel_base::json::to_text(first).substr(0, 400))
                                .c_str());
        return;
    }

    std::string reply;
    double session_s = 0, echo_s = 0, state_s = 0;
    for (auto _ : state) {
        // Request to the reply line read, as the echo is timed: the reply is not parsed here.
        auto start = Clock::now();
        if (!session.write(request + "\n")) return state.SkipWithError("the session stopped");
        auto answered = session.read_line(std::chrono::seconds(120));
        session_s = std::chrono::duration<double>(Clock::now() - start).count();
        if (!answered) return state.SkipWithError("the session did not answer");
        reply = std::move(*answered);
        std::string line = reply;
        while (line.ends_with('\n')) line.pop_back();
        line += '\n';
        start = Clock::now();
        (void)agent_child::ask_echo(echo, line);
        echo_s = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        (void)ask(session, R"({"api":1,"command":{"op":"state"}})");
        state_s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(session_s + echo_s);
    }
    state.counters["session_ms"] = session_s * 1e3;
    state.counters["echo_ms"] = echo_s * 1e3;
    state.counters["reply_kib"] = static_cast<double>(reply.size()) / 1024;
    state.counters["ratio"] = echo_s > 0 ? session_s / echo_s : 0;
    state.counters["state_ms"] = state_s * 1e3;
    state.counters["first_ms"] = first_s * 1e3;
    state.counters["first_ratio"] = first_echo_s > 0 ? first_s / first_echo_s : 0;
    state.counters["fill_s"] = fill_s;
    session.close_input();
    echo.close_input();
    session.wait();
    echo.wait();
}
BENCHMARK(full_listing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

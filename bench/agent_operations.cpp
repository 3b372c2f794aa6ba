// What agents wait for, one run each:
// - upkeep: in this process, one control upkeep over a shown generated sheet with 128 live
//   retained operations (each compared with the state it observed), against writing the same
//   snapshot once with the canonical writer and comparing it with memcmp. Counters: upkeep_us,
//   write_us (medians), ratio (upkeep_us / write_us).
// - home_settled: `home` through a real `tavlix --agent-stdio`, its operation polled until
//   "settled", against a `cat` echo child given the same lines. Counters: session_us, echo_us
//   (medians), lines (requests the session needed), ratio (session_us / echo_us).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_session.hpp"
#include "control/control.hpp"
#include "control/operations.hpp"
#include "control/snapshot.hpp"
#include "in_turn.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using korvel_base::json::Value;
using korvel_testkit::Child;

// The records get ids 1 to 128, and the check after the timing expects this many still queued.
constexpr std::size_t live_operations = 128;

using agent_session::FixedUi;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Both timed bodies share one control state: the first runs the update over the refilled records,
// the second writes out that control's current snapshot. Work that belongs to neither side, such
// as refilling and counting, stays outside the clock readings.
void upkeep(benchmark::State& state) {
    auto opened = agent_session::open_tower();
    if (!opened) {
        state.SkipWithError("the generated project did not open");
        return;
    }
    auto& app = *opened;
    control::ControlState control = agent_session::standard_streams_control();
    control::HostRecord host = agent_session::headless_host();
    host.completion = control::HostRecord::Completion{};
    FixedUi ui;
    // One update runs before anything is read from the control, since the observed state and the
    // first comparison text are both taken after it.
    control::snapshot::update(control, app, ui, host);
    const Value observed = control::observable_state(app, host);
    // Records that stay live: their frame never finishes, so each is compared with what it
    // observed on every upkeep and none settles.
    auto refill = [&] {
        // Every pass starts from the same full set, whatever the previous update did to its
        // records.
        control.operations.clear();
        for (std::uint64_t id = 1; id <= live_operations; ++id) {
            runtime::launch::RetainedOperation record;
            record.accepted = control.clock->now();
            record.generation = app.reading().load_generation;
            // Taken afresh at each refill, so it stays one ahead of the control: at revision 7 the
            // records carry 8.
            record.revision = control.revision + 1;
            record.observed = observed;
            control.operations.insert_or_assign(id, std::move(record));
        }
    };
    // Gives the first write pass a text to compare with; against an empty string the sizes would
    // differ and memcmp would be skipped.
    std::string previous = korvel_base::json::to_text(control.current_snapshot);
    std::size_t live = 0;
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            // Refilling copies the observed state 128 times, so it happens before the clock
            // starts.
            refill();
            const auto start = Clock::now();
            control::snapshot::update(control, app, ui, host);
            const double seconds = seconds_since(start);
            // Counted after the time is taken and restarted each pass, so the check below sees the
            // last pass alone.
            live = 0;
            for (const auto& [id, record] : control.operations)
                live += record.status == control::OperationPhase::Queued ? 1 : 0;
            return seconds;
        },
        [&] {
            const auto start = Clock::now();
            const std::string written = korvel_base::json::to_text(control.current_snapshot);
            // The size test comes first, so memcmp never reads past the shorter text.
            const bool same = written.size() == previous.size() &&
                              std::memcmp(written.data(), previous.data(), written.size()) == 0;
            // Nothing else uses the result, so without this the comparison could be optimised
            // away.
            benchmark::DoNotOptimize(same);
            const double seconds = seconds_since(start);
            previous = written;
            return seconds;
        });
    // A single record that left the queued phase gives 127 here and rejects the run, because its
    // upkeep would have covered fewer live operations.
    if (live != live_operations) {
        state.SkipWithError("the operations did not stay live");
        return;
    }
    const auto [upkeep_s, write_s] = *medians;
    state.counters["upkeep_us"] = upkeep_s * 1e6;
    state.counters["write_us"] = write_s * 1e6;
    state.counters["ratio"] = write_s > 0 ? upkeep_s / write_s : 0;
}
BENCHMARK(upkeep)->Iterations(2'000)->UseManualTime();

// Sends one line and waits for one line back, so requests and replies stay paired. A failed write,
// no line within 60 seconds or a reply that is not JSON ends the whole process; an error reply
// that parses is returned to the caller.
Value ask(Child& child, const std::string& line) {
    if (!child.write(line + "\n")) std::abort();
    auto reply = child.read_line(std::chrono::seconds(60));
    if (!reply) std::abort();
    auto value = korvel_base::json::parse(*reply);
    if (!value) std::abort();
    return std::move(*value);
}

// Returns the status as JSON text, quotes included, which is why callers compare with a quoted
// "settled". A reply without a result object or a status gives an empty string, which counts as
// not settled.
std::string status_of(const Value& reply) {
    const auto* object = reply.if_object();
    const Value* result = object ? object->find("result") : nullptr;
    const Value* status = result && result->is_object() ? result->if_object()->find("status") : nullptr;
    return status ? korvel_base::json::to_text(*status) : std::string();
}

void home_settled(benchmark::State& state) {
    korvel_testkit::TempDir home;
    Child session(korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"), {"--agent-stdio"},
                  {{"LOCALAPPDATA", home.path().string()}});
    Child echo("/bin/cat", {});
    // Both children answer a request before the timing, which keeps their start-up out of the
    // first pass.
    const Value capabilities = ask(session, R"({"api":1,"command":{"op":"capabilities"}})");
    const std::string instance = korvel_base::json::to_text(*capabilities.if_object()->find("instance"));
    (void)ask(echo, R"({"api":1,"command":{"op":"capabilities"}})");
    // Filled by the session body and replayed by the echo body, so the session has to go first in
    // each turn. An operation settled at its third poll leaves four lines: the request and three
    // polls.
    std::vector<std::string> lines;
    std::uint64_t id = 0;
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            lines.clear();
            const auto start = Clock::now();
            lines.push_back(R"({"api":1,"instance":)" + instance + R"(,"command":{"op":"home"}})");
            const Value ack = ask(session, lines.back());
            id = *ack.if_object()->find("result")->if_object()->find("operation")->if_number()->as_u64();
            const std::string poll = R"({"api":1,"command":{"op":"operation","operation":)" + std::to_string(id) + "}}";
            // Polls without a pause, so the measured time is round trips and the session's own
            // work, not sleep.
            for (int i = 0; i < 10'000; ++i) {
                lines.push_back(poll);
                if (status_of(ask(session, poll)) == R"("settled")") return seconds_since(start);
            }
            // No measured pass can be negative on a steady clock, so this value marks one that
            // used up its 10,000 polls.
            return -1.0;
        },
        [&] {
            const auto start = Clock::now();
            // The echoed requests are JSON themselves, so both sides pay for the same write, read
            // and parse in ask.
            for (const std::string& line : lines) (void)ask(echo, line);
            return seconds_since(start);
        });
    if (!medians) {
        state.SkipWithError("home did not settle");
        return;
    }
    const auto [session_s, echo_s] = *medians;
    state.counters["session_us"] = session_s * 1e6;
    state.counters["echo_us"] = echo_s * 1e6;
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["ratio"] = echo_s > 0 ? session_s / echo_s : 0;
    // cat exits only at the end of its input, so waiting before closing it would hang.
    session.close_input();
    echo.close_input();
    session.wait();
    echo.wait();
}
BENCHMARK(home_settled)->Iterations(200)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

/*
 * Exercises the memory probe from the inside out. The policy turns owned bytes and memory pressure
 * into CPU and GPU limits, lowering them at once and raising them after waits. A reader takes host
 * and cgroup figures from a folder of fake system files. One cycle joins both with the host's
 * report, passes the result to the ledger and logs it. The later tests run this cycle on a real
 * thread against a fake clock, so they wait for the thread to sleep again before they move time or
 * read results.
 */
#include "platform/memory_probe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/memory.hpp"
#include "korvel_base/trace.hpp"
#include "ui/home/home.hpp"
#include "korvel_testkit/testkit.hpp"

namespace platform::memory_probe {
namespace memory_probe_test {
namespace {

using korvel_base::FakeClock;
using korvel_base::trace::Event;
using korvel_base::trace::FieldValue;
using korvel_base::trace::Level;
using korvel_base::trace::ScopedCapture;
using korvel_content::preparation_budget::PreparationBudget;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;
using korvel_testkit::TempDir;
using korvel_testkit::write_file;
using namespace std::chrono_literals;

// The shifts are done in 32-bit unsigned arithmetic and widened afterwards; 1u << 30 still fits,
// but a larger unit would need a 64-bit operand.
constexpr std::uint64_t mib = 1u << 20;
constexpr std::uint64_t gib = 1u << 30;
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// Working bytes are what the limits are reduced by: 10 MiB of them turn a CPU limit of 192 MiB
// into 182 MiB.
Ownership working(std::uint64_t cpu, std::uint64_t gpu = 0) {
    Ownership o;
    o.working = {cpu, gpu};
    return o;
}

Observation with_pressure(MemoryPressure pressure) {
    Observation o;
    o.pressure = pressure;
    return o;
}

// ---- The policy on a clock that the test moves ----

TEST(MemoryPolicy, StartsConservativeAt192And64MiB) {
    // With nothing observed and nothing owned, the stateless decision equals what a new policy
    // reports before its first decide().
    const Decision start = local_decision(Duration{0}, Observation{}, Ownership{});
    EXPECT_EQ(start, (Decision{Bytes{192 * mib, 64 * mib}, MemoryPolicyState::Conservative, false}));
    EXPECT_EQ(MemoryPolicy().current(), start);
}

// Each row is one decision on the same policy, in order, at a time in milliseconds. Between the
// rows that matter, cycles come at most 6 seconds apart as the thread's do, so that the clock never
// counts as quiet unless a row says so.
TEST(MemoryPolicy, HysteresisAndHolds) {
    // One call of decide() and what it must return. The limits depend on the rows before, so a row
    // can't be moved or removed alone.
    struct Step {
        std::string what;
        std::int64_t at_ms;
        Ownership owned;
        MemoryPressure pressure;
        bool demand;
        Bytes limits;
        MemoryPolicyState state;
    };
    const auto C = MemoryPolicyState::Conservative;
    const auto P = MemoryPolicyState::Pressure;
    const auto U = MemoryPressure::Unknown;
    const Bytes full{192 * mib, 64 * mib};
    const Bytes zero{0, 0};
    // Retained plus pending bytes are one more than 64 bits can hold. A plain sum would wrap to 0
    // and look like nothing is owned; the policy must answer with pressure and zero limits.
    Ownership overflow;
    overflow.retained = {max64, 0};
    overflow.pending_release = {1, 0};
    // The change at 2000 ms starts the 2-second wait, so the rise is refused at 3000 and taken at
    // 4000. The fall at 4500 would make the next rise wait until 6500, but demand takes it at
    // 5000. The pressure at 7000 starts a 30-second hold, during which the state is Conservative
    // again while the limits stay at zero.
    std::vector<Step> steps = {
        {"first decision takes the candidate", 0, {}, U, false, full, C},
        {"working bytes lower the limit at once", 2000, working(10 * mib, mib), U, false, {182 * mib, 63 * mib}, C},
        {"a rise waits 2 seconds", 3000, {}, U, false, {182 * mib, 63 * mib}, C},
        {"and is taken after them", 4000, {}, U, false, full, C},
        {"a fall never waits", 4500, working(20 * mib), U, false, {172 * mib, 64 * mib}, C},
        {"demand takes a rise at once", 5000, {}, U, true, full, C},
        {"overflowing ownership is pressure", 7000, overflow, U, false, zero, P},
        {"the state returns at once, the limits stay", 9000, {}, U, false, zero, C},
    };
    // Adds idle cycles 6 seconds apart, the longest gap that does not count as quiet. A wider step
    // would start a new hold and shift the release times that follow.
    const auto ticks = [&](std::string what, std::int64_t from, std::int64_t to, Bytes limits, bool demand = false) {
        for (std::int64_t t = from; t <= to; t += 6000) steps.push_back({what, t, {}, U, demand, limits, C});
    };
    ticks("held", 15000, 33000, zero);
    steps.push_back({"29.9 seconds after the hold", 36900, {}, U, false, zero, C});
    // The 30 seconds since 7000 ms are over, but the 2-second wait still runs from the held cycle
    // at 36900. The rise therefore comes at 38900, in the next row.
    steps.push_back({"a rise within 2 seconds of the last change waits", 38800, {}, U, false, zero, C});
    steps.push_back({"31.9 seconds after the hold", 38900, {}, U, false, full, C});
    steps.push_back({"critical pressure is pressure", 39000, {}, MemoryPressure::Critical, false, zero, P});
    steps.push_back({"held again", 41000, {}, U, false, zero, C});
    ticks("held again", 47000, 65000, zero);
    // The pressure at 39000 plus 30 seconds is 69000, and the last held cycle at 65000 is more
    // than 2 seconds back, so both conditions are met.
    steps.push_back({"released 30 seconds after the last hold", 69000, {}, U, false, full, C});
    // The gap since 69000 is 6.5 seconds. The fall to 142 MiB is taken at once, and the hold
    // counts from here to 105500, where the limits rise again.
    steps.push_back({"a quiet clock starts a hold", 75500, working(50 * mib), U, false, {142 * mib, 64 * mib}, C});
    ticks("so a rise waits 30 seconds", 78000, 102000, {142 * mib, 64 * mib});
    steps.push_back({"then rises", 105500, {}, U, false, full, C});
    // Time steps back from 105500 to 100000. The limit falls by the 1 MiB of working bytes, and
    // the new hold runs from 100000 to 130000; demand skips the 2-second wait but not a hold.
    steps.push_back({"a clock going backwards only lets limits fall", 100000, working(mib), U, true,
                     {191 * mib, 64 * mib}, C});
    ticks("and starts a hold, even with demand", 102000, 126000, {191 * mib, 64 * mib}, true);
    steps.push_back({"which ends after 30 seconds", 130000, {}, U, true, full, C});

    // One policy lives through all rows, as its memory of earlier changes and holds is what is
    // tested.
    MemoryPolicy policy;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what + " at " + std::to_string(s.at_ms) + " ms");
        const Duration now = std::chrono::milliseconds(s.at_ms);
        Observation o = with_pressure(s.pressure);
        // The sample gets the time of its own cycle, so the rows differ in ownership, pressure and
        // demand but not in the age of the sample.
        o.sampled_at = now;
        const Decision d = policy.decide(now, o, s.owned, s.demand);
        EXPECT_EQ(d.limits, s.limits);
        EXPECT_EQ(d.state, s.state);
        EXPECT_FALSE(d.speculate);
        // current() must hand back the decision just made, including one that kept the old limits.
        EXPECT_EQ(policy.current(), d);
    }
}

TEST(MemoryPolicy, QuietMeansMoreThanSixSeconds) {
    // Exactly 6 seconds after the last change is not quiet, so no hold starts and a rise after
    // the 2-second wait is taken.
    MemoryPolicy policy;
    policy.decide(Duration{0}, Observation{}, working(10 * mib), false);
    EXPECT_EQ(policy.decide(6s, Observation{}, {}, false).limits.cpu, 192 * mib);

    MemoryPolicy other;
    // The same start as above, but the next cycle comes one clock tick later than 6 seconds. That
    // is quiet, a hold begins, and the limit stays at 182 MiB.
    other.decide(Duration{0}, Observation{}, working(10 * mib), false);
    EXPECT_EQ(other.decide(6s + Duration(1), Observation{}, {}, false).limits.cpu, 182 * mib);
}

// ---- Linux readings from a folder the test writes ----

struct FakeSystem {
    // Must be declared before the paths, which are built from it; members are initialised in the
    // order of declaration. The folder lasts as long as the fixture.
    TempDir dir;
    SystemPaths paths{dir / "proc", dir / "cgroup"};

    // Creates folders but no files, so a case that writes nothing gives a system without any
    // readings.
    FakeSystem() {
        std::filesystem::create_directories(paths.proc / "self");
        std::filesystem::create_directories(paths.cgroup);
    }
    // Figures are in kB, as in the real file. Without the second argument the MemAvailable line is
    // left out, and the reader must then report no host memory instead of using MemFree.
    void meminfo(std::uint64_t total_kb, std::optional<std::uint64_t> available_kb) {
        std::string text = "MemTotal:       " + std::to_string(total_kb) + " kB\nMemFree:         1000 kB\n";
        if (available_kb) text += "MemAvailable:   " + std::to_string(*available_kb) + " kB\n";
        text += "Buffers:          100 kB\n";
        write_file(paths.proc / "meminfo", text);
    }
    // The "0::" line names the process's group in the unified hierarchy, and cgroup.controllers in
    // the root marks that hierarchy as cgroup v2. The reader needs both.
    void unified(std::string_view cgroup_path) {
        write_file(paths.proc / "self" / "cgroup", "0::" + std::string(cgroup_path) + "\n");
        write_file(paths.cgroup / "cgroup.controllers", "cpu io memory pids\n");
    }
    // The limit is always written, the other files when a value is given, so that a case can leave
    // a figure out. An empty relative path writes into the cgroup root itself.
    void group(std::string_view relative, std::string_view max, std::optional<std::uint64_t> current,
               std::optional<std::uint64_t> inactive_file = std::nullopt) {
        const auto at = paths.cgroup / relative;
        std::filesystem::create_directories(at);
        write_file(at / "memory.max", std::string(max) + "\n");
        if (current) write_file(at / "memory.current", std::to_string(*current) + "\n");
        // The line active_file stands just before inactive_file, so a reader that searched for
        // part of a name would pick up 300.
        if (inactive_file)
            write_file(at / "memory.stat", "anon 1000\nfile 5000\nactive_file 300\ninactive_file " +
                                               std::to_string(*inactive_file) + "\nslab 77\n");
    }
};

TEST(SystemMemory, Readings) {
    // Each case writes its files into its own fake system and names the full expected result, so
    // readings that should be absent are checked too.
    struct Case {
        std::string_view name;
        std::function<void(FakeSystem&)> write;
        SystemMemory expected;
    };
    const auto normal_host = [](FakeSystem& s) { s.meminfo(16 * 1024 * 1024, 8 * 1024 * 1024); };
    const HostMemory host16{16 * gib, 8 * gib};
    // Pressure follows the free share: 99 of 1000 kB is 9.9 percent and a warning, 49 of 1000 is
    // 4.9 percent and critical. Without any usable figure it stays Unknown.
    const Case cases[] = {
        {"nothing to read", [](FakeSystem&) {}, {}},
        {"meminfo", normal_host, {host16, std::nullopt, MemoryPressure::Normal}},
        {"meminfo without MemAvailable", [](FakeSystem& s) { s.meminfo(16 * 1024 * 1024, std::nullopt); }, {}},
        {"available above total is taken as total", [](FakeSystem& s) { s.meminfo(1024, 4096); },
         {HostMemory{mib, mib}, std::nullopt, MemoryPressure::Normal}},
        {"host memory below a tenth is a warning", [](FakeSystem& s) { s.meminfo(1000, 99); },
         {HostMemory{1000 * 1024, 99 * 1024}, std::nullopt, MemoryPressure::Warning}},
        {"below a twentieth is critical", [](FakeSystem& s) { s.meminfo(1000, 49); },
         {HostMemory{1000 * 1024, 49 * 1024}, std::nullopt, MemoryPressure::Critical}},
        {"own cgroup limit, inactive file cache counted as free",
         [&](FakeSystem& s) {
             // Of the 600 MiB in use, 100 are inactive file cache that can be reclaimed, so 1024 -
             // (600 - 100) leaves 524 MiB. The parent's "max" sets no limit, however much it uses.
             normal_host(s);
             s.unified("/user.slice/app.scope");
             s.group("user.slice", "max", 5 * gib);
             s.group("user.slice/app.scope", std::to_string(gib), 600 * mib, 100 * mib);
         },
         {host16, HostConstraint{gib, 524 * mib}, MemoryPressure::Normal}},
        {"a tighter ancestor wins",
         [&](FakeSystem& s) {
             // The room left decides, not the size of the limit: the parent has 64 MiB left of 2
             // GiB, the child 924 MiB of 1 GiB. 64 MiB is about 3 percent, so the pressure is
             // critical although half of the host's memory is free.
             normal_host(s);
             s.unified("/a/b");
             s.group("a", std::to_string(2 * gib), 2 * gib - 64 * mib, 0);
             s.group("a/b", std::to_string(gib), 100 * mib);
         },
         {host16, HostConstraint{2 * gib, 64 * mib}, MemoryPressure::Critical}},
        {"no limit anywhere",
         [&](FakeSystem& s) {
             normal_host(s);
             s.unified("/a");
             s.group("a", "max", 100);
         },
         {host16, std::nullopt, MemoryPressure::Normal}},
        {"limit without a current figure",
         [&](FakeSystem& s) {
             // A limit is reported even when the usage is unknown, but without usage or host
             // memory there is no share from which to judge pressure.
             s.unified("/a");
             s.group("a", "1048576", std::nullopt);
         },
         {std::nullopt, HostConstraint{mib, std::nullopt}, MemoryPressure::Unknown}},
        {"cgroup root itself", [&](FakeSystem& s) {
             // With no meminfo the pressure comes from the group alone: 3072 of 4096 bytes are
             // free.
             s.unified("/");
             s.group("", "4096", 1024);
         },
         {std::nullopt, HostConstraint{4096, 3072}, MemoryPressure::Normal}},
        {"not a cgroup v2 hierarchy",
         [&](FakeSystem& s) {
             // unified() has just written this file, so it has to be removed after that call.
             s.unified("/a");
             std::filesystem::remove(s.paths.cgroup / "cgroup.controllers");
             s.group("a", "4096", 1024);
         },
         {}},
        {"a cgroup outside the namespace is not followed",
         [&](FakeSystem& s) {
             // Both the outside group and the root have a limit, so following the path and falling
             // back to the root would each show up as a constraint.
             s.unified("/../outside");
             s.group("outside", "4096", 1024);
             s.group("", "4096", 1024);
         },
         {}},
        {"unreadable limit text",
         [&](FakeSystem& s) {
             // Text that is neither a number nor "max" gives no constraint at all, rather than a
             // limit of zero.
             s.unified("/a");
             s.group("a", "lots", 1024);
         },
         {}},
        {"only the unified line counts",
         [&](FakeSystem& s) {
             // Replaces the line that unified() wrote with two of the older hierarchy's form. They
             // name the same group, whose limit must still be ignored.
             s.unified("/a");
             write_file(s.paths.proc / "self" / "cgroup", "12:memory:/a\n1:name=systemd:/a\n");
             s.group("a", "4096", 1024);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        c.write(system);
        EXPECT_EQ(read_system_memory(system.paths), c.expected);
    }
}

// ---- One cycle ----

TEST(MemoryProbeCycle, HandsTheObservationToTheLedgerAndLogsIt) {
    // Half of the host's memory is free, and the group has used 1 GiB of its 4, so neither figure
    // reaches the warning share.
    FakeSystem system;
    system.meminfo(16 * 1024 * 1024, 8 * 1024 * 1024);
    system.unified("/app");
    system.group("app", std::to_string(4 * gib), gib, 0);
    auto clock = std::make_shared<FakeClock>();
    // The origin of the sample times: after the advance below, the observation is stamped 2.5
    // seconds.
    const auto start = clock->now();
    auto ledger = ResourceLedger::unbounded(clock);
    ReportCell report;
    (*report.lock())->ownership = working(10 * mib);
    (*report.lock())->cache_rejected = true;
    (*report.lock())->wake_count = 3;
    MemoryPolicy policy;
    ScopedCapture capture;

    clock->advance(2500ms);
    // One cycle on the calling thread, so the results can be read without waiting.
    const Cycle cycle = observe(*clock, start, report, policy, ledger, system.paths);

    EXPECT_TRUE(cycle.snapshot.observed);
    EXPECT_EQ(cycle.snapshot.wake_count, 3u);
    EXPECT_EQ(cycle.snapshot.observation.sampled_at, 2500ms);
    EXPECT_EQ(cycle.snapshot.observation.host, (HostMemory{16 * gib, 8 * gib}));
    EXPECT_EQ(cycle.snapshot.observation.pressure, MemoryPressure::Normal);  // not the policy's Warning
    EXPECT_EQ(cycle.snapshot.decision.limits, (Bytes{182 * mib, 64 * mib}));
    EXPECT_EQ(cycle.constraint, (HostConstraint{4 * gib, 3 * gib}));
    // The cycle uses up this flag, so one rejection is not reported again by the next cycle.
    EXPECT_FALSE((*report.lock())->cache_rejected);

    // Sheets see the caps from the machine's memory; everything sees the cgroup's room.
    const auto capped = ledger.snapshot(true).value();
    EXPECT_EQ(capped.effective_host_budget, 4 * gib);  // the cgroup limit is below 8 GiB - 2 GiB
    EXPECT_EQ(capped.effective_device_budget, 64 * mib);
    // The request is one byte more than the 3 GiB the group has left, so the error names both
    // figures. The last check asks for less than 8 GiB + 1, which the 8 GiB available just
    // satisfy.
    const PreparationBudget budget(ledger);
    EXPECT_EQ(budget.reserve_host(3 * gib + 1).error().message,
              "Linux cgroup memory limit: request needs 3221225473 host bytes; 3221225472 bytes available");
    EXPECT_TRUE(budget.host_available_below(8 * gib + 1));

    // A single cycle without a change of state logs a single event. Its fields are checked by
    // position, so their order matters as much as their text.
    const auto events = capture.events_of(trace_target);
    ASSERT_EQ(events.size(), 1u);
    const Event& e = events[0];
    EXPECT_EQ(e.level, Level::Debug);
    EXPECT_EQ(e.message, "Memory admission observation");
    ASSERT_EQ(e.fields.size(), 5u);
    EXPECT_EQ(e.fields[0].name, "observation");
    EXPECT_EQ(e.fields[0].value, FieldValue(std::string(
                                     "{sampled_at: 2.500000000s, host: {total: 17179869184, available: 8589934592}, "
                                     "device: Unknown, pressure: Normal}")));
    EXPECT_EQ(e.fields[1].name, "owned");
    EXPECT_EQ(e.fields[1].value, FieldValue(std::string("{retained: {cpu: 0, gpu: 0}, working: {cpu: 10485760, "
                                                        "gpu: 0}, pending_release: {cpu: 0, gpu: 0}}")));
    EXPECT_EQ(e.fields[2].name, "constraint");
    EXPECT_EQ(e.fields[2].value, FieldValue(std::string("{limit: 4294967296, remaining: 3221225472}")));
    EXPECT_EQ(e.fields[3].name, "cache_rejected");
    EXPECT_EQ(e.fields[3].value, FieldValue(true));
    EXPECT_EQ(e.fields[4].name, "decision");
    // 190840832 is 182 MiB, the start limit less the reported 10 MiB.
    EXPECT_EQ(e.fields[4].value,
              FieldValue(std::string("{limits: {cpu: 190840832, gpu: 67108864}, state: Conservative, speculate: false}")));
}

TEST(MemoryProbeCycle, PoisonedReportCellCountsAsNothingReported) {
    TempDir empty;
    auto clock = std::make_shared<FakeClock>();
    ReportCell report;
    (*report.lock())->ownership = working(10 * mib);
    (*report.lock())->busy = true;
    // Poisoned after it was filled, so the 10 MiB and the busy flag are there to be ignored: the
    // limit below is the full 192 MiB.
    report.poison();
    MemoryPolicy policy;
    // Neither folder exists and no time has passed since the start, so the observation equals an
    // empty one, sample time included. A missing ledger is allowed.
    const Cycle cycle = observe(*clock, clock->now(), report, policy, std::nullopt, {empty / "proc", empty / "cg"});
    EXPECT_FALSE(cycle.busy);
    EXPECT_EQ(cycle.snapshot.wake_count, 0u);
    EXPECT_EQ(cycle.snapshot.decision.limits, (Bytes{192 * mib, 64 * mib}));
    EXPECT_EQ(cycle.snapshot.observation, Observation{});
}

// ---- The thread ----

// Polls in real time until `done` holds; the probe thread runs on its own.
template <class F>
bool eventually(F done) {
    // Gives up after at least 10 seconds. The sleep is real because the fake clock moves only when
    // a test moves it.
    for (int i = 0; i < 10'000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last look, in case the condition came true during the final sleep.
    return done();
}

// Changes of policy state are logged to the same target, so the message text picks out the
// finished observations.
std::size_t cycles(const ScopedCapture& capture) {
    std::size_t n = 0;
    for (const auto& e : capture.events_of(trace_target))
        if (e.message == "Memory admission observation") ++n;
    return n;
}

// The probes are locals of the tests and are gone before these members, so the thread may use the
// clock and the counter until it stops.
struct ProbeFixture : ::testing::Test {
    TempDir empty;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::atomic<int> wakes{0};
    ScopedCapture capture;

    // Neither folder exists, so the thread finds no host memory and no cgroup, and the pressure
    // stays Unknown unless a test changes the paths.
    ProbeOptions options() {
        ProbeOptions o;
        o.clock = clock;
        o.paths = {empty / "proc", empty / "cgroup"};
        return o;
    }
    WakeCallback counter() {
        return [this] { ++wakes; };
    }
    // Waits until the thread has finished `n` cycles and sleeps in its wait.
    void settle(std::size_t n) {
        // Both conditions are needed. Right after a wake the thread may still count as waiting
        // from before, and the log entry alone does not show that the rest of the cycle is done. A
        // failed ASSERT leaves this helper, not the calling test.
        ASSERT_TRUE(eventually([&] { return cycles(capture) >= n && clock->waiters() == 1; }));
        // The count must match exactly, so a cycle nobody asked for fails the test.
        EXPECT_EQ(cycles(capture), n);
    }
};

TEST_F(ProbeFixture, StartsWithTheStartDecisionAndPublishesTheFirstCycle) {
    auto probe = start(counter(), std::nullopt, options());
    // The thread may or may not have finished its first cycle here. Both give the same decision,
    // as nothing is owned, so the check does not depend on timing.
    const ProbeSnapshot early = probe.snapshot();
    EXPECT_EQ(early.decision, (Decision{Bytes{192 * mib, 64 * mib}, MemoryPolicyState::Conservative, false}));
    settle(1);
    EXPECT_TRUE(probe.snapshot().observed);
    EXPECT_EQ(wakes, 1);  // the first sample changes the snapshot

    // Periodic cycles with nothing new do not wake the host.
    for (int i = 0; i < 3; ++i) {
        // The thread's period is 2 seconds. Settling after each step matters, as three steps taken
        // at once could be seen as one long wait.
        clock->advance(2s);
        settle(2 + i);
    }
    EXPECT_EQ(wakes, 1);
    // The sample time moves on although the host was not woken, so a new time by itself does not
    // count as news.
    EXPECT_EQ(probe.snapshot().observation.sampled_at, 6s);
}

TEST_F(ProbeFixture, WorkingBytesLowerTheLimitAtOnceAndRiseAfterTwoSeconds) {
    auto probe = start(counter(), std::nullopt, options());
    settle(1);
    // A report like this starts no cycle by itself. It has to come before wake(), or the woken
    // cycle could run with the old figures.
    probe.report(working(10 * mib), false, false);
    probe.wake();
    settle(2);
    EXPECT_EQ(probe.snapshot().decision.limits.cpu, 182 * mib);
    EXPECT_EQ(probe.snapshot().wake_count, 1u);
    EXPECT_EQ(wakes, 2);  // the wake count is part of the snapshot

    // No wake() follows, so the periodic cycle picks this up 2 seconds after the fall, just when a
    // rise is allowed.
    probe.report(Ownership{}, false, false);
    clock->advance(2s);
    settle(3);
    EXPECT_EQ(probe.snapshot().decision.limits.cpu, 192 * mib);
    EXPECT_EQ(wakes, 2);  // a rise of 10 MiB without demand is not worth a wake
}

TEST_F(ProbeFixture, PressureIsLoggedAndHeldForThirtySeconds) {
    auto probe = start(counter(), std::nullopt, options());
    settle(1);
    // The sum of these two passes 64 bits, which the policy treats as pressure even though the
    // system shows none.
    Ownership overflow;
    overflow.retained = {max64, 0};
    overflow.pending_release = {1, 0};
    probe.report(overflow, false, false);
    probe.wake();
    settle(2);
    EXPECT_EQ(probe.snapshot().decision, (Decision{Bytes{0, 0}, MemoryPolicyState::Pressure, false}));

    std::vector<Event> changes;
    for (const auto& e : capture.events_of(trace_target))
        if (e.message == "Memory policy state changed") changes.push_back(e);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].level, Level::Info);
    // The pressure field is the system's reading and stays Unknown; the new state comes from
    // ownership alone.
    EXPECT_EQ(changes[0].fields, (std::vector<korvel_base::trace::Field>{
                                     {"from", "Conservative"}, {"to", "Pressure"}, {"pressure", "Unknown"},
                                     {"host_known", false}}));
    EXPECT_EQ(changes[0].thread, std::optional<std::string>("korvel-memory"));

    probe.report(Ownership{}, false, false);
    clock->advance(2s);
    settle(3);
    EXPECT_EQ(probe.snapshot().decision, (Decision{Bytes{0, 0}, MemoryPolicyState::Conservative, false}));
    // The cycle above ran at 2 seconds, and these 13 run at 4 to 28 seconds after the hold began.
    // The one after them, the 17th, reaches 30 and lifts the limits.
    for (int i = 0; i < 13; ++i) {
        clock->advance(2s);
        settle(4 + i);
    }
    EXPECT_EQ(probe.snapshot().decision.limits, (Bytes{0, 0}));  // 28 seconds after the hold
    clock->advance(2s);
    settle(17);
    EXPECT_EQ(probe.snapshot().decision.limits, (Bytes{192 * mib, 64 * mib}));
}

TEST_F(ProbeFixture, CacheRejectedWakesTheProbeAtOnce) {
    auto probe = start(counter(), std::nullopt, options());
    settle(1);
    // The third argument alone starts a cycle: neither wake() nor the clock is used.
    probe.report(Ownership{}, false, true);
    settle(2);
    const auto events = capture.events_of(trace_target);
    EXPECT_EQ(*events.back().field("cache_rejected"), FieldValue(true));
    EXPECT_EQ(probe.snapshot().observation.pressure, MemoryPressure::Unknown);

    // The next periodic cycle must show the flag as used up.
    clock->advance(2s);
    settle(3);
    EXPECT_EQ(*capture.events_of(trace_target).back().field("cache_rejected"), FieldValue(false));
}

TEST_F(ProbeFixture, BusyTurningOnWakesTheProbe) {
    auto probe = start(counter(), std::nullopt, options());
    settle(1);
    // Busy goes from off to on, which starts a cycle without wake(). The 1 MiB of working bytes
    // lowers the limit to 191 MiB.
    probe.report(working(mib), true, false);
    settle(2);
    // While busy, any change of a limit wakes the host.
    EXPECT_EQ(probe.snapshot().decision.limits.cpu, 191 * mib);
    EXPECT_EQ(wakes, 2);
}

TEST_F(ProbeFixture, TwoWakesWhileACycleRunsGiveOneMoreCycle) {
    // Declared before the probe, so that they are destroyed after its thread, whose callback
    // refers to them.
    std::mutex mutex;
    std::condition_variable cv;
    bool in_callback = false;
    bool release = false;
    auto probe = start(
        [&] {
            std::unique_lock lock(mutex);
            if (in_callback) return;  // only the first call blocks
            in_callback = true;
            cv.notify_all();
            // Holds the probe thread inside its first cycle. Waiting gives up the lock, so the
            // test can take it to see in_callback and set release.
            cv.wait(lock, [&] { return release; });
        },
        std::nullopt, options());
    {
        std::unique_lock lock(mutex);
        // The time limit turns a callback that never comes into a failure instead of a test that
        // hangs.
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return in_callback; }));
    }
    // Both calls arrive while the thread is held. They are counted singly but merge into one
    // cycle, so settle(2) below would fail on a third.
    probe.wake();
    probe.wake();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    settle(2);
    EXPECT_EQ(probe.snapshot().wake_count, 2u);
}

TEST_F(ProbeFixture, ThreadWithTheLedgerSteersAdmission) {
    FakeSystem system;
    system.meminfo(16 * 1024 * 1024, 16 * 1024 * 1024);
    auto ledger = ResourceLedger::unbounded(clock);
    ProbeOptions o = options();
    o.paths = system.paths;
    auto probe = start(counter(), ledger, o);
    settle(1);
    // All 16 GiB are available and 2 GiB are kept back; there is no cgroup to lower the rest.
    EXPECT_EQ(ledger.snapshot(true).value().effective_host_budget, 14 * gib);
    EXPECT_TRUE(probe.snapshot().observation.host.has_value());
}

TEST_F(ProbeFixture, DroppingTheHandleStopsTheThread) {
    {
        auto probe = start(counter(), std::nullopt, options());
        settle(1);
        ASSERT_TRUE(probe.has_thread());
    }
    bool running = false;
    // Looks for the thread by name once the handle's scope has ended, so the thread must have
    // finished by the time the destructor returns.
    for (const auto& t : korvel_base::running_threads()) running = running || t.name == "korvel-memory";
    EXPECT_FALSE(running);

    auto moved = start(counter(), std::nullopt, options());
    // The capture belongs to the fixture and still holds the first probe's cycle, so the count
    // goes on from one.
    settle(2);
    MemoryProbe target = std::move(moved);
    // The new probe starts before the assignment ends the old one. settle(3) needs exactly one
    // waiter, so it also shows that the old thread is gone.
    target = start(counter(), std::nullopt, options());  // the first thread stops here
    settle(3);
}

TEST_F(ProbeFixture, WithoutAThreadTheSnapshotFallsBackAfterSixSeconds) {
    ProbeOptions o = options();
    // Refuses to create a thread, so no cycle ever runs and the handle has to answer from what was
    // reported to it.
    o.spawner = std::make_shared<korvel_base::RefusingSpawner>();
    auto probe = start(counter(), std::nullopt, o);
    EXPECT_FALSE(probe.has_thread());
    probe.report(working(10 * mib), false, false);
    probe.wake();

    clock->advance(6s);
    // At exactly 6 seconds the start decision still stands, and the reported 10 MiB do not count
    // yet.
    EXPECT_EQ(probe.snapshot().decision.limits.cpu, 192 * mib);  // the start decision, 6 seconds old
    clock->advance(1s);
    // Past 6 seconds the snapshot is worked out in the call itself: 192 MiB less the reported 10
    // gives 182. It remains marked as not observed, and the host is never woken.
    const ProbeSnapshot fallback = probe.snapshot();
    EXPECT_FALSE(fallback.observed);
    EXPECT_EQ(fallback.observation.sampled_at, 7s);
    EXPECT_FALSE(fallback.observation.host.has_value());
    EXPECT_EQ(fallback.decision, (Decision{Bytes{182 * mib, 64 * mib}, MemoryPolicyState::Conservative, false}));
    EXPECT_EQ(wakes, 0);
}

// The host's memory budget is the probe's decision once a cycle has observed the system; the
// home page prepares the first recent files' previews besides the selected one while no budget
// is known and under every policy but pressure.
TEST_F(ProbeFixture, TheBudgetRecordAndTheHomePagesPrefetch) {
    using host::services::memory_budget;
    using ui::home::prefetch_previews;
    EXPECT_EQ(memory_budget(std::nullopt), std::nullopt);
    EXPECT_TRUE(prefetch_previews(std::nullopt));
    ProbeOptions refused = options();
    refused.spawner = std::make_shared<korvel_base::RefusingSpawner>();
    EXPECT_EQ(memory_budget(start(counter(), std::nullopt, refused)), std::nullopt) << "no thread, no budget";

    std::optional<MemoryProbe> probe = start(counter(), std::nullopt, options());
    settle(1);
    const auto budget = memory_budget(probe);
    ASSERT_TRUE(budget);
    EXPECT_EQ(*budget, (host::services::MemoryBudget{192 * mib, 64 * mib, MemoryPolicyState::Conservative}));
    EXPECT_TRUE(prefetch_previews(budget));
    // The state alone decides about previews; a budget of zero bytes does not stop them.
    EXPECT_TRUE(prefetch_previews(host::services::MemoryBudget{0, 0, MemoryPolicyState::Adaptive}));
    Ownership overflow;
    overflow.retained = {max64, 0};
    overflow.pending_release = {1, 0};
    probe->report(overflow, false, false);
    probe->wake();
    settle(2);
    // value_or keeps a missing budget from being read. The state is asserted first so that the
    // last check really runs under pressure.
    ASSERT_EQ(memory_budget(probe).value_or(host::services::MemoryBudget{}).state, MemoryPolicyState::Pressure);
    EXPECT_FALSE(prefetch_previews(memory_budget(probe)));
}

TEST(HostOwnership, LedgerAndTilesAddUpSaturating) {
    korvel_content::reservation::LedgerSnapshot ledger;
    ledger.lifetimes[1] = {100, 200};        // retained
    // The tiles add 10 to this. A plain sum would wrap to 4, so the expected total stays at the
    // 64-bit maximum.
    ledger.lifetimes[2] = {max64 - 5, 7};    // pending release
    ledger.lifetimes[0] = {999, 999};        // working bytes are not reported
    Ownership tiles;
    tiles.retained = {1, 2};
    tiles.working = {50, 60};
    tiles.pending_release = {10, 3};
    // Both sources have working bytes, 999 in the ledger and 50 and 60 in the tiles, and neither
    // may appear in the result. The other kinds are added separately for CPU and GPU, such as 200
    // + 2 = 202 retained.
    const Ownership owned = host_ownership(ledger, tiles);
    EXPECT_EQ(owned.retained, (Bytes{101, 202}));
    EXPECT_EQ(owned.working, (Bytes{0, 0}));
    EXPECT_EQ(owned.pending_release, (Bytes{max64, 10}));
}

}  // namespace
}  // namespace memory_probe_test
}  // namespace platform::memory_probe

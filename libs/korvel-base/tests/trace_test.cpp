/*
 * Checks the path of a trace event from emit() or a level helper to the installed sink, and the
 * text it is written as. ScopedCapture replaces the shared sink for its lifetime and keeps events
 * for inspection; WriterSink filters by a setting and writes lines to a descriptor. Because the
 * sink is shared state, a test that changes it puts it back. The default sink is set up once from
 * the environment, so it is tested by running this program again as a child, which emits at
 * startup and exits.
 */
#include "korvel_base/trace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "korvel_base/io.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_base::trace {
namespace trace_test {
namespace {

TEST(Trace, CaptureKeepsTargetLevelMessageAndOrderedFields) {
    ScopedCapture capture;
    // A plain int such as -3 is kept as int64 and a literal as std::string; the std::get calls
    // below throw on any other type.
    emit("korvel::platform::memory_probe", Level::Info, "Memory policy state changed",
         {{"new", "Normal"}, {"old", std::string("Conservative")}, {"cpu_bytes", std::uint64_t{201326592}},
          {"delta", -3}, {"ratio", 0.25}, {"critical", false}});
    auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    const Event& e = events[0];
    EXPECT_EQ(e.target, "korvel::platform::memory_probe");
    EXPECT_EQ(e.level, Level::Info);
    EXPECT_EQ(e.message, "Memory policy state changed");
    ASSERT_EQ(e.fields.size(), 6u);
    const char* names[] = {"new", "old", "cpu_bytes", "delta", "ratio", "critical"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(e.fields[i].name, names[i]);
    EXPECT_EQ(std::get<std::string>(e.fields[0].value), "Normal");
    EXPECT_EQ(std::get<std::uint64_t>(e.fields[2].value), 201326592u);
    EXPECT_EQ(std::get<std::int64_t>(e.fields[3].value), -3);
    EXPECT_EQ(std::get<double>(e.fields[4].value), 0.25);
    EXPECT_EQ(std::get<bool>(e.fields[5].value), false);
    // Strings are quoted and numbers are not; no thread name is shown, as the test's thread has
    // none.
    EXPECT_EQ(format_event(e),
              "INFO korvel::platform::memory_probe: Memory policy state changed new=\"Normal\" "
              "old=\"Conservative\" cpu_bytes=201326592 delta=-3 ratio=0.25 critical=false");
}

TEST(Trace, CaptureLevelFiltersAndRestoresThePreviousSink) {
    auto before = current_sink();
    {
        ScopedCapture outer;
        {
            ScopedCapture inner(Level::Info);
            EXPECT_TRUE(enabled("tavlix::frame_pacing", Level::Info));
            EXPECT_FALSE(enabled("tavlix::frame_pacing", Level::Trace));
            trace("tavlix::frame_pacing", "Application frame interval", {{"interval_ms", 16.5}});
            warn("korvel::host", "kept");
            EXPECT_EQ(inner.events().size(), 1u);
        }
        debug("korvel::host", "to outer");
        // One event here also shows that the inner capture passed nothing on to the outer.
        ASSERT_EQ(outer.events().size(), 1u);
        EXPECT_EQ(outer.events()[0].message, "to outer");
    }
    EXPECT_EQ(current_sink(), before);
}

TEST(Trace, EventsCarryTheThreadName) {
    ScopedCapture capture;
    auto handle = spawn("korvel-test-tracer", [] { info("korvel::test", "from worker"); });
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->join());
    auto events = capture.events_of("korvel::test");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].thread, "korvel-test-tracer");
    EXPECT_EQ(format_event(events[0]), "INFO [korvel-test-tracer] korvel::test: from worker");
}

TEST(Trace, NoSinkRecordsNothing) {
    // The sink is put back by hand below, so the check between is an EXPECT: an ASSERT would
    // return early and leave the process without one.
    auto previous = install_sink(nullptr);
    EXPECT_FALSE(enabled("korvel::host", Level::Error));
    error("korvel::host", "dropped");
    install_sink(previous);
}

TEST(Trace, FieldValueLayout) {
    EXPECT_EQ(format_value(FieldValue(0.1)), "0.1");
    // This layout differs from the JSON writer's, which puts no plus sign in an exponent and gives
    // null for NaN.
    EXPECT_EQ(format_value(FieldValue(1e21)), "1e+21");
    EXPECT_EQ(format_value(FieldValue(std::nan(""))), "nan");
    EXPECT_EQ(format_value(FieldValue(std::int64_t{-9})), "-9");
    EXPECT_EQ(format_value(FieldValue(true)), "true");
    EXPECT_EQ(format_value(FieldValue(std::string("a\"b\\c\nd\x01"))), "\"a\\\"b\\\\c\\nd\\x01\"");
}

TEST(Trace, LevelNames) {
    const std::pair<Level, std::string_view> rows[] = {
        {Level::Error, "ERROR"}, {Level::Warn, "WARN"}, {Level::Info, "INFO"}, {Level::Debug, "DEBUG"}, {Level::Trace, "TRACE"}};
    for (auto [level, name] : rows) {
        EXPECT_EQ(level_name(level), name);
        EXPECT_EQ(parse_level(name), level);
    }
    // Parsing takes more than the names that are written: another case and the longer word also
    // work.
    EXPECT_EQ(parse_level("Warning"), Level::Warn);
    EXPECT_EQ(parse_level("loud"), std::nullopt);
}

TEST(WriterSink, SettingDecidesByTheMostSpecificTargetPrefix) {
    // The longest matching target wins: memory_probe is off although platform=trace covers it too,
    // and a target with no entry falls back to warn. The piece that can't be parsed is reported
    // and the rest still applies. Descriptor -1 will do because nothing is recorded.
    WriterSink sink("warn, korvel::platform=trace, korvel::platform::memory_probe=off, bogus", -1);
    EXPECT_TRUE(sink.enabled("korvel::host", Level::Warn));
    EXPECT_FALSE(sink.enabled("korvel::host", Level::Info));
    EXPECT_TRUE(sink.enabled("korvel::platform", Level::Trace));
    EXPECT_TRUE(sink.enabled("korvel::platform::picker", Level::Trace));
    EXPECT_FALSE(sink.enabled("korvel::platformer", Level::Trace));  // a prefix ends at "::"
    EXPECT_TRUE(sink.enabled("korvel::platformer", Level::Warn));
    EXPECT_FALSE(sink.enabled("korvel::platform::memory_probe", Level::Error));
    EXPECT_EQ(sink.problems(), std::vector<std::string>{"bogus"});

    WriterSink empty("", -1);
    EXPECT_FALSE(empty.enabled("korvel::host", Level::Error));
}

TEST(WriterSink, WritesOneLinePerEvent) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    WriterSink sink("debug", write_end.get());
    sink.record(Event{"korvel::runtime::cache_diagnostics", Level::Debug, "memory cache", {{"entries", 3u}}, {}, {}});
    // The write end must be closed before reading, or the loop would wait forever for end of file.
    // The one short line fits in the pipe, so writing it first doesn't block.
    write_end.reset();
    std::string text;
    std::uint8_t buf[256];
    while (auto n = read_some(read_end.get(), buf)) {
        if (*n == 0) break;
        text.append(reinterpret_cast<char*>(buf), *n);
    }
    EXPECT_EQ(text, "DEBUG korvel::runtime::cache_diagnostics: memory cache entries=3\n");
}

TEST(DefaultSink, KorvelLogDebugWritesToStandardError) {
    // The default sink is set up once per process from KORVEL_LOG, so a child process shows it.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // With no value for KORVEL_LOG the child must stay silent about the event; KORVEL_TRACE_CHILD
    // makes it emit and exit in place of running tests.
    auto quiet = korvel_testkit::run_process(self, {},
                                             {.env = {{"KORVEL_LOG", std::nullopt}, {"KORVEL_TRACE_CHILD", "1"}}});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("child event"), std::string::npos) << quiet.err;
    auto loud = korvel_testkit::run_process(self, {},
                                            {.env = {{"KORVEL_LOG", "debug"}, {"KORVEL_TRACE_CHILD", "1"}}});
    EXPECT_EQ(loud.exit_code, 0) << loud.err;
    EXPECT_NE(loud.err.find("DEBUG korvel::test: child event n=1\n"), std::string::npos) << loud.err;
    EXPECT_EQ(loud.err.find("too detailed"), std::string::npos) << loud.err;
}

// Started as its own child by KorvelLogDebugWritesToStandardError, this program emits two events
// and ends before any test runs.
[[maybe_unused]] const bool child_emitted = [] {
    // In a normal run the variable is unset and the tests go ahead.
    if (!std::getenv("KORVEL_TRACE_CHILD")) return false;
    debug("korvel::test", "child event", {{"n", 1}});
    trace("korvel::test", "too detailed");
    std::_Exit(0);
}();

}  // namespace
}  // namespace trace_test
}  // namespace korvel_base::trace

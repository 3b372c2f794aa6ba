// The command line's document: the launch step and the one line it reports, over the application
// core and the scripted reader (every form of the line) and over the real reader with generated
// projects on disk; the status of retained operations; and the open file's fingerprint.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "application_support.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/blake3.hpp"
#include "korvel_base/hex.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "control/control.hpp"
#include "korvel_base/clock.hpp"
#include "runtime/launch/launch.hpp"

namespace document_launch_test {
namespace {

using namespace std::chrono_literals;
namespace launch = runtime::launch;
namespace cmd = korvel_app::application::commands;
using korvel_app::application::Application;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_app::testing::Session;

// Drives a launch from its state to the one line it reports, and then fingerprints the open file.
// The start call takes the path out of the state and begins the load; report gives nothing until
// that load settles, then one JSON line, then nothing again. The scripted Session settles loads on
// demand under a fake clock, while tests on real files poll and sleep. A fingerprint is asked for
// repeatedly too: the first request starts a worker and later ones collect its digest from the
// cache.
std::string line(const std::optional<korvel_base::json::Value>& value) {
    return value ? korvel_base::json::to_text(*value) : std::string("(none)");
}

// Fills in what the command line would give. The generation is left for start to record.
launch::LaunchState named(std::string path, bool json_events = true, std::optional<cli::Occurrence> selection = {}) {
    launch::LaunchState state;
    state.path = std::move(path);
    state.json_events = json_events;
    state.selection = selection;
    return state;
}

TEST(LaunchStep, AppliesUnlitAlwaysAndOpensTheNamedFileOnce) {
    korvel_base::FakeClock clock;
    {
        // A state with no path: start still applies the unlit setting but opens nothing.
        Session s;
        launch::LaunchState state;
        state.unlit = true;
        launch::start(state, s.app, nullptr, clock);
        EXPECT_TRUE(s.app.unlit) << "also without a file";
        EXPECT_TRUE(s.reader->opened_paths.empty());
        EXPECT_EQ(line(launch::report(state, s.app, clock)), "(none)") << "nothing is ever reported without a file";
    }
    Session s;
    auto state = named("/projects/tower.vuve", true, cli::Occurrence{cli::OccurrenceKind::Model, 3});
    launch::start(state, s.app, nullptr, clock);
    ASSERT_EQ(s.reader->opened_paths, std::vector<std::string>{"/projects/tower.vuve"});
    // Taking the path out is what makes start harmless the second time: it finds nothing left to
    // open.
    EXPECT_FALSE(state.path) << "the path is taken";
    // The recorded generation ties the launch to this one load.
    EXPECT_EQ(state.generation, s.app.reading().load_generation);
    EXPECT_TRUE(s.app.pending_recent) << "the completion waits for the recent files";
    EXPECT_FALSE(s.app.unlit);
    launch::start(state, s.app, nullptr, clock);
    EXPECT_EQ(s.reader->opened_paths.size(), 1u) << "the launch never runs twice";
}

// One row per way an opening can settle; each row plays the frames after the launch.
TEST(LaunchReport, EveryFormOfTheLine) {
    // A row's settle function stands for the frames between the launch and its report. The
    // expected text is compared whole, so the order of the JSON keys counts, and they come out
    // alphabetically.
    struct Case {
        std::string_view name;
        std::optional<cli::Occurrence> selection;
        std::function<void(Session&)> settle;
        std::string expected;
    };
    using korvel_app::testing::model_entry;
    using korvel_app::testing::sheets;
    // Three sheets take places 0 to 2, so the model lands at 3, the number that the first row
    // selects. Occurrences count from 0.
    auto with_model = [] {
        auto catalog = sheets(3);
        catalog.push_back(model_entry("Tower"));
        return catalog;
    };
    const Case cases[] = {
        {"a model named with --model 3", cli::Occurrence{cli::OccurrenceKind::Model, 3},
         [&](Session& s) {
             // The catalog has to be open before the model can be finished, as the selected entry
             // is found in it.
             s.reader->finish_open(with_model());
             auto model = std::make_shared<korvel_app::reader::ResidentModel>();
             // These counts and diagnostics reappear in the line. The sheet and catalog rows have
             // none, and their lines carry null for the three keys instead of leaving them out.
             model->material_count = 12;
             model->texture_count = 4;
             model->diagnostics = {"texture skipped", "normals rebuilt"};
             s.finish_model(model);
         },
         R"({"diagnostics":["texture skipped","normals rebuilt"],"elapsed_ms":1250,"event":"ready","kind":"model","materials":12,"occurrence":3,"textures":4})"},
        {"a sheet named with --sheet 1", cli::Occurrence{cli::OccurrenceKind::Sheet, 1},
         [](Session& s) {
             s.reader->finish_open(sheets(3));
             s.finish_sheet();
         },
         R"({"diagnostics":null,"elapsed_ms":1250,"event":"ready","kind":"sheet","materials":null,"occurrence":1,"textures":null})"},
        {"a catalog with nothing chosen", std::nullopt,
         [](Session& s) {
             // Two sheets and no selection leave the catalog itself as the result, with a null
             // occurrence.
             s.reader->finish_open(sheets(2));
             s.app.home_shown = false;  // the reader's opened document, taken as content
         },
         R"({"diagnostics":null,"elapsed_ms":1250,"event":"ready","kind":"catalog","materials":null,"occurrence":null,"textures":null})"},
        {"a file that cannot be opened: the home page's status", std::nullopt,
         [](Session& s) {
             // The line's reason is the failure's code alone, while its detail puts the code, the
             // context and the system's message together.
             s.reader->report_failure(Failure::with_context(UserFailure::SourceUnavailable, "tower.vuve", "No such file or directory"));
             // Withdraws the request as well, so that the failed opening leaves nothing waiting.
             s.reader->edit().queued_request = false;
         },
         R"({"detail":"source.unavailable: tower.vuve: No such file or directory","event":"error","reason":"source.unavailable"})"},
        {"content that fails once the catalog is open", std::nullopt,
         [](Session& s) {
             // The catalog opens first here, and that decides the form of the line: a failure
             // after it adds catalog_open and the stage "content", which the row above lacks.
             s.reader->finish_open(sheets(2));
             s.app.home_shown = false;
             s.reader->report_failure(Failure::with_detail(UserFailure::ContentDamaged, "Malformed: bad tile"));
         },
         R"({"catalog_open":true,"detail":"content.damaged: Malformed: bad tile","event":"error","reason":"content.damaged","stage":"content"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own clock and session, so no time or load carries over from the row
        // before.
        korvel_base::FakeClock clock;
        Session s;
        auto state = named("/projects/tower.vuve", true, c.selection);
        launch::start(state, s.app, nullptr, clock);
        EXPECT_EQ(line(launch::report(state, s.app, clock)), "(none)") << "still opening";
        // Advancing after the launch gives the elapsed time. The 999 microseconds are there to be
        // cut off: 1250.999 ms is reported as 1250, not rounded to 1251.
        clock.advance(1250ms + 999us);
        c.settle(s);
        EXPECT_EQ(line(launch::report(state, s.app, clock)), c.expected);
        // Asking again changes nothing, although the load is still settled: the first line used up
        // the launch.
        EXPECT_EQ(line(launch::report(state, s.app, clock)), "(none)") << "one line only";
    }
}

TEST(LaunchReport, ANewerLoadGivesExactlyOneInterruptedLineAndNothingWithoutJsonEvents) {
    korvel_base::FakeClock clock;
    Session s;
    auto state = named("/projects/tower.vuve");
    launch::start(state, s.app, nullptr, clock);
    // A second opening replaces the launch's load before it settles, so the launch can no longer
    // be reported as ready or failed.
    s.run(cmd::OpenDocument{nullptr, "/projects/other.vuve"});
    EXPECT_EQ(line(launch::report(state, s.app, clock)), R"({"detail":"Launch interrupted by a newer operation","event":"error"})");
    // The newer document now opens, but it is not the launch's own, and the launch has already had
    // its line.
    s.reader->finish_open(korvel_app::testing::sheets(1));
    EXPECT_EQ(line(launch::report(state, s.app, clock)), "(none)");

    Session quiet;
    // With JSON events off, the launch goes through the same steps and its line is dropped.
    auto silent = named("/projects/tower.vuve", false);
    launch::start(silent, quiet.app, nullptr, clock);
    quiet.reader->finish_open(korvel_app::testing::sheets(1));
    quiet.finish_sheet();
    EXPECT_EQ(line(launch::report(silent, quiet.app, clock)), "(none)");
    // An empty started_at marks a launch that is over, so a silent one must clear it too.
    EXPECT_FALSE(silent.started_at) << "reported, though nothing was written";
}

TEST(LaunchPaths, AnInvalidPathOpensUnchangedAndShowsReplacementCharacters) {
    // The literals are split after \xFF because a hex escape takes in every hex digit that
    // follows, and the "a" of "an" is one. E2 82 is the start of a three-byte character cut short;
    // the two bytes together become a single U+FFFD.
    EXPECT_EQ(launch::display_text("/p/pl\xFF" "an\xE2\x82.vuve"), "/p/pl\uFFFD" "an\uFFFD.vuve");
    // C3 A9 is valid UTF-8 for U+00E9 and passes through unchanged.
    EXPECT_EQ(launch::display_text("/p/caf\xC3\xA9.vuve"), "/p/caf\u00E9.vuve");

    // The job opens the bytes as given: a file whose name is not UTF-8 is found and read.
    korvel_testkit::TempDir dir;
    // Keeps the raw bytes, FF included, since a converted name would not match the file on disk.
    const std::string native = (dir / "pl\xFF" "an.vuve").string();
    korvel_testkit::write_file(native, korvel_testkit::raster_sheet::bxpk_project({korvel_testkit::raster_sheet::Sheet{}}));
    auto app = Application::create(korvel_app::reader::project_reading());
    auto state = named(native);
    launch::start(state, app, nullptr);
    // Checked before the first poll, so the status is the one shown during loading. It must hold
    // the display text and not the raw byte.
    EXPECT_EQ(korvel_app::application::status::text(app.status()).find("\xFF"), std::string::npos);
    std::optional<korvel_base::json::Value> event;
    // Up to 5000 turns of at least 1 ms each, so a load that never settles fails the assertion
    // below instead of hanging the test.
    for (int turn = 0; turn < 5000 && !event; ++turn) {
        korvel_app::application::work::poll(app);
        event = launch::report(state, app);
        if (!event) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(event);
    const std::string text = line(event);
    // The real clock makes elapsed_ms vary, so only the part after it is compared. Nothing was
    // selected, yet the project's one sheet is opened as occurrence 0.
    EXPECT_NE(text.find(R"("event":"ready","kind":"sheet","materials":null,"occurrence":0)"), std::string::npos) << text;
    ASSERT_FALSE(app.recents.empty()) << "the opened file enters the recent files";
    // The recent files keep the raw bytes, unlike the status, so the file can be found again from
    // its entry.
    EXPECT_NE(app.recents.front().find("pl\xFF" "an.vuve"), std::string::npos);
}

TEST(OperationStatus, UnknownIdsFailAndRetainedOnesCarryTheirFields) {
    korvel_base::FakeClock clock;
    launch::RetainedOperations operations;
    // Nothing is retained yet, so the id gives an error and not an empty record.
    EXPECT_EQ(launch::export_operation(operations, 7, clock).error(), "Operation expired or unknown in this instance");
    launch::RetainedOperation record;
    record.status = control::OperationPhase::Settled;
    record.generation = 4;
    record.revision = 2;
    record.settled_ms = 40;
    // The elapsed time is counted from this moment. The clock moves on 1500 ms before the export,
    // so elapsed_ms is 1500 while settled_ms stays at the stored 40.
    record.accepted = clock.now();
    operations.emplace(7, record);
    clock.advance(1500ms);
    auto value = launch::export_operation(operations, 7, clock);
    ASSERT_TRUE(value) << value.error();
    // Fields that were not set are written as null. The last piece needs the delimiter j, because
    // its text ends in a bracket and a quote, which would close a plain raw string early.
    EXPECT_EQ(korvel_base::json::to_text(*value),
              R"({"detail":null,"elapsed_ms":1500,"generation":4,"operation":7,"presented_ms":null,"reason":null,)"
              R"j("revision":2,"settled_ms":40,"status":"settled","timing_origin":"accepted application dispatch (excludes host startup)"})j");
    // Having one operation on record does not help another id.
    EXPECT_FALSE(launch::export_operation(operations, 8, clock));
}

TEST(LaunchElapsed, WholeMillisecondsAndNeverBelowZero) {
    const korvel_base::Instant start;
    // 1,999,999 ns is one short of 2 ms and is cut down to 1.
    EXPECT_EQ(launch::elapsed_ms(start, start + 1999999ns), 1u);
    // An end before the start gives 0, where an unsigned difference would wrap to a huge number.
    EXPECT_EQ(launch::elapsed_ms(start + 5s, start), 0u);
    // The longest duration, 9,223,372,036,854,775,807 ns, divided by a million still comes out
    // exact.
    EXPECT_EQ(launch::elapsed_ms(start, start + korvel_base::Duration::max()), 9'223'372'036'854u);
}

// Opens a generated project through the real reader and waits until it is on view.
Application open_real(const std::filesystem::path& file, double paper_width = 10) {
    korvel_testkit::raster_sheet::Sheet sheet;
    // The width goes into the file's bytes, so projects made with 10 and 8 have different digests.
    sheet.paper_width = paper_width;
    korvel_testkit::write_file(file, korvel_testkit::raster_sheet::bxpk_project({sheet}));
    auto app = Application::create(korvel_app::reader::project_reading());
    launch::open(app, file.string(), nullptr, std::nullopt);
    // The application is returned even if the load is still pending after the last turn;
    // document_open() tells a caller whether it worked.
    for (int turn = 0; turn < 5000 && app.reading().load_pending(); ++turn) {
        korvel_app::application::work::poll(app);
        std::this_thread::sleep_for(1ms);
    }
    return app;
}

// The first request starts the worker and the repeated ones fetch its result. If the turns run
// out, the caller gets NotYetAvailable, which fails its check for a digest or a failure.
launch::FingerprintAnswer fingerprint_when_ready(launch::FingerprintCache& cache, Application& app) {
    auto answer = launch::fingerprint_open_file(cache, app);
    for (int turn = 0; turn < 5000 && std::holds_alternative<launch::NotYetAvailable>(answer); ++turn) {
        std::this_thread::sleep_for(1ms);
        answer = launch::fingerprint_open_file(cache, app);
    }
    return answer;
}

TEST(Fingerprint, NotYetThenTheDigestAndANewWorkerForAnotherFile) {
    korvel_testkit::TempDir dir;
    launch::FingerprintCache cache;
    {
        Session none;
        EXPECT_EQ(launch::fingerprint_open_file(cache, none.app), launch::FingerprintAnswer(launch::FingerprintFailure{"No file is open"}));
    }
    auto app = open_real(dir / "a.vuve");
    ASSERT_TRUE(app.reading().document_open());
    // The hash is made in the background, so even a small file is answered with "not yet" the
    // first time.
    EXPECT_EQ(launch::fingerprint_open_file(cache, app), launch::FingerprintAnswer(launch::NotYetAvailable{}));
    const auto first = fingerprint_when_ready(cache, app);
    ASSERT_TRUE(std::holds_alternative<launch::Fingerprint>(first));
    const std::string hex = std::get<launch::Fingerprint>(first).hex;
    const auto bytes = korvel_testkit::read_file(dir / "a.vuve");
    // The expected digest is worked out here from the file on disk, so a digest of anything but
    // the file's full contents would differ. BLAKE3 gives 32 bytes, hence 64 hex digits.
    EXPECT_EQ(hex, korvel_base::hex::encode(std::span<const std::uint8_t>(korvel_base::blake3::hash(bytes))));
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(launch::fingerprint_open_file(cache, app), first) << "cached";

    // The same cache is now asked about another application's document. Returning the old digest
    // here would describe the wrong file.
    auto other = open_real(dir / "b.vuve", 8);
    EXPECT_EQ(launch::fingerprint_open_file(cache, other), launch::FingerprintAnswer(launch::NotYetAvailable{}))
        << "another document invalidates the cached text";
    const auto second = fingerprint_when_ready(cache, other);
    ASSERT_TRUE(std::holds_alternative<launch::Fingerprint>(second));
    EXPECT_NE(std::get<launch::Fingerprint>(second).hex, hex);
}

TEST(Fingerprint, AWorkerThatCannotStartOrAPoisonedSessionFailsVisibly) {
    korvel_testkit::TempDir dir;
    auto app = open_real(dir / "a.vuve");
    launch::FingerprintCache cache;
    // Refuses each start with EAGAIN, whose system message appears in the answer.
    korvel_base::RefusingSpawner refusing(EAGAIN);
    const auto answer = launch::fingerprint_open_file(cache, app, refusing);
    ASSERT_TRUE(std::holds_alternative<launch::FingerprintFailure>(answer));
    EXPECT_TRUE(std::get<launch::FingerprintFailure>(answer).text.starts_with("Cannot fingerprint the open file: Resource temporarily unavailable"))
        << std::get<launch::FingerprintFailure>(answer).text;
    // A worker that never started must not count as pending, or later requests would wait for it.
    // The request below uses the same cache and does get a new answer.
    EXPECT_FALSE(cache.pending);

    // A session left poisoned by a failed holder is reported, not read.
    app.reader->session()->poison();
    const auto poisoned = fingerprint_when_ready(cache, app);
    ASSERT_TRUE(std::holds_alternative<launch::FingerprintFailure>(poisoned));
    EXPECT_EQ(std::get<launch::FingerprintFailure>(poisoned).text,
              "Cannot fingerprint the open file: poisoned lock: another task failed inside");
}

// The agent control's answer: the digest its state holds for the current document session comes
// back at once, with no worker started; one of another session does not, and a digest a worker
// made is kept in the state with its session.
TEST(Fingerprint, TheControlStateKeepsTheSessionsDigest) {
    korvel_testkit::TempDir dir;
    auto app = open_real(dir / "a.vuve");
    // The control state pairs its digest with this number; the digest counts only while the two
    // agree.
    const std::uint64_t session = app.reading().document_revision;
    control::ControlState control = control::session_state(
        korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second, control::EndpointKind::StandardStreams,
        "7-1", std::make_shared<korvel_base::FakeClock>());
    // Serves as a detector: an attempt to start a worker shows up as a failure.
    korvel_base::RefusingSpawner refusing(EAGAIN);
    // Far too short to be a real digest, so getting it back proves that the file was not hashed.
    control.source_fingerprint = "ab";
    control.last_document_session = session;
    EXPECT_EQ(launch::fingerprint_open_file(control, app, refusing), launch::FingerprintAnswer(launch::Fingerprint{"ab"}));
    EXPECT_FALSE(control.fingerprint.pending);

    // Held for another session, or empty (a file the agent did not open): the file is hashed.
    for (const auto& [held, held_session] : {std::pair<std::string, std::uint64_t>{"ab", session + 1}, {"", session}}) {
        control.source_fingerprint = held;
        control.last_document_session = held_session;
        const auto refused = launch::fingerprint_open_file(control, app, refusing);
        ASSERT_TRUE(std::holds_alternative<launch::FingerprintFailure>(refused)) << held_session;
        // A failed attempt leaves the held text as it was.
        EXPECT_EQ(control.source_fingerprint, held);
    }
    // Without the refusing spawner the worker runs. The state still holds the empty text from the
    // last pair, so the digest found below can only come from the hash.
    auto answer = launch::fingerprint_open_file(control, app);
    for (int turn = 0; turn < 5000 && std::holds_alternative<launch::NotYetAvailable>(answer); ++turn) {
        std::this_thread::sleep_for(1ms);
        answer = launch::fingerprint_open_file(control, app);
    }
    ASSERT_TRUE(std::holds_alternative<launch::Fingerprint>(answer));
    const auto bytes = korvel_testkit::read_file(dir / "a.vuve");
    EXPECT_EQ(control.source_fingerprint,
              korvel_base::hex::encode(std::span<const std::uint8_t>(korvel_base::blake3::hash(bytes))));
    // Stored beside the digest, so that the next request in this session is answered from the
    // state.
    EXPECT_EQ(control.last_document_session, session);

    // No document: "No file is open", whatever the state holds.
    Session none;
    // The state holds a real digest by now, so this shows that the open document is checked before
    // it.
    EXPECT_EQ(launch::fingerprint_open_file(control, none.app),
              launch::FingerprintAnswer(launch::FingerprintFailure{"No file is open"}));
}

}  // namespace
}  // namespace document_launch_test

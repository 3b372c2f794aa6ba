// Retained operations over the real core with a fake clock and completion counters the test
// moves: ids and supersession, the viewport wait, frames that never finish without a tracker,
// the expectation of awaited content, and the agent's home over a shown sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "control/actions.hpp"
#include "control/control.hpp"
#include "control/operations.hpp"
#include "control/snapshot.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace control {
namespace control_operations_test {
namespace {

using korvel_app::application::Application;
using korvel_base::json::Value;
using korvel_control::Command;
using namespace std::chrono_literals;

// Stands in for the window side and keeps what the tests read back: the last requested repaint
// delay and the number of dropped flight requests. One pixel per point makes a view area in points
// equal its physical size, so 1280 by 800 is reported unchanged.
class FakeUi final : public UiPort {
public:
    float pixels_per_point() const override { return 1; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration delay) override { repaint_after = delay; }
    void clear_flight_request() override { ++flight_clears; }
    std::optional<korvel_base::Duration> repaint_after;
    int flight_clears = 0;
};

std::string text(const Value& v) { return korvel_base::json::to_text(v); }

// Owns everything an operation touches, so each test or table row starts with fresh ids and a
// clock of its own. `clock` is declared before `control` because members are initialised in
// declaration order and the session is given the clock.
struct Harness {
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    ControlState control;
    Application app;
    FakeUi ui;
    HostRecord host{1280, 720};

    Harness()
        : control(session_state(korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second,
                                EndpointKind::StandardStreams, "7-1", clock)),
          app(Application::create(korvel_app::reader::project_reading())) {
        // An engaged tracker with nothing finished yet, so operations can wait for frames. The
        // test without a tracker resets this again.
        host.completion = HostRecord::Completion{};
    }

    actions::ArmResult run(Command::Value op) { return actions::execute(control, Command{std::move(op)}, app, ui, host); }
    void update() { snapshot::update(control, app, ui, host); }
    // The renderer finishes every frame submitted so far, and one more is under way.
    void finish_frames() {
        // From zero the first call gives 2 frames, 2 completed and 3 submitted, the next 4, 4 and
        // 5. Completed grows on every call, and submitted stays one ahead of it.
        auto& c = *host.completion;
        c.frames += 2;
        c.completed = c.frames;
        c.submitted = c.frames + 1;
        c.ready = true;
    }
    runtime::launch::RetainedOperation& record(std::uint64_t id) { return control.operations.at(id); }
    std::string status(std::uint64_t id) { return std::string(operation_status::status_word(record(id).status)); }

    // A generated two-sheet project opened through the real reader, its first sheet shown.
    std::shared_ptr<korvel_testkit::MemorySource> source = std::make_shared<korvel_testkit::MemorySource>(
        korvel_testkit::raster_sheet::bxpk_project({{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}},
                                                    {.title = "Roof", .paper_width = 3, .paper_height = 1.2, .levels = {{100}}}}));
    // Only starts the load; the sheet appears once `settle` has polled the work in. The job
    // captures its own shared pointer, so the source stays alive as long as the job does, whatever
    // happens to the harness.
    void open() {
        app.execute(korvel_app::application::commands::OpenDocument{
            korvel_app::reader::loading::make_open_job(
                [source = source](const std::atomic<bool>&)
                    -> std::expected<korvel_app::reader::Document, korvel_app::failure::Failure> {
                    auto document = korvel_app::reader::Document::open(source, 25'165'824);
                    if (!document) return std::unexpected(korvel_app::failure::Failure::from_content_error(document.error()));
                    return std::move(*document);
                }),
            "/projects/Tower.vuve"});
    }
    // Loading runs in real time, so the fake clock cannot drive it: the loop polls and sleeps for
    // at most 5000 turns of a millisecond or more. It gives up without an error, so a caller must
    // check afterwards that the sheet is shown.
    void settle() {
        for (int turn = 0; turn < 5000 && app.reading().load_pending(); ++turn) {
            korvel_app::application::work::poll(app);
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST(RetainedOperations, ConsecutiveIdsSupersedeAndSettleOnceTheFrameIsDone) {
    Harness h;
    h.update();
    auto first = h.run(Command::Lighting{.lit = false});
    // No update runs between the two commands, so the first is superseded while still queued and
    // gets no presentation time.
    auto second = h.run(Command::Lighting{.lit = true});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(text(*first), R"({"operation":1,"status":"queued"})");
    EXPECT_EQ(text(*second), R"({"operation":2,"status":"queued"})");
    EXPECT_EQ(h.status(1), "superseded");
    EXPECT_EQ(h.ui.flight_clears, 2) << "each accepted change drops a pending walk-or-fly request";
    const std::uint64_t before = h.control.revision;
    h.update();
    EXPECT_EQ(h.control.revision, before + 1) << "the reset snapshot advances the revision";
    EXPECT_EQ(h.record(2).revision, h.control.revision);
    EXPECT_EQ(h.status(2), "queued") << "no frame has finished yet";
    EXPECT_EQ(h.ui.repaint_after, 16ms);
    // Both commands were accepted before the clock moved, so the update at 40 ms stamps presented
    // and settled with the same 40.
    h.clock->advance(40ms);
    h.finish_frames();
    h.update();
    EXPECT_EQ(h.status(2), "settled") << "the home page is at rest";
    EXPECT_EQ(h.record(2).presented_ms, 40u);
    EXPECT_EQ(h.record(2).settled_ms, 40u);
    // A settled operation is superseded by the next one; cancel refuses it and changes nothing.
    auto cancel = h.run(Command::Cancel{.operation = 2});
    ASSERT_FALSE(cancel);
    EXPECT_EQ(cancel.error().message, "Only the identified pending load can be canceled");
    EXPECT_EQ(h.ui.flight_clears, 2) << "a refused cancel changes nothing";
    ASSERT_TRUE(h.run(Command::Home{}));
    EXPECT_EQ(h.status(2), "superseded");
    // A superseded record can still be read. It was replaced before a frame finished, so both
    // times are null, while the elapsed time is the 40 ms on the clock.
    auto polled = h.run(Command::Operation{.operation = 1});
    ASSERT_TRUE(polled);
    // The last piece needs the j delimiter because its text contains a closing bracket followed by
    // a quote, which would end a plain raw string early.
    EXPECT_EQ(text(*polled), R"({"detail":null,"elapsed_ms":40,"generation":0,"operation":1,"presented_ms":null,)"
                             R"("reason":null,"revision":2,"settled_ms":null,"status":"superseded",)"
                             R"j("timing_origin":"accepted application dispatch (excludes host startup)"})j");
}

// Every nonzero byte tried here reads as requested, and among them only 3 also reads as captured;
// 4 is requested without capture.
TEST(ObservableState, FlightReadsTheExploreByteAndDemoIsFalse) {
    struct Case {
        std::uint8_t state;
        std::string_view flight;
    };
    const Case cases[] = {
        {0, R"({"captured":false,"requested":false,"speed_mps":1.5})"},
        {1, R"({"captured":false,"requested":true,"speed_mps":1.5})"},
        {3, R"({"captured":true,"requested":true,"speed_mps":1.5})"},
        {4, R"({"captured":false,"requested":true,"speed_mps":1.5})"},
    };
    Harness h;
    h.host.flight_speed_mps = 1.5f;
    for (const Case& c : cases) {
        h.host.flight_state = c.state;
        const Value observed = observable_state(h.app, h.host);
        const auto& members = *observed.if_object();
        EXPECT_EQ(text(*members.find("flight")), c.flight) << int(c.state);
        EXPECT_EQ(*members.find("demo"), Value(false));
        // The complete key list is compared, so adding, dropping or renaming a member of the
        // observable state fails here.
        std::vector<std::string> keys;
        for (const auto& [key, value] : members) keys.emplace_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"active_model", "active_sheet", "camera", "demo", "environment", "flight",
                                                  "generation", "home", "lighting", "render_options", "selected",
                                                  "session", "sheet", "source_model"}));
    }
    // With no project open nothing is selected, active or in session.
    const Value observed = observable_state(h.app, h.host);
    for (std::string_view key : {"active_model", "active_sheet", "selected", "session"})
        EXPECT_TRUE(observed.if_object()->find(key)->is_null()) << key;
}

TEST(RetainedOperations, ARequestedViewportWaitsTwoSecondsThenFails) {
    struct Case {
        korvel_base::Duration realised_after;  // or never, when longer than the wait
        korvel_base::Duration checked_at;
        std::string_view status;
    };
    // The first row gets its size at 1500 ms, within the wait, and settles. The other two do not
    // get it: at exactly 2 s the record is still queued, so the limit itself belongs to the wait,
    // and at 2500 ms it has failed.
    const Case cases[] = {{1500ms, 1500ms, "settled"}, {10s, 2s, "queued"}, {10s, 2500ms, "failed"}};
    for (const Case& c : cases) {
        Harness h;
        h.host.view_area = {0, 0, 1280, 800};
        ASSERT_TRUE(h.run(Command::Home{}));
        // The home command asks for no window size, so the test marks the record as waiting for
        // one by hand. The reference stays in use across the updates below, so the record must not
        // be moved or replaced in between.
        auto& record = h.record(1);
        record.viewport_pending = true;
        record.requested_viewport = {1024, 768};
        h.update();
        h.clock->advance(c.checked_at);
        // With a first time of 10 s the condition is false in both later rows and the area stays
        // 1280 by 800, the size the failure text must name.
        if (c.realised_after <= c.checked_at) h.host.view_area = {0, 0, 1024, 768};
        h.finish_frames();
        h.update();
        // The resize itself changes the state: its frame must finish too.
        h.finish_frames();
        h.update();
        EXPECT_EQ(h.status(1), c.status) << c.checked_at.count();
        if (c.status == "failed") {
            EXPECT_EQ(record.detail, "Window manager did not realize requested viewport; actual physical size [1280, 800]");
        }
    }
}

TEST(RetainedOperations, WithoutATrackerNothingPresentsYetRecordsFailOrAreSuperseded) {
    Harness h;
    h.host.completion.reset();
    h.host.view_area = {0, 0, 1280, 800};
    ASSERT_TRUE(h.run(Command::Home{}));
    h.record(1).viewport_pending = true;
    h.record(1).requested_viewport = {64, 64};
    for (int i = 0; i < 5; ++i) h.update();
    EXPECT_EQ(h.status(1), "queued");
    // Without a tracker the settle frame is the largest 64-bit number, which no finished-frame
    // count will reach, so nothing can present by accident.
    EXPECT_EQ(h.control.settle_frame, std::numeric_limits<std::uint64_t>::max());
    // Failing needs no finished frame: 3 s on the clock is past the two-second wait.
    h.clock->advance(3s);
    h.update();
    EXPECT_EQ(h.status(1), "failed");
    // The home page would settle at once with finished frames; without a tracker it stays queued
    // until a newer navigation generation supersedes it.
    ASSERT_TRUE(h.run(Command::Lighting{.lit = false}));
    for (int i = 0; i < 5; ++i) h.update();
    EXPECT_EQ(h.status(2), "queued");
    EXPECT_FALSE(h.record(2).presented_ms);
    // Nothing is loading, yet the command still moves the load generation on; the assertion below
    // confirms this first, since the superseding rests on it.
    h.app.execute(korvel_app::application::commands::CancelLoading{});
    ASSERT_NE(h.app.reading().load_generation, h.record(2).generation);
    h.update();
    EXPECT_EQ(h.status(2), "superseded");
}

TEST(RetainedOperations, AwaitedContentIsCheckedOnceTheReaderIsIdle) {
    Harness h;
    h.open();
    h.update();
    // Expects sheet 9, which the opening never shows: queued while the reader works, then failed
    // with the status line.
    h.control.last_snapshot = Value(nullptr);
    h.control.operations.clear();
    // Opened directly and not through a command, so the test chooses the expectation itself.
    open_operation(h.control, h.app, h.ui, h.host, Expectation{.awaiting = true, .kind = 1, .occurrence = 9});
    h.update();
    EXPECT_EQ(h.status(1), "queued");
    h.settle();
    ASSERT_TRUE(h.app.sheet_on_view());
    h.finish_frames();
    h.update();
    EXPECT_EQ(h.status(1), "failed");
    EXPECT_EQ(h.record(1).detail, korvel_app::application::status::text(h.app.status()));

    // The expectation table over the shown sheet: kind, the `document` flag, `expects_session`,
    // and whether the session is another than the record's.
    const std::uint64_t sheet = h.app.reading().content_index;
    const std::uint64_t session = h.app.reading().document_revision;
    struct Case {
        std::uint64_t kind;
        std::uint64_t occurrence;
        bool document;
        bool expects_session;
        bool session_changed;
        bool holds;
    };
    // Kind 2 holds for the shown sheet although the occurrence given is 0, kind 1 needs the shown
    // index, and kind 0 fails even with the right one. When a document record expects another
    // session, an unchanged session fails it, and a changed one passes in both rows that try it.
    const Case cases[] = {
        {2, 0, false, false, false, true},        {1, sheet, false, false, false, true},
        {1, sheet + 1, false, false, false, false}, {0, sheet, false, false, false, false},
        {2, 0, true, false, false, true},         {2, 0, true, true, false, false},
        {2, 0, true, true, true, true},           {1, sheet, true, true, true, true},
    };
    for (const Case& c : cases) {
        open_operation(h.control, h.app, h.ui, h.host,
                       Expectation{.awaiting = true, .expects_session = c.expects_session,
                                   .session = c.session_changed ? session + 1 : session, .kind = c.kind, .occurrence = c.occurrence});
        auto& record = h.record(h.control.last_operation);
        record.document = c.document;
        // The first update takes the new record into a snapshot, and the second, after finished
        // frames, judges it.
        h.update();
        h.finish_frames();
        h.update();
        // A shown sheet stops at presented in this harness, whereas the home page goes on to
        // settled.
        EXPECT_EQ(h.status(h.control.last_operation), c.holds ? "presented" : "failed")
            << c.kind << " " << c.document << c.expects_session << c.session_changed;
        if (c.holds) {
            EXPECT_FALSE(record.awaiting);
        }
    }
}

// Showing home hides the sheet without closing the document: the session number stays in the
// snapshot while its view turns null.
TEST(RetainedOperations, HomeOverAShownSheetKeepsTheSession) {
    Harness h;
    h.open();
    h.settle();
    ASSERT_TRUE(h.app.sheet_on_view());
    const std::uint64_t session = h.app.reading().document_revision;
    h.update();
    ASSERT_TRUE(h.run(Command::Home{}));
    h.update();
    EXPECT_TRUE(h.app.home_shown);
    EXPECT_TRUE(h.app.reading().document_open());
    const Value state = snapshot::tree(h.control.current_snapshot);
    EXPECT_EQ(*state.if_object()->find("session"), Value(session));
    EXPECT_TRUE(state.if_object()->find("view")->is_null());
    EXPECT_EQ(*state.if_object()->find("home"), Value(true));
    h.finish_frames();
    h.update();
    EXPECT_EQ(h.status(1), "settled") << "the home page settles even while the viewer is not ready";
}

TEST(RetainedOperations, ASessionChangeTakesTheFingerprintOfTheAgentsOpen) {
    // Both passes expect the operation to present; they differ only in whether the fingerprint can
    // be read from its cell. A poisoned cell gives an empty fingerprint and must not hold up the
    // session change.
    for (const bool poisoned : {false, true}) {
        Harness h;
        h.update();
        h.open();
        open_operation(h.control, h.app, h.ui, h.host, Expectation{.awaiting = true, .expects_session = true, .kind = 2});
        h.record(1).document = true;
        *h.control.fingerprint_cell->lock().value() = "abc";
        if (poisoned) h.control.fingerprint_cell->poison();
        // The load finishes before the single update that follows, so that one update must both
        // notice the new session and take the fingerprint.
        h.settle();
        h.update();
        EXPECT_EQ(h.control.last_document_session, h.app.reading().document_revision);
        EXPECT_EQ(h.control.source_fingerprint, poisoned ? "" : "abc");
        h.finish_frames();
        h.update();
        EXPECT_EQ(h.status(1), "presented") << "a new document session was expected and began";
    }
}

}  // namespace
}  // namespace control_operations_test
}  // namespace control

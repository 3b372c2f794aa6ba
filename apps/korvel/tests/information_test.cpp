// The information dialog: its slot, the memory texts and their throttle, the cache trace events,
// the about view's pieces, the documents beside the program and the shortcuts view, in scripted
// frames of the whole shell where the behaviour shows there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "host/services.hpp"
#include "host/services/menu.hpp"
#include "korvel_app/application/status.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_base/trace.hpp"
#include "runtime/cache_diagnostics.hpp"
#include "shell_frames.hpp"
#include "ui/dialogs/information/information.hpp"
#include "ui/menu/documents.hpp"
#include "ui_frames.hpp"

namespace information_test {
namespace {

using namespace shell_test;
namespace info = ui::information;
namespace tk = ui::tk;
using korvel_base::Instant;
using std::chrono::milliseconds;
using std::chrono::seconds;

// 2^20 bytes as a 64-bit value, so that products such as 8192 * MiB (2^33) do not overflow 32
// bits.
constexpr std::uint64_t MiB = 1048576;

// Asks the shell for its slot anew at each call. What open and close do through it lands in the
// shell's own fields, which is why the tests read f.host.shell afterwards and never the slot.
info::InformationDialogSlot slot_of(ShellFrames& f) { return ui::shell::information_slot(f.host.shell); }

bool shows_text(const ShellFrames& f, std::string_view text) { return f.text_shape(text).has_value(); }

// ---- The slot ----

TEST(InformationSlot, OpeningClosingAndFocusTargets) {
    // One call to open: the dialog value it starts from, the view asked for (nullopt asks for
    // closing) and the value expected afterwards.
    struct Case {
        const char* name;
        std::uint8_t before;
        std::optional<std::uint8_t> wanted;
        std::uint8_t after;
        bool focus_main_menu;  // else the earlier target is kept (open) or the focused widget (closed)
    };
    const Case cases[] = {
        {"closed to about", info::view::closed, info::view::about, info::view::about, false},
        {"diagnostics to about keeps the target", info::view::diagnostics, info::view::about, info::view::about, false},
        {"from the menu state", info::view::menu, info::view::diagnostics, info::view::diagnostics, true},
        {"from the settings state", info::view::settings, info::view::about, info::view::about, true},
        {"none closes an open view", info::view::shortcuts, std::nullopt, info::view::closed, false},
        {"none leaves closed closed", info::view::closed, std::nullopt, info::view::closed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFrames f;
        f.run();
        // An id other than main-menu, so that a target left alone can be told from one that open
        // replaced.
        const tk::Id earlier = tk::Id::from("earlier-target");
        f.host.shell.open_dialog = c.before;
        f.host.shell.focus_return = earlier;
        // Any text will do here; it only has to be present, so that the cases that close can show
        // it being dropped.
        f.host.shell.information.memory_snapshot = "kept";
        info::open(slot_of(f), f.host.shell.information, f.ctx(), c.wanted);
        EXPECT_EQ(f.host.shell.open_dialog, c.after);
        // Expected of every case, the two that end closed included.
        EXPECT_TRUE(f.host.shell.information_just_opened);
        // Starting from the menu or the settings state, focus must go back to the main menu
        // button. For the other cases the kept target is checked only where the starting value is
        // not numbered above about, so this test leans on the numeric order of the view constants.
        if (c.focus_main_menu) {
            EXPECT_EQ(f.host.shell.focus_return, tk::Id::from("main-menu"));
        } else if (c.before <= info::view::about) {
            EXPECT_EQ(f.host.shell.focus_return, earlier);
        }
        // Only a request without a view discards the snapshot; moving from one view to another is
        // not checked for it.
        if (c.before <= info::view::about && !c.wanted) EXPECT_FALSE(f.host.shell.information.memory_snapshot);
    }
}

TEST(InformationSlot, CloseDiscardsTheSnapshotAndCloseButtonFocusIsFirstFrameOnly) {
    ShellFrames f;
    f.run();
    // Opening marks the dialog as just opened, and the next frame acts on that mark by focusing
    // the close button, so the focus can only be checked after a run.
    info::open(slot_of(f), f.host.shell.information, f.ctx(), info::view::diagnostics);
    f.run();
    const tk::Id close_button = tk::Id::from("information-dialog").with("dialog-close");
    EXPECT_EQ(f.ctx().focused(), close_button);
    // Only the first frame asks: focus moved elsewhere stays there.
    f.ctx().request_focus(tk::Id::from("memory-summary"));
    // These frames give the dialog the chance to take the focus back. If the just-opened mark
    // outlived its first frame, the close button would be focused again here.
    f.run();
    f.run();
    EXPECT_NE(f.ctx().focused(), close_button);
    EXPECT_FALSE(f.host.shell.information_just_opened);
    // Set by hand so that there is something to discard. No frame runs between close and the
    // checks, so close itself must reset both the view and the snapshot.
    f.host.shell.information.memory_snapshot = "GPU 1 MiB";
    info::close(slot_of(f), f.host.shell.information, f.ctx());
    EXPECT_EQ(f.host.shell.open_dialog, info::view::closed);
    EXPECT_FALSE(f.host.shell.information.memory_snapshot);
}

// F1 closes the dialog only when the shortcuts view is the one showing. From closed or from
// another view it leads to the shortcuts.
TEST(InformationSlot, F1TogglesShortcutsAndEscapeCloses) {
    ShellFrames f;
    f.run();
    // The key press changes the open view within its own frame; the text is looked for only after
    // one more frame has drawn the dialog.
    f.run({press(Key::F1)});
    EXPECT_EQ(f.host.shell.open_dialog, info::view::shortcuts);
    f.run();
    EXPECT_TRUE(shows_text(f, "Keyboard & mouse shortcuts"));
    f.run({press(Key::F1)});
    EXPECT_EQ(f.host.shell.open_dialog, info::view::closed);
    // F1 over the diagnostics view switches to the shortcuts view; Escape closes.
    info::open(slot_of(f), f.host.shell.information, f.ctx(), info::view::diagnostics);
    f.run({press(Key::F1)});
    EXPECT_EQ(f.host.shell.open_dialog, info::view::shortcuts);
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.host.shell.open_dialog, info::view::closed);
}

TEST(InformationSlot, MenuEntriesOpenTheViews) {
    ShellFrames f;
    f.run();
    for (auto [kind, shown] : {std::pair{ui::menu::kind::about, info::view::about}, std::pair{ui::menu::kind::diagnostics, info::view::diagnostics},
                               std::pair{ui::menu::kind::shortcuts, info::view::shortcuts}}) {
        // Puts the shell in the state it has while the menu is open, on each pass. That state is
        // what makes open return the focus to the main menu button; left at the previous view, the
        // focus target would be kept instead.
        f.host.shell.open_dialog = info::view::menu;
        // Calls the menu's service directly with the entry's kind, so the mapping from entry to
        // view is checked without finding and clicking the entry.
        ui::menu::main_menu_services(f.host, f.ctx(), kind, 0);
        EXPECT_EQ(f.host.shell.open_dialog, shown);
        EXPECT_EQ(f.host.shell.focus_return, tk::Id::from("main-menu"));
    }
}

// ---- Memory texts ----

info::MemoryReport ledger_report(std::uint64_t gpu, std::uint64_t cpu, std::optional<std::uint64_t> gpu_limit = {},
                                 std::optional<std::uint64_t> cpu_limit = {}) {
    // Limits left out stay nullopt, which the summary shows by leaving out the "/ limit" part.
    info::MemoryReport r;
    // The ledger is optional and must exist before its fields are written. Its presence also
    // decides the source of the texts: with a ledger they use its totals, without one they fall
    // back on the tile caches.
    r.ledger = info::LedgerTotals{};
    r.ledger->committed_gpu_bytes = gpu;
    r.ledger->committed_cpu_bytes = cpu;
    r.ledger->gpu_limit_bytes = gpu_limit;
    r.ledger->cpu_limit_bytes = cpu_limit;
    return r;
}

TEST(MemoryTexts, MebibytesRoundHalfUpAndSaturate) {
    // 524288 is exactly half a MiB and rounds up; one byte less rounds down to 0.
    EXPECT_EQ(info::mib_text(524288), "1 MiB");
    EXPECT_EQ(info::mib_text(524287), "0 MiB");
    EXPECT_EQ(info::mib_text(3 * MiB + 524288), "4 MiB");
    // 2^64 - 1 bytes is just under 2^44 MiB and rounds up to it. Adding the half before dividing
    // would wrap round and give 0 MiB instead.
    EXPECT_EQ(info::mib_text(UINT64_MAX), "17592186044416 MiB");
    // 20 and 5 together exceed 10, so a plain unsigned subtraction would wrap to a huge number;
    // the result stops at 0.
    EXPECT_EQ(info::resident_bytes(10, 20, 5), 0u);
    info::MemoryReport r;
    // With one more byte from the GPU side the sum reaches the top of the 64-bit range, where it
    // must stay and not wrap to a small number.
    r.tiles.ram_rgb_bytes = UINT64_MAX - 1;
    r.tiles.total_gpu_bytes = 1;
    EXPECT_EQ(r.ram_cache_bytes(), UINT64_MAX);
}

TEST(MemoryTexts, SummaryWithAndWithoutLimits) {
    // The bytes C2 B7 are the middle dot in UTF-8.
    EXPECT_EQ(info::summary_text(ledger_report(12 * MiB, 40 * MiB)), "GPU 12 MiB \xC2\xB7 RAM 40 MiB");
    EXPECT_EQ(info::summary_text(ledger_report(12 * MiB, 40 * MiB, 512 * MiB, 2048 * MiB)),
              "GPU 12 MiB / 512 MiB \xC2\xB7 RAM 40 MiB / 2048 MiB");
    // Without a ledger the summary takes its numbers and limits from the tile caches. The RAM
    // figure draws on the GPU fields too, and not as a plain sum: 1 MiB of RGB, 2 MiB on the GPU
    // and 1 MiB pending give 7 MiB, not 4.
    info::MemoryReport tiles;
    tiles.tiles.total_gpu_bytes = 2 * MiB;
    tiles.tiles.gpu_budget_bytes = 64 * MiB;
    tiles.tiles.ram_rgb_bytes = 1 * MiB;
    tiles.tiles.pending_gpu_bytes = 1 * MiB;
    tiles.tiles.ram_budget_bytes = 192 * MiB;
    EXPECT_EQ(info::summary_text(tiles), "GPU 2 MiB / 64 MiB \xC2\xB7 RAM 7 MiB / 192 MiB");
    // Only the report is filled in and no summary has been stored, so the menu row must build its
    // short form from the report itself.
    info::MemoryTexts texts;
    texts.report = ledger_report(12 * MiB, 40 * MiB);
    EXPECT_EQ(info::memory_row_value(texts), "GPU 12M \xC2\xB7 RAM 40M");
}

TEST(MemoryTexts, ResidencyOrderAndDeviceTexts) {
    info::TileCaches t;
    t.state = "Fully cached";
    // Several conditions hold at once here, which fixes their order: zero rings win over a full
    // cache, a full cache wins over speculation, and only then does speculate choose between the
    // last two texts.
    t.rings_enabled = false;
    t.speculate = true;
    EXPECT_EQ(info::residency_text(t), "Speculation disabled (zero rings)");
    t.rings_enabled = true;
    EXPECT_EQ(info::residency_text(t), "No further preparation needed");
    t.state = "Preparing";
    EXPECT_EQ(info::residency_text(t), "Visible detail first");
    // With rings enabled and the cache not yet full, switching speculation off is what reads as
    // paused.
    t.speculate = false;
    EXPECT_EQ(info::residency_text(t), "Paused for pressure");

    using Kind = info::DriverMemoryReading::Kind;
    // After the kind, the values stand in the order recommended working set, total, usage,
    // available, budget. The zeros only hold places: in the last entry 300 MiB is the third value
    // and so the usage, 4096 MiB the fifth and so the budget.
    const std::pair<info::DriverMemoryReading, std::string> devices[] = {
        {{Kind::Unavailable}, "Driver memory: unavailable"},
        {{Kind::SharedAllowance}, "Shared host/GPU memory allowance; process driver usage unavailable"},
        {{Kind::SharedWithRecommendation, 512 * MiB},
         "Shared host/GPU allowance; driver recommended GPU working set 512 MiB; process driver usage unavailable"},
        {{Kind::DeviceWide, 0, 8192 * MiB, 1024 * MiB, 7168 * MiB},
         "Selected device-wide usage 1024 MiB / total 8192 MiB / available 7168 MiB; process budget unavailable"},
        {{Kind::ProcessBudget, 0, 0, 300 * MiB, 0, 4096 * MiB}, "Driver process usage 300 MiB / recommended budget 4096 MiB"},
    };
    for (const auto& [reading, expected] : devices) EXPECT_EQ(info::device_text(reading), expected);

    // A report with tile caches but no ledger and no device reading: the detail text must still
    // fill those sentences, with "unavailable" and the conservative telemetry.
    info::MemoryReport r;
    r.tiles = t;
    const std::string detail = info::detail_text(r);
    EXPECT_NE(detail.find("\nPreparing \xC2\xB7 Paused for pressure\nComplete-sheet GPU estimate: unavailable\n"), std::string::npos);
    EXPECT_NE(detail.find("Driver memory: unavailable. Host telemetry Conservative."), std::string::npos);
    auto ledger = ledger_report(12 * MiB, 40 * MiB);
    // Reserved and retiring bytes are part of the committed total, so the allocated figure is what
    // remains: 12 - 2 - 1 = 9 MiB.
    ledger.ledger->reserved_gpu_bytes = 2 * MiB;
    ledger.ledger->retiring_gpu_bytes = 1 * MiB;
    EXPECT_NE(info::detail_text(ledger).find("\nGPU allocated/acknowledged: 9 MiB; reserved: 2 MiB; awaiting release: 1 MiB.\n"),
              std::string::npos);
}

// update_memory_texts keeps the newest report at all times but renews the shown summary at most
// once in three seconds. Its result is the delay after which to repaint, or nothing when no text
// is being held back.
TEST(MemoryTexts, ThreeSecondThrottleWithRepaintDelay) {
    info::MemoryTexts texts;
    const Instant t0 = Instant::from_nanos(1'000'000'000);
    // The first report has no window to wait for: it is stored at once and starts the window at
    // t0.
    EXPECT_FALSE(info::update_memory_texts(texts, ledger_report(1 * MiB, 1 * MiB), t0));
    EXPECT_EQ(texts.stored_at, t0);
    // A summary changing every frame: held back, with the rest of the window as the delay.
    EXPECT_EQ(info::update_memory_texts(texts, ledger_report(2 * MiB, 1 * MiB), t0 + milliseconds(500)), milliseconds(2500));
    EXPECT_EQ(info::shown_summary(texts), "GPU 1 MiB \xC2\xB7 RAM 1 MiB");
    // The report is already the new one while the summary still shows the old one, so the two may
    // disagree during the window.
    EXPECT_EQ(texts.report, ledger_report(2 * MiB, 1 * MiB));
    // A time before the stored one would leave 4 s to wait; the delay is capped at the full window
    // of 3 s.
    EXPECT_EQ(info::update_memory_texts(texts, ledger_report(3 * MiB, 1 * MiB), t0 - seconds(1)), seconds(3));
    // Exactly three seconds later the window is over, so the end itself already counts as outside.
    EXPECT_FALSE(info::update_memory_texts(texts, ledger_report(3 * MiB, 1 * MiB), t0 + seconds(3)));
    EXPECT_EQ(info::shown_summary(texts), "GPU 3 MiB \xC2\xB7 RAM 1 MiB");
    // An equal report never moves the window.
    EXPECT_FALSE(info::update_memory_texts(texts, ledger_report(3 * MiB, 1 * MiB), t0 + seconds(5)));
    // Had the equal report at t0 + 5 s moved the window, a real change at t0 + 6 s would be held
    // back until t0 + 8 s.
    EXPECT_EQ(texts.stored_at, t0 + seconds(3));
}

TEST(MemoryTexts, FrameRateAndCorners) {
    // Rounds to one decimal: 59.96 is nearer to 60.0 and 59.94 nearer to 59.9.
    EXPECT_DOUBLE_EQ(info::frame_rate_shown(59.96), 60.0);
    EXPECT_DOUBLE_EQ(info::frame_rate_shown(59.94), 59.9);
    // Whole numbers keep a ".0" so that they read as coordinates, while very large ones switch to
    // an exponent, as 1e+21 below.
    EXPECT_EQ(info::corner_text({0.0, -1.5, 2.0}), "[0.0, -1.5, 2.0]");
    EXPECT_EQ(info::corner_text({0.1, 1e21, -3.25}), "[0.1, 1e+21, -3.25]");
}

// ---- Cache trace events ----

TEST(CacheDiagnostics, EventsInOrderThrottledUnlessTheStateChanges) {
    // Must be alive before the first report and must let Debug through, the level at which these
    // events are sent.
    korvel_base::trace::ScopedCapture capture(korvel_base::trace::Level::Debug);
    namespace cd = runtime::cache_diagnostics;
    // Holds the time and state of the last report between the calls, so one object has to serve
    // the whole test.
    cd::Throttle throttle;
    // Only the CPU limit is given. The field list below therefore has cpu_limit_bytes but no
    // gpu_limit_bytes: a missing limit is left out, not sent as zero.
    auto report = ledger_report(12 * MiB, 40 * MiB, std::nullopt, 2048 * MiB);
    report.tiles.state = "Preparing";
    const Instant t0 = Instant::from_nanos(5'000'000'000);
    cd::report(throttle, t0, report, std::string_view("disk ok"));
    auto events = capture.events_of(cd::target);
    // An ASSERT, because the indexing below would run past the end if events were missing.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].message, "Application resource accounting");
    std::vector<std::string> names;
    for (const auto& field : events[0].fields) names.push_back(field.name);
    EXPECT_EQ(names, (std::vector<std::string>{"committed_cpu_bytes", "committed_gpu_bytes", "reserved_cpu_bytes", "reserved_gpu_bytes",
                                               "resident_cpu_bytes", "resident_gpu_bytes", "retiring_cpu_bytes", "retiring_gpu_bytes",
                                               "cpu_limit_bytes", "device"}));
    EXPECT_EQ(events[1].message, "memory cache");
    EXPECT_EQ(events[1].fields.front().name, "source");
    EXPECT_EQ(events[1].fields.back().name, "device");
    EXPECT_EQ(events[2].message, "memory cache disk reuse");
    EXPECT_EQ(*events[2].field("disk"), korvel_base::trace::FieldValue{std::string("disk ok")});
    EXPECT_EQ(events[0].level, korvel_base::trace::Level::Debug);

    capture.clear();
    // The same state 2.9 s after the last report is inside the window, so no event at all may
    // appear.
    cd::report(throttle, t0 + milliseconds(2900), report, std::nullopt);
    EXPECT_TRUE(capture.events_of(cd::target).empty());
    report.tiles.state = "Fully cached";
    cd::report(throttle, t0 + milliseconds(3000), report, std::nullopt);
    EXPECT_EQ(capture.events_of(cd::target).size(), 2u);  // a changed state at once; no disk cache
    capture.clear();
    // Without a ledger there is nothing to account for, so the first of the events disappears and
    // the cache event stands alone.
    report.ledger.reset();
    // The state is unchanged this time, so it is the time that lets the report through: 6000 -
    // 3000 ms is a full window since the last one.
    cd::report(throttle, t0 + milliseconds(6000), report, std::nullopt);
    events = capture.events_of(cd::target);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "memory cache");
}

// ---- About ----

TEST(About, CopiedVersionLinesAndDevelopmentBuild) {
    // Forty zeros in place of a commit hash mark a build without a known commit, which the about
    // view calls a development build.
    const std::string zeros(40, '0');
    const std::string commit = "0123456789abcdef0123456789abcdef01234567";
    // The copied text has the full commit, where the about view shows only its first seven digits.
    // The processor is asked for, as it depends on the machine built for.
    EXPECT_EQ(info::version_info_text("OpenGL", commit), "Tavlix 1.2.0\nCommit " + commit +
                                                             "\nBuilt 2026-12-08\nLinux " + std::string(info::build::processor()) +
                                                             "\nRenderer OpenGL");
    const std::string development = info::version_info_text("OpenGL", zeros);
    // Four line breaks make five lines: a build without a commit keeps the same layout as the
    // others.
    EXPECT_EQ(std::count(development.begin(), development.end(), '\n'), 4);
    ShellFrames f;
    f.run();
    EXPECT_EQ(info::version_lines(f.ctx(), {"OpenGL", std::nullopt, std::nullopt}, zeros).a, "Development build");
    const auto lines = info::version_lines(f.ctx(), {"OpenGL", "X11 \xC2\xB7 OpenGL \xC2\xB7 llvmpipe", std::nullopt}, commit);
    // E2 81 A8 and E2 81 A9 are the Unicode isolates U+2068 and U+2069, which surround each
    // inserted value. The literals are split after them because a hex escape takes in all hex
    // digits that follow, and the 0 of the commit would join the escape.
    EXPECT_EQ(lines.a, "Commit \xE2\x81\xA8" "0123456\xE2\x81\xA9 \xC2\xB7 Built \xE2\x81\xA8" "2026-12-08\xE2\x81\xA9");
    // Where the fuller description of the renderer is present, it takes the place of the plain
    // "OpenGL".
    EXPECT_EQ(lines.b, "Linux " + std::string(info::build::processor()) + " \xC2\xB7 X11 \xC2\xB7 OpenGL \xC2\xB7 llvmpipe");
}

TEST(About, CopiedLabelLastsTwoSecondsAfterTheLastClick) {
    ShellFrames f;
    f.run();
    info::open(slot_of(f), f.host.shell.information, f.ctx(), info::view::diagnostics);
    f.run();
    f.run();
    const auto node = f.node("Copy version info");
    ASSERT_TRUE(node);
    // Kept for the second click, when the button is labelled "Copied" and a search for its first
    // label would find nothing.
    const Vec2 at = node->rect.center();
    f.run(click(at));
    f.run();
    EXPECT_TRUE(f.node("Copied"));
    // The test moves the clock itself, so the two seconds pass without waiting.
    f.time += 1.5;
    f.run(click(at));
    f.time += 1.5;  // 1.5 s after the second click, 3 s after the first
    f.run();
    EXPECT_TRUE(f.node("Copied"));
    // Now about 2.5 s after the second click, so the first label is back.
    f.time += 1.0;
    f.run();
    EXPECT_TRUE(f.node("Copy version info"));
}

TEST(About, LinkListFollowsTheDocumentsFound) {
    // The process id keeps test programs running side by side apart, and the spaces in the name
    // serve the check of the start command further down.
    const auto folder = std::filesystem::temp_directory_path() / ("information test " + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left, since a stray file would
    // change the list.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Searches the folder again at each call, so every check sees the files as they are at that
    // moment.
    auto labels = [&] {
        std::vector<std::string_view> out;
        const auto found = ui::menu::documents_in(folder);
        for (const auto& a : info::about_actions(found)) out.push_back(a.label);
        return out;
    };
    EXPECT_EQ(labels(), (std::vector<std::string_view>{"ui-support-website"}));
    std::ofstream(folder / "THIRD-PARTY-NOTICES.txt") << "notices";
    EXPECT_EQ(labels(), (std::vector<std::string_view>{"ui-support-website", "ui-third-party-notices"}));
    // A folder with a document's name does not count as the document: the list still holds only
    // kind 1, the notices.
    std::filesystem::create_directory(folder / "EULA.txt");
    EXPECT_EQ(ui::menu::documents_in(folder), (std::vector<ui::menu::DocumentKind>{1}));

    std::vector<platform::open_link::Command> started;
    // Records the command and reports success, so the test can inspect what would be started
    // without opening anything.
    ui::menu::ProcessStart recording = [&](const platform::open_link::Command& c) -> std::expected<void, std::string> {
        started.push_back(c);
        return {};
    };
    ASSERT_TRUE(ui::menu::open_document_in(folder, 1, recording));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "xdg-open");
    EXPECT_EQ(started[0].argument, (folder / "THIRD-PARTY-NOTICES.txt").string());  // spaces and all, one argument
    std::filesystem::remove(folder / "THIRD-PARTY-NOTICES.txt");
    // The file is looked for before anything is started: the call fails with its own message and
    // the count of started commands stays at 1.
    EXPECT_EQ(ui::menu::open_document_in(folder, 1, recording).error(), "This build does not include that document");
    EXPECT_EQ(started.size(), 1u);
    std::filesystem::remove_all(folder);
}

TEST(About, AFailedDocumentRequestIsOneLineOnStandardError) {
    ShellFrames f;
    // This launcher fails with a message of its own. The expected line is a different one, which
    // shows that the missing document is noticed before the launcher is asked.
    host::services::install_shipped_documents(f.host, [](const platform::open_link::Command&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Cannot open the link: No such file or directory"));
    });
    f.run();
    // Starts after the first frame, so that only what the request causes is compared with the
    // expected line.
    testing::internal::CaptureStderr();
    // Sets the request directly in the shell; the next frame carries it out.
    f.host.shell.about_request = info::AboutRequest{info::DocumentKind{0}};
    f.run();
    const std::string err = testing::internal::GetCapturedStderr();
    // The test program's folder has no licence agreement beside it.
    EXPECT_EQ(err, "Tavlix: This build does not include that document\n");
    // A request that fails is used up as well; left in place it would be tried again.
    EXPECT_FALSE(f.host.shell.about_request);
}

TEST(About, IllustrationAtHalfScale) {
    // The area is 60 high and starts at y 200, so the levels lie at 212.5, 221 and 248, inside it,
    // and chain_y at 188, above its top edge.
    const tk::Rect l{{100, 200}, {312, 260}};
    const auto g = info::illustration_geometry(l);
    EXPECT_FLOAT_EQ(g.levels[0] - l.min.y, 12.5f);
    EXPECT_FLOAT_EQ(g.levels[1] - l.min.y, 21.0f);
    EXPECT_FLOAT_EQ(g.levels[2] - l.min.y, 48.0f);
    EXPECT_FLOAT_EQ(l.min.y - g.chain_y, 12.0f);
}

TEST(About, BannerBandAndLinkRowOpenTheRequest) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ShellFrames f;
        if (dark) f.app().settings.theme = korvel_app::settings::Theme::Dark;
        f.run();
        info::open(slot_of(f), f.host.shell.information, f.ctx(), info::view::about);
        f.run();
        f.run();
        // The band has its own colour in each theme, so a palette that ignored the setting would
        // fail one of the two passes.
        const tk::Colour band = dark ? tk::Colour::rgb(0x18, 0x1C, 0x20) : tk::Colour::rgb(0xEE, 0xF1, 0xF6);
        bool found = false;
        // Colour alone could match another fill. The corners narrow it down to a band rounded at
        // its top left and square below, where the content continues.
        for (const auto& s : f.ctx().shapes())
            if (s.kind == Shape::RectFilled && s.colour == band && s.corners.nw == 11 && s.corners.sw == 0) found = true;
        EXPECT_TRUE(found);
        EXPECT_TRUE(shows_text(f, "Version \xE2\x81\xA8" "1.2.0\xE2\x81\xA9"));
        const auto row = f.node("Support website");
        ASSERT_TRUE(row);
        f.run(click(row->rect.center()));
        // Carried out after the frame: the slot is empty again.
        EXPECT_FALSE(f.host.shell.about_request);
    }
}

// ---- Shortcuts ----

TEST(Shortcuts, GroupsRowsAndLiteralKeys) {
    const auto groups = info::shortcut_groups();
    ASSERT_EQ(groups.size(), 5u);
    // Sizes are checked one by one as well as in total, so a row moved from one group to another
    // fails even though the sum is still 59.
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (const auto& g : groups) sizes.push_back(g.rows.size()), total += g.rows.size();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{9, 13, 19, 9, 9}));
    EXPECT_EQ(total, 59u);
    // The last sign is U+2212, the minus sign, not a hyphen. A literal key is shown as written and
    // not looked up as a message.
    EXPECT_EQ(groups[1].rows[3].key, "+ / = / \xE2\x88\x92");
    EXPECT_TRUE(groups[1].rows[3].literal);
}

TEST(Shortcuts, TheListDrawsAGroupsRowsWithoutSpacing) {
    ui_test::Frames f;
    f.in_english();
    // Group 4 is the last of the five. Its nine rows draw two texts each, label then key, which
    // gives 18 texts and puts the last row at 16 and 17.
    f.run([](tk::Ui& ui) { info::shortcut_list(4, ui); });
    std::vector<std::string> texts;
    std::vector<float> rules;  // the line under each row
    for (const auto& s : f.ctx->shapes()) {
        if (s.kind == tk::Shape::Text) texts.push_back(s.text);
        if (s.kind == tk::Shape::Line) rules.push_back(s.rect.min.y);
    }
    ASSERT_EQ(texts.size(), 18u);
    EXPECT_EQ(texts[16], "Release and Fit / Reset");
    EXPECT_EQ(texts[17], "F / R");
    ASSERT_EQ(rules.size(), 9u);
    // The lines are exactly one row height of 32 apart, so any spacing between the rows would show
    // up here.
    for (std::size_t i = 1; i < rules.size(); ++i) EXPECT_FLOAT_EQ(rules[i] - rules[i - 1], 32) << i;

    // One past the last group: the list must draw nothing and not read beyond the end.
    f.run([](tk::Ui& ui) { info::shortcut_list(5, ui); });
    EXPECT_TRUE(f.ctx->shapes().empty());
}

TEST(Shortcuts, OpenOnAGroupShowsItInTheSameFrameAndLiteralsStayInGerman) {
    ShellFrames f;
    f.run();
    // Names the group along with opening the view, and a single frame must then show that group's
    // rows.
    info::open_shortcuts(slot_of(f), f.host.shell.information, f.ctx(), 2);
    f.run();
    EXPECT_TRUE(shows_text(f, "Linux shortcuts"));
    EXPECT_TRUE(shows_text(f, "Turn measuring on or off"));
    EXPECT_TRUE(shows_text(f, "M"));

    // In German the literal keys stay as they are while the looked-up ones follow the language.
    ShellFrames de;
    // Changes a copy of the settings and hands it over as a command, then runs a frame so the new
    // language is in use before the dialog opens.
    auto settings = de.app().settings;
    settings.language = *korvel_app::settings::storage::check_locale("de");
    de.app().execute(cmd::ApplySettings{settings});
    de.run();
    info::open_shortcuts(slot_of(de), de.host.shell.information, de.ctx(), 1);
    de.run();
    EXPECT_FALSE(shows_text(de, "Linux shortcuts"));
    EXPECT_FALSE(shows_text(de, "Left drag"));
    for (std::string_view literal : {"+ / = / \xE2\x88\x92", "F", "1", "Z", "L"}) EXPECT_TRUE(shows_text(de, literal)) << literal;
}

}  // namespace

namespace diagnostics_rows {

// A model on view whose scene spans [0, -1.5, 2] to [10, 4, 3.5], with that many draw batches.
void show_model(ShellFrames& f, std::size_t batches = 0) {
    // The order matters: the document is requested first, the test's reader then answers with the
    // entry and later with the model, and ModelLoaded finally has the application take the model
    // up.
    f.app().execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
    f.reader->finish_open({korvel_app::testing::model_entry("Tower")});
    auto model = std::make_shared<korvel_app::reader::ResidentModel>();
    auto scene = std::make_shared<korvel_app::model::scene::Scene>();
    scene->bounds = {{0, -1.5, 2}, {10, 4, 3.5}};
    // Only the number of batches counts, so default ones will do. With zero the scene has no
    // instance list at all.
    if (batches) scene->instances = std::make_shared<const std::vector<korvel_app::model::scene::SceneBatch>>(batches);
    model->scene = scene;
    f.reader->finish_model(model);
    f.app().execute(cmd::ModelLoaded{});
}

TEST(Diagnostics, ModelRowsWarningAndStatus) {
    struct Case {
        const char* name;
        const char* region;
        std::optional<std::uint64_t> batches;
        const char* batches_text;
    };
    const Case cases[] = {
        {"no renderer count yet", "en-US", std::nullopt, "Not available"},
        {"regional grouping", "en-US", 12345, "12,345"},
        {"a decimal comma region", "de-DE", 12345, "12.345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFrames f;
        // The first two cases keep the default settings. Otherwise only the region for formats
        // changes, not the language, so the English labels can still be looked for.
        if (std::string_view(c.region) != "en-US") {
            auto settings = f.app().settings;
            settings.format_locale = *korvel_app::settings::storage::check_locale(c.region);
            f.app().execute(cmd::ApplySettings{settings});
            f.run();
        }
        show_model(f);
        info::InformationState state;
        info::InformationEnv env;
        env.app = &f.app();
        // The count comes from the environment and not from the scene, which has no batches here;
        // nullopt must read "Not available".
        env.render_batches = c.batches;
        env.viewer_warning = korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::ViewerFailed, "lost device");
        // Draws the view's content alone, without the dialog around it, so state and environment
        // are entirely the test's own.
        f.run({}, [&](tk::Ui& root) { root.vertical([&](tk::Ui& ui) { info::show_diagnostics(ui, state, env); }); });
        EXPECT_TRUE(shows_text(f, "Render batches"));
        EXPECT_TRUE(shows_text(f, c.batches_text));
        EXPECT_TRUE(shows_text(f, "Source bounds (metres)"));
        // Expected in each case, the German region included: the corners keep the decimal point
        // while the batch count follows the region.
        EXPECT_TRUE(shows_text(f, "[0.0, -1.5, 2.0] to [10.0, 4.0, 3.5]"));
        EXPECT_TRUE(shows_text(f, "Details")) << "the warning's details section";
        const std::string status = korvel_app::application::status::text(f.app().status());
        // The status may be empty, in which case there is no text to look for.
        if (!status.empty()) EXPECT_TRUE(shows_text(f, status)) << status;
    }
    // A sheet on view has no model rows.
    ShellFrames f;
    f.open_sheet();
    info::InformationState state;
    info::InformationEnv env;
    env.app = &f.app();
    f.run({}, [&](tk::Ui& root) { root.vertical([&](tk::Ui& ui) { info::show_diagnostics(ui, state, env); }); });
    // For a sheet the row is missing altogether, which differs from a model without a count, where
    // it reads "Not available".
    EXPECT_FALSE(shows_text(f, "Render batches"));
}

// Opened from the shell, the diagnostics view counts the draw batches of the model on view.
TEST(Diagnostics, TheShellCountsTheModelsDrawBatches) {
    ShellFrames f;
    f.run();
    // Here the scene really holds 1234 batches, and the shell must pass their number on to the
    // view.
    show_model(f, 1234);
    ASSERT_TRUE(f.app().model_on_view());
    EXPECT_EQ(ui::shell::render_batches(f.app()), 1234u);
    info::open(slot_of(f), f.host.shell.information, f.ctx(), info::view::diagnostics);
    f.run();
    EXPECT_TRUE(shows_text(f, "Render batches"));
    EXPECT_TRUE(shows_text(f, "1,234"));
    // No model on view, no count.
    f.app().model_shown = false;
    // Nothing, and not 0, although the scene with its batches has just been on view.
    EXPECT_EQ(ui::shell::render_batches(f.app()), std::nullopt);
}

TEST(Diagnostics, DriverReadingsFromTheObservedDevice) {
    namespace budget = korvel_content::preparation_budget;
    using Kind = info::DriverMemoryReading::Kind;
    struct Case {
        budget::DeviceMemory device;
        info::DriverMemoryReading reading;
    };
    // The dedicated kinds name their values in different orders. DeviceDedicated has the budget
    // first and the usage second, while the reading wants the usage third and the budget last, so
    // a copy in the same order would swap 4096 and 300 MiB.
    const Case cases[] = {
        {budget::DeviceUnknown{}, {Kind::Unavailable}},
        {budget::DeviceShared{}, {Kind::SharedAllowance}},
        {budget::DeviceSharedBudget{512 * MiB}, {Kind::SharedWithRecommendation, 512 * MiB}},
        {budget::DeviceDedicatedDevice{8192 * MiB, 1024 * MiB, 7168 * MiB}, {Kind::DeviceWide, 0, 8192 * MiB, 1024 * MiB, 7168 * MiB}},
        {budget::DeviceDedicated{4096 * MiB, 300 * MiB}, {Kind::ProcessBudget, 0, 0, 300 * MiB, 0, 4096 * MiB}},
    };
    for (const auto& c : cases) EXPECT_EQ(host::services::driver_reading(c.device), c.reading);
}

}  // namespace diagnostics_rows
}  // namespace information_test

// What the user interface asks of the host, carried out by the host services over the real core
// and the scripted reader: the open dialog with scripted launchers (and the desktop's chooser
// missing or scripted on PATH), opening paths, dropped files, the export destination dialog, and
// the background services' start.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/requests.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_testkit/fake_program.hpp"
#include "korvel_testkit/testkit.hpp"
#include "shell_frames.hpp"

namespace host_requests_test {
namespace {

using namespace shell_test;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
namespace picker = platform::picker;
namespace services = host::services;
using Answer = picker::Answer;

// A host whose open dialogs are scripted: every start is counted and answers through a channel
// the test holds.
struct ScriptedDialogs : ShellFrames {
    // Each launcher call adds an entry, including the ones that are then refused, so the size
    // counts attempts to start a dialog.
    std::vector<picker::OpenDialogRequest> asked;
    // The sending end of the latest dialog. A send stands for the user's answer, and resetting it
    // stands for a dialog that ended without one. Each new launch replaces it.
    std::optional<korvel_base::Sender<Answer>> answer;
    // When set, the launcher fails with this failure and no dialog or channel is made.
    std::optional<Failure> refuse;

    ScriptedDialogs() {
        // The launcher captures this, so the fixture must stay where it was built for as long as
        // the host can call it.
        host.requests.open_launcher = [this](const picker::OpenDialogRequest& request) -> std::expected<picker::Dialog, Failure> {
            asked.push_back(request);
            if (refuse) return std::unexpected(*refuse);
            // One slot is enough, as a dialog answers at most once. The receiving end goes to the
            // host inside the Dialog, so a later send fails once the host has dropped that Dialog.
            auto [tx, rx] = korvel_base::Channel<Answer>::one_slot();
            answer.emplace(std::move(tx));
            return picker::Dialog(std::move(rx));
        };
    }
    void perform(host::HostRequest request) { services::perform_request(host, app(), std::move(request)); }
    // Dialog answers and dropped files take effect only here. A test that sends an answer must
    // poll before it checks the result.
    void poll() { services::poll_background(host, app()); }
    std::string status() const { return korvel_app::application::status::text(host.app->app.status()); }
};

host::request::OpenDialog open_dialog() { return {"Open a project", "Projects"}; }

// One host goes through dismissal, choice and failure in turn, so the cancel counts and opened
// paths add up from step to step.
TEST(OpenDialogRequest, OneDialogAtATimeAndItsAnswers) {
    ScriptedDialogs f;
    f.perform(open_dialog());
    f.perform(open_dialog());
    ASSERT_EQ(f.asked.size(), 1u) << "the second request is dropped";
    EXPECT_EQ(f.asked[0], (picker::OpenDialogRequest{"Open a project", "Projects"}));
    // Still one cancel after two requests: the dropped second request does not touch the loading
    // either.
    EXPECT_EQ(f.reader->cancels, 1u) << "the loading in progress is cancelled first";
    EXPECT_TRUE(f.host.shell.picker_open);
    f.poll();
    // Polling with an empty channel leaves the dialog pending; only an answer or a closed channel
    // ends it.
    EXPECT_TRUE(f.host.requests.open_dialog) << "nothing answered yet";

    // Dismissed: the loading is cancelled and nothing opens.
    ASSERT_TRUE(f.answer->send(Answer{}));
    f.poll();
    EXPECT_FALSE(f.host.requests.open_dialog);
    EXPECT_FALSE(f.host.shell.picker_open);
    EXPECT_EQ(f.reader->cancels, 2u);
    EXPECT_TRUE(f.reader->opened_paths.empty());

    // Chosen: the path opens.
    f.perform(open_dialog());
    ASSERT_TRUE(f.answer->send(Answer{std::filesystem::path("/projects/tower.vuve")}));
    f.poll();
    EXPECT_EQ(f.reader->opened_paths, std::vector<std::string>{"/projects/tower.vuve"});
    EXPECT_TRUE(f.app().pending_recent);

    // A dialog thread that ended without answering.
    f.perform(open_dialog());
    // Dropping the sender closes the channel with nothing in it. The next poll must tell this from
    // a dialog still waiting, end it and show a failure.
    f.answer.reset();
    f.poll();
    EXPECT_FALSE(f.host.requests.open_dialog);
    EXPECT_EQ(f.status(), "picker.failed: picker closed unexpectedly");
}

// Opening a path directly drops the pending dialog's receiver, so a late answer cannot replace the
// file just opened.
TEST(OpenDialogRequest, OpenPathWinsOverThePendingDialog) {
    ScriptedDialogs f;
    f.perform(open_dialog());
    f.perform(host::request::OpenPath{"/projects/given.vuve"});
    EXPECT_FALSE(f.host.requests.open_dialog);
    EXPECT_FALSE(f.answer->send(Answer{std::filesystem::path("/projects/late.vuve")})) << "nobody reads the dialog any more";
    // This poll would open the late path if the old dialog were still listened to; the list must
    // still hold only the given one.
    f.poll();
    EXPECT_EQ(f.reader->opened_paths, std::vector<std::string>{"/projects/given.vuve"});

    f.perform(open_dialog());
    // Cancelling clears both the pending dialog and the shell's picker_open flag at once, without
    // waiting for a poll.
    f.perform(host::request::CancelDialog{});
    EXPECT_FALSE(f.host.requests.open_dialog);
    EXPECT_FALSE(f.host.shell.picker_open);
}

// A launcher that fails must leave no pending dialog behind, as one would block later requests.
// The failure goes to the status text instead.
TEST(OpenDialogRequest, ALauncherFailureIsShown) {
    ScriptedDialogs f;
    f.refuse = Failure::with_context(UserFailure::PickerMissing, "zenity");
    f.perform(open_dialog());
    EXPECT_FALSE(f.host.requests.open_dialog);
    EXPECT_TRUE(f.status().starts_with("picker.missing")) << f.status();
}

TEST(OpenDialogRequest, TheShellsCtrlOReachesTheLauncherInTheSameFrame) {
    ScriptedDialogs f;
    // One frame takes the key press all the way: the shell raises its request, the host consumes
    // it and starts the launcher, and the flag shown to the application is set.
    f.run({press(Key::O, ctrl())});
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0].title, "Open a local VUVe, SketchUp or PDF file");
    EXPECT_FALSE(f.host.shell.picker_request);
    EXPECT_TRUE(f.host.app->picker_open);
}

TEST(PendingOpen, ADroppedFileOpensEvenFromAPoisonedSlotAndDropsThePendingDialog) {
    ScriptedDialogs f;
    f.perform(open_dialog());
    {
        auto slot = f.host.requests.pending_open->lock();
        ASSERT_TRUE(slot);
        // The path is written before the slot is poisoned, and the guard is released at the end of
        // this block. The poll must still recover the path.
        slot->get() = "/projects/dropped.vuve";
    }
    f.host.requests.pending_open->poison();
    f.poll();
    EXPECT_EQ(f.reader->opened_paths, std::vector<std::string>{"/projects/dropped.vuve"});
    EXPECT_FALSE(f.host.requests.open_dialog);
    // A second poll finds the slot empty; if the path stayed in it, the file would open again at
    // each poll.
    f.poll();
    EXPECT_EQ(f.reader->opened_paths.size(), 1u) << "taken once";
}

korvel_app::reader::export_::ExportRequest png_export(std::uint64_t document) {
    using korvel_app::reader::export_::ExportRequest;
    // The last argument ties the request to one document revision, which the host compares with
    // the open project before it shows a dialog.
    return ExportRequest("Plan", ExportRequest::SingleSheet{0, 1}, nullptr,
                         korvel_content::reservation::ResourceLedger::unbounded(), document);
}

TEST(ExportDialogRequest, OnlyForTheOpenProjectWithOnePngFilter) {
    ScriptedDialogs f;
    struct Asked {
        std::string title, name;
        bool png;
    };
    std::vector<Asked> saves;
    std::optional<korvel_base::Sender<Answer>> answer;
    // Plays the part of the open launcher for saving: it records the arguments and keeps the
    // sender in the test's hands, so the dialog stays open until the test acts.
    f.host.requests.save_launcher = [&](std::string_view title, std::string_view name, bool png) -> std::expected<picker::Dialog, Failure> {
        saves.push_back({std::string(title), std::string(name), png});
        auto [tx, rx] = korvel_base::Channel<Answer>::one_slot();
        answer.emplace(std::move(tx));
        return picker::Dialog(std::move(rx));
    };
    // The worker is replaced by one that returns a path at once, so no sheet is rendered and no
    // file is written.
    f.host.requests.pickers = std::make_unique<host::Pickers>(
        [](const auto&, const auto&, const auto&) -> platform::export_job::WorkerResult { return std::filesystem::path("/x.png"); });
    f.open_sheet();
    const std::uint64_t open = f.app().reading().document_revision;

    // A revision one above the open one stands for another project: the request is dropped before
    // the launcher is called.
    f.perform(host::request::ExportDialog{png_export(open + 1), {"Export", "Plan", "Sheet"}});
    EXPECT_TRUE(saves.empty()) << "made for a project that is no longer open";

    f.perform(host::request::ExportDialog{png_export(open), {"Export", "Plan", "Sheet"}});
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].title, "Export");
    // The suggested file name is the request's name with the extension added: "Plan" becomes
    // "Plan.png".
    EXPECT_EQ(saves[0].name, "Plan.png");
    EXPECT_TRUE(saves[0].png);
    EXPECT_EQ(picker::save_dialog_arguments(saves[0].title, saves[0].name, saves[0].png),
              picker::save_dialog_arguments("Export", "Plan.png", true));
    EXPECT_TRUE(f.host.app->host_busy || platform::export_job::in_progress(*f.host.requests.pickers));

    // No open dialog while the export dialog waits.
    f.perform(open_dialog());
    EXPECT_TRUE(f.asked.empty());
    // Closing the pickers ends the job and drops the receiving end, which is why the send below
    // must fail.
    f.perform(host::request::ClosePickers{});
    EXPECT_FALSE(platform::export_job::in_progress(*f.host.requests.pickers));
    EXPECT_FALSE(answer->send(Answer{})) << "the closed dialog is no longer read";
}

TEST(DesktopChooser, MissingChooserShowsPickerMissing) {
    korvel_testkit::TempDir empty;
    // PATH names only an empty directory, so no chooser can be found even on a machine that has
    // one installed. The guard must outlive the request, as the search happens when the dialog
    // starts.
    korvel_testkit::ScopedEnv path{"PATH", empty.path().string()};
    ScriptedDialogs f;
    // Puts the real launcher in place of the scripted one; the rest of the fixture stays the same.
    f.host.requests.open_launcher = services::open_picker_launcher();
    f.perform(open_dialog());
    EXPECT_FALSE(f.host.requests.open_dialog);
    EXPECT_TRUE(f.status().starts_with("picker.missing: zenity")) << f.status();
}

TEST(DesktopChooser, ADroppedFileEndsTheChooserOnScreen) {
    korvel_testkit::TempDir dir_;
    korvel_testkit::ScopedEnv path{"PATH", korvel_testkit::path_with(dir_.path())};
    // The process number is written whole before the file appears under its name.
    korvel_testkit::write_fake_program(dir_.path(), "zenity",
                                       "echo $$ > \"$(dirname \"$0\")/pid.part\"\n"
                                       "mv \"$(dirname \"$0\")/pid.part\" \"$(dirname \"$0\")/pid\"\nexec sleep 30");
    ScriptedDialogs f;
    f.host.requests.open_launcher = services::open_picker_launcher();
    f.perform(open_dialog());
    ASSERT_TRUE(f.host.requests.open_dialog);
    // Waiting for the file proves that the chooser is running before the drop; without it the test
    // could read no process number.
    const auto pid_file = korvel_testkit::wait_for_file(dir_ / "pid");
    ASSERT_TRUE(pid_file);
    const pid_t pid = std::stoi(*pid_file);
    {
        auto slot = f.host.requests.pending_open->lock();
        slot->get() = "/projects/dropped.vuve";
    }
    f.poll();
    EXPECT_FALSE(f.host.requests.open_dialog);
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
        // Signal 0 sends nothing and only asks whether the process exists. An ended child that has
        // not been waited for still exists, so this also needs the host to reap it. 2,000 tries of
        // 5 ms give it about 10 s.
        gone = ::kill(pid, 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "the chooser of the dropped dialog was ended";
}

TEST(DesktopLauncher, LinksGoToTheLauncherAsOneArgumentAndShippedDocumentsToTheirHook) {
    korvel_testkit::TempDir dir;
    korvel_testkit::ScopedEnv path{"PATH", korvel_testkit::path_with(dir.path())};
    // The script writes its argument count and first argument. A link split at the semicolon or
    // the question mark would show as another count or a shorter text. The file is renamed into
    // place so that it is never read half written.
    korvel_testkit::write_fake_program(dir.path(), "xdg-open",
                                       "printf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/launched.part\"\n"
                                       "mv \"$(dirname \"$0\")/launched.part\" \"$(dirname \"$0\")/launched\"");
    ScriptedDialogs f;
    // Asked first on purpose: a launch for this link would leave its own address in the file
    // instead of the web link.
    f.perform(host::request::OpenLink{"file:///etc/passwd"});
    f.perform(host::request::OpenLink{"https://example.com/a?b=1;c"});
    const auto launched = korvel_testkit::wait_for_file(dir / "launched");
    ASSERT_TRUE(launched);
    EXPECT_EQ(*launched, "1\nhttps://example.com/a?b=1;c\n") << "only the web link, as one argument";

    f.perform(host::request::OpenDocument{1});  // no hook yet: dropped
    std::vector<std::uint8_t> opened;
    f.host.requests.open_shipped_document = [&](std::uint8_t document) { opened.push_back(document); };
    f.perform(host::request::OpenDocument{0});
    // Only document 0 arrives: the request made before the hook was set is not kept and replayed.
    EXPECT_EQ(opened, std::vector<std::uint8_t>{0});
}

TEST(BackgroundServices, SettingsRecentsWakeHookAndTheProbe) {
    ShellFrames f;
    // Both stores are built as failures, so starting the services touches no real settings or
    // recent files, and each failure must reach the application.
    f.host.preferences = std::make_unique<korvel_app::persistence::PersistenceService>(
        std::unexpected(std::string("Recent-file storage is unavailable")), std::unexpected(std::string("Settings storage is unavailable")));
    auto woken = std::make_shared<std::atomic<int>>(0);
    auto hook = std::make_shared<const std::function<void()>>([woken] { ++*woken; });
    services::start_background(f.host, f.app(), hook);
    // Compares the pointers: the application must share the very hook it was given, not a copy of
    // it.
    EXPECT_EQ(f.app().wake_hook, hook);
    ASSERT_TRUE(f.host.memory_probe);
    EXPECT_TRUE(f.app().recents_failure) << "the headless stores stay unavailable";
    EXPECT_TRUE(f.app().settings_failure);

    // The allowances: the probe's start decision, 192 MiB and 64 MiB; the same without a probe.
    f.run();
    EXPECT_EQ(f.host.app->memory.host_bytes, 201'326'592u);
    EXPECT_EQ(f.host.app->memory.device_bytes, 67'108'864u);
    // Without the probe the allowances must keep the same values and not fall to zero: 192 ×
    // 1,048,576 is 201,326,592 and 64 × 1,048,576 is 67,108,864.
    f.host.memory_probe.reset();
    f.run();
    EXPECT_EQ(f.host.app->memory.host_bytes, 201'326'592u);
    EXPECT_EQ(f.host.app->memory.device_bytes, 67'108'864u);
}

TEST(MemoryUsage, SumsSaturateAndDifferencesStopAtZero) {
    // The largest 64-bit value. One more would wrap round to 0, so the last row shows whether the
    // sums stop at the top.
    constexpr std::uint64_t top = ~std::uint64_t{0};
    struct Case {
        std::string_view name;
        host::UsageInputs in;
        host::MemoryUsage expected;
    };
    // The second row works out as 100 - 30 + (1+2+3) = 76, 50 - 10 + (4+5+6) = 55, 40 - 30 = 10,
    // 20 - 10 = 10, 7 + 1 = 8 and 9 + 4 = 13. In the third row 10 - 25 would wrap to a huge number
    // if it did not stop at zero. With no budget the other inputs are ignored and the report is
    // marked as not valid.
    const Case cases[] = {
        {"an unreadable budget reports nothing", {std::nullopt, 5, 5, {1, 2, 3}, {4, 5, 6}}, {false, {}}},
        {"the Part's sums", {std::array<std::uint64_t, 6>{100, 50, 40, 20, 7, 9}, 30, 10, {1, 2, 3}, {4, 5, 6}},
         {true, {76, 55, 10, 10, 8, 13}}},
        {"prepared images beyond the budget stop at zero", {std::array<std::uint64_t, 6>{10, 10, 10, 10, 0, 0}, 25, 25, {}, {}},
         {true, {0, 0, 0, 0, 0, 0}}},
        {"sums stay at the top", {std::array<std::uint64_t, 6>{top - 1, top, 0, 0, top, top - 1}, 0, 0, {1, 1, 1}, {2, 0, 0}},
         {true, {top, top, 0, 0, top, top}}},
    };
    for (const auto& c : cases) EXPECT_EQ(services::usage_report(c.in), c.expected) << c.name;
}

}  // namespace
}  // namespace host_requests_test

// The sheet export job on a scripted save picker and a scripted worker: its states from the
// request to the written file, cancellation, document switches and showing the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "host/export.hpp"
#include "korvel_testkit/fake_program.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/export_job.hpp"

namespace export_job_test {
namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_testkit::TempDir;
namespace job_ns = platform::export_job;
namespace phase = platform::export_job::phase;

// Supplies the three calls the job's template parameter is used with here. An empty sheet count
// stands for a single sheet, whose total is then unknown. The default document 1 matches the id
// most polls pass, and a poll with another id counts as a document switch.
struct Request {
    std::uint64_t document = 1;
    std::optional<std::uint64_t> sheets;
    bool png_flag = false;
    std::uint64_t document_id() const { return document; }
    std::optional<std::uint64_t> sheet_count() const { return sheets; }
    bool png() const { return png_flag; }
};

using Job = job_ns::ExportJob<Request>;

// What the scripted worker does once the test lets it go on.
enum class Verdict { Write, Fail, Throw, HonourCancel };

// Shared by the test's thread and the worker's. Each verdict sent lets one worker run go on, so a
// test decides how long a job stays running. The mutex guards only the destinations; the verdicts
// pass through the channel.
struct WorkerScript {
    korvel_base::Sender<Verdict> verdicts;
    korvel_base::Receiver<Verdict> pending;
    std::mutex mutex;
    std::vector<job_ns::WorkerDestination> destinations;

    // Delegates so that both members are the two ends of one channel.
    WorkerScript() : WorkerScript(korvel_base::Channel<Verdict>::unbounded()) {}
    explicit WorkerScript(std::pair<korvel_base::Sender<Verdict>, korvel_base::Receiver<Verdict>> channel)
        : verdicts(std::move(channel.first)), pending(std::move(channel.second)) {}
};

// The returned body holds its own reference to the script, so the script lives as long as the body
// does. The order inside matters: the destination is noted and the first sheet reported before the
// wait, so a test can observe both while the worker is held.
Job::WorkerBody scripted_worker(std::shared_ptr<WorkerScript> script) {
    return [script](const Request&, const job_ns::WorkerDestination& destination,
                    const std::shared_ptr<job_ns::ExportProgress>& progress) -> job_ns::WorkerResult {
        {
            // The lock ends with this block. Held across the wait below, it would make
            // workers_started() hang until a verdict arrived.
            std::lock_guard guard(script->mutex);
            script->destinations.push_back(destination);
        }
        progress->done.store(1);
        auto verdict = script->pending.recv();
        if (!verdict) throw std::runtime_error("no verdict");
        switch (*verdict) {
        // Nothing is put on disk: the worker only returns the path, so a finished export in these
        // tests leaves no new file behind.
        case Verdict::Write: return destination.path;
        case Verdict::Fail: return std::unexpected(Failure::with_detail(UserFailure::ExportNotSaved, "disk full"));
        case Verdict::Throw: throw std::runtime_error("worker fault");
        case Verdict::HonourCancel:
            // The flag is read after the verdict arrives, so a cancellation has to be requested
            // before the verdict is sent.
            if (progress->cancel_requested.load()) return std::unexpected(Failure(UserFailure::Cancelled));
            return destination.path;
        }
        return destination.path;
    };
}

// A save picker whose dialogs the test answers.
struct ScriptedPicker {
    struct Call {
        std::string title, name;
        bool png;
    };
    std::vector<Call> calls;
    std::optional<korvel_base::Sender<platform::picker::Answer>> answer;
    std::optional<Failure> refuse;

    // The returned function points back to this object, which must outlive it. Each call notes its
    // arguments, then either refuses or opens a dialog on a fresh one-slot channel: the dialog
    // gets the receiving end and the test keeps the sending end.
    host::export_::SavePicker picker() {
        return [this](std::string_view title, std::string_view name,
                      bool png) -> std::expected<platform::picker::Dialog, Failure> {
            calls.push_back({std::string(title), std::string(name), png});
            // A refused call has already been noted above, so it counts in `calls` too. The
            // refusal stays in force until `refuse` is cleared.
            if (refuse) return std::unexpected(*refuse);
            auto [tx, rx] = korvel_base::Channel<platform::picker::Answer>::one_slot();
            // Replaces the sender of an earlier dialog, so an answer goes to the latest one.
            answer.emplace(std::move(tx));
            return platform::picker::Dialog(std::move(rx));
        };
    }
    // Needs an open dialog, so a request must come first. The job takes notice of the answer at
    // its next poll.
    void choose(const std::filesystem::path& path) { ASSERT_TRUE(answer->send(path)); }
};

// The colon in the second text shows how the suggested file name is made: it becomes an
// underscore, giving "Ground floor_ plan" plus the extension.
const host::export_::ExportTexts texts{"Export drawings", "Ground floor: plan", "Sheet"};

// Polls until the job leaves the running state.
job_ns::ExportStatus settle(Job& job, std::optional<std::uint64_t> document) {
    // At the deadline the current status is returned, so a stuck worker makes the caller's
    // comparison fail instead of hanging the test. The document is passed on to every poll, as a
    // different id would itself change the job.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        job_ns::poll(job, document);
        const auto status = job_ns::status(job);
        if (!std::holds_alternative<phase::Running>(status) || std::chrono::steady_clock::now() > deadline)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// `script` is declared before `job` because the job's initialiser uses it, and members are
// initialised in the order of declaration.
class ExportJobTest : public testing::Test {
public:
    std::shared_ptr<WorkerScript> script = std::make_shared<WorkerScript>();
    Job job{scripted_worker(script)};
    ScriptedPicker picker;
    TempDir dir;

    // Only asks for a destination. The worker starts later: at the poll that finds a new file
    // chosen, or when replacing an existing one is confirmed.
    void begin(const Request& request) { host::export_::choose_destination(job, request, texts, picker.picker()); }
    // Counts worker bodies that have noted their destination. A worker just started may not have
    // got that far, so the exact counts above zero are checked after settle().
    std::size_t workers_started() {
        std::lock_guard guard(script->mutex);
        return script->destinations.size();
    }
};

TEST_F(ExportJobTest, ANewFileIsWrittenAndASecondRequestIsIgnoredMeanwhile) {
    begin(Request{1, 3, true});  // a sheet list always writes PDF
    ASSERT_EQ(picker.calls.size(), 1u);
    EXPECT_EQ(picker.calls[0].title, "Export drawings");
    EXPECT_EQ(picker.calls[0].name, "Ground floor_ plan.pdf");
    EXPECT_FALSE(picker.calls[0].png);
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::Choosing{}));
    begin(Request{1, std::nullopt, true});
    EXPECT_EQ(picker.calls.size(), 1u);

    // Polling with the dialog still unanswered changes nothing.
    job_ns::poll(job, 1);
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::Choosing{}));
    // The chosen name has no extension; the job adds ".pdf", as the destination checked below
    // shows.
    picker.choose(dir / "set");
    job_ns::poll(job, 1);
    // The worker reports its first sheet as soon as it runs, which may be before this look.
    const auto started = job_ns::status(job);
    // Points into `started`, so the status has to be kept in a variable and not used as a
    // temporary.
    const auto running = std::get_if<phase::Running>(&started);
    ASSERT_NE(running, nullptr);
    EXPECT_LE(running->done, 1u);
    EXPECT_EQ(running->total, 3u);
    EXPECT_TRUE(running->total_known);
    EXPECT_FALSE(running->cancel_requested);
    // A request is ignored while a worker runs, just as it was while the dialog was open.
    begin(Request{1, std::nullopt, false});
    EXPECT_EQ(picker.calls.size(), 1u);

    ASSERT_TRUE(script->verdicts.send(Verdict::Write));
    EXPECT_EQ(settle(job, 1), job_ns::ExportStatus(phase::Finished{dir / "set.pdf"}));
    ASSERT_EQ(workers_started(), 1u);
    EXPECT_EQ(script->destinations[0].path, dir / "set.pdf");
    EXPECT_FALSE(script->destinations[0].replaces);  // a new file is never a replacement

    begin(Request{1, std::nullopt, true});  // finished: a new export may begin
    ASSERT_EQ(picker.calls.size(), 2u);
    // Without a sheet count the PNG flag decides the extension, unlike in the first request.
    EXPECT_EQ(picker.calls[1].name, "Ground floor_ plan.png");
    EXPECT_TRUE(picker.calls[1].png);
}

TEST_F(ExportJobTest, ASingleSheetShowsProgressWithoutATotal) {
    begin(Request{1, std::nullopt, false});
    picker.choose(dir / "one.pdf");
    job_ns::poll(job, 1);
    ASSERT_TRUE(std::holds_alternative<phase::Running>(job_ns::status(job)));
    // Wait for the worker's first report, however busy the machine is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The fields are sheets done, total, whether the total is known, and whether cancelling was
    // requested. With no sheet count the total stays 0 and is marked unknown.
    while (job_ns::status(job) != job_ns::ExportStatus(phase::Running{1, 0, false, false}) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        job_ns::poll(job, 1);
    }
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::Running{1, 0, false, false}));
    ASSERT_TRUE(script->verdicts.send(Verdict::Write));
    EXPECT_EQ(settle(job, 1), job_ns::ExportStatus(phase::Finished{dir / "one.pdf"}));
}

TEST_F(ExportJobTest, DialogOutcomes) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPicker&)> answer;
        job_ns::ExportStatus expected;
    };
    // An answer without a path is the user's own cancellation and ends quietly. Dropping the
    // sender without any answer is a failure of the picker and is reported.
    const Case cases[] = {
        {"cancelled", [](ScriptedPicker& p) { ASSERT_TRUE(p.answer->send(std::nullopt)); }, phase::Idle{}},
        {"closed unexpectedly", [](ScriptedPicker& p) { p.answer.reset(); },
         phase::Failed{Failure::with_detail(UserFailure::PickerFailed, "picker closed unexpectedly")}},
    };
    // The same job serves both cases, since both outcomes let a new request begin.
    for (const auto& c : cases) {
        begin(Request{});
        c.answer(picker);
        job_ns::poll(job, 1);
        EXPECT_EQ(job_ns::status(job), c.expected) << c.name;
        EXPECT_FALSE(job_ns::in_progress(job)) << c.name;
    }
    // A picker that refuses to open fails the job within the request itself, so no poll is needed
    // before the status is read.
    picker.refuse = Failure::with_context(UserFailure::PickerMissing, "zenity");
    begin(Request{});
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::Failed{*picker.refuse}));
    EXPECT_FALSE(job_ns::in_progress(job));
    EXPECT_EQ(workers_started(), 0u);
}

TEST_F(ExportJobTest, AnExistingFileWaitsForConfirmationAndIsReplacedOnlyAsExamined) {
    korvel_testkit::write_file(dir / "plan.pdf", "old");
    begin(Request{});
    picker.choose(dir / "plan.pdf");
    job_ns::poll(job, 1);
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::ConfirmReplace{dir / "plan.pdf"}));
    // A second poll with the same document neither starts the worker nor drops the question.
    job_ns::poll(job, 1);
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::ConfirmReplace{dir / "plan.pdf"}));
    begin(Request{});
    EXPECT_EQ(picker.calls.size(), 1u);

    // Confirming starts the worker at once, without a poll in between.
    job_ns::confirm_replace(job, 1);
    ASSERT_TRUE(std::holds_alternative<phase::Running>(job_ns::status(job)));
    ASSERT_TRUE(script->verdicts.send(Verdict::Write));
    EXPECT_EQ(settle(job, 1), job_ns::ExportStatus(phase::Finished{dir / "plan.pdf"}));
    ASSERT_EQ(workers_started(), 1u);
    // The worker is handed the identity of the file examined before the question, not just a path.
    // The scripted worker leaves the old file in place, so it can still be compared with that
    // identity.
    const auto& replaces = script->destinations[0].replaces;
    ASSERT_TRUE(replaces);
    EXPECT_TRUE(platform::file_io::is_same_file(dir / "plan.pdf", *replaces));
}

TEST_F(ExportJobTest, DocumentSwitchesEndDialogsAndConfirmations) {
    korvel_testkit::write_file(dir / "plan.pdf", "old");
    struct Case {
        const char* name;
        std::function<void(ExportJobTest&)> act;
    };
    // Each case starts from a request for document 1 and must end idle. Confirming names the
    // current document too, so a confirmation given under document 2 drops the question instead of
    // starting the export.
    const Case cases[] = {
        {"another document while the dialog is open", [](ExportJobTest& t) { job_ns::poll(t.job, 2); }},
        {"no document while the dialog is open", [](ExportJobTest& t) { job_ns::poll(t.job, std::nullopt); }},
        {"confirm after a switch",
         [](ExportJobTest& t) {
             t.picker.choose(t.dir / "plan.pdf");
             job_ns::poll(t.job, 1);
             job_ns::confirm_replace(t.job, 2);
         }},
        {"another document while confirming",
         [](ExportJobTest& t) {
             t.picker.choose(t.dir / "plan.pdf");
             job_ns::poll(t.job, 1);
             job_ns::poll(t.job, 2);
         }},
    };
    for (const auto& c : cases) {
        begin(Request{});
        c.act(*this);
        EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::Idle{})) << c.name;
        EXPECT_FALSE(job_ns::in_progress(job)) << c.name;
    }
    job_ns::confirm_replace(job, 1);  // nothing waits: nothing happens
    EXPECT_EQ(workers_started(), 0u);
    // The user had chosen this file in two of the cases, yet its contents are still the old ones.
    EXPECT_EQ(korvel_testkit::read_file(dir / "plan.pdf"), korvel_testkit::ascii("old"));
}

TEST_F(ExportJobTest, CancellingARunningWorker) {
    struct Case {
        const char* name;
        Verdict verdict;
        job_ns::ExportStatus expected;
    };
    // A cancellation is a request, not a guarantee. A worker that still finishes is reported as
    // finished, while an error after the request counts as cancelled and is not shown as a
    // failure.
    const Case cases[] = {
        {"stops on the request", Verdict::HonourCancel, phase::Idle{}},
        {"finishes anyway", Verdict::Write, phase::Finished{}},
        {"fails after the request", Verdict::Fail, phase::Idle{}},
    };
    for (const auto& c : cases) {
        begin(Request{1, 2, false});
        picker.choose(dir / "set.pdf");
        job_ns::poll(job, 1);
        // The status stays running with the request marked until the worker returns, because the
        // worker itself has to stop.
        job_ns::cancel(job);
        job_ns::poll(job, 1);
        const auto running = job_ns::status(job);
        ASSERT_TRUE(std::holds_alternative<phase::Running>(running)) << c.name;
        EXPECT_TRUE(std::get<phase::Running>(running).cancel_requested) << c.name;
        ASSERT_TRUE(script->verdicts.send(c.verdict));
        auto expected = c.expected;
        // The table cannot know the temporary folder, so the path is filled in here.
        if (std::holds_alternative<phase::Finished>(expected)) expected = phase::Finished{dir / "set.pdf"};
        EXPECT_EQ(settle(job, 1), expected) << c.name;
    }
}

TEST_F(ExportJobTest, WorkerEndings) {
    struct Case {
        const char* name;
        Verdict verdict;
        std::optional<std::uint64_t> document;
        job_ns::ExportStatus expected;
    };
    // An exception in the worker becomes a general failure without the exception's own text. In
    // the last two cases the worker reports a cancellation only if the changed document has set
    // the cancel flag; otherwise it would return the path.
    const Case cases[] = {
        {"failure", Verdict::Fail, 1, phase::Failed{Failure::with_detail(UserFailure::ExportNotSaved, "disk full")}},
        {"crash", Verdict::Throw, 1, phase::Failed{Failure(UserFailure::ViewerFailed)}},
        {"document closed meanwhile", Verdict::HonourCancel, std::nullopt, phase::Idle{}},
        {"another document meanwhile", Verdict::HonourCancel, 2, phase::Idle{}},
    };
    for (const auto& c : cases) {
        begin(Request{});
        picker.choose(dir / "one.pdf");
        job_ns::poll(job, 1);
        // This poll must come before the verdict, so that a changed document has requested the
        // cancellation by the time the worker looks at the flag.
        job_ns::poll(job, c.document);
        ASSERT_TRUE(script->verdicts.send(c.verdict));
        EXPECT_EQ(settle(job, c.document), c.expected) << c.name;
    }
}

// The job gets a spawner that refuses to start anything, so the poll that would start the worker
// ends in a failure at once. The detail is the system's text for error 11 on Linux, and the job is
// free again afterwards.
TEST(ExportJob, AWorkerThatCannotStart) {
    auto script = std::make_shared<WorkerScript>();
    Job job{scripted_worker(script), std::make_shared<korvel_base::RefusingSpawner>()};
    ScriptedPicker picker;
    TempDir dir;
    host::export_::choose_destination(job, Request{}, texts, picker.picker());
    picker.choose(dir / "one.pdf");
    job_ns::poll(job, 1);
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::Failed{Failure::with_detail(
                                       UserFailure::ViewerFailed, "Resource temporarily unavailable (os error 11)")}));
    EXPECT_FALSE(job_ns::in_progress(job));
}

class ExportFolder : public ExportJobTest {
protected:
    // The launcher notes each folder it is given in `shown`, then ends with `$(cat status)`.
    void SetUp() override {
        // The program finds its files beside itself through $0. It notes the folder first and then
        // becomes the shell running `then`, so the exit status the job sees is the one that script
        // ends with.
        korvel_testkit::write_fake_program(bin.path(), "xdg-open",
                                           "here=\"$(dirname \"$0\")\"\n"
                                           "printf '%s\\n' \"$1\" >> \"$here/shown\"\n"
                                           "exec sh -c \"$(cat \"$here/then\")\"");
        then("exit 0");
    }
    // The script is read at each launch, so a test can change the outcome between launches without
    // rewriting the program.
    void then(std::string_view script) { korvel_testkit::write_file(bin / "then", script); }
    // Opening a folder needs a finished export, so tests begin with this. The chosen file does not
    // exist in the fresh folder, so no confirmation comes between.
    void finish_export() {
        begin(Request{});
        picker.choose(dir / "plan.pdf");
        job_ns::poll(job, 1);
        ASSERT_TRUE(script->verdicts.send(Verdict::Write));
        ASSERT_EQ(settle(job, 1), job_ns::ExportStatus(phase::Finished{dir / "plan.pdf"}));
    }
    // Polls until the launcher has ended and been reaped.
    void settle_folder() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polling is what notices that the launcher has ended and clears `process`; waiting alone
        // would not. The deadline turns a launcher that never ends into a failed assertion.
        while (job.folder.process && std::chrono::steady_clock::now() < deadline) {
            job_ns::poll(job, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(job.folder.process);
    }
    // Holds one line per launch, so the text also tells how many launchers ran.
    std::string shown() { return korvel_testkit::as_string(korvel_testkit::read_file(bin / "shown")); }

    TempDir bin;
    // Declared after `bin`, whose path it needs when it is initialised.
    korvel_testkit::ScopedEnv path{"PATH", korvel_testkit::path_with(bin.path())};
};

TEST_F(ExportFolder, TheLaunchersExitStatusDecides) {
    platform::open_folder(job);  // nothing finished yet
    EXPECT_FALSE(job.folder.process);
    finish_export();
    platform::open_folder(job);
    settle_folder();
    // The launcher is given the folder that holds the export, not the exported file.
    EXPECT_EQ(shown(), dir.path().string() + "\n");
    EXPECT_FALSE(job_ns::folder_failed(job));
    // Showing the folder leaves the finished export's status as it was.
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::Finished{dir / "plan.pdf"}));

    then("exit 1");
    platform::open_folder(job);
    settle_folder();
    EXPECT_TRUE(job_ns::folder_failed(job));
    // A later launch that succeeds clears the failure left by the one before.
    then("exit 0");
    platform::open_folder(job);
    settle_folder();
    EXPECT_FALSE(job_ns::folder_failed(job));
}

TEST_F(ExportFolder, OneLauncherAtATimeAndCancelForgetsIt) {
    finish_export();
    // The pause keeps the launcher alive across the second request and the cancellation. The exit
    // status 1 would count as a failure if the job still took it as its own.
    then("sleep 0.3; exit 1");
    platform::open_folder(job);
    platform::open_folder(job);  // still running: nothing more is started
    job_ns::cancel(job);         // its exit no longer counts as this job's
    EXPECT_EQ(job_ns::status(job), job_ns::ExportStatus(phase::Idle{}));
    // The cancelled job still has to be polled, so that the launcher it started is reaped.
    settle_folder();
    // A single line shows that the second request started no launcher.
    EXPECT_EQ(shown(), dir.path().string() + "\n");
    EXPECT_FALSE(job_ns::folder_failed(job));
}

TEST_F(ExportFolder, AFolderThatIsGoneStartsNothing) {
    TempDir gone_dir;
    const auto gone = gone_dir / "sub";
    std::filesystem::create_directory(gone);
    begin(Request{});
    picker.choose(gone / "plan.pdf");
    job_ns::poll(job, 1);
    ASSERT_TRUE(script->verdicts.send(Verdict::Write));
    ASSERT_EQ(settle(job, 1), job_ns::ExportStatus(phase::Finished{gone / "plan.pdf"}));
    // The scripted worker wrote nothing, so the folder is empty and a plain remove() can delete
    // it.
    std::filesystem::remove(gone);
    platform::open_folder(job);
    // The missing folder is noticed before anything is launched, so the failure shows at once,
    // without a poll. The launcher would have created `shown` had it run.
    EXPECT_TRUE(job_ns::folder_failed(job));
    EXPECT_FALSE(job.folder.process);
    EXPECT_FALSE(std::filesystem::exists(bin / "shown"));
}

}  // namespace
}  // namespace export_job_test

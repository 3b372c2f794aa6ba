/*
 * Exercises the service that loads and saves settings, recent files and window state, including
 * its save threads, its failure handling and its shutdown. A fake application hands over queued
 * saves and logs the answers, while gated writers hold a save until the test lets it go. Most
 * tests queue a change, call step to start a save, release the writer, wait for the thread and
 * call step again to collect the outcome. That second step matters: an outcome reaches the log
 * only once the service has collected it. Other tests use real files in a temporary folder.
 */
#include "korvel_app/persistence/service.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "korvel_app/settings/storage.hpp"
#include "korvel_testkit/testkit.hpp"

namespace persistence_service_test {
using namespace korvel_app::persistence;
namespace history = korvel_app::history;
namespace app_settings = korvel_app::settings;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_testkit::TempDir;
using korvel_testkit::file_text;
using Record = korvel_app::settings::Settings;

namespace {

std::string outcome_text(const std::optional<Failure>& f) { return f ? f->fmt() : "none"; }

// The application as the service sees it: a queue of saves and a log of the commands executed.
struct FakeApp final : ApplicationPort {
    // Filled by a test before a step; the service empties it when it takes the saves.
    PendingSaves queued;
    bool hold = false;
    // Each entry starts with the number of its callback, and 12, 13 and 14 add the outcome. One
    // string comparison thus checks which callbacks ran, in what order and with what result.
    std::vector<std::string> log;
    std::optional<Record> loaded;
    std::optional<history::RecentList> recents;

    // Leaves an empty queue behind, so a save is handed over once and a later step without new
    // input finds nothing.
    PendingSaves take_pending_saves() override { return std::exchange(queued, PendingSaves{}); }
    bool preview_hold() const override { return hold; }
    void recent_files_loaded(history::RecentList list) override {
        log.push_back("8");
        recents = std::move(list);
    }
    void settings_loaded(Record record) override {
        log.push_back("9");
        loaded = record;
    }
    void settings_persistence_outcome(std::optional<Failure> outcome) override { log.push_back("12 " + outcome_text(outcome)); }
    void recent_files_load_failed(std::optional<Failure> failure) override { log.push_back("13 " + outcome_text(failure)); }
    void recent_files_save_outcome(std::optional<Failure> outcome) override { log.push_back("14 " + outcome_text(outcome)); }

    std::vector<std::string> take_log() { return std::exchange(log, {}); }
};

// A writer that holds every call until the test releases it, and answers with queued outcomes.
template <class Job>
class GatedWriter {
public:
    // Shared between the test and the save threads. The mutex guards all of it, and the condition
    // variable announces both arriving calls and opened gates.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Job> jobs;
        std::vector<std::thread::id> threads;
        // Counts releases since the start and is never lowered. Call number n may go on once this
        // is at least n.
        std::size_t released = 0;
        // Once set, it lets all waiting and later calls through; nothing closes the gate again.
        bool open = false;
        std::deque<SaveOutcome> outcomes;
        bool throw_next = false;
    };

    GatedWriter() : state_(std::make_shared<State>()) {}

    // The returned function holds its own reference to the state, so a thread still inside it does
    // not depend on the GatedWriter object.
    std::function<SaveOutcome(const Job&)> body() const {
        return [state = state_](const Job& job) -> SaveOutcome {
            std::unique_lock lock(state->mutex);
            state->jobs.push_back(job);
            state->threads.push_back(std::this_thread::get_id());
            // The call's own number, taken while the lock is held. With one release, call 1 passes
            // and call 2 goes on waiting until there are two.
            const std::size_t mine = state->jobs.size();
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open || state->released >= mine; });
            // Checked after the gate, so a test can still ask for a fault while the call is being
            // held. The flag is cleared first, so one request causes one fault.
            if (state->throw_next) {
                state->throw_next = false;
                throw std::runtime_error("writer fault");
            }
            // With no queued outcome the save counts as a success.
            if (state->outcomes.empty()) return {};
            SaveOutcome outcome = std::move(state->outcomes.front());
            state->outcomes.pop_front();
            return outcome;
        };
    }

    // Waits until `count` calls have arrived.
    bool wait_started(std::size_t count) {
        // Counts calls that have arrived, whether or not they have finished. After ten seconds it
        // returns false, so a save that never starts fails the test and does not hang it.
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->jobs.size() >= count; });
    }
    void release_one() {
        std::lock_guard guard(state_->mutex);
        ++state_->released;
        state_->changed.notify_all();
    }
    void open() {
        std::lock_guard guard(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    // Queued failures are used up in order, by whichever call next gets past the gate. One may
    // therefore be queued while its call is already waiting.
    void fail_next(Failure failure) {
        std::lock_guard guard(state_->mutex);
        state_->outcomes.push_back(std::unexpected(std::move(failure)));
    }
    void throw_next() {
        std::lock_guard guard(state_->mutex);
        state_->throw_next = true;
    }
    // Returns a copy made under the lock, since a save thread may add a job at any moment.
    std::vector<Job> jobs() const {
        std::lock_guard guard(state_->mutex);
        return state_->jobs;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard guard(state_->mutex);
        return state_->threads;
    }

private:
    std::shared_ptr<State> state_;
};

// Polls for about ten seconds, 10000 times one millisecond, and passes at once when there is no
// thread. It does not join or collect anything; the next step of the service does that. A failed
// assertion here leaves this helper but not the calling test.
template <class Running>
void wait_finished(const std::optional<Running>& running) {
    for (int i = 0; i < 10000 && running && !running->thread.is_finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(!running || running->thread.is_finished());
}

// Keeps each limit it is given and can be told to fail when the limits are applied. The mutex is
// there because a save job may apply limits on another thread than the one that sets them.
struct RecordingCache final : DiskCacheLimits {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, bool>> limits;
    std::optional<std::string> apply_failure;
    void set_limits(std::uint64_t bytes, bool enabled) override {
        std::lock_guard guard(mutex);
        limits.emplace_back(bytes, enabled);
    }
    std::expected<void, std::string> apply_current_limits() override {
        std::lock_guard guard(mutex);
        if (apply_failure) return std::unexpected(*apply_failure);
        return {};
    }
};

// The other fields stay at their defaults, so two such records differ in the frame limit alone.
Record with_frame_limit(std::uint16_t limit) {
    Record r;
    r.frame_limit = limit;
    return r;
}

// Makes n distinct paths by adding a counter to the prefix: 2 with the default prefix gives /f0
// and /f1, in that order.
std::vector<history::RecentOp> remembers(std::size_t n, std::string_view prefix = "/f") {
    std::vector<history::RecentOp> ops;
    for (std::size_t i = 0; i < n; ++i) ops.emplace_back(history::Remember{std::string(prefix) + std::to_string(i)});
    return ops;
}

// A service over a temporary state folder with gated writers.
struct Rig {
    // Declared first and so destroyed last, after the service whose files lie in it.
    TempDir dir;
    GatedWriter<SettingsSaveJob> settings_writer;
    GatedWriter<HistoryJob> history_writer;
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
    std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock();
    std::shared_ptr<RecordingCache> cache = std::make_shared<RecordingCache>();
    std::unique_ptr<PersistenceService> service;
    FakeApp app;

    // Separate from construction so that a test can swap the spawner or the clock first; a change
    // made after this call does not reach the hooks.
    void make() {
        ServiceHooks hooks;
        hooks.spawner = spawner;
        hooks.clock = clock;
        hooks.write_settings = settings_writer.body();
        hooks.write_history = history_writer.body();
        service = std::make_unique<PersistenceService>(dir / "recents.json", dir / "settings.json", cache, std::move(hooks));
    }
    void step() { service::step(*service, app); }
    // Runs before any member is destroyed. A writer still held here, as in the test with the stuck
    // writer, would otherwise never finish.
    ~Rig() {
        // Threads still held by a gate are let go before the folder disappears.
        settings_writer.open();
        history_writer.open();
        // The service is missing if make was never called.
        if (service) {
            wait_finished(service->settings_thread);
            wait_finished(service->history_thread);
        }
    }
};

}  // namespace

TEST(StateService, LoadingAtStart) {
    TempDir dir;
    FakeApp app;
    PersistenceService fresh(dir / "recents.json", dir / "settings.json");
    settings::load(fresh, app);
    recents::load(fresh, app);
    EXPECT_EQ(app.take_log(), (std::vector<std::string>{"9", "8"}));
    EXPECT_EQ(*app.loaded, Record{});
    EXPECT_TRUE(app.recents->empty());
    // A missing file is a normal first start: the defaults are loaded and no failure is
    // remembered. Loading also creates nothing on disk.
    EXPECT_FALSE(fresh.settings_load_failure || fresh.recents_load_failure);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    korvel_testkit::write_file(dir / "settings.json",
                               R"({"data":{"frame_limit":60},"schema_version":1,"store":"settings"})");
    PersistenceService loaded(dir / "recents.json", dir / "settings.json");
    settings::load(loaded, app);
    EXPECT_EQ(app.loaded->frame_limit, 60);
    // The loaded record also becomes the base against which the next save is described.
    EXPECT_EQ(loaded.expected_settings.frame_limit, 60);

    // Each path may be an error text in place of a path. Loading then answers with a failure and
    // delivers no record or list.
    PersistenceService nowhere(std::unexpected(std::string("Recent-file storage requires LOCALAPPDATA")),
                               std::unexpected(std::string("Settings storage requires LOCALAPPDATA")));
    // Drops the entry left by the load above, so the next comparison sees these two calls alone.
    app.take_log();
    settings::load(nowhere, app);
    recents::load(nowhere, app);
    EXPECT_EQ(app.take_log(), (std::vector<std::string>{"12 state.unreadable: Settings storage requires LOCALAPPDATA",
                                                        "13 state.unreadable: Recent-file storage requires LOCALAPPDATA"}));
}

TEST(StateService, FilesRefusedAtStartAreNeverWritten) {
    TempDir dir;
    std::string entries;
    // Writes 129 entries for the paths /0 to /128, 2f being the hex form of the slash. The file is
    // well formed and is refused for its number of entries.
    for (int i = 0; i < 129; ++i) entries += std::string(i ? "," : "") + R"({"bytes":"2f)" + history::hex_of(std::to_string(i)) + R"(","encoding":"unix-hex"})";
    const std::string recents = R"({"data":{"entries":[)" + entries + R"(]},"schema_version":1,"store":"recents"})";
    // One version above the 1 that loads in the test before, so this file counts as newer.
    const std::string settings_text = R"({"data":{},"schema_version":2,"store":"settings"})";
    korvel_testkit::write_file(dir / "recents.json", recents);
    korvel_testkit::write_file(dir / "settings.json", settings_text);

    FakeApp app;
    PersistenceService s(dir / "recents.json", dir / "settings.json");
    settings::load(s, app);
    recents::load(s, app);
    const std::string refused = "state.unreadable: Too many recent references; file: " + (dir / "recents.json").string();
    EXPECT_EQ(app.take_log(), (std::vector<std::string>{"12 state.newer: schema 2", "13 " + refused}));
    EXPECT_FALSE(app.loaded);

    // Every later save is answered with the failure from the start; the files keep their bytes.
    for (int frame = 0; frame < 3; ++frame) {
        app.queued.recent_ops = remembers(1);
        app.queued.settings = with_frame_limit(static_cast<std::uint16_t>(60 + frame));
        service::step(s, app);
        // Waiting here lets the next step collect this frame's save and start another, so the
        // three records are answered one by one and do not coalesce.
        wait_finished(s.settings_thread);
    }
    // Collects the outcome of the third frame, which no step inside the loop could do any more.
    service::step(s, app);
    const auto log = app.take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "14 " + refused), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "12 state.newer: schema 2"), 3);
    std::ostringstream err;
    service::shutdown(s, app, err);
    EXPECT_EQ(file_text(dir / "recents.json"), recents);
    EXPECT_EQ(file_text(dir / "settings.json"), settings_text);
    // A refused file is not even locked: no lock file appears beside it.
    EXPECT_EQ(std::filesystem::exists(dir / ".recents.json.lock"), false);
}

TEST(StateService, SettingsChangesCoalesceBehindARunningSave) {
    Rig rig;
    rig.make();
    const Record a = with_frame_limit(40), b = with_frame_limit(50), c = with_frame_limit(60), d = with_frame_limit(70);
    rig.app.queued.settings = a;
    rig.step();
    ASSERT_TRUE(rig.settings_writer.wait_started(1));
    // All three arrive while the first save is held. The pending slot keeps the newest record, so
    // 50 and 60 never reach the writer and 70 is saved next.
    for (const Record& r : {b, c, d}) {
        rig.app.queued.settings = r;
        rig.step();
    }
    ASSERT_TRUE(rig.service->pending_settings);
    EXPECT_EQ(rig.settings_writer.jobs().size(), 1u);
    rig.settings_writer.release_one();
    wait_finished(rig.service->settings_thread);
    rig.step();  // collects the first save and starts the second
    ASSERT_TRUE(rig.settings_writer.wait_started(2));
    rig.settings_writer.release_one();
    wait_finished(rig.service->settings_thread);
    rig.step();
    const auto jobs = rig.settings_writer.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    // A job's base is the record the job before it wrote: defaults to 40, then 40 to 70. The steps
    // in between leave no trace.
    EXPECT_EQ(jobs[0].base, Record{});
    EXPECT_EQ(jobs[0].next, a);
    EXPECT_EQ(jobs[1].base, a);
    EXPECT_EQ(jobs[1].next, d);
    EXPECT_EQ(std::get<std::filesystem::path>(jobs[1].target), rig.dir / "settings.json");
    EXPECT_EQ(rig.app.take_log(), (std::vector<std::string>{"12 none", "12 none"}));
    EXPECT_EQ(rig.service->expected_settings, d);
    // The cache's limits follow every new record at once.
    EXPECT_EQ(rig.cache->limits.size(), 4u);
    // The default cache limit of 8589934592 bytes, since the records differ in the frame limit
    // alone. The four entries come from the four records, although two saves ran.
    EXPECT_EQ(rig.cache->limits.back(), (std::pair<std::uint64_t, bool>{8ull << 30, true}));
}

TEST(StateService, FailedSettingsSaveRollsBack) {
    Rig rig;
    rig.make();
    const Record a = with_frame_limit(40), b = with_frame_limit(50), c = with_frame_limit(60);
    // Queued before the save starts; the writer uses it once the gate lets the first call go.
    rig.settings_writer.fail_next(Failure::with_detail(UserFailure::StateWrite, "disk full"));
    rig.app.queued.settings = a;
    rig.step();
    ASSERT_TRUE(rig.settings_writer.wait_started(1));
    // This job is made while the first still runs, so its base is that first record. The base is
    // right only if the first save succeeds.
    rig.app.queued.settings = b;
    rig.step();
    rig.settings_writer.release_one();
    wait_finished(rig.service->settings_thread);
    rig.step();  // the failure rolls the pending job's base back to before `a`
    ASSERT_TRUE(rig.settings_writer.wait_started(2));
    // The record with 40 never reached the disk, so the second job must start from the defaults
    // again. With the old base it would describe a change from a state the file never had.
    EXPECT_EQ(rig.settings_writer.jobs()[1].base, Record{});
    EXPECT_EQ(rig.settings_writer.jobs()[1].next, b);
    rig.settings_writer.fail_next(Failure::with_detail(UserFailure::StateWrite, "disk full"));
    rig.settings_writer.release_one();
    wait_finished(rig.service->settings_thread);
    rig.step();  // no job behind it: the expected settings roll back instead
    // The service had already counted on 50 being saved. Taking that back makes the next job start
    // from what is really stored.
    EXPECT_EQ(rig.service->expected_settings, Record{});
    rig.app.queued.settings = c;
    rig.step();
    ASSERT_TRUE(rig.settings_writer.wait_started(3));
    EXPECT_EQ(rig.settings_writer.jobs()[2].base, Record{});
    EXPECT_EQ(rig.settings_writer.jobs()[2].next, c);
    EXPECT_EQ(rig.app.take_log(), (std::vector<std::string>{"12 state.write: disk full", "12 state.write: disk full"}));
}

TEST(StateService, SaveThreadsThatCannotStartOrFault) {
    Rig rig;
    // Refuses by thread name, so the settings thread fails to start while the history thread of
    // the same step runs.
    auto refusing = std::make_shared<korvel_base::RefusingSpawner>(EAGAIN, [](std::string_view name) { return name == "korvel-settings"; });
    rig.spawner = refusing;
    rig.make();
    rig.app.queued.settings = with_frame_limit(40);
    rig.app.queued.recent_ops = remembers(1);
    rig.step();
    EXPECT_EQ(refusing->refused(), std::vector<std::string>{"korvel-settings"});
    // A thread that never started saved nothing, so the expected settings go back to the defaults
    // as after a failed write.
    EXPECT_EQ(rig.service->expected_settings, Record{});
    ASSERT_TRUE(rig.history_writer.wait_started(1));
    // The call is already waiting at the gate, and the fault is raised when it is released.
    rig.history_writer.throw_next();
    rig.history_writer.release_one();
    wait_finished(rig.service->history_thread);
    rig.step();
    // The refusal carries the text of EAGAIN, which is 11 on Linux. The exception's own text is
    // not passed on, just the general failure.
    EXPECT_EQ(rig.app.take_log(), (std::vector<std::string>{"12 viewer.failed: Resource temporarily unavailable (os error 11)",
                                                            "14 viewer.failed"}));
    // The batch of the faulted thread goes ahead of the next one.
    rig.app.queued.recent_ops = remembers(1, "/g");
    rig.step();
    ASSERT_TRUE(rig.history_writer.wait_started(2));
    // An exception must not lose the batch: /f0 is kept and goes before /g0, so the newer entry is
    // still applied last.
    EXPECT_EQ(rig.history_writer.jobs()[1].operations,
              (std::vector<history::RecentOp>{history::Remember{"/f0"}, history::Remember{"/g0"}}));
}

TEST(StateService, HistoryQueueLimitsAndPutBack) {
    Rig rig;
    rig.make();
    // Too many for one batch even with an idle writer. The batch is turned away whole, and neither
    // a pending job nor a thread is left.
    rig.app.queued.recent_ops = remembers(300);
    rig.step();
    EXPECT_EQ(rig.app.take_log(), std::vector<std::string>{"14 state.write: history writer busy"});
    EXPECT_FALSE(rig.service->pending_history || rig.service->history_thread);

    // A small batch that occupies the writer, so what follows has to queue behind it.
    rig.app.queued.recent_ops = remembers(1, "/first");
    rig.step();
    ASSERT_TRUE(rig.history_writer.wait_started(1));
    rig.app.queued.recent_ops = remembers(200, "/p");
    rig.step();
    // 200 waiting plus 57 new would make 257, which is refused. The new batch is dropped as a
    // whole and the 200 stay as they were.
    rig.app.queued.recent_ops = remembers(57, "/q");
    rig.step();
    EXPECT_EQ(rig.app.take_log(), std::vector<std::string>{"14 state.write: history writer busy"});
    ASSERT_EQ(rig.service->pending_history->operations.size(), 200u);

    // The first batch fails: it is put back ahead of the 200 waiting behind it.
    rig.history_writer.fail_next(Failure::with_detail(UserFailure::StateWrite, "No space left on device (os error 28)"));
    rig.history_writer.release_one();
    wait_finished(rig.service->history_thread);
    rig.step();
    ASSERT_TRUE(rig.history_writer.wait_started(2));
    const auto second = rig.history_writer.jobs()[1];
    // One operation put back plus the 200 waiting. Putting back goes in front to keep the order in
    // which the files were opened, with /first0 at the head and /p199 at the end.
    ASSERT_EQ(second.operations.size(), 201u);
    EXPECT_EQ(second.operations.front(), history::RecentOp(history::Remember{"/first0"}));
    EXPECT_EQ(second.operations.back(), history::RecentOp(history::Remember{"/p199"}));
    EXPECT_EQ(second.path, rig.dir / "recents.json");
    rig.history_writer.release_one();
    wait_finished(rig.service->history_thread);
    rig.step();
    EXPECT_EQ(rig.app.take_log(), (std::vector<std::string>{"14 state.write: No space left on device (os error 28)", "14 none"}));
}

TEST(StateService, PreviewCandidateAndCacheFolder) {
    Rig rig;
    std::vector<std::optional<std::filesystem::path>> folders;
    rig.make();
    // Set on the finished service, since the function needs the rig's folder and the service looks
    // the hook up when it steps.
    rig.service->hooks.cache_folder = [&] { return std::optional<std::filesystem::path>(rig.dir / "Cache"); };
    rig.service->hooks.start_recent_preview = [&](PersistenceService& s, ApplicationPort&,
                                                  std::optional<std::filesystem::path> folder) {
        folders.push_back(folder);
        (void)s;
    };
    rig.history_writer.open();
    // The forgotten /a is no candidate, so the choice falls on /b, remembered last.
    rig.app.queued.recent_ops = {history::Remember{"/a"}, history::Forget{"/a"}, history::Remember{"/b"}};
    rig.step();
    EXPECT_EQ(rig.service->preview_candidate, "/b");
    rig.app.hold = true;
    rig.app.queued.recent_ops = {history::Remember{"/c"}};
    // While the application holds previews, a newly remembered file does not become the candidate,
    // and /b stays.
    rig.step();
    EXPECT_EQ(rig.service->preview_candidate, "/b");
    // The preview hook ran in both steps, the held one included; the hold affects the candidate
    // and not the call.
    ASSERT_EQ(folders.size(), 2u);
    // Previews get a subfolder of their own below the cache folder.
    EXPECT_EQ(folders[0], rig.dir / "Cache" / "home-p1");
}

TEST(StateService, SettingsJobAppliesTheCacheLimits) {
    TempDir dir;
    auto cache = std::make_shared<RecordingCache>();
    // The fields are the target, the cache, the record to write and the base it started from.
    // Called directly, the job needs neither a service nor a thread.
    SettingsSaveJob job{dir / "settings.json", cache, with_frame_limit(60), Record{}};
    EXPECT_TRUE(settings::save_job(job));
    EXPECT_EQ(app_settings::storage::read_settings(file_text(dir / "settings.json"))->frame_limit, 60);
    cache->apply_failure = "Cache busy or unavailable: lock acquisition failed due to I/O error";
    // A save also has to apply the cache limits, and a failure there becomes the outcome of the
    // whole job.
    EXPECT_EQ(settings::save_job(job).error().fmt(),
              "cache.unavailable: Cache busy or unavailable: lock acquisition failed due to I/O error");
    // The target may be the failure from loading in place of a path. The cache is still set to
    // fail here, yet the target's failure is reported, so the target is looked at first.
    job.target = Failure::with_detail(UserFailure::StateNewer, "schema 2");
    EXPECT_EQ(settings::save_job(job).error().fmt(), "state.newer: schema 2");
}

TEST(StateService, ShutdownWaitsThenWritesWhatIsPending) {
    Rig rig;
    rig.make();
    rig.app.queued.settings = with_frame_limit(40);
    rig.step();
    ASSERT_TRUE(rig.settings_writer.wait_started(1));
    // No step follows, so shutdown itself has to take these saves from the application.
    rig.app.queued.settings = with_frame_limit(50);
    rig.app.queued.recent_ops = remembers(2);
    // The running save ends while shutdown waits for it; the pending one then runs right here.
    std::thread releaser([&] {
        // A short pause gives shutdown time to begin waiting on the held save before the gates
        // open.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rig.settings_writer.open();
        rig.history_writer.open();
    });
    std::ostringstream err;
    service::shutdown(*rig.service, rig.app, err);
    releaser.join();
    EXPECT_EQ(err.str(), "");
    const auto jobs = rig.settings_writer.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].next, with_frame_limit(50));
    // The second save ran on the thread that called shutdown. No new thread is started at this
    // point.
    EXPECT_EQ(rig.settings_writer.threads()[1], std::this_thread::get_id());
    EXPECT_FALSE(rig.service->pending_settings || rig.service->settings_thread);
    EXPECT_FALSE(rig.service->pending_history);
    const auto log = rig.app.take_log();
    // Two settings saves ran, but one success is logged for them.
    EXPECT_EQ(std::count(log.begin(), log.end(), "12 none"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "14 none"), 1);
}

TEST(StateService, ShutdownGivesUpOnAStuckWriter) {
    Rig rig;
    // Time moves only when the test advances it, so the time limit can be checked to the
    // millisecond without real waiting.
    auto clock = std::make_shared<korvel_base::FakeClock>();
    rig.clock = clock;
    rig.make();
    rig.app.queued.settings = with_frame_limit(40);
    rig.step();
    ASSERT_TRUE(rig.settings_writer.wait_started(1));
    rig.app.queued.settings = with_frame_limit(50);
    std::ostringstream err;
    // Shutdown blocks until its limit is reached, so it needs a thread of its own. This thread
    // leaves the service and the application alone until the join.
    std::thread shutting([&] { service::shutdown(*rig.service, rig.app, err); });
    // Shutdown must be waiting on the clock before time moves, or the first advance would not
    // count towards its limit.
    ASSERT_TRUE(clock->wait_for_waiters(1));
    clock->advance(std::chrono::milliseconds(1999));
    // At 1999 ms shutdown is still waiting, and one more millisecond makes it give up, so the
    // limit is exactly 2000 ms.
    EXPECT_EQ(clock->waiters(), 1u);
    clock->advance(std::chrono::milliseconds(1));
    shutting.join();
    EXPECT_EQ(err.str(), "Settings could not be saved: state.write: settings writer still running\n");
    // Nothing is written beside the writer that is still running.
    EXPECT_EQ(rig.settings_writer.jobs().size(), 1u);
    // The change stays pending and is reported as not saved. Writing it here could collide with
    // the writer still working on the same file.
    EXPECT_TRUE(rig.service->pending_settings);
}

TEST(StateService, ShutdownRetriesAFailedSave) {
    Rig rig;
    rig.make();
    // The gate is open from the start because this test is about outcomes and not about timing.
    // The queued failure goes to the first save.
    rig.settings_writer.open();
    rig.settings_writer.fail_next(Failure::with_detail(UserFailure::StateWrite, "busy"));
    rig.app.queued.settings = with_frame_limit(40);
    rig.step();
    wait_finished(rig.service->settings_thread);
    // Collects the failure. No newer record is waiting, so nothing is started again in this step.
    rig.step();
    EXPECT_EQ(rig.app.take_log(), std::vector<std::string>{"12 state.write: busy"});
    std::ostringstream err;
    service::shutdown(*rig.service, rig.app, err);
    const auto jobs = rig.settings_writer.jobs();
    // The failed record was remembered, and shutdown tries it once more from the same base. The
    // second attempt succeeds, so nothing is written to the error stream.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].base, Record{});
    EXPECT_EQ(jobs[1].next, with_frame_limit(40));
    EXPECT_EQ(rig.app.take_log(), std::vector<std::string>{"12 none"});
    EXPECT_EQ(err.str(), "");
}

TEST(StateService, RecentFilesSurviveARestart) {
    TempDir home;
    // The variable points into the temporary folder for the length of the test, so the user's own
    // state is not touched.
    korvel_testkit::ScopedEnv local("LOCALAPPDATA", home.path().string());
    const std::filesystem::path folder = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "Tavlix";
    korvel_testkit::write_file(home / "b.vuve", "b");
    korvel_testkit::write_file(home / "a.vuve", "a");
    const auto a = *history::reference_for(home / "a.vuve");
    const auto b = *history::reference_for(home / "b.vuve");
    {
        // The first run lives in its own block: service and application are gone before the second
        // run reads the files, so nothing can be carried over in memory.
        FakeApp app;
        PersistenceService s(folder / "recents.json", folder / "settings.json");
        recents::load(s, app);
        // Remembered in the order b, a. The list puts the newest first, so the second run reads a,
        // b.
        app.queued.recent_ops = {history::Remember{b}, history::Remember{a}};
        Record changed;
        changed.theme = app_settings::Theme::Dark;
        app.queued.settings = changed;
        std::ostringstream err;
        window::WindowPersistence record = window::load(folder / "window.json");
        window::observe(record, 1300.f, 820.f, false);
        // The single call at the end of a run: it shuts the service down, which writes settings
        // and recent files, and then saves the window record.
        window::save_or_warn(&s, &app, &record, err);
        EXPECT_EQ(err.str(), "");
    }
    FakeApp app;
    PersistenceService s(folder / "recents.json", folder / "settings.json");
    recents::load(s, app);
    settings::load(s, app);
    EXPECT_EQ(*app.recents, (history::RecentList{a, b}));
    EXPECT_EQ(app.loaded->theme, app_settings::Theme::Dark);
    EXPECT_EQ(window::load(folder / "window.json").saved.size, (window::Size{1300, 820}));
    // Compared as exact text: keys in alphabetical order, no spaces, and paths in hex, so that
    // names that are not valid text survive too.
    EXPECT_EQ(file_text(folder / "recents.json"),
              R"({"data":{"entries":[{"bytes":")" + history::hex_of(a) + R"(","encoding":"unix-hex"},{"bytes":")" +
                  history::hex_of(b) + R"(","encoding":"unix-hex"}]},"schema_version":1,"store":"recents"})");
}

TEST(StateService, ShutdownReportsWhatCouldNotBeSaved) {
    TempDir dir;
    const std::string newer = R"({"data":{},"schema_version":2,"store":"settings"})";
    korvel_testkit::write_file(dir / "settings.json", newer);
    // Valid JSON of the right version, but with a size that is refused. The file cannot be read,
    // so it is not replaced either.
    korvel_testkit::write_file(dir / "window.json", R"({"data":{"size":[1,1]},"schema_version":1,"store":"window"})");
    FakeApp app;
    PersistenceService s(dir / "recents.json", dir / "settings.json");
    // Neither load nor step has run, so the newer settings file is first noticed by the save at
    // shutdown.
    app.queued.settings = with_frame_limit(60);
    auto record = window::load(dir / "window.json");
    window::observe(record, 900.f, 700.f, false);
    std::ostringstream err;
    window::save_or_warn(&s, &app, &record, err);
    // The settings failure does not stop the window from being tried: both are reported, a line
    // each, settings first.
    EXPECT_EQ(err.str(), "Settings could not be saved: state.newer: schema 2\n"
                         "Window state could not be saved: state.unreadable: Invalid window size; file: " +
                             (dir / "window.json").string() + "\n");
    // The settings file keeps its bytes, so the change with 60 is lost rather than written over a
    // newer format.
    EXPECT_EQ(file_text(dir / "settings.json"), newer);
}
}  // namespace persistence_service_test

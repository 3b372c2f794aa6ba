/*
 * Drives the home page's background workers one frame at a time, with a spawner that holds each
 * worker body back until the test runs it. A test calls update to let the state start work, runs
 * the held body on its own thread, and calls update again to collect the outcome. Where a cache
 * root is given, the tests build the record paths themselves and read back what the workers wrote.
 * The metadata test has a spawner that runs bodies at once instead, and the last two tests call
 * the loader directly on real documents if a fixture folder is present.
 */
#include "platform/recent_metadata/workers.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <mutex>

#include "application_support.hpp"
#include "home_fixtures.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/file_io.hpp"

namespace recent_metadata_workers_test {
namespace {

namespace rm = platform::recent_metadata;
namespace fs = std::filesystem;
using korvel_app::failure::UserFailure;
using korvel_testkit::TempDir;

// Keeps every body it is given until the test runs it, on the test's own thread.
class DeferredSpawner final : public korvel_base::Spawner {
public:
    // The returned thread is an empty one, there so that the caller has a joinable handle. Joining
    // it says nothing about whether the body has run.
    korvel_base::IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override {
        names.emplace_back(name);
        bodies.push_back(std::move(body));
        return std::thread([] {});
    }
    // Runs the oldest body to its end and drops it (its channel ends close with it).
    bool run_next() {
        // An empty queue is no error, so step also works for frames that start nothing.
        if (bodies.empty()) return false;
        // Taken out of the queue before the call, so the size of bodies counts just the waiting
        // ones, and a body that starts another finds itself already gone.
        auto body = std::move(bodies.front());
        bodies.pop_front();
        body();
        return true;
    }
    // run_next takes from bodies but leaves names alone, so names remains a record of each start
    // in order.
    std::deque<std::move_only_function<void()>> bodies;
    std::vector<std::string> names;
};

// An unbounded ledger keeps memory limits from deciding any outcome here.
rm::PreparationBudget roomy() {
    return rm::PreparationBudget(korvel_content::reservation::ResourceLedger::unbounded());
}

struct Previews {
    std::shared_ptr<DeferredSpawner> spawner = std::make_shared<DeferredSpawner>();
    rm::HomePreviews state;
    // Stays empty unless a test sets it after construction. The tests that look for records on
    // disk need it.
    std::optional<fs::path> root;
    Previews() {
        state.hooks.spawner = spawner;
        state.budget = roomy();
    }
    void update(const std::optional<rm::Entry>& selected, const std::vector<rm::Entry>& list) {
        state.update(selected, root, list, {});
    }
    // One frame, then the worker it started runs to its end.
    void step(const std::optional<rm::Entry>& selected, const std::vector<rm::Entry>& list) {
        // Running the body does not put its result into state.previews. The tests call update once
        // more before they look.
        update(selected, list);
        spawner->run_next();
    }
    // Gives nullptr both when the entry has no outcome yet and when it failed. The pointer leads
    // into the previews map, so don't keep it across an update that may drop the entry.
    const rm::SharedPreview* loaded(const rm::Entry& e) const {
        auto found = state.previews.find(e);
        return found == state.previews.end() ? nullptr : std::get_if<rm::SharedPreview>(&found->second);
    }
    // The counterpart of loaded: nullptr while there is no outcome, and also when the entry holds
    // a preview.
    const korvel_app::failure::Failure* failed(const rm::Entry& e) const {
        auto found = state.previews.find(e);
        return found == state.previews.end() ? nullptr : std::get_if<korvel_app::failure::Failure>(&found->second);
    }
};

// The paths are meant not to exist. Loading them ends quickly in a failure, which is an outcome
// like any other and enough to show the order of the work.
std::vector<rm::Entry> entries(std::size_t n) {
    std::vector<rm::Entry> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("/nowhere/home-test/p" + std::to_string(i) + ".vuve");
    return out;
}

TEST(HomePreviews, SelectedFirstThenTheFirstTwelveOneAtATime) {
    Previews p;
    const auto list = entries(20);
    // Index 15 lies outside the first twelve (0 to 11), so this entry is loaded and kept just
    // because it is selected.
    const rm::Entry selected = list[15];
    std::vector<rm::Entry> order;
    for (int frame = 0; frame < 20; ++frame) {
        // A copy, not a reference: the entries that appear between here and the end of the turn
        // are the ones this turn finished.
        const auto before = p.state.previews;
        p.update(selected, list);
        // Bodies pile up in the spawner if more than one worker is started, so a size of 1 at most
        // shows that loads don't overlap.
        EXPECT_LE(p.spawner->bodies.size(), 1u);
        p.spawner->run_next();
        p.update(selected, list);
        for (const auto& [entry, outcome] : p.state.previews)
            if (!before.contains(entry)) order.push_back(entry);
    }
    std::vector<rm::Entry> expected{selected};
    // p15 first, then p0 to p11, makes 13 entries. The loop has 20 turns, so the spare ones show
    // that p12 and later are not loaded.
    expected.insert(expected.end(), list.begin(), list.begin() + 12);
    EXPECT_EQ(order, expected);
    for (const std::string& name : p.spawner->names) EXPECT_EQ(name, "korvel-home-preview");
    // The missing files fail with source.unavailable and stay failed.
    ASSERT_TRUE(p.failed(list[3]));
    EXPECT_EQ(p.failed(list[3])->code, UserFailure::SourceUnavailable);

    // Selecting another entry lets the unselected one beyond the twelfth go.
    p.update(list[0], list);
    EXPECT_FALSE(p.state.previews.contains(selected));
    EXPECT_TRUE(p.state.previews.contains(list[11]));
    // Without prefetch only the selected one is kept.
    p.state.prefetch = false;
    p.update(list[0], list);
    EXPECT_EQ(p.state.previews.size(), 1u);
}

TEST(HomePreviews, LoadsFromTheProjectCachesAndRevalidatesATouchedFile) {
    TempDir dir;
    // The two colours differ in each channel, so a picture can be told from its neighbour's and a
    // swapped channel would show.
    korvel_testkit::write_file(dir / "a.vuve", home_test::home_project("Alpha", {200, 30, 40}));
    korvel_testkit::write_file(dir / "b.vuve", home_test::home_project("Beta", {10, 20, 220}));
    const std::vector<rm::Entry> list{(dir / "a.vuve").string(), (dir / "b.vuve").string()};
    Previews p;
    p.root = dir / "home-p1";
    p.step(list[0], list);
    p.update(list[0], list);
    const rm::SharedPreview* a = p.loaded(list[0]);
    // On failure the message prints the stored failure, or "nothing" if the entry has no outcome
    // at all.
    ASSERT_TRUE(a) << (p.failed(list[0]) ? p.failed(list[0])->fmt() : "nothing");
    EXPECT_EQ((*a)->origin, "Project preview");
    EXPECT_EQ((*a)->title, "Alpha");
    ASSERT_TRUE((*a)->image);
    EXPECT_EQ((*a)->image->width, 64u);
    // The first pixel's leading three bytes must be the colour passed to home_project, in the same
    // order.
    EXPECT_EQ(std::vector<std::uint8_t>((*a)->image->pixels.begin(), (*a)->image->pixels.begin() + 3),
              (std::vector<std::uint8_t>{200, 30, 40}));
    // Builds the path the worker is expected to use. A change of the folder name or of the naming
    // scheme has to be made here too.
    const fs::path record = *p.root / "home-previews-p1-r2" / rm::record_name(list[0], "kvp");
    ASSERT_TRUE(fs::exists(record));
    // Copied now, because the pointer a leads into the map and the entry is dropped further down.
    const std::string first_revision = (*a)->revision;

    // Selecting B loads B (prefetch), then coming back to A checks A: unchanged, nothing starts.
    p.step(list[1], list);
    // The second step collects what the first one ran and finishes whatever that started, so the
    // one body counted after the switch back belongs to A.
    p.step(list[1], list);
    p.update(list[0], list);
    ASSERT_EQ(p.spawner->bodies.size(), 1u);  // the validator
    p.spawner->run_next();
    // Collects the validator's answer. The file is unchanged, so the preview stays and no loader
    // is queued.
    p.update(list[0], list);
    EXPECT_TRUE(p.loaded(list[0]));
    EXPECT_TRUE(p.spawner->bodies.empty());

    // Touched: the validator drops the preview, the loader finds the record stale and rebuilds it.
    p.step(list[1], list);  // B's own check
    // Collects B's check before the file of A changes, so no finished worker is left in the way of
    // A's validator.
    p.update(list[1], list);
    // Access time and modification time, both 1,000,000 seconds after the epoch, which is under
    // twelve days. A file written a moment ago can't have that time, so the revision changes
    // without a wait and with the content untouched.
    const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, list[0].c_str(), times, 0), 0);
    p.update(list[0], list);
    p.spawner->run_next();
    p.update(list[0], list);
    // Dropping and reloading are separate steps: the update that collects the validator's answer
    // removes the entry, and the step after it brings the new load.
    EXPECT_FALSE(p.state.previews.contains(list[0]));
    p.step(list[0], list);
    p.update(list[0], list);
    ASSERT_TRUE(p.loaded(list[0]));
    const std::string new_revision = (*p.loaded(list[0]))->revision;
    EXPECT_NE(new_revision, first_revision);
    EXPECT_EQ(new_revision, *platform::file_io::source_revision(list[0]));
    // The same path as before, since record_name is given the entry and an extension but no
    // revision. Reading it with the new revision shows that the stale record was replaced.
    auto reread = rm::read_preview_record(record, new_revision);
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_EQ(reread->title, "Alpha");
}

TEST(HomePreviews, LeavingHomeCancelsAndWritesNothing) {
    TempDir dir;
    korvel_testkit::write_file(dir / "a.vuve", home_test::home_project("Alpha", {1, 2, 3}));
    const std::vector<rm::Entry> list{(dir / "a.vuve").string()};
    Previews p;
    p.root = dir / "home-p1";
    p.update(list[0], list);
    ASSERT_EQ(p.spawner->bodies.size(), 1u);
    // An absent selection means that home was left. The body is already queued at this point and
    // can't be taken back, so it has to notice the cancellation when it runs.
    p.update(std::nullopt, list);
    p.spawner->run_next();
    // One more update lets the state collect the finished worker, after which worker must be
    // empty.
    p.update(std::nullopt, list);
    EXPECT_TRUE(p.state.previews.empty());
    EXPECT_FALSE(p.state.worker);
    EXPECT_FALSE(fs::exists(*p.root / "home-previews-p1-r2" / rm::record_name(list[0], "kvp")));
}

// Two ways to fail: the thread can't be started, or the body throws. Both must end as a stored
// failure for the entry, and that failure must not lead to a new attempt in each frame.
TEST(HomePreviews, FailedStartsAndThrowingWorkersFailUntilRetried) {
    TempDir dir;
    korvel_testkit::write_file(dir / "a.vuve", "not a project");
    const std::vector<rm::Entry> list{(dir / "a.vuve").string()};

    rm::HomePreviews refused;
    refused.hooks.spawner = std::make_shared<korvel_base::RefusingSpawner>(EAGAIN);
    // With no thread there is nothing to wait for, so this same update already stores the failure.
    refused.update(list[0], std::nullopt, list, {});
    const auto& failure = std::get<korvel_app::failure::Failure>(refused.previews.at(list[0]));
    EXPECT_EQ(failure.code, UserFailure::ViewerFailed);
    ASSERT_TRUE(failure.detail);
    // EAGAIN is 11 on Linux, so the detail has to carry the system's error number.
    EXPECT_NE(failure.detail->find("os error 11"), std::string::npos) << *failure.detail;

    Previews p;
    int opens = 0;
    // Stands in for the project reader and counts its calls. The body must catch the exception
    // itself: here it would escape through run_next into the test, and on a real thread it would
    // end the process.
    p.state.hooks.open = [&](std::string_view) -> std::expected<runtime::Document, korvel_app::failure::Failure> {
        ++opens;
        throw std::runtime_error("reader broke");
    };
    p.step(list[0], list);
    p.update(list[0], list);
    ASSERT_TRUE(p.failed(list[0]));
    EXPECT_EQ(*p.failed(list[0]), korvel_app::failure::Failure(UserFailure::ViewerFailed));
    p.step(list[0], list);  // stays failed: nothing new starts
    EXPECT_EQ(opens, 1);
    // Clears the way for one new attempt. The reader throws again, so the count goes from 1 to 2.
    p.state.retry(list[0]);
    p.step(list[0], list);
    EXPECT_EQ(opens, 2);
}

TEST(HomeSources, PipesFoldersAndMissingFilesAreToldAtOnce) {
    TempDir dir;
    // Opening a pipe for reading normally blocks until a writer comes, and none does here. Code
    // that opened it before checking its type would hang this test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    korvel_testkit::write_file(dir / "file", "x");
    using Kind = rm::SourceStatus::Kind;
    EXPECT_EQ(rm::probe_source((dir / "pipe").string()), (rm::SourceStatus{Kind::Unreadable, "Source is not a regular file"}));
    EXPECT_EQ(rm::probe_source((dir / "folder").string()), (rm::SourceStatus{Kind::Unreadable, "Source is not a regular file"}));
    EXPECT_EQ(rm::probe_source((dir / "gone").string()), (rm::SourceStatus{Kind::Missing, ""}));
    EXPECT_EQ(rm::probe_source(""), (rm::SourceStatus{Kind::Missing, ""}));
    // An empty result means that the probe found nothing to report.
    EXPECT_EQ(rm::probe_source((dir / "file").string()), std::nullopt);
    EXPECT_EQ(platform::file_io::source_revision(dir / "pipe").error().text(), "Choose a regular local file");
    EXPECT_EQ(platform::file_io::read_bounded(dir / "pipe", 10).error(), "Choose a regular local file");
    const std::atomic<bool> go{false};
    EXPECT_TRUE(rm::load_metadata((dir / "pipe").string(), dir / "home-p1", go).error().starts_with("Cannot inspect "));
    auto revision = platform::file_io::source_revision(dir / "file");
    ASSERT_TRUE(revision);
    // Four dashes separate five fields, and the next check allows just lower-case hex digits
    // within them. The values themselves depend on the file and aren't compared.
    EXPECT_EQ(std::count(revision->begin(), revision->end(), '-'), 4);
    EXPECT_EQ(revision->find_first_not_of("0123456789abcdef-"), std::string::npos);
}

TEST(HomeMetadataWorker, OnePassPerListReadFromTheCacheTheSecondTime) {
    TempDir dir;
    korvel_testkit::write_file(dir / "a.vuve", home_test::home_project("Alpha", {1, 2, 3}));
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::vector<rm::Entry> list{(dir / "a.vuve").string(), (dir / "gone.vuve").string(), (dir / "pipe").string()};
    const fs::path root = dir / "home-p1";
    int opens = 0;
    // Runs the body within start, so the whole pass is over when the first update returns. A
    // second update is still needed to collect it.
    auto spawner = std::make_shared<korvel_base::SynchronousSpawner>();
    rm::HomeMetadataWorker worker;
    worker.hooks.spawner = spawner;
    // Counts the opens and passes them on to the real reader, so the results stay real.
    worker.hooks.open = [&](std::string_view path) {
        ++opens;
        return runtime::open_catalog(path);
    };
    int wakes = 0;
    worker.update(list, root, [&] { ++wakes; });
    worker.update(list, root, {});
    EXPECT_EQ(worker.metadata.at(list[0]), (rm::HomeMetadata{"Alpha", "North wing", "Ana"}));
    EXPECT_EQ(worker.status.at(list[1]).kind, rm::SourceStatus::Kind::Missing);
    EXPECT_EQ(worker.status.at(list[2]), (rm::SourceStatus{rm::SourceStatus::Kind::Unreadable, "Source is not a regular file"}));
    // One open for three entries: the missing file and the pipe are sorted out before the reader
    // is reached.
    EXPECT_EQ(opens, 1);
    // One wake for the whole pass, not one for each entry.
    EXPECT_EQ(wakes, 1);
    worker.update(list, root, {});
    EXPECT_EQ(spawner->started(), std::vector<std::string>{"korvel-home-metadata"});
    EXPECT_TRUE(fs::exists(root / "home-metadata-p1-r2" / rm::record_name(list[0], "json")));

    // Leaving home drops the results; coming back reads the record instead of the project.
    worker.update(std::nullopt, root, {});
    EXPECT_TRUE(worker.metadata.empty());
    worker.update(list, root, {});
    worker.update(list, root, {});
    EXPECT_EQ(worker.metadata.at(list[0]).title, "Alpha");
    // Still 1 after the second pass, so the title came from the record.
    EXPECT_EQ(opens, 1);
}

TEST(RecentPreview, RunsOnlyWhenIdleAndOnlyForTheFirstEntry) {
    TempDir dir;
    korvel_testkit::write_file(dir / "a.vuve", home_test::home_project("Alpha", {9, 9, 9}));
    korvel_app::testing::Session session;
    const rm::Entry a = (dir / "a.vuve").string();
    // The second path is never opened. It is there to be a candidate that isn't first.
    session.app.recents = {a, "/elsewhere/b.vuve"};
    auto spawner = std::make_shared<DeferredSpawner>();
    rm::RecentPreview recent;
    recent.hooks.spawner = spawner;
    const fs::path root = dir / "home-p1";

    // The home page is shown: the candidate is dropped.
    recent.update(session.app, root, a);
    EXPECT_TRUE(spawner->bodies.empty());
    EXPECT_FALSE(recent.pending);
    // Busy opening: kept until idle.
    session.run(korvel_app::testing::cmd::OpenDocument{nullptr, "/projects/tower.vuve"});
    // Set by hand so that the unfinished opening is the one thing left that can hold the candidate
    // back.
    session.app.home_shown = false;
    recent.update(session.app, root, a);
    EXPECT_TRUE(spawner->bodies.empty());
    EXPECT_TRUE(recent.pending);
    session.reader->finish_open(korvel_app::testing::sheets(1));
    session.app.home_shown = false;
    // Not the first entry: dropped.
    recent.update(session.app, root, std::string("/elsewhere/b.vuve"));
    // The new candidate takes the place of the one that was waiting, so neither of them is
    // started.
    EXPECT_TRUE(spawner->bodies.empty());
    EXPECT_FALSE(recent.pending);
    // Idle and first: built into the cache.
    recent.update(session.app, root, a);
    // names keeps each start, so a single name also shows that the steps above started nothing.
    ASSERT_EQ(spawner->names, std::vector<std::string>{"korvel-recent-preview"});
    spawner->run_next();
    // No new candidate: this update just collects the finished worker.
    recent.update(session.app, root, std::nullopt);
    EXPECT_FALSE(recent.worker);
    // The record lies in the folder that the home page's own previews use, which lets home find it
    // later.
    auto record = rm::read_preview_record(root / "home-previews-p1-r2" / rm::record_name(a, "kvp"),
                                          *platform::file_io::source_revision(a));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->title, "Alpha");
}

// Real PDF documents give their first page, or the failure their reading gives.
TEST(HomePreviews, RealPdfDocumentsGiveTheirFirstPageOrTheirFailure) {
    const char* real = std::getenv("KORVEL_REAL_FIXTURES");
    // An unset variable and an empty one both fall back to the fixed folder.
    const fs::path folder = (real && *real ? fs::path(real) : fs::path("/work/shared/fixtures/real")) / "pdf";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no real fixture folder at " << folder;
    const std::atomic<bool> go{false};
    std::size_t seen = 0;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        ++seen;
        const rm::Entry entry = item.path().string();
        // Without a cache root there is nowhere to store a record, so write has to come back empty
        // below.
        auto loaded = rm::load_preview(entry, std::nullopt, {}, go, roomy());
        if (loaded) {
            EXPECT_EQ(loaded->preview->origin, "First PDF page") << entry;
            ASSERT_TRUE(loaded->preview->image) << entry;
            EXPECT_LE(loaded->preview->image->width, 1024u);
            EXPECT_LE(loaded->preview->image->height, 512u);
            EXPECT_FALSE(loaded->write);
        } else {
            auto opened = runtime::open_catalog(entry);
            // A failed load is accepted only if opening the document fails too, and with the same
            // code.
            if (!opened) EXPECT_EQ(loaded.error().code, opened.error().code) << entry << ": " << loaded.error().fmt();
            else ADD_FAILURE() << entry << " opens but gives no preview: " << loaded.error().fmt();
        }
    }
    // A folder without regular files would otherwise pass with nothing checked.
    if (seen == 0) GTEST_SKIP() << "no files under " << folder;
}

// Real SketchUp files preview from their embedded thumbnail; a file without one (the older
// files) says so without a picture; the two that are no SketchUp files fail as they open.
TEST(HomePreviews, RealSketchUpFilesGiveTheirThumbnail) {
    const char* real = std::getenv("KORVEL_REAL_FIXTURES");
    const fs::path folder = (real && *real ? fs::path(real) : fs::path("/work/shared/fixtures/real")) / "skp";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no real fixture folder at " << folder;
    const std::atomic<bool> go{false};
    std::size_t pictures = 0, without = 0;
    for (const auto& item : fs::directory_iterator(folder)) {
        // The comparison is case-sensitive, so a file ending in .SKP is passed over.
        if (item.path().extension() != ".skp") continue;
        const rm::Entry entry = item.path().string();
        auto loaded = rm::load_preview(entry, std::nullopt, {}, go, roomy());
        if (!loaded) {
            auto opened = runtime::open_catalog(entry);
            EXPECT_FALSE(opened) << entry << " opens but gives no preview: " << loaded.error().fmt();
            continue;
        }
        if (loaded->preview->image) {
            ++pictures;
            EXPECT_EQ(loaded->preview->origin, "SketchUp thumbnail") << entry;
            EXPECT_LE(loaded->preview->image->width, 1024u);
        } else {
            // A file without a thumbnail still counts as loaded. It has an origin text and no
            // image.
            ++without;
            EXPECT_EQ(loaded->preview->origin, "No embedded preview available") << entry;
        }
    }
    // Both counts must be above zero, so the folder needs files of both kinds. An empty folder
    // fails here, unlike in the test above.
    EXPECT_GT(pictures, 0u);
    EXPECT_GT(without, 0u);
}

}  // namespace
}  // namespace recent_metadata_workers_test

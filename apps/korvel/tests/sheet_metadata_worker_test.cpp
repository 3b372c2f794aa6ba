// The export dialog's sheet metadata: the one-entry cache, answers at once, and at most one
// "tavlix-sheet-metadata" thread, collected when it answers or ends.
#include "ui/shell/sheet_metadata_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <map>
#include <thread>
#include <variant>

namespace sheet_metadata_worker_test {
namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using ui::shell::SheetKey;
using ui::shell::SheetMetadataCache;
using ui::shell::SheetMetadataResult;
using ui::shell::SheetMetadataTask;

korvel_app::reader::export_::SheetPage page(std::uint32_t tiles) {
    korvel_app::reader::export_::SheetPage p;
    p.tiles = tiles;
    return p;
}

// A gate the test opens so that a task finishes when the test says.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
};

// The reader's answers, scripted per sheet: at once, or a task held at its gate until released.
struct ScriptedTargets final : ui::shell::ExportTargets {
    std::map<SheetKey, SheetMetadataResult> at_once;
    std::map<SheetKey, std::shared_ptr<Gate>> gates;
    bool task_throws = false;
    std::vector<SheetKey> asked;

    std::variant<SheetMetadataResult, SheetMetadataTask> export_target(SheetKey sheet) override {
        asked.push_back(sheet);
        if (auto it = at_once.find(sheet); it != at_once.end()) return it->second;
        auto gate = gates[sheet] = std::make_shared<Gate>();
        const bool throws = task_throws;
        return SheetMetadataTask([gate, sheet, throws]() -> SheetMetadataResult {
            gate->wait();
            if (throws) throw std::runtime_error("lost");
            return page(static_cast<std::uint32_t>(sheet.first));
        });
    }
};

// What a result says, comparable: the tile count of a page, or the failure.
std::variant<std::uint32_t, Failure> said(const std::optional<SheetMetadataResult>& r) {
    if (!r) return Failure(UserFailure::Internal, "no answer");
    if (*r) return (*r)->tiles;
    return r->error();
}
std::variant<std::uint32_t, Failure> said(const SheetMetadataResult& r) { return said(std::optional<SheetMetadataResult>(r)); }

// The system's threads, with the starts counted.
struct CountingSpawner final : korvel_base::Spawner {
    std::size_t starts = 0;
    korvel_base::IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override {
        ++starts;
        return korvel_base::system_spawner()->start(name, std::move(body));
    }
};

std::size_t metadata_threads() {
    const auto running = korvel_base::running_threads();
    return static_cast<std::size_t>(std::count_if(running.begin(), running.end(), [](const auto& t) { return t.name == ui::shell::sheet_metadata_thread; }));
}

// Asks once per frame until an answer comes (at most a few seconds of frames).
std::optional<SheetMetadataResult> until_answered(SheetMetadataCache& cache, ScriptedTargets& reader, SheetKey sheet) {
    for (int frame = 0; frame < 2000; ++frame) {
        if (auto got = ui::shell::sheet_metadata_worker(cache, reader, sheet)) return got;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

TEST(SheetMetadataWorker, AnswersAtOnceWithoutAThread) {
    ScriptedTargets reader;
    reader.at_once[{1, 7}] = page(4);
    reader.at_once[{2, 7}] = std::unexpected(Failure(UserFailure::ExportNothing));
    SheetMetadataCache cache;
    CountingSpawner spawner;
    using Said = std::variant<std::uint32_t, Failure>;
    EXPECT_EQ(said(ui::shell::sheet_metadata_worker(cache, reader, {1, 7}, spawner)), Said(4u));
    EXPECT_FALSE(cache.pending);
    // Cached: the reader is not asked again, failures included.
    EXPECT_EQ(said(ui::shell::sheet_metadata_worker(cache, reader, {1, 7}, spawner)), Said(4u));
    EXPECT_EQ(said(ui::shell::sheet_metadata_worker(cache, reader, {2, 7}, spawner)), Said(Failure(UserFailure::ExportNothing)));
    EXPECT_EQ(said(ui::shell::sheet_metadata_worker(cache, reader, {2, 7}, spawner)), Said(Failure(UserFailure::ExportNothing)));
    EXPECT_EQ(spawner.starts, 0u);
    EXPECT_EQ(reader.asked, (std::vector<SheetKey>{{1, 7}, {2, 7}}));
}

TEST(SheetMetadataWorker, OneThreadAtATime) {
    ScriptedTargets reader;
    SheetMetadataCache cache;
    CountingSpawner spawner;
    using Said = std::variant<std::uint32_t, Failure>;
    // The same sheet in consecutive frames: one job.
    EXPECT_FALSE(ui::shell::sheet_metadata_worker(cache, reader, {1, 0}, spawner));
    EXPECT_FALSE(ui::shell::sheet_metadata_worker(cache, reader, {1, 0}, spawner));
    EXPECT_EQ(spawner.starts, 1u);
    // Another sheet while it runs: no second thread, nothing asked.
    EXPECT_FALSE(ui::shell::sheet_metadata_worker(cache, reader, {2, 0}, spawner));
    EXPECT_EQ(reader.asked, (std::vector<SheetKey>{{1, 0}}));
    EXPECT_EQ(spawner.starts, 1u);
    // The first job's answer is collected; the second sheet's job starts in that frame.
    reader.gates[{1, 0}]->release();
    std::optional<SheetMetadataResult> second;
    for (int frame = 0; frame < 2000 && cache.pending_key != SheetKey{2, 0}; ++frame) {
        second = ui::shell::sheet_metadata_worker(cache, reader, {2, 0}, spawner);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(second);
    EXPECT_EQ(cache.key, (SheetKey{1, 0}));
    ASSERT_TRUE(cache.entry);
    EXPECT_EQ(said(*cache.entry), Said(1u));
    EXPECT_EQ(reader.asked, (std::vector<SheetKey>{{1, 0}, {2, 0}}));
    EXPECT_EQ(spawner.starts, 2u);
    reader.gates[{2, 0}]->release();
    EXPECT_EQ(said(until_answered(cache, reader, {2, 0})), Said(2u));
    EXPECT_FALSE(cache.pending);
    EXPECT_EQ(metadata_threads(), 0u);
}

TEST(SheetMetadataWorker, Failures) {
    const Failure stopped = Failure::with_detail(UserFailure::ViewerFailed, "sheet metadata worker stopped");
    // A worker that ends without an answer.
    {
        ScriptedTargets reader;
        reader.task_throws = true;
        SheetMetadataCache cache;
        EXPECT_FALSE(ui::shell::sheet_metadata_worker(cache, reader, {3, 1}));
        reader.gates[{3, 1}]->release();
        using Said = std::variant<std::uint32_t, Failure>;
        EXPECT_EQ(said(until_answered(cache, reader, {3, 1})), Said(stopped));
        EXPECT_FALSE(cache.pending);
        EXPECT_EQ(metadata_threads(), 0u);
        // Kept: no new job for the same sheet.
        EXPECT_EQ(said(ui::shell::sheet_metadata_worker(cache, reader, {3, 1})), Said(stopped));
        EXPECT_EQ(reader.asked.size(), 1u);
    }
    // A thread that cannot start.
    {
        ScriptedTargets reader;
        korvel_base::RefusingSpawner refusing(EAGAIN);
        SheetMetadataCache cache;
        const auto got = ui::shell::sheet_metadata_worker(cache, reader, {4, 1}, refusing);
        ASSERT_TRUE(got);
        ASSERT_FALSE(*got);
        EXPECT_EQ(got->error().code, UserFailure::ViewerFailed);
        EXPECT_EQ(got->error().detail, korvel_base::IoError::from_errno(EAGAIN).text());
        EXPECT_EQ(refusing.refused(), (std::vector<std::string>{"tavlix-sheet-metadata"}));
        EXPECT_FALSE(cache.pending);
        EXPECT_EQ(metadata_threads(), 0u);
    }
}

}  // namespace
}  // namespace sheet_metadata_worker_test

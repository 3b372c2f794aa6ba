// The state folder full, or not writable, while a store is saved: every store's writer answers a
// state-write failure, and the file already on disk keeps its bytes with nothing left beside it.
// A full disk is stood in for by a file size limit in a child process (the write fails the same
// way, part-way through the temporary file); a folder that cannot be written by a folder that is
// a file, which holds for root too.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "korvel_app/persistence/state.hpp"
#include "korvel_app/persistence/window.hpp"
#include "korvel_testkit/testkit.hpp"

namespace state_faults_test {
using namespace korvel_app;
using namespace korvel_app::persistence;
using korvel_testkit::TempDir;
using korvel_testkit::file_text;
using korvel_testkit::folder_names;
namespace settings = korvel_app::settings;

namespace {

struct Store {
    StateStore store;
    const char* file;
};
const Store stores[] = {{StateStore::Settings, "settings.json"},
                        {StateStore::Recents, "recents.json"},
                        {StateStore::Window, "window.json"},
                        {StateStore::AgentAccess, "agent-access.json"}};

// A save through the store's own writer; `round` makes each save change something.
std::expected<void, failure::Failure> save(StateStore store, const std::filesystem::path& path, int round) {
    switch (store) {
    case StateStore::Settings: {
        // Each round turns back what the one before changed.
        settings::Settings base, next;
        base.show_fps = round % 2 == 0;
        next.show_fps = round % 2 == 1;
        return write_settings(path, store, next, base);
    }
    case StateStore::Recents:
        return write_recents(path, store,
                             std::vector<history::RecentOp>{history::Remember{"/project/" + std::to_string(round) + ".pdf"}});
    case StateStore::Window: return write_window(path, store, {{"maximized", round % 2 == 1}});
    case StateStore::AgentAccess: return write_agent_access(path, store, round % 2 == 1);
    }
    return {};
}

std::string text_of(const std::expected<void, failure::Failure>& saved) {
    return saved ? std::string("saved") : saved.error().fmt();
}

// The save's outcome in a child process whose files may not grow past `limit` bytes.
std::string save_with_file_limit(StateStore store, const std::filesystem::path& path, rlim_t limit) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        const rlimit bound{limit, limit};
        std::string outcome = ::setrlimit(RLIMIT_FSIZE, &bound) == 0 ? text_of(save(store, path, 2)) : "no limit";
        (void)!::write(pipe_fds[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string outcome;
    char chunk[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) outcome.append(chunk, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
    return outcome;
}

}  // namespace

TEST(StateFaults, FullDiskFailsTheSaveAndKeepsTheFile) {
    for (const Store& s : stores) {
        SCOPED_TRACE(s.file);
        TempDir dir;
        const auto path = dir / "state" / s.file;
        ASSERT_TRUE(save(s.store, path, 1));
        const std::string before = file_text(path);
        const auto names = folder_names(path.parent_path());
        // Room for a few bytes only: the temporary copy fails part-way, as on a full disk.
        const std::string outcome = save_with_file_limit(s.store, path, 8);
        EXPECT_TRUE(outcome.starts_with("state.write: ")) << outcome;
        EXPECT_NE(outcome.find("File too large"), std::string::npos) << outcome;
        EXPECT_EQ(file_text(path), before);
        EXPECT_EQ(folder_names(path.parent_path()), names);
        // With room again the next save goes through.
        EXPECT_EQ(text_of(save(s.store, path, 2)), "saved");
        EXPECT_NE(file_text(path), before);
    }
}

TEST(StateFaults, StateFolderThatCannotHoldFilesFailsTheSave) {
    for (const Store& s : stores) {
        SCOPED_TRACE(s.file);
        TempDir dir;
        // Where the state folder should be, a file stands; it is left as it was.
        korvel_testkit::write_file(dir / "state", "not a folder");
        const auto saved = save(s.store, dir / "state" / s.file, 1);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, failure::UserFailure::StateWrite);
        EXPECT_TRUE(saved.error().detail.has_value());
        EXPECT_EQ(file_text(dir / "state"), "not a folder");
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"state"});
    }
}

TEST(StateFaults, ReadOnlyStateFolderFailsTheSave) {
    TempDir dir;
    const auto folder = dir / "state";
    for (const Store& s : stores) ASSERT_TRUE(save(s.store, folder / s.file, 1));
    std::vector<std::string> before;
    for (const Store& s : stores) before.push_back(file_text(folder / s.file));
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    const bool writable = ::access(folder.c_str(), W_OK) == 0;  // root writes past the mode bits
    if (!writable) {
        for (const Store& s : stores) {
            const auto saved = save(s.store, folder / s.file, 2);
            ASSERT_FALSE(saved) << s.file;
            EXPECT_EQ(saved.error().code, failure::UserFailure::StateWrite) << s.file;
        }
    }
    ::chmod(folder.c_str(), 0700);
    if (writable) GTEST_SKIP() << "this user writes into read-only folders; the full-disk and file-in-place cases stand in";
    for (std::size_t i = 0; i < std::size(stores); ++i) EXPECT_EQ(file_text(folder / stores[i].file), before[i]);
}

}  // namespace state_faults_test

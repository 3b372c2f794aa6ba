/*
 * Looks programs up on PATH, starts them with posix_spawnp and collects their exit statuses. A
 * Child owns its pid until try_wait or wait gives it up; one destroyed or overwritten earlier
 * passes the pid to a mutex-guarded list. start sweeps that list first, so abandoned children are
 * reaped at a later start without a thread of their own.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "korvel_base/spawn.hpp"

extern char** environ;

namespace platform::process {

namespace {

using korvel_base::IoError;
using korvel_base::IoResult;
using korvel_base::UniqueFd;

// Locked because children can be started and dropped on different threads, as each file chooser
// has its own.
struct Adopted {
    std::mutex mutex;
    std::vector<pid_t> pids;
};

Adopted& adopted_children() {
    static Adopted cell;
    return cell;
}

// Exit code 1 becomes code 1 with signal 0; an end by SIGTERM becomes no code with that signal's
// number.
ExitStatus status_of(int status) {
    if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status), 0};
    return ExitStatus{std::nullopt, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// The regular-file test is needed beside access(), which also grants X_OK for folders that may be
// searched.
bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // A name with a slash is a path already and skips the search, as it does in posix_spawnp.
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path path(name);
        return is_executable_file(path) ? std::optional(path) : std::nullopt;
    }
    const char* variable = std::getenv("PATH");
    const std::string_view folders = variable ? variable : "/bin:/usr/bin";
    std::size_t at = 0;
    // The bound is inclusive so that an empty last entry counts: in "/bin:" the second round
    // starts at 5, the size, and tries the working folder; the next start, 6, ends the loop.
    while (at <= folders.size()) {
        std::size_t end = folders.find(':', at);
        if (end == std::string_view::npos) end = folders.size();
        const std::string_view folder = folders.substr(at, end - at);
        // An empty entry stands for the working folder, as the system's own search takes it.
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (is_executable_file(candidate)) return candidate;
        at = end + 1;
    }
    return std::nullopt;
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The old pid is handed over before it is overwritten; otherwise nobody could reap that
        // child.
        if (pid_ > 0) adopt(pid_);
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

Child::~Child() {
    if (pid_ > 0) adopt(pid_);
}

IoResult<std::optional<ExitStatus>> Child::try_wait() {
    if (pid_ <= 0) return std::unexpected(IoError::from_errno(ECHILD));
    int status = 0;
    pid_t got = 0;
    do got = ::waitpid(pid_, &status, WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        pid_ = -1;  // nothing more can be learnt of it
        return std::unexpected(IoError::from_errno(error));
    }
    // With WNOHANG, 0 means that the child is still running, so pid_ is kept for the next call.
    if (got == 0) return std::optional<ExitStatus>{};
    pid_ = -1;
    return std::optional<ExitStatus>{status_of(status)};
}

IoResult<void> Child::wait_ended() {
    if (pid_ <= 0) return std::unexpected(IoError::from_errno(ECHILD));
    siginfo_t info{};
    int result = 0;
    // WNOWAIT leaves the ended child as a zombie and pid_ stays set, so wait() must still follow
    // to collect the status.
    do result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    while (result < 0 && errno == EINTR);
    if (result < 0) return std::unexpected(IoError::last_os_error());
    return {};
}

IoResult<ExitStatus> Child::wait() {
    if (pid_ <= 0) return std::unexpected(IoError::from_errno(ECHILD));
    int status = 0;
    pid_t got = 0;
    do got = ::waitpid(pid_, &status, 0);
    while (got < 0 && errno == EINTR);
    const int error = errno;
    // Cleared on failure too, so the destructor does not adopt a pid that is no longer ours.
    pid_ = -1;
    if (got < 0) return std::unexpected(IoError::from_errno(error));
    return status_of(status);
}

IoResult<Started> start(std::string_view program, std::span<const std::string> args, bool capture_output) {
    reap_adopted();
    UniqueFd read_end, write_end;
    if (capture_output) {
        int fds[2];
        // Close-on-exec keeps a child started at the same moment on another thread from inheriting
        // the write end, which would hold back the reader's end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::last_os_error());
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }

    korvel_base::SpawnSetup setup;
    sigset_t defaults;
    sigemptyset(&defaults);
    // This program ignores SIGPIPE, and an ignored signal stays ignored across exec.
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The actions run in this order in the child: the pipe must be copied onto descriptor 1 before
    // everything from 3 up is closed. The copy made by dup2 does not carry close-on-exec.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture_output)
        posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), 1);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors a library opened without close-on-exec stay with us.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    const std::string name(program);
    // The pointers borrow from name and args, which must stay unchanged until the spawn call
    // returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno.
    const int error = ::posix_spawnp(&pid, name.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0) return std::unexpected(IoError::from_errno(error));
    // The parent's write end closes on return, so the reader meets the end of the output once the
    // child's side has closed it.
    return Started{Child(pid), std::move(read_end)};
}

void adopt(pid_t pid) {
    if (pid <= 0) return;
    auto& cell = adopted_children();
    std::lock_guard guard(cell.mutex);
    cell.pids.push_back(pid);
}

void reap_adopted() {
    auto& cell = adopted_children();
    std::lock_guard guard(cell.mutex);
    // A result of 0 keeps a child that still runs; its pid or -1 removes the entry, so no pid is
    // waited for again after it was reaped.
    std::erase_if(cell.pids, [](pid_t pid) {
        int status = 0;
        pid_t got = 0;
        do got = ::waitpid(pid, &status, WNOHANG);
        while (got < 0 && errno == EINTR);
        // Ended (reaped now) or no longer ours to wait for.
        return got != 0;
    });
}

std::vector<pid_t> adopted() {
    auto& cell = adopted_children();
    std::lock_guard guard(cell.mutex);
    return cell.pids;
}

}  // namespace platform::process

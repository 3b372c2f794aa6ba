/*
 * Starts programs as child processes with redirected standard streams, waits for them within a
 * time limit, and keeps one virtual X server for the whole test process. A positive `pid_` means a
 * child that is still to be reaped, so `wait` clears it and a move hands it on. `VirtualDisplay`
 * looks Xvfb up on PATH, starts it through `Background` and reads its display number from a pipe.
 * It ends with either a display name or the reason there is none.
 */
#include "korvel_testkit/background.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "spawn_arguments.hpp"

namespace korvel_testkit {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// An unset PATH falls back to two system directories, while a PATH that is set but empty finds
// nothing. Empty entries, which a shell takes as the current directory, are skipped.
std::optional<std::filesystem::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

Background::Background(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const BackgroundOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The descriptor is only duplicated into the child; the caller still has to close its own
    // copy.
    if (options.stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (options.stderr_file)
        posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const detail::SpawnArguments spawn(program, args, options.env);
    // `posix_spawn` returns an error number and may leave the pid unspecified on failure, so it is
    // set to -1 here.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, spawn.argv(), spawn.envp()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Background::Background(Background&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

// The swap leaves the former child with `other`, whose destructor kills it.
Background& Background::operator=(Background&& other) noexcept {
    std::swap(pid_, other.pid_);
    return *this;
}

Background::~Background() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Polls with WNOHANG, so the child is checked at least once even with a zero limit. A child ended
// by a signal gives -1; one killed at the limit leaves `exit_code` at its initial value. `wait4`
// supplies the peak memory of this child alone.
Ended Background::wait(std::chrono::milliseconds limit) {
    Ended ended;
    if (pid_ <= 0) return ended;
    const auto until = Clock::now() + limit;
    rusage usage{};
    int status = 0;
    for (;;) {
        const pid_t got = ::wait4(pid_, &status, WNOHANG, &usage);
        if (got == pid_) {
            ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (got < 0) break;
        if (Clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::wait4(pid_, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(200us);
    }
    pid_ = -1;
    ended.peak_rss_kb = usage.ru_maxrss;
    return ended;
}

void Background::stop(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    wait(limit);
}

const VirtualDisplay& VirtualDisplay::shared() {
    static const VirtualDisplay display;
    return display;
}

VirtualDisplay::VirtualDisplay() {
    const auto xvfb = find_program("Xvfb");
    if (!xvfb) {
        why_ = "Xvfb is not installed (scripts/setup installs it)";
        return;
    }
    // Neither end is close-on-exec, so the server inherits `fds[1]` under the same number that
    // `-displayfd` names.
    int fds[2];
    if (::pipe(fds) != 0) {
        why_ = "no pipe for the display number of Xvfb";
        return;
    }
    const auto log = std::filesystem::path(KORVEL_TEST_BINARY_DIR) / "testing" / "xvfb.log";
    std::error_code ec;
    std::filesystem::create_directories(log.parent_path(), ec);
    // The server writes its display number and a line feed to the descriptor it is given. It must
    // not reset when its last client leaves: the checks start programs one after another, several
    // at once, and a program that connects while the server resets is refused ("x11 not
    // available").
    server_ = Background(*xvfb, {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                         {.stdout_fd = fds[1], .stderr_file = log});
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    const auto until = Clock::now() + 10s;
    // The number may arrive in pieces: "9" and then "9\n" give ":99". The short poll lets the
    // deadline be checked again, and end of file ends the loop early.
    while (server_.started() && Clock::now() < until && number.find('\n') == std::string::npos) {
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        why_ = "Xvfb did not start: " + read_text(log);
        server_.stop();
        return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
}

}  // namespace korvel_testkit

/*
 * Runs a program as a child process with its standard streams on pipes, and collects its lines,
 * error output and exit status. The constructor starts the process; read_line buffers output in
 * pending_, while wait gathers error text in err_ and records the end in status_. wait does not
 * read standard output, so a child that writes more than the pipe holds must have its lines read
 * first, or its output closed. The destructor kills and reaps a child whose status was not
 * recorded.
 */
#include "korvel_testkit/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "korvel_base/io.hpp"
#include "spawn_arguments.hpp"

namespace korvel_testkit {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait without limit".
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // The close-on-exec flag keeps the original pipe ends out of the child; the copies made by
    // dup2 on 0, 1 and 2 do not carry it. Otherwise the child would hold the write end of its own
    // input and never see end of file.
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("Child: pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    const detail::SpawnArguments spawn(program, args, env);

    ::signal(SIGPIPE, SIG_IGN);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, spawn.argv(), spawn.envp());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    // posix_spawn returns the error number itself, so the message is made from rc and not from
    // errno.
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("Child: cannot start " + program.string() + ": " + std::strerror(rc));
    }
    ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

// A recorded status means the process is already reaped and its pid may belong to another one, so
// the kill is skipped then.
Child::~Child() {
    close_input();
    close_output();
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (err_fd_ >= 0) ::close(err_fd_);
}

// The constructor ignores SIGPIPE for the whole process, so a write to a child that has closed its
// input fails as an error and does not end the parent.
bool Child::write(std::string_view text) { return korvel_base::write_all(in_, text).has_value(); }

void Child::close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void Child::close_output() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

// The descriptor is non-blocking, so this returns when nothing is waiting as well as at end of
// file.
void Child::drain_err() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(err_fd_, buffer, sizeof buffer);
        if (n > 0) err_.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return;
    }
}

// The returned line keeps its newline. Timeout, end of file and read errors all give nullopt, and
// an unfinished line stays in pending_ for the next call. A line already buffered is returned even
// with a limit of zero.
std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Only the bytes read since the last look are searched: a line of megabytes arrives in many
    // reads, and searching it all again after each one would cost more than reading it.
    std::size_t searched = 0;
    for (;;) {
        if (auto feed = pending_.find('\n', searched); feed != std::string::npos) {
            std::string line = pending_.substr(0, feed + 1);
            pending_.erase(0, feed + 1);
            return line;
        }
        searched = pending_.size();
        pollfd p{out_, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

// Gives the exit code, or -1 when a signal ended the child or the limit ran out and it was killed
// here. Once a status is recorded, further calls answer from it.
int Child::wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!status_) {
        // Emptied on each round, since a child blocked on a full error pipe would never exit.
        drain_err();
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
            break;
        }
        if (remaining_ms(deadline) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            status_ = status;
            return -1;
        }
        pollfd p{err_fd_, POLLIN, 0};
        ::poll(&p, 1, 10);
    }
    // Picks up what the child wrote between the last look and its exit.
    drain_err();
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

}  // namespace korvel_testkit

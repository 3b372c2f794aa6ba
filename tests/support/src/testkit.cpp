/*
 * Provides the groundwork for tests: byte and hex conversion, temporary folders, file access,
 * scoped environment variables, child processes and the lookup of fixtures. File and conversion
 * helpers pass whole contents as `Bytes` and mostly report failure by throwing. `ScopedEnv`
 * changes this process's environment, and `run_process` copies that environment when it starts a
 * child, so a variable set for a scope also reaches programs run within it.
 */
#include "korvel_testkit/testkit.hpp"

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "spawn_arguments.hpp"

namespace korvel_testkit {

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// `pending` holds the high digit until its partner arrives, or -1 between bytes. Whitespace is
// skipped anywhere, even inside a pair: "4a 0F" gives 74 and 15. An odd digit count throws rather
// than dropping the last digit.
Bytes from_hex(std::string_view hex) {
    Bytes out;
    int pending = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        else throw std::invalid_argument("from_hex: not a hexadecimal digit");
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("from_hex: odd number of digits");
    return out;
}

std::string to_hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Writes the lowest byte first and drops whatever does not fit: 0x1234 with width 3 gives 34 12
// 00. `width` may be at most 8, because a shift by 64 bits or more is undefined.
void put_le(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The process id separates test programs that run at once, and the atomic counter separates
// objects within one program.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    auto base = std::filesystem::path(KORVEL_TEST_BINARY_DIR) / "testing" / "tmp";
    std::filesystem::create_directories(base);
    for (;;) {
        auto candidate = base / ("t" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        // False without an error means the folder already exists, for instance left by an earlier
        // process with the same id, so the loop tries the next number. A real error throws instead
        // of looping forever.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
        if (ec) throw std::runtime_error("TempDir: " + ec.message());
    }
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("write_file failed: " + path.string());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    write_file(path, ascii(text));
}

// A file that cannot be opened throws, while an empty one gives empty `Bytes`.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("read_file failed: " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string file_text(const std::filesystem::path& path) { return as_string(read_file(path)); }

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so sorting makes the result comparable in a test.
    std::sort(names.begin(), names.end());
    return names;
}

// The old value is copied before the change, because setenv may invalidate the pointer that getenv
// returned. An empty `value` optional removes the variable, whereas an empty string sets it to
// nothing.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

// A variable that was unset before is removed again, not left empty. Nested objects for the same
// name must end in reverse order, as scopes do, to get back to the first value.
ScopedEnv::~ScopedEnv() {
    if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

// Starts the program, feeds its input and collects both outputs in one poll loop, then reaps it.
// Serving all three pipes together avoids a deadlock in which the child blocks on a full output
// pipe while the parent blocks writing input.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the child, where only the dup2 copies
    // survive. If the child inherited the write end of its own input, it would never see end of
    // file.
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("run_process: pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only with `close_stdin` does the child read from the pipe; otherwise it gets /dev/null and
    // `options.input` is not sent.
    if (options.close_stdin) {
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

    const detail::SpawnArguments spawn(program, args, options.env);

    // The parent must not die of SIGPIPE when the child stops reading early.
    ::signal(SIGPIPE, SIG_IGN);

    pid_t pid;
    // posix_spawn returns the error number itself, which is why `rc` and not errno goes to
    // strerror. It does no PATH search.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, spawn.argv(), spawn.envp());
    // The parent gives up its copies of the child's ends right after the spawn. While it held a
    // write end of an output pipe, reading that pipe would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("run_process: cannot start " + program.string() + ": " + std::strerror(rc));
    }

    ProcessResult result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // With nothing to send, closing at once gives the child end of file. Otherwise the pipe is
    // made non-blocking, so a large input is written in parts between reads.
    if (!options.close_stdin || options.input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    } else {
        ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(options.timeout_seconds * 1000));
    // Runs until both outputs have ended and the input is finished or given up.
    while (fds[0] >= 0 || fds[1] >= 0 || in_fd >= 0) {
        pollfd p[3];
        int n = 0;
        // `map` leads from a poll slot back to its stream: 0 for output, 1 for errors, 2 for
        // input. Once standard output has closed, the slots hold errors and input, and `map`
        // starts with 1, 2.
        int map[3];
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) { p[n] = {fds[i], POLLIN, 0}; map[n++] = i; }
        if (in_fd >= 0) { p[n] = {in_fd, POLLOUT, 0}; map[n++] = 2; }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // A poll that runs out of time reports no events, so the next pass arrives here. Output
        // read so far stays in the result, and the killed child is still reaped below.
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        int ready = ::poll(p, static_cast<nfds_t>(n), static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        for (int k = 0; k < n; ++k) {
            if (!p[k].revents) continue;
            if (map[k] == 2) {
                ssize_t w = ::write(in_fd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // An error such as EPIPE means the child no longer reads; counting the input as
                // written closes the pipe and lets the loop go on with the outputs.
                if (w < 0 && errno != EAGAIN && errno != EINTR) written = options.input.size();
                if (written >= options.input.size()) { ::close(in_fd); in_fd = -1; }
                continue;
            }
            char buf[65536];
            ssize_t r = ::read(p[k].fd, buf, sizeof buf);
            if (r > 0) {
                sinks[map[k]]->append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fds[map[k]]);
                fds[map[k]] = -1;
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    for (int fd : fds) if (fd >= 0) ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child either exits or dies from a signal, so only one of the two fields is set and the
    // other keeps its default.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::filesystem::path built_program(std::string_view relative) {
    return std::filesystem::path(KORVEL_TEST_BINARY_DIR) / relative;
}

// An empty variable counts as unset and falls back to the source tree. The result is nullopt when
// the chosen path is not a folder.
std::optional<std::filesystem::path> real_fixtures() {
    const char* env = std::getenv("KORVEL_REAL_FIXTURES");
    std::filesystem::path p = env && *env ? std::filesystem::path(env)
                                          : std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / ".." / "shared" / "fixtures" / "real";
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return p;
    return std::nullopt;
}

// `extension` includes the dot, as path::extension() returns it. Missing fixtures or a missing
// `kind` folder give an empty list, not an error.
std::vector<std::string> real_fixture_names(std::string_view kind, std::string_view extension) {
    std::vector<std::string> names;
    std::error_code ec;
    if (auto dir = real_fixtures(); dir && std::filesystem::is_directory(*dir / kind, ec))
        for (const auto& entry : std::filesystem::directory_iterator(*dir / kind))
            if (entry.path().extension() == extension) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace korvel_testkit

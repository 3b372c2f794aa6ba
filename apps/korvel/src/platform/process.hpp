#pragma once
// Other programs started on the user's behalf (the file chooser, the desktop's launcher for links
// and folders): always by name through PATH with an argument list, never through a shell, with
// their standard streams on /dev/null.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_base/io.hpp"

namespace platform::process {

// The program `name` as starting it would find it: the first executable regular file of that
// name in the folders of PATH (the system's default folders when PATH is unset).
std::optional<std::filesystem::path> find_on_path(std::string_view name);

struct ExitStatus {
    std::optional<int> code;  // none when a signal ended it
    int signal = 0;
    bool success() const { return code == 0; }
};

// A started child process. A child dropped before it was waited for is handed to the process's
// reaper (`reap_adopted`), so that it never stays a zombie and its pid is never waited for by
// anyone but us.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // Without waiting: the status once it has ended (it is then reaped), nothing while it runs.
    korvel_base::IoResult<std::optional<ExitStatus>> try_wait();
    // Waits until it has ended but leaves it unreaped, so that its pid cannot be reused while a
    // signal may still be sent to it.
    korvel_base::IoResult<void> wait_ended();
    // Waits for its end and reaps it.
    korvel_base::IoResult<ExitStatus> wait();

private:
    pid_t pid_ = -1;
};

struct Started {
    Child child;
    korvel_base::UniqueFd output;  // the read end of its standard output, when captured
};

// Starts `program`, found on PATH, with `args` after its name. Standard input and error are
// /dev/null, and so is standard output unless `capture_output` makes it a pipe; SIGPIPE is back at
// its default and no signal is blocked in the child, whatever this process does with them.
korvel_base::IoResult<Started> start(std::string_view program, std::span<const std::string> args,
                                     bool capture_output = false);

// Hands a child that nobody waits for to the reaper.
void adopt(pid_t pid);
// Reaps, without waiting, the adopted children that have ended; called before each start.
void reap_adopted();
// The adopted children not yet reaped.
std::vector<pid_t> adopted();

}  // namespace platform::process

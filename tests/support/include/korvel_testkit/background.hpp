#pragma once
// Programs a test or a benchmark starts and leaves running while it looks at them from outside:
// a child whose standard input is /dev/null, and the one virtual X server (Xvfb) of a process.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_testkit {

// The program `name` as found on PATH, or nothing.
std::optional<std::filesystem::path> find_program(std::string_view name);

struct BackgroundOptions {
    std::map<std::string, std::optional<std::string>> env;  // added (value) or removed (nullopt)
    int stdout_fd = -1;                                     // standard output; -1 is /dev/null
    std::optional<std::filesystem::path> stderr_file;       // standard error (truncated); else /dev/null
};

struct Ended {
    int exit_code = -1;    // the exit status; -1 after a signal or when the child had to be killed
    long peak_rss_kb = 0;  // the child's peak resident memory
};

class Background {
public:
    Background() = default;
    // Starts `program` with `args`; started() is false when it cannot start.
    Background(const std::filesystem::path& program, const std::vector<std::string>& args,
               const BackgroundOptions& options = {});
    Background(Background&& other) noexcept;
    Background& operator=(Background&& other) noexcept;
    ~Background();  // kills a child still running

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits for the child to end, looking every 200 µs; after `limit` it is killed.
    Ended wait(std::chrono::milliseconds limit);
    // Asks the child to end (SIGTERM), waits up to `limit` and kills it after that.
    void stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
};

// The process's virtual X server (1600×1000, 24 bits, no TCP), started on first use and stopped
// when the process ends; its messages go to testing/xvfb.log in the build tree.
class VirtualDisplay {
public:
    static const VirtualDisplay& shared();
    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N", empty when there is none
    const std::string& why() const { return why_; }    // why there is none
    ~VirtualDisplay() { server_.stop(); }  // a clean end leaves no lock file behind

private:
    VirtualDisplay();
    Background server_;
    std::string name_;
    std::string why_;
};

}  // namespace korvel_testkit

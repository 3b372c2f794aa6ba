#pragma once
// A built program run as a child process that a test talks to line by line: its standard input
// and output are pipes held open by the test, standard error is collected.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_testkit {

class Child {
public:
    // Starts `program` with `args`; `env` adds (value) or removes (nullopt) variables. Throws
    // std::runtime_error when it cannot start.
    Child(const std::filesystem::path& program, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env = {});
    ~Child();  // closes the pipes and kills a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Writes all of `text` to the child's standard input; false when the pipe is closed.
    bool write(std::string_view text);
    // Ends the child's standard input.
    void close_input();
    // Closes the test's end of the child's standard output, so that the child's writes fail.
    void close_output();
    // The pipes themselves, for exchanges that are not lines: the child's standard input and
    // output (-1 once closed).
    int input_fd() const { return in_; }
    int output_fd() const { return out_; }
    // The next line of standard output with its line feed, or none at its end or after `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits for the child to end: its exit code, or -1 after a signal or when `limit` passed (it
    // is then killed). Standard error is read meanwhile.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    const std::string& err() const { return err_; }

private:
    void drain_err();
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_fd_ = -1;
    std::string pending_;
    std::string err_;
    std::optional<int> status_;
};

}  // namespace korvel_testkit

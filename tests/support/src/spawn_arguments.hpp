#pragma once
// The argument and environment arrays that posix_spawn takes, shared by run_process and Child.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel_testkit::detail {

class SpawnArguments {
public:
    // `program` and `args`; this process's environment with `env` applied: a value sets the
    // variable, nothing removes it.
    SpawnArguments(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& env);
    // The arrays point into the object's own strings, so it stays where it was made.
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> argv_storage_;
    std::vector<std::string> env_storage_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

}  // namespace korvel_testkit::detail

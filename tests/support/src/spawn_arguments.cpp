/*
 * Builds the null-terminated argument and environment arrays from strings the object owns.
 */
#include "spawn_arguments.hpp"

#include <unistd.h>  // environ

namespace korvel_testkit::detail {

SpawnArguments::SpawnArguments(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env) {
    argv_storage_.push_back(program.string());
    argv_storage_.insert(argv_storage_.end(), args.begin(), args.end());
    // Pointers are taken only when the string vector is complete, since a later push_back could
    // move the strings.
    for (auto& a : argv_storage_) argv_.push_back(a.data());
    argv_.push_back(nullptr);

    std::map<std::string, std::string> env_map;
    // Splitting at the first '=' keeps later ones in the value: A=b=c becomes A with b=c.
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (auto eq = entry.find('='); eq != std::string::npos) env_map[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v) env_map[k] = *v;
        else env_map.erase(k);
    }
    for (const auto& [k, v] : env_map) env_storage_.push_back(k + "=" + v);
    for (auto& e : env_storage_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
}

}  // namespace korvel_testkit::detail

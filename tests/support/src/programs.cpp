/*
 * Finds a command-line tool for a test by going through the PATH directories in order.
 */
#include "korvel_testkit/programs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace korvel_testkit {

std::filesystem::path program_on_path(std::string_view name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // Records a test failure without stopping the test, so the caller still runs and has to handle
    // the empty path.
    ADD_FAILURE() << name << " is not installed (scripts/setup installs it from scripts/packages.d)";
    return {};
}

}  // namespace korvel_testkit

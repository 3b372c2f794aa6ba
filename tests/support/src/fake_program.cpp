/*
 * Puts shell scripts where real programs would be found, and waits for files to appear. A script
 * from write_fake_program is picked up by name once a process runs with the PATH value from
 * path_with, which is returned as text and not set here.
 */
#include "korvel_testkit/fake_program.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit {

std::filesystem::path write_fake_program(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view body) {
    const auto path = folder / name;
    write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
    // Replaces the mode with 0750, since a newly written file is normally not executable.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return path;
}

// The folder goes first so that its scripts win over installed programs of the same name.
std::string path_with(const std::filesystem::path& folder) {
    const char* current = std::getenv("PATH");
    return folder.string() + ":" + (current ? current : "/usr/bin:/bin");
}

// Looks before checking the time, so a zero limit still gives one try. The text is whatever the
// file holds at the moment it is first seen.
std::optional<std::string> wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (std::filesystem::exists(path)) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace korvel_testkit

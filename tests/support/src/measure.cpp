/*
 * Helps measuring tests find the program to run, reduce timings to a median, read a file through
 * and sample a process's memory from /proc.
 */
#include "korvel_testkit/measure.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "korvel_base/io.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit {

std::filesystem::path program_under_test(const char* variable) {
    const char* other = std::getenv(variable);
    if (other && *other) return std::filesystem::path(other);
    return built_program("apps/korvel/tavlix");
}

// For an even count this is the upper of the two middle values: {1, 2, 3, 4} gives 3.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::uint64_t read_file_once(const std::filesystem::path& path) {
    std::vector<std::uint8_t> buffer(128 * 1024);
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    return total;
}

double resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // VmRSS is in kB, so 204800 becomes 200. Without that line, as for a process already gone, the
    // result is -1.
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

}  // namespace korvel_testkit

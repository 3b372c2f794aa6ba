#include "korvel_testkit/measure.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "korvel_base/io.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit {

std::filesystem::path program_under_test(const char* variable) {
    const char* other = std::getenv(variable);
    if (other && *other) return std::filesystem::path(other);
    return built_program("apps/korvel/tavlix");
}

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

}  // namespace korvel_testkit

#include "cli/emit.hpp"

#include <mutex>
#include <string>
#include <unistd.h>

namespace cli {

namespace {
std::mutex& stdout_lock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

korvel_base::IoResult<void> emit_json_text(std::string_view compact_json) {
    std::string line;
    line.reserve(compact_json.size() + 1);
    line.append(compact_json);
    line.push_back('\n');
    std::lock_guard guard(stdout_lock());
    return korvel_base::write_all(STDOUT_FILENO, line);
}

void print_err(std::string_view text) { (void)korvel_base::write_all(STDERR_FILENO, text); }

void print_out(std::string_view text) {
    std::lock_guard guard(stdout_lock());
    (void)korvel_base::write_all(STDOUT_FILENO, text);
}

}  // namespace cli

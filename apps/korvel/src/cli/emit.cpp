/*
 * Writes JSON lines and plain text straight to the process's standard descriptors. Each
 * standard-output write holds one process-wide lock, so lines from different threads do not mix;
 * standard error takes no lock.
 */
#include "cli/emit.hpp"

#include <mutex>
#include <string>
#include <unistd.h>

#include "korvel_base/json_write.hpp"

namespace cli {

namespace {
std::mutex& stdout_lock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

korvel_base::IoResult<void> emit_json_line(const korvel_base::json::Value& value) {
    return emit_json_text(korvel_base::json::to_text(value));
}

korvel_base::IoResult<void> emit_json_text(std::string text) {
    // The line feed joins the text before the write, so both go out under one hold of the lock.
    text.push_back('\n');
    std::lock_guard guard(stdout_lock());
    return korvel_base::write_all(STDOUT_FILENO, text);
}

korvel_base::json::Value error_event(std::string_view detail) {
    korvel_base::json::Object event;
    event.insert_or_assign("detail", detail);
    event.insert_or_assign("event", "error");
    return event;
}

void print_err(std::string_view text) { (void)korvel_base::write_all(STDERR_FILENO, text); }

void print_out(std::string_view text) {
    std::lock_guard guard(stdout_lock());
    (void)korvel_base::write_all(STDOUT_FILENO, text);
}

}  // namespace cli

#pragma once
// The file mechanics under every state document: the lock file beside a state file and the
// atomic replacement of a state file by a complete, flushed one.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "korvel_base/io.hpp"

namespace korvel_app::persistence {

// The lock file of a state file: its folder joined with "." + file name + ".lock".
std::expected<std::filesystem::path, std::string> lock_file_path(const std::filesystem::path& state_path);

// Opens (creating it and its folder when missing, never truncating) the lock file of a state
// file. Failures: "State parent unavailable", "State name unavailable" or the system's text.
std::expected<korvel_base::UniqueFd, std::string> lock_state_file(const std::filesystem::path& state_path);

// An exclusive lock held on an open lock file; released when this goes away.
class StateLock {
public:
    StateLock(StateLock&&) noexcept = default;
    StateLock& operator=(StateLock&&) noexcept = default;
    ~StateLock();
    int fd() const { return fd_.get(); }

    // Waits until the lock is granted; failures carry the system's error text.
    static std::expected<StateLock, korvel_base::IoError> wait(korvel_base::UniqueFd fd);
    // Takes the lock only when it is free at once.
    static std::expected<StateLock, korvel_base::IoError> try_take(korvel_base::UniqueFd fd);

private:
    explicit StateLock(korvel_base::UniqueFd fd) : fd_(std::move(fd)) {}
    korvel_base::UniqueFd fd_;
};

// The lock file of `state_path`, opened and locked without waiting. A lock held elsewhere (in this
// process too) gives "Cache busy or unavailable: lock acquisition failed because the operation
// would block"; another locking error "Cache busy or unavailable: lock acquisition failed due to
// I/O error".
std::expected<StateLock, std::string> try_lock_exclusive(const std::filesystem::path& state_path);

// Replaces `target` with `bytes` through an exclusively created temporary file ".state-<pid>-<n>"
// in the same folder: written whole, flushed, renamed over the target, then the folder flushed.
// On failure the temporary file is removed and the target is as it was.
korvel_base::IoResult<void> write_state_bytes(const std::filesystem::path& target, std::string_view bytes);

}  // namespace korvel_app::persistence

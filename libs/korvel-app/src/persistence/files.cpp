/*
 * Replaces a state file as a whole and offers an advisory lock to go with it. New bytes are
 * written to a temporary file in the target's folder, flushed, and renamed over the target, so a
 * reader opening the target finds the old content or the new, not a mixture. The lock sits on a
 * sibling file because each rename puts a different file under the target's name, and a lock on
 * the target would stay with the replaced one. Writing takes no lock itself: callers that need
 * exclusion hold a StateLock around it.
 */
#include "korvel_app/persistence/files.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include "korvel_base/result.hpp"

namespace korvel_app::persistence {

using korvel_base::IoError;
using korvel_base::IoResult;
using korvel_base::UniqueFd;

namespace {

// One counter per process names every temporary file, whatever the store.
std::atomic<std::uint64_t> temporary_sequence{0};

IoResult<void> create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(IoError::from_errno(ec.value()));
    return {};
}

// Retries only when a signal interrupts the wait. With LOCK_NB a lock held elsewhere comes back at
// once as an EWOULDBLOCK error.
IoResult<void> lock_with(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return std::unexpected(IoError::last_os_error());
    }
    return {};
}

// Takes the descriptor over, and releases it before close() so that the destructor cannot close
// the same number again.
IoResult<void> sync_and_close(UniqueFd fd) {
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return std::unexpected(IoError::last_os_error());
    }
    // close() may report a delayed write failure (network file systems); it is a failure too.
    if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(IoError::last_os_error());
    return {};
}

// The rename is durable only once the folder's entry is on the disk too. A folder that cannot be
// flushed (some file systems refuse) leaves the replacement done all the same, so that is no
// failure of the save.
void sync_folder(const std::filesystem::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)::fsync(dir.get());
}

}  // namespace

// `dir/state.json` gives `dir/.state.json.lock`; a bare `state.json` has no parent path and is
// refused.
std::expected<std::filesystem::path, std::string> lock_file_path(const std::filesystem::path& state_path) {
    if (!state_path.has_parent_path()) return std::unexpected(std::string("State parent unavailable"));
    if (!state_path.has_filename()) return std::unexpected(std::string("State name unavailable"));
    return state_path.parent_path() / ("." + state_path.filename().string() + ".lock");
}

// Only creates and opens the lock file; the lock itself is taken by `StateLock::wait` or
// `try_take`.
std::expected<UniqueFd, std::string> lock_state_file(const std::filesystem::path& state_path) {
    if (!state_path.has_parent_path()) return std::unexpected(std::string("State parent unavailable"));
    if (auto made = create_folder(state_path.parent_path()); !made) return std::unexpected(made.error().message);
    auto path = lock_file_path(state_path);
    if (!path) return std::unexpected(std::move(path).error());
    UniqueFd fd(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(IoError::last_os_error().message);
    return fd;
}

// Unlocking explicitly frees the lock even if a duplicate of the descriptor, such as one in a
// forked child, is still open.
StateLock::~StateLock() {
    if (fd_) (void)::flock(fd_.get(), LOCK_UN);
}

std::expected<StateLock, IoError> StateLock::wait(UniqueFd fd) {
    if (auto locked = lock_with(fd.get(), LOCK_EX); !locked) return std::unexpected(locked.error());
    return StateLock(std::move(fd));
}

std::expected<StateLock, IoError> StateLock::try_take(UniqueFd fd) {
    if (auto locked = lock_with(fd.get(), LOCK_EX | LOCK_NB); !locked) return std::unexpected(locked.error());
    return StateLock(std::move(fd));
}

std::expected<StateLock, std::string> try_lock_exclusive(const std::filesystem::path& state_path) {
    auto fd = lock_state_file(state_path);
    if (!fd) return std::unexpected(std::move(fd).error());
    auto lock = StateLock::try_take(std::move(*fd));
    if (lock) return std::move(*lock);
    const bool would_block = lock.error().os_code == EWOULDBLOCK;
    return std::unexpected(std::string("Cache busy or unavailable: ") +
                           (would_block ? "lock acquisition failed because the operation would block"
                                        : "lock acquisition failed due to I/O error"));
}

IoResult<void> write_state_bytes(const std::filesystem::path& target, std::string_view bytes) {
    if (!target.has_parent_path()) return std::unexpected(IoError::other("State directory unavailable"));
    const std::filesystem::path folder = target.parent_path();
    if (auto made = create_folder(folder); !made) return std::unexpected(made.error());

    const std::uint64_t sequence = temporary_sequence.fetch_add(1, std::memory_order_relaxed);
    // Process id 412 with sequence 2 gives `.state-412-2`. It shares the target's folder because
    // rename() cannot cross file systems.
    const std::filesystem::path temporary =
        folder / (".state-" + std::to_string(::getpid()) + "-" + std::to_string(sequence));
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(IoError::last_os_error());

    // The flush has to come before the rename, or a crash could leave the target's name on data
    // that never reached the disk.
    auto finish = [&]() -> IoResult<void> {
        TRY(korvel_base::write_all(fd.get(), bytes));
        TRY(sync_and_close(std::move(fd)));
        if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(IoError::last_os_error());
        return {};
    };
    // Any failed step leaves the target as it was and removes the temporary file.
    if (auto done = finish(); !done) {
        fd.reset();
        (void)::unlink(temporary.c_str());
        return done;
    }
    sync_folder(folder);
    return {};
}

}  // namespace korvel_app::persistence

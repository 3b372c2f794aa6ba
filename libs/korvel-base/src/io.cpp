/*
 * Wraps the POSIX read and write calls so that callers get either a result or one `IoError`. Calls
 * interrupted by a signal (EINTR) are repeated, and the functions for a whole buffer go on after
 * short transfers. Other failures are turned from `errno` into a kind, the number and a readable
 * text. `UniqueFd` closes the descriptor it holds, while the read and write functions only borrow
 * theirs.
 */
#include "korvel_base/io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_base {

namespace {

IoErrorKind kind_of_errno(int e) {
    switch (e) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    // On Linux EWOULDBLOCK is the same number, so a label of its own would be a duplicate case.
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EINVAL: return IoErrorKind::InvalidInput;
    case EINTR: return IoErrorKind::Interrupted;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EISDIR: return IoErrorKind::IsDirectory;
    case ENOTDIR: return IoErrorKind::NotDirectory;
    case ENOTSUP: return IoErrorKind::Unsupported;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    default: return IoErrorKind::Other;
    }
}

}  // namespace

IoError IoError::from_errno(int error_number) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    // The text is copied into a string here because `buffer` ends with this call.
    return IoError{kind_of_errno(error_number), error_number,
                   std::string(text) + " (os error " + std::to_string(error_number) + ")"};
}

// Must run straight after the failed call, before anything else can change `errno`.
IoError IoError::last_os_error() { return from_errno(errno); }

IoError IoError::other(std::string text) { return IoError{IoErrorKind::Other, 0, std::move(text)}; }

IoError IoError::of_kind(IoErrorKind kind, std::string text) {
    return IoError{kind, 0, std::move(text)};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset(int fd) {
    // A negative number stands for no descriptor, so there is nothing to close.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// After an error some of the bytes may already be written; their number is not reported.
IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::last_os_error());
        }
        // Without progress the loop would repeat for ever, so a result of 0 is a failure.
        if (n == 0) return std::unexpected(IoError::of_kind(IoErrorKind::Other, "failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

IoResult<void> write_all(int fd, std::string_view text) {
    return write_all(fd, bytes::of_text(text));
}

IoResult<void> write_all_parts(int fd, std::span<const std::span<const std::uint8_t>> parts) {
    // At most this many parts go to one call (the system's least limit is 16).
    constexpr std::size_t batch = 16;
    std::size_t part = 0;
    std::size_t offset = 0;  // bytes of `parts[part]` already written
    while (part < parts.size()) {
        iovec vectors[batch];
        int count = 0;
        for (std::size_t i = part; i < parts.size() && count < static_cast<int>(batch); ++i) {
            const std::size_t skip = i == part ? offset : 0;
            // Empty parts would use up places in the batch, and a batch of nothing else would make
            // `writev` return 0, which counts as a failure below.
            if (parts[i].size() == skip) continue;
            vectors[count].iov_base = const_cast<std::uint8_t*>(parts[i].data() + skip);
            vectors[count].iov_len = parts[i].size() - skip;
            ++count;
        }
        // The scan went to the end without finding a byte, so only empty parts were left.
        if (count == 0) break;
        const ssize_t n = ::writev(fd, vectors, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::last_os_error());
        }
        if (n == 0) return std::unexpected(IoError::of_kind(IoErrorKind::Other, "failed to write whole buffer"));
        auto left = static_cast<std::size_t>(n);
        // With parts of 5, 0 and 7 bytes and 8 written, the first two are passed (5 and 0 bytes)
        // and 3 remain, so the next call starts at offset 3 of the third.
        while (part < parts.size() && left >= parts[part].size() - offset) {
            left -= parts[part].size() - offset;
            ++part;
            offset = 0;
        }
        offset += left;
    }
    return {};
}

IoResult<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A result of 0 means the end of the input, unless the buffer itself is empty.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(IoError::last_os_error());
    }
}

IoResult<void> read_exact_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // `pread` leaves the descriptor's own file position as it is.
        ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                            static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::last_os_error());
        }
        if (n == 0)
            return std::unexpected(IoError::of_kind(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Input longer than `max_bytes` is cut off without an error, so a result of exactly that length
// may be incomplete.
IoResult<std::vector<std::uint8_t>> read_at_most(int fd, std::size_t max_bytes, std::uint64_t expected_size) {
    constexpr std::size_t first_guess = 65'536;  // for files that do not know their size (devices, pipes)
    // The extra byte leaves room for the read that returns 0: a file of 100 bytes gets a buffer of
    // 101 and is finished without growing it.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
        std::min<std::uint64_t>(max_bytes, expected_size > 0 ? expected_size + 1 : first_guess)));
    std::size_t filled = 0;
    while (filled < max_bytes) {
        if (filled == bytes.size()) bytes.resize(std::min(max_bytes, bytes.size() * 2));
        const std::size_t got = TRY(read_some(fd, std::span(bytes).subspan(filled)));
        if (got == 0) break;
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace korvel_base

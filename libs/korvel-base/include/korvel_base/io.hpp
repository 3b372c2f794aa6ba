#pragma once
// Input/output failures of the operating system, carried as values.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_base {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    InvalidData,
    UnexpectedEof,
    Interrupted,
    BrokenPipe,
    IsDirectory,
    NotDirectory,
    Unsupported,
    TimedOut,
    Other,
};

// An I/O failure: its kind, the system error number (0 when the failure is not a system error)
// and its text. A system error's text is the system's description followed by " (os error N)";
// a failure of kind Other made by the program carries its own text alone.
struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    int os_code = 0;
    std::string message;

    static IoError from_errno(int error_number);
    static IoError last_os_error();  // from errno
    static IoError other(std::string text);
    static IoError of_kind(IoErrorKind kind, std::string text);

    const std::string& text() const { return message; }
    bool operator==(const IoError&) const = default;
};

template <class T>
using IoResult = std::expected<T, IoError>;

// An owned file descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Writes every byte, retrying after interruptions and short writes.
IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes);
IoResult<void> write_all(int fd, std::string_view text);
// Writes the parts one after the other as one stream of bytes, in as few system calls as the
// system allows, without joining them first; retries as `write_all` does.
IoResult<void> write_all_parts(int fd, std::span<const std::span<const std::uint8_t>> parts);
// Reads at most `buffer.size()` bytes, retrying after interruptions; 0 means end of input.
IoResult<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer);
// Reads exactly `buffer.size()` bytes at `offset`; a short file is UnexpectedEof.
IoResult<void> read_exact_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset);
// Reads to the end of input, but never more than `max_bytes`: a caller that must recognise a
// larger input asks for one byte more than it accepts. `expected_size` (0 when unknown) sizes the
// first buffer, which then grows by doubling.
IoResult<std::vector<std::uint8_t>> read_at_most(int fd, std::size_t max_bytes, std::uint64_t expected_size = 0);

}  // namespace korvel_base

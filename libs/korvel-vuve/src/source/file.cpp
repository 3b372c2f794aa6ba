/*
 * Serves byte ranges from an open file descriptor and refuses them once the file no longer matches
 * the one that was opened. status_of reads metadata through the descriptor, identity_of turns it
 * into a snapshot, and FileSource compares a fresh snapshot with the one given to its constructor.
 * A single read is enclosed by two such comparisons. Reads in a batch skip them, so the caller has
 * to run ensure_unchanged around the batch itself.
 */
#include "korvel_vuve/source/file.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace korvel_vuve::source {

namespace {

using korvel_base::IoError;
using korvel_base::IoResult;

constexpr std::string_view changed_text = "Project file changed while open; reopen the project";

// 100-nanosecond ticks since 1601, saturating at both ends.
std::uint64_t file_time(const struct statx_timestamp& t) {
    constexpr std::int64_t seconds_1601_to_1970 = 11'644'473'600;
    // One second is held back so that the fraction added below cannot overflow: the last accepted
    // second leaves room for the 9,999,999 ticks a fraction can add.
    constexpr std::int64_t max_seconds = static_cast<std::int64_t>(UINT64_MAX / 10'000'000) - seconds_1601_to_1970 - 1;
    if (t.tv_sec < -seconds_1601_to_1970) return 0;
    if (t.tv_sec > max_seconds) return UINT64_MAX;
    // Parts below 100 ns are dropped. The start of 1970 gives 11,644,473,600 * 10,000,000 =
    // 116,444,736,000,000,000.
    return static_cast<std::uint64_t>(t.tv_sec + seconds_1601_to_1970) * 10'000'000 + t.tv_nsec / 100;
}

struct Status {
    FileIdentity identity;
    // Kept outside the identity because it is not compared with an earlier value: ensure_unchanged
    // only asks whether it is 0.
    std::uint32_t links = 0;
};

IoResult<Status> status_of(int fd) {
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return std::unexpected(IoError::last_os_error());
    if (S_ISDIR(stx.stx_mode) || S_ISLNK(stx.stx_mode))
        return std::unexpected(IoError::other(std::string(not_regular_file_text)));
    Status status;
    FileIdentity& id = status.identity;
    id.last_write_time = file_time(stx.stx_mtime);
    id.change_time = file_time(stx.stx_ctime);
    // Not every file system reports a birth time, and the mask says whether this one did. The
    // change time stands in for it otherwise.
    id.creation_time = (stx.stx_mask & STATX_BTIME) ? file_time(stx.stx_btime) : id.change_time;
    id.volume_serial_number = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.file_index = stx.stx_ino;
    id.size = stx.stx_size;
    status.links = stx.stx_nlink;
    return status;
}

VuveError io_failure(std::string text) { return vuve_error(VuveErrorKind::Io, std::move(text)); }

}  // namespace

std::string FileIdentity::text() const {
    return std::to_string(volume_serial_number) + "-" + std::to_string(file_index) + "-" + std::to_string(size) + "-" +
           std::to_string(last_write_time) + "-" + std::to_string(creation_time);
}

// Joins the same five values as text(), in hexadecimal. change_time is in neither string.
std::string FileIdentity::revision_text() const {
    std::string out;
    for (const std::uint64_t value : {volume_serial_number, file_index, size, last_write_time, creation_time}) {
        if (!out.empty()) out += '-';
        // Sixteen hexadecimal digits hold the largest 64-bit value, so to_chars cannot run out of
        // room and its error code needs no test. 255 becomes "ff".
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
        out.append(digits, end);
    }
    return out;
}

IoResult<FileIdentity> identity_of(int fd) {
    auto status = status_of(fd);
    if (!status) return std::unexpected(std::move(status.error()));
    return status->identity;
}

FileSource::FileSource(korvel_base::UniqueFd fd, const FileIdentity& identity)
    : fd_(std::move(fd)), identity_(identity), length_(identity.size) {}

VuveResult<void> FileSource::ensure_unchanged() const {
    auto status = status_of(fd_.get());
    // A failed query returns before changed_ is touched, so an I/O error does not mark the source
    // as changed.
    if (!status) return std::unexpected(io_failure("Cannot inspect open project: " + status.error().text()));
    // A file that no longer has a name was deleted or replaced by another one (a rename over
    // it); the open handle still reads the old bytes, but they are no longer the project's.
    if (changed() || status->identity != identity_ || status->links == 0) {
        changed_.store(true, std::memory_order_release);
        return std::unexpected(vuve_error(VuveErrorKind::SourceChanged, std::string(changed_text)));
    }
    return {};
}

VuveResult<void> FileSource::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (auto unchanged = ensure_unchanged(); !unchanged) return unchanged;
    // The first test keeps the sum from wrapping: with offset UINT64_MAX - 3 and 8 bytes, 8 > 3
    // refuses the read before the addition is made. length_ is the size at opening.
    if (buffer.size() > UINT64_MAX - offset || offset + buffer.size() > length_)
        return std::unexpected(vuve_error(VuveErrorKind::Malformed, "Project read outside source range"));
    auto read = positional_read(offset, buffer);
    // Catches a change made while the bytes were being read. It comes before the read's own
    // result, so a read that failed because the file was altered is reported as SourceChanged.
    if (auto unchanged = ensure_unchanged(); !unchanged) return unchanged;
    return read;
}

VuveResult<void> FileSource::read_in_batch(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (buffer.size() > UINT64_MAX - offset || offset + buffer.size() > length_)
        return std::unexpected(vuve_error(VuveErrorKind::Malformed, "Project read outside source range"));
    return positional_read(offset, buffer);
}

VuveResult<void> FileSource::positional_read(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (buffer.empty()) return {};
    if (auto read = korvel_base::read_exact_at(fd_.get(), buffer, offset); !read)
        return std::unexpected(io_failure("Cannot read project range: " + read.error().text()));
    return {};
}

}  // namespace korvel_vuve::source

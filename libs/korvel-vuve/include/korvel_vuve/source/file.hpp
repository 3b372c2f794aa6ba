#pragma once
// A project file on the local disk as a byte source: the file's identity, taken right after
// opening, names one version of one file; every read checks it again, so a file that is
// rewritten, touched or replaced while open is reported as changed and never read from.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "korvel_base/io.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::source {

// Times are 100-nanosecond counts since 1 January 1601. The volume serial number is the file
// system's device number and the file index its inode number. The creation time is the birth
// time where the file system records one and the status-change time otherwise; the change time
// is compared as well, so that a rewrite within one timestamp tick of the last write is seen.
struct FileIdentity {
    std::uint64_t last_write_time = 0;
    std::uint64_t creation_time = 0;
    std::uint64_t volume_serial_number = 0;
    std::uint64_t file_index = 0;
    std::uint64_t size = 0;
    std::uint64_t change_time = 0;

    // Volume serial number, file index, size, last write time and creation time in decimal,
    // joined by "-": 7-42-1000-5-3.
    std::string text() const;
    // The same five numbers in lowercase hexadecimal without leading zeros: 7-2a-3e8-5-3. Caches
    // keep it to tell whether the file changed since they were written.
    std::string revision_text() const;

    bool operator==(const FileIdentity&) const = default;
};

inline constexpr std::string_view not_regular_file_text = "Choose a regular local file";

// The identity of an open file; a folder or a symbolic link is refused with "Choose a regular
// local file", other failures are the system's.
korvel_base::IoResult<FileIdentity> identity_of(int fd);

// An open project file as a random-access source. Reads are positional (no shared cursor), so
// one source serves several threads; once a change has been seen, every later check and read
// fails, even if the file is put back as it was.
class FileSource final : public ByteSource {
public:
    // `fd` is an open regular file and `identity` the identity taken right after opening it.
    FileSource(korvel_base::UniqueFd fd, const FileIdentity& identity);

    std::uint64_t len() const override { return length_; }
    // Io "Cannot inspect open project: " + reason, or SourceChanged "Project file changed while
    // open; reopen the project".
    VuveResult<void> ensure_unchanged() const override;
    // Malformed "Project read outside source range", or Io "Cannot read project range: " +
    // reason; a change seen after the read wins over a read failure.
    VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    // Reads of a batch are positional reads alone: "Project read outside source range", or Io
    // "Cannot read project range: " + reason; the batch's after-check decides whether the bytes
    // are the project's.
    bool reads_in_batches() const override { return true; }
    VuveResult<void> read_in_batch(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    bool reads_from_threads() const override { return true; }

    const FileIdentity& identity() const { return identity_; }
    int fd() const { return fd_.get(); }
    bool changed() const { return changed_.load(std::memory_order_acquire); }

private:
    VuveResult<void> positional_read(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

    korvel_base::UniqueFd fd_;
    FileIdentity identity_;
    std::uint64_t length_;
    mutable std::atomic<bool> changed_{false};
};

}  // namespace korvel_vuve::source

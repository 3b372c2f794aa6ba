/*
 * Finds a ZIP archive's central directory and checks its stated position and counts against the
 * bytes present. locate_central_directory searches for the end record from the tail, then looks
 * for a Zip64 locator directly before it. Disk numbers, entry counts, size and offset come from
 * the Zip64 record when one is found, otherwise from the end record, and both sources meet the
 * same final checks. No state is kept between calls.
 */
#include "korvel_skp/zip/directory.hpp"
#include "zip/records.hpp"

#include <algorithm>
#include <optional>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_skp::zip::directory {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

constexpr std::uint64_t end_record_bytes = 22;
constexpr std::uint64_t zip64_locator_bytes = 20;
constexpr std::uint64_t zip64_end_bytes = 56;
constexpr std::uint64_t zip64_end_and_locator = zip64_end_bytes + zip64_locator_bytes;
using records::entry_header_bytes;
using records::signature_at;

// The offset of the end record, searched backwards in overlapping windows of 4 KiB.
ZipResult<std::uint64_t> find_end_record(std::span<const std::uint8_t> archive) {
    const std::uint64_t length = archive.size();
    std::uint64_t start = length > limits::search_window ? length - limits::search_window : 0;
    for (;;) {
        // The last candidate lies 22 bytes before the end, so a match leaves room for a whole
        // record: a 100-byte archive is searched from offset 78 down. The caller has refused
        // anything under 22 bytes, which keeps this subtraction from wrapping.
        const std::uint64_t end = std::min(start + limits::search_window, length - (end_record_bytes - 4));
        for (std::uint64_t at = end - 4 + 1; at-- > start;)
            if (signature_at(archive, at, 0x05, 0x06)) return at;
        if (start == 0 || length - start > limits::search_reach) return std::unexpected(SkpErrorKind::FailedFindingCentralDir);
        start = start > limits::window_step ? start - limits::window_step : 0;
    }
}

}  // namespace

ZipResult<Zip64End> read_zip64_end(std::span<const std::uint8_t> record, std::uint32_t disks) {
    // The size field leaves out the record's first 12 bytes, so a 56-byte record states at least
    // 44.
    if (le64(record, 4) < 44) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    if (disks != 1) return std::unexpected(SkpErrorKind::UnsupportedMultidisk);
    Zip64End out;
    out.disk = le32(record, 16);
    out.directory_disk = le32(record, 20);
    out.entries_on_disk = le64(record, 24);
    out.entries = le64(record, 32);
    out.size = le64(record, 40);
    out.offset = le64(record, 48);
    constexpr std::uint64_t wide = std::uint64_t{1} << 32;
    // Refusing counts from 2^32 up lets the caller narrow the count to 32 bits without loss.
    if (out.entries_on_disk >= wide || out.entries >= wide) return std::unexpected(SkpErrorKind::TooManyFiles);
    if (out.size >= wide) return std::unexpected(SkpErrorKind::UnsupportedCdirSize);
    return out;
}

ZipResult<CentralDirectory> locate_central_directory(std::span<const std::uint8_t> archive) {
    const std::uint64_t length = archive.size();
    if (length < end_record_bytes) return std::unexpected(SkpErrorKind::NotAnArchive);
    const std::uint64_t at = TRY(find_end_record(archive));

    std::optional<Zip64End> zip64;
    if (at >= zip64_end_and_locator && signature_at(archive, at - zip64_locator_bytes, 0x06, 0x07)) {
        const std::uint64_t locator = at - zip64_locator_bytes;
        const std::uint64_t record = le64(archive, locator + 8);
        const std::uint32_t disks = le32(archive, locator + 16);
        // Compared by subtraction, since record comes from the archive and adding 56 to it could
        // overflow. A locator pointing out of range is an error; one pointing at other bytes is
        // ignored, and the end record's own fields are used.
        if (record > length || length - record < zip64_end_bytes) return std::unexpected(SkpErrorKind::NotAnArchive);
        if (signature_at(archive, record, 0x06, 0x06))
            zip64 = TRY(read_zip64_end(archive.subspan(record, zip64_end_bytes), disks));
    }

    std::uint32_t disk, directory_disk;
    std::uint64_t entries_on_disk, entries, size, offset, limit;
    if (zip64) {
        disk = zip64->disk;
        directory_disk = zip64->directory_disk;
        entries_on_disk = zip64->entries_on_disk;
        entries = zip64->entries;
        size = zip64->size;
        offset = zip64->offset;
        // The directory must end before the Zip64 record and locator: with the end record at 1000,
        // by 924.
        limit = at - zip64_end_and_locator;
    } else {
        if (length - at < 20) return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
        disk = le16(archive, at + 4);
        directory_disk = le16(archive, at + 6);
        entries_on_disk = le16(archive, at + 8);
        entries = le16(archive, at + 10);
        size = le32(archive, at + 12);
        offset = le32(archive, at + 16);
        limit = at;
    }
    if (entries_on_disk != entries || disk > 1 || disk != directory_disk)
        return std::unexpected(SkpErrorKind::UnsupportedMultidisk);
    std::uint64_t end = 0;
    // Every entry takes at least its fixed header, so a count too large for the stated size is
    // refused. An empty directory passes with size 0.
    if (__builtin_add_overflow(offset, size, &end) || size < entry_header_bytes * entries || end > limit)
        return std::unexpected(SkpErrorKind::InvalidHeaderOrCorrupted);
    return CentralDirectory{offset, end, static_cast<std::uint32_t>(entries), disk};
}

}  // namespace korvel_skp::zip::directory

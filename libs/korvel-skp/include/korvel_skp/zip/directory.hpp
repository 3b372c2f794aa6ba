#pragma once
// The end records of a ZIP archive: the end of central directory record, found by a backward
// search over the last 64 KiB and its comment, and the ZIP64 locator and end record.

#include <cstdint>
#include <span>

#include "korvel_skp/zip.hpp"

namespace korvel_skp::zip::directory {

namespace limits {
inline constexpr std::uint64_t search_window = 4096;
inline constexpr std::uint64_t window_step = 4093;
// The last window searched starts at most this far before the end (a 65,535-byte comment and
// the 22-byte record are found).
inline constexpr std::uint64_t search_reach = 65'556;
}  // namespace limits

struct CentralDirectory {
    std::uint64_t offset = 0;  // within the archive
    std::uint64_t end = 0;     // offset plus size
    std::uint32_t entries = 0;
    std::uint32_t disk = 0;    // the number of this disk, from the end record
};
ZipResult<CentralDirectory> locate_central_directory(std::span<const std::uint8_t> archive);

struct Zip64End {
    std::uint32_t disk = 0;
    std::uint32_t directory_disk = 0;
    std::uint64_t entries_on_disk = 0;
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};
// `record` holds at least the 56 bytes of the record; `disks` is the locator's disk count.
ZipResult<Zip64End> read_zip64_end(std::span<const std::uint8_t> record, std::uint32_t disks);

}  // namespace korvel_skp::zip::directory

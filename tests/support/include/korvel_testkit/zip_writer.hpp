#pragma once
// Fixture writer for ZIP archives as packaged .skp files carry them: members stored or deflated,
// ZIP64 fields and end records, comments. Every field a reader checks can be written apart from
// the data it describes (sizes, CRC-32, flags, method, disk numbers, offsets, counts), so that
// each refusal has a fixture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::zip {

enum class Storage : std::uint8_t { Stored, Deflated };

struct Member {
    std::string name;  // raw bytes
    Bytes data;        // the member's content; its size and CRC-32 are written unless overridden
    Storage storage = Storage::Stored;
    // Written instead of the true values (in the local header and the central entry alike).
    std::optional<std::uint16_t> method;
    std::optional<std::uint32_t> crc32;
    std::optional<std::uint64_t> compressed_size;
    std::optional<std::uint64_t> uncompressed_size;
    std::optional<std::uint64_t> local_offset;  // central entry only
    std::uint16_t flags = 0;
    std::uint16_t disk = 0;
    std::uint32_t external_attributes = 0;
    // Marks the sizes and the local offset as 0xFFFFFFFF and writes their 64-bit values in an
    // extra field with identifier 1 (uncompressed, compressed, offset).
    bool zip64 = false;
    Bytes extra;          // extra field bytes written after the ZIP64 record, if any
    std::optional<Bytes> central_extra;  // the central entry's whole extra field as is
    Bytes comment;        // the central entry's comment
    std::optional<Bytes> stored_bytes;  // the bytes written as the member's data, as is
};

struct Options {
    Bytes comment;  // after the end record
    // A ZIP64 end record and locator before the end record, whose 16- and 32-bit fields are then
    // written as 0xFFFF and 0xFFFFFFFF.
    bool zip64_end = false;
    std::uint32_t zip64_disks = 1;                  // the locator's disk count
    std::optional<std::uint64_t> zip64_record_size; // the record's own size field (44)
    std::optional<std::uint64_t> zip64_record_at;   // the locator's record position
    std::uint32_t disk = 0;
    std::uint32_t directory_disk = 0;
    std::optional<std::uint64_t> entries_on_disk;
    std::optional<std::uint64_t> entries;
    std::optional<std::uint64_t> directory_size;
    std::optional<std::uint64_t> directory_offset;
    Bytes directory_tail;  // bytes after the last central entry, counted in the directory size
};

// The archive: local headers with data, the central directory, the end records.
Bytes build(const std::vector<Member>& members, const Options& options = {});

// A raw Deflate stream of the bytes (zlib level 6, no header).
Bytes deflate_raw(const Bytes& data);
std::uint32_t crc32(const Bytes& data);

// Where the archive's central directory starts and ends, for tests that damage it.
struct Layout {
    std::vector<std::uint64_t> local_offsets;
    std::uint64_t directory_offset = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t end_record_offset = 0;
};
Layout layout(const std::vector<Member>& members, const Options& options = {});

}  // namespace korvel_testkit::zip

#pragma once
// SDA payloads: the binary 3D model of one model occurrence, one container member beginning
// "ADS.". A payload is a 16-byte header, a body of storage pools (stored bytes, or QuickLZ blocks
// of 4,096 decoded bytes) and a table at offset T: the pool directory, then the catalog of objects,
// meshes, instances, textures and materials, then a closing section.
//
//   offset 0   "ADS."  u16 version 1  u16 flag 0/1  u64 T
//   offset 16  pools, tiling [16, T) exactly
//   offset T   table (at most 16 MiB), read into memory in one piece
//
// Everything is little-endian and packed. This header holds what the whole package shares: the
// failure type, the 16-byte identity, the byte source the package reads through, and the header.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_qlz/qlz.hpp"

namespace korvel_sda {

using Bytes = std::vector<std::uint8_t>;

// The stored values are the kinds' byte values.
enum class ErrorKind : std::uint8_t {
    Malformed = 0,      // data that breaks the format
    Unsupported = 1,    // a well-formed value this reader does not handle
    ResourceLimit = 2,  // a count, size or budget above the limits, or a refused allocation
    Io = 3,             // from the source: read failures and cancellation
    SourceChanged = 4,  // from the source: the file changed while being read
};

struct Error {
    ErrorKind kind = ErrorKind::Malformed;
    std::string message;

    Error() = default;
    Error(ErrorKind k, std::string text) : kind(k), message(std::move(text)) {}
    // A decoder failure keeps its message and its kind of the same name.
    explicit Error(const korvel_qlz::Error& e);

    const std::string& text() const { return message; }
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

namespace limits {
inline constexpr std::uint64_t header_bytes = 16;
inline constexpr std::uint64_t table_bytes = 16'777'216;
inline constexpr std::uint64_t records = 100'000;
}  // namespace limits

// Names pools, objects, instances, textures and materials. The file holds an unsigned 128-bit
// little-endian number; `bytes` keeps it big-endian, so they are the file's 16 bytes reversed and
// comparing them in order compares the numbers.
struct Identity {
    std::array<std::uint8_t, 16> bytes{};

    static Identity from_file_bytes(std::span<const std::uint8_t, 16> file);
    // 8-4-4-4-12 lowercase hexadecimal of the kept bytes.
    std::string text() const;

    auto operator<=>(const Identity&) const = default;
    bool operator==(const Identity&) const = default;
};

// The byte source the package reads through, borrowed for a whole load. Its reads are absolute
// offsets in the source (the payload is a range of it).
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t len() const = 0;
    // Cancellation, then the underlying reader's own check.
    virtual Result<void> checkpoint() = 0;
    // Cancellation only.
    virtual Result<void> check_canceled() = 0;
    // Fills the whole buffer from `offset`.
    virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

// The failure of a reservation whose size came from the payload.
Error allocation_failure(std::string_view what);

// Reads [start, end) of the source into `buffer` (afterwards exactly end - start bytes), between
// two checkpoints; a range longer than `budget` is refused before anything is reserved.
Result<void> read_source_range(Source& source, std::uint64_t start, std::uint64_t end, std::uint64_t budget,
                               Bytes& buffer);
Result<Bytes> read_source_bytes(Source& source, std::uint64_t start, std::uint64_t end, std::uint64_t budget);

// Checks signature, version and flag in the first 8 payload bytes; returns the flag.
Result<bool> check_signature(std::span<const std::uint8_t> head);

// The table offset T of the payload at [start, end) of the source, relative to start.
Result<std::uint64_t> read_header(Source& source, std::uint64_t start, std::uint64_t end);

}  // namespace korvel_sda

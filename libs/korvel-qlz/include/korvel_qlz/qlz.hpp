#pragma once
// Single QuickLZ blocks at compression level 3 without a streaming buffer, decoded in memory.
//
// A block is a flag byte, its stored length (the whole block, header included) and its decoded
// length, then the payload: 3-byte header with u8 lengths, or 9-byte header with little-endian u32
// lengths when flag bit 1 is set. Flag bit 0 set means a compressed payload, clear a stored one.
// Every entry point takes the caller's limit on the decoded length and checks it against the
// header before any output is allocated.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace korvel_qlz {

enum class ErrorKind : std::uint8_t { Malformed, Unsupported, ResourceLimit };

struct Error {
    ErrorKind kind = ErrorKind::Malformed;
    std::string message;

    const std::string& text() const { return message; }
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// The kind of the same name among a caller's own failure kinds, for the packages that carry a
// decoder failure over into theirs.
template <class Kind>
constexpr Kind same_named_kind(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Unsupported: return Kind::Unsupported;
    case ErrorKind::ResourceLimit: return Kind::ResourceLimit;
    case ErrorKind::Malformed: break;
    }
    return Kind::Malformed;
}

namespace limits {
inline constexpr std::size_t short_header_bytes = 3;
inline constexpr std::size_t long_header_bytes = 9;
// Stored payloads are copied, and progress is reported, in steps of this many bytes.
inline constexpr std::size_t copy_step_bytes = 4096;
// At most this many payload bytes may be left unread once the output is complete.
inline constexpr std::size_t trailing_payload_bytes = 3;
}  // namespace limits

namespace flag {
inline constexpr std::uint8_t compressed = 0x01;
inline constexpr std::uint8_t long_header = 0x02;
// Bit 6 set, level 3 in bits 2 and 3, no streaming buffer in bits 4 and 5, bit 7 clear.
inline constexpr std::uint8_t level3_mask = 0xFC;
inline constexpr std::uint8_t level3 = 0x4C;
}  // namespace flag

struct Header {
    std::uint64_t decoded_len = 0;
    std::uint8_t flags = 0;
    std::span<const std::uint8_t> payload;  // the bytes after the header, borrowed from the block

    bool compressed() const { return (flags & flag::compressed) != 0; }
    std::size_t header_len() const {
        return (flags & flag::long_header) ? limits::long_header_bytes : limits::short_header_bytes;
    }
};

// Reads and checks a block's header. `bytes` may be only the first bytes of a longer block as
// long as they hold the header; `stored_len` is the block length the caller expects.
Result<Header> parse_header(std::span<const std::uint8_t> bytes, std::uint64_t stored_len,
                            std::uint64_t limit);

// The decoded length of a block from its first bytes and its full stored length; decodes nothing.
Result<std::uint64_t> decoded_len(std::span<const std::uint8_t> first_bytes, std::uint64_t stored_len,
                                  std::uint64_t limit);

// Decodes a whole block held in memory into a new buffer of exactly the decoded length.
Result<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> block, std::uint64_t limit);

// The same into the caller's buffer, which is emptied first and grown only when its capacity is
// short of the decoded length. After a failure the buffer holds a partial output not to be used.
Result<void> decode_into(std::span<const std::uint8_t> block, std::uint64_t limit,
                         std::vector<std::uint8_t>& out);

namespace detail {
// The failure for an output or history buffer that could not be reserved; `what` is the
// allocation failure's own text.
Error allocation_failure(const char* what);
}  // namespace detail

}  // namespace korvel_qlz

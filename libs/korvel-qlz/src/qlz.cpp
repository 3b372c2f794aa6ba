/*
 * Checks block headers and decodes whole blocks in memory without a progress hook. Both decoding
 * entry points go through one helper to the block decoder, which calls back into parse_header and
 * then reserve_output, so the header has passed the caller's limit before the buffer is sized.
 * Allocation exceptions become ResourceLimit errors here.
 */
#include "korvel_qlz/qlz.hpp"

#include <exception>
#include <new>
#include <stdexcept>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_qlz/binary.hpp"
#include "output.hpp"

namespace korvel_qlz {

using korvel_base::fail;

namespace {

Error error(ErrorKind kind, const char* message) { return Error{kind, message}; }

}  // namespace

Result<Header> parse_header(std::span<const std::uint8_t> bytes, std::uint64_t stored_len,
                            std::uint64_t limit) {
    if (bytes.empty()) return fail(binary::Cursor::truncated());
    Header header;
    header.flags = bytes[0];
    // The mask drops bits 0 and 1, so 0x4D (compressed, short header) passes while 0x5C fails.
    // Testing this before the size makes a lone 0x48 report Unsupported, not truncation.
    if ((header.flags & flag::level3_mask) != flag::level3)
        return fail(error(ErrorKind::Unsupported, "unsupported QuickLZ flags: need level 3, no streaming"));
    const std::size_t header_len = header.header_len();
    if (bytes.size() < header_len) return fail(binary::Cursor::truncated());

    std::uint64_t declared_stored;
    if (header_len == limits::long_header_bytes) {
        declared_stored = korvel_base::bytes::le32(bytes, 1);
        header.decoded_len = korvel_base::bytes::le32(bytes, 5);
    } else {
        declared_stored = bytes[1];
        header.decoded_len = bytes[2];
    }
    // A decoded length equal to the limit passes.
    if (header.decoded_len > limit)
        return fail(error(ErrorKind::ResourceLimit, "QuickLZ decoded resource limit exceeded"));
    // The stored length counts the header: 4c 04 01 41 declares 4, which is 3 header bytes plus 1
    // of payload. It is compared with stored_len, not bytes.size(), because bytes may be only a
    // prefix.
    if (declared_stored != stored_len || declared_stored < header_len || header.decoded_len == 0)
        return fail(error(ErrorKind::Malformed, "QuickLZ stored/decoded length mismatch"));
    header.payload = bytes.subspan(header_len);
    return header;
}

Result<std::uint64_t> decoded_len(std::span<const std::uint8_t> first_bytes, std::uint64_t stored_len,
                                  std::uint64_t limit) {
    auto header = TRY(parse_header(first_bytes, stored_len, limit));
    return header.decoded_len;
}

namespace {

Result<void> decode_plain(std::span<const std::uint8_t> block, std::uint64_t limit,
                          std::vector<std::uint8_t>& out) {
    auto decoded = binary::detail::decode_block(block, limit, out, nullptr);
    // Without a progress hook every failure carries its error.
    if (!decoded) return fail(std::move(*decoded.error()));
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> block, std::uint64_t limit) {
    std::vector<std::uint8_t> out;
    TRY(decode_plain(block, limit, out));
    return out;
}

Result<void> decode_into(std::span<const std::uint8_t> block, std::uint64_t limit,
                         std::vector<std::uint8_t>& out) {
    return decode_plain(block, limit, out);
}

namespace detail {

Error allocation_failure(const char* what) {
    return Error{ErrorKind::ResourceLimit, std::string("cannot allocate QuickLZ output: ") + what};
}

Result<void> reserve_output(std::vector<std::uint8_t>& out, std::uint64_t n) {
    // Clearing first means a reallocation has no old bytes to carry over.
    out.clear();
    try {
        // Compared as 64-bit values, before the casts below could truncate n where size_t is
        // narrower.
        if (n > out.max_size()) throw std::length_error("vector::reserve");
        if (out.capacity() < n) out.reserve(static_cast<std::size_t>(n));
        // The decoder writes through out.data(), so the vector needs its full size beforehand.
        out.resize(static_cast<std::size_t>(n));
    } catch (const std::exception& e) {
        return fail(allocation_failure(e.what()));
    }
    return {};
}

}  // namespace detail

}  // namespace korvel_qlz

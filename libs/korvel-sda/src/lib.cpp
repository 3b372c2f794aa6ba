/*
 * Reads byte ranges from a Source under a budget and checks the fixed header that begins an SDA
 * member. read_header fetches the header through read_source_bytes, has check_signature judge its
 * first eight bytes, and then bounds the table offset against the member. Both range readers end
 * in read_source_range, which does the limit checks and sizes the buffer.
 */
#include "korvel_sda/lib.hpp"

#include <algorithm>

#include "korvel_base/alloc.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/hex.hpp"
#include "korvel_base/result.hpp"

namespace korvel_sda {

using korvel_base::fail;

namespace {

Error malformed(const char* message) { return Error{ErrorKind::Malformed, message}; }

constexpr std::array<std::uint8_t, 4> signature = {0x41, 0x44, 0x53, 0x2E};  // "ADS."

}  // namespace

Error::Error(const korvel_qlz::Error& e) : kind(korvel_qlz::same_named_kind<ErrorKind>(e.kind)), message(e.message) {}

// The bytes are kept in reverse: file bytes 00 01 ... 0F are stored as 0F 0E ... 00.
Identity Identity::from_file_bytes(std::span<const std::uint8_t, 16> file) {
    Identity id;
    std::reverse_copy(file.begin(), file.end(), id.bytes.begin());
    return id;
}

std::string Identity::text() const { return korvel_base::hex::identity_text(bytes); }

Error allocation_failure(std::string_view what) {
    return Error{ErrorKind::ResourceLimit, "cannot allocate SDA data: " + std::string(what)};
}

Result<void> read_source_range(Source& source, std::uint64_t start, std::uint64_t end, std::uint64_t budget,
                               Bytes& buffer) {
    TRY(source.checkpoint());
    // The order of the ends is settled first, because the subtractions below would wrap if end
    // came before start.
    if (end < start || source.len() < end) return fail(malformed("source range outside input"));
    if (end - start > budget)
        return fail(Error{ErrorKind::ResourceLimit, "source range exceeds byte input budget"});
    // The buffer must have the exact length of the range before read_at, which is given just a
    // start and the buffer.
    if (auto sized = korvel_base::alloc::resize(buffer, end - start); !sized)
        return fail(allocation_failure(sized.error()));
    TRY(source.read_at(start, buffer));
    // Asked again after the read, so a failure that arose meanwhile is reported instead of
    // success.
    TRY(source.checkpoint());
    return {};
}

Result<Bytes> read_source_bytes(Source& source, std::uint64_t start, std::uint64_t end, std::uint64_t budget) {
    Bytes buffer;
    TRY(read_source_range(source, start, end, budget, buffer));
    return buffer;
}

Result<bool> check_signature(std::span<const std::uint8_t> head) {
    if (head.size() < 8) return fail(malformed("truncated SDA header"));
    // Bytes 4 to 7 must be 1, 0, a flag of 0 or 1, and 0; the flag is what the caller gets back,
    // so 01 00 01 00 gives true.
    const bool known = std::equal(signature.begin(), signature.end(), head.begin()) && head[4] == 1 &&
                       head[5] == 0 && head[6] <= 1 && head[7] == 0;
    if (!known) return fail(Error{ErrorKind::Unsupported, "unsupported SDA signature/version"});
    return head[6] == 1;
}

Result<std::uint64_t> read_header(Source& source, std::uint64_t start, std::uint64_t end) {
    TRY(source.checkpoint());
    // Having at least header_bytes between start and end also means that start + header_bytes
    // below cannot overflow.
    if (end < start || end - start < limits::header_bytes || source.len() < end)
        return fail(malformed("SDA member range outside source or truncated header"));
    const Bytes header = TRY(read_source_bytes(source, start, start + limits::header_bytes, limits::header_bytes));
    TRY(check_signature(header));
    // The offset counts from the member's start, not the source's. The table runs from there to
    // the member's end: offset 900 in a member of 1,000 bytes leaves a table of 100.
    const std::uint64_t table_offset = korvel_base::bytes::le64(header, 8);
    if (table_offset < limits::header_bytes) return fail(malformed("SDA table overlaps header"));
    if (end - start < table_offset) return fail(malformed("SDA table outside input"));
    if ((end - start) - table_offset > limits::table_bytes)
        return fail(Error{ErrorKind::ResourceLimit, "SDA table resource limit exceeded"});
    return table_offset;
}

}  // namespace korvel_sda

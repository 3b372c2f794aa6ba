/*
 * Decodes packed fields from a borrowed span. The fixed-width reads go through take, which checks
 * the bounds and moves the cursor, and TRY passes its failure on. The two count readers add
 * limits, so a count is bounded before a caller sizes anything by it.
 */
#include "korvel_sda/binary.hpp"

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_sda::binary {

using korvel_base::fail;

Error Reader::truncated() { return Error{ErrorKind::Malformed, "truncated binary field"}; }

Result<std::span<const std::uint8_t>> Reader::take(std::uint64_t n) {
    if (n > remaining()) return fail(truncated());
    auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
}

Result<std::uint8_t> Reader::read_u8() { return TRY(take(1))[0]; }

Result<std::uint16_t> Reader::read_u16() { return korvel_base::bytes::le16(TRY(take(2)), 0); }

Result<std::uint32_t> Reader::read_u32() { return korvel_base::bytes::le32(TRY(take(4)), 0); }

Result<std::uint64_t> Reader::read_u64() { return korvel_base::bytes::le64(TRY(take(8)), 0); }

Result<Identity> Reader::read_identity() {
    return Identity::from_file_bytes(TRY(take(16)).first<16>());
}

Result<std::uint64_t> Reader::read_count() {
    if (remaining() < 8) return fail(truncated());
    // Peeks without moving, so a refused count leaves the cursor in front of it.
    const std::uint64_t count = korvel_base::bytes::le64(bytes_, pos_);
    if (count > limits::records) return fail(Error{ErrorKind::ResourceLimit, "SDA record resource limit exceeded"});
    pos_ += 8;
    return count;
}

Result<std::uint64_t> Reader::read_table_count(std::uint64_t record_size) {
    const std::size_t before = pos_;
    const std::uint64_t count = TRY(read_count());
    // Dividing avoids an overflowing product: with 150 bytes left and 60-byte records, 150 / 60 =
    // 2, so a count of 3 is refused. record_size must not be zero.
    if (count > remaining() / record_size) {
        pos_ = before;
        return fail(Error{ErrorKind::Malformed, "truncated SDA record table"});
    }
    return count;
}

}  // namespace korvel_sda::binary

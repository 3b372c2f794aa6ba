#pragma once
// The forward reader of an SDA table's packed little-endian fields. Every read checks that its
// bytes are left, and only a successful read moves the cursor.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "korvel_sda/lib.hpp"

namespace korvel_sda::binary {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    Result<std::uint8_t> read_u8();
    Result<std::uint16_t> read_u16();
    Result<std::uint32_t> read_u32();
    Result<std::uint64_t> read_u64();
    // The next n bytes, borrowed from the reader's slice.
    Result<std::span<const std::uint8_t>> take(std::uint64_t n);
    Result<Identity> read_identity();
    // A record count of at most 100,000.
    Result<std::uint64_t> read_count();
    // A count of records of `record_size` bytes that must all fit in the bytes left.
    Result<std::uint64_t> read_table_count(std::uint64_t record_size);

    // N floats, each finite; the first failing float decides the message.
    template <std::size_t N>
    Result<std::array<float, N>> read_finite_f32s() {
        std::array<float, N> out{};
        for (float& value : out) {
            auto bits = read_u32();
            if (!bits) return std::unexpected(std::move(bits).error());
            if ((*bits & 0x7FFFFFFFu) >= 0x7F800000u)
                return std::unexpected(Error{ErrorKind::Malformed, "non-finite SDA coordinate/attribute"});
            value = std::bit_cast<float>(*bits);
        }
        return out;
    }

    static Error truncated();

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace korvel_sda::binary

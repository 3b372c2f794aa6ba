#pragma once
// Byte buffers: text seen as its bytes and back, and little-endian (low byte first) unsigned
// integers read out of them, as every stored format of the program keeps them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace korvel_base::bytes {

// The same memory as bytes or as text, for the interfaces that take the other.
inline std::span<const std::uint8_t> of_text(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

namespace detail {

template <class T>
inline T load_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.subspan(at, sizeof value).data(), sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    return value;
}

}  // namespace detail

// The field of two, four or eight bytes at `at`; the caller has checked that it lies inside
// `bytes`.
inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return detail::load_le<std::uint16_t>(bytes, at);
}
inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return detail::load_le<std::uint32_t>(bytes, at);
}
inline std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return detail::load_le<std::uint64_t>(bytes, at);
}

// The number that all of `bytes` (at most eight) spell, for a field whose width is known only
// while reading.
constexpr std::uint64_t le_uint(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

}  // namespace korvel_base::bytes

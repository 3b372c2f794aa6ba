#pragma once
// What the two halves of the ZIP reader share: the record signatures "PK" + two bytes and the
// fixed sizes of the records.

#include <cstdint>
#include <span>

namespace korvel_skp::zip::records {

inline constexpr std::uint64_t entry_header_bytes = 46;
inline constexpr std::uint64_t local_header_bytes = 30;

// Whether the signature 50 4B `third` `fourth` stands at `at` (all four bytes inside `bytes`).
inline bool signature_at(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint8_t third,
                         std::uint8_t fourth) {
    return at <= bytes.size() && bytes.size() - at >= 4 && bytes[at] == 0x50 && bytes[at + 1] == 0x4B &&
           bytes[at + 2] == third && bytes[at + 3] == fourth;
}

}  // namespace korvel_skp::zip::records

#pragma once
// Searches of the archive walk: a plausible count behind an empty string.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "korvel_skp/decode/legacy/types.hpp"

namespace korvel_skp::decode::legacy::archive::walk {

// The position after the first empty legacy string (FF FE FF 00) among the 12 positions from
// `position`; only the first marker there counts.
std::optional<std::uint64_t> find_empty_string(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                               std::uint64_t position);
// A count c (1 <= c <= limit) at one of the eight positions 1, 5, ..., 29 bytes after that empty
// string, followed by something that can start an object; the count and the position after it.
std::optional<std::pair<std::uint32_t, std::uint64_t>> find_count(std::span<const std::uint8_t> bytes, std::uint64_t length,
                                                                  std::uint64_t position, std::uint32_t limit,
                                                                  const LegacyArchive& archive);

}  // namespace korvel_skp::decode::legacy::archive::walk

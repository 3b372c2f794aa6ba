#pragma once
// Raw 64-bit words of a payload (placement transforms are kept as the bits of their doubles).

#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_skp/decode/vff/records.hpp"

namespace korvel_skp::decode::vff::geometry {

// The words at indices first..end-1; at the first index without 8 bytes the failure is set and
// the words read so far are returned.
std::vector<std::uint64_t> read_words(Bytes payload, std::size_t first, std::size_t end,
                                      std::optional<DecodeError>& failure);

}  // namespace korvel_skp::decode::vff::geometry

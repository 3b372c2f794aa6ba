#pragma once
// Byte sums that stop at the largest 64-bit value instead of wrapping.

#include <cstdint>
#include <limits>

namespace korvel_content::detail {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace korvel_content::detail

#pragma once
// The scaling of a coordinate between a level's grid and a source's: a × b / c in 128 bits,
// rounded down or up.

#include <cstdint>
#include <limits>

namespace korvel_content::display::detail {

// a × b / c rounded down (or up); a quotient beyond 32 bits, or no divisor, gives `beyond`.
inline std::uint32_t scaled(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool round_up, std::uint32_t beyond) {
    using u128 = unsigned __int128;
    if (c == 0) return beyond;
    const u128 product = u128{a} * b;
    const u128 quotient = product / c + (round_up && product % c != 0 ? 1 : 0);
    return quotient > std::numeric_limits<std::uint32_t>::max() ? beyond : static_cast<std::uint32_t>(quotient);
}

}  // namespace korvel_content::display::detail

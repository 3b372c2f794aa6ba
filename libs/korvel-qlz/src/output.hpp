#pragma once
// Reserving a decoder's output at its final size in one step.

#include <cstdint>
#include <vector>

#include "korvel_qlz/qlz.hpp"

namespace korvel_qlz::detail {

// Empties `out` and makes it exactly `n` bytes long, growing its storage only when its capacity
// is below `n`; an allocation failure is returned with its text, never thrown.
Result<void> reserve_output(std::vector<std::uint8_t>& out, std::uint64_t n);

}  // namespace korvel_qlz::detail

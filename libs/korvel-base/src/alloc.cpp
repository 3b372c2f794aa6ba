/*
 * Keeps one changeable 64-bit cap per thread, starting at the largest value.
 */
#include "korvel_base/alloc.hpp"

#include <limits>

namespace korvel_base::alloc::detail {

std::uint64_t& thread_cap() {
    thread_local std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
    return cap;
}

}  // namespace korvel_base::alloc::detail

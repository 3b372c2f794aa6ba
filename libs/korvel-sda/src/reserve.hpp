#pragma once
// Lists whose length comes from the payload are reserved once, at their final length, and a
// refusal of the allocator is an ordinary failure.

#include <cstdint>
#include <vector>

#include "korvel_base/alloc.hpp"
#include "korvel_sda/lib.hpp"

namespace korvel_sda::detail {

template <class T>
Result<void> reserve(std::vector<T>& list, std::uint64_t count) {
    if (auto room = korvel_base::alloc::reserve(list, count); !room)
        return std::unexpected(allocation_failure(room.error()));
    return {};
}

}  // namespace korvel_sda::detail

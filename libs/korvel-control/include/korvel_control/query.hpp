#pragma once
// What "summarize_elements" groups by.

#include <array>
#include <cstdint>
#include <string_view>

#include "korvel_base/json_decode.hpp"

namespace korvel_control::query {

enum class GroupBy : std::uint8_t {
    Type = 0,      // the published element type tag
    Name = 1,      // the element name
    Floor = 2,     // the published numeric floor reference
    Property = 3,  // the value of `group_property`
};
inline constexpr std::string_view group_by_type_name = "GroupBy";
inline constexpr std::array<std::string_view, 4> group_by_names = {"type", "name", "floor",
                                                                   "property"};

constexpr std::string_view name(GroupBy value) {
    return group_by_names[static_cast<std::size_t>(value)];
}

// Reads the `group_by` choice value (a name, or a one-member object naming it).
korvel_base::json::JsonResult<GroupBy> read_group_by(korvel_base::json::Input in);

}  // namespace korvel_control::query

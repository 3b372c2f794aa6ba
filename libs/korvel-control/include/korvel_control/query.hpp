#pragma once
// What "summarize_elements" groups by.

#include <array>
#include <cstdint>
#include <string_view>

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

}  // namespace korvel_control::query

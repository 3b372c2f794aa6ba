#pragma once
// The grouping an agent asks of an element summary (`group_by`, `group_property`), checked.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace control {

enum class GroupBy : std::uint8_t { Type, Name, Floor, Property };

namespace grouping {
struct None {
    bool operator==(const None&) const = default;
};
struct ByType {
    bool operator==(const ByType&) const = default;
};
struct ByName {
    bool operator==(const ByName&) const = default;
};
struct ByFloor {
    bool operator==(const ByFloor&) const = default;
};
struct ByProperty {
    std::string property;
    bool operator==(const ByProperty&) const = default;
};
}  // namespace grouping
using SummaryGrouping = std::variant<grouping::None, grouping::ByType, grouping::ByName, grouping::ByFloor, grouping::ByProperty>;

namespace texts {
inline constexpr std::string_view property_needs_group_by = "group_property needs group_by property";
inline constexpr std::string_view group_by_needs_property = "group_by property needs group_property";
}  // namespace texts

// No grouping without either; type, name or floor alone; a property only together with its
// name; every other combination fails with the text that names the missing half.
std::expected<SummaryGrouping, std::string> summary_grouping(std::optional<GroupBy> group_by,
                                                             const std::optional<std::string>& group_property);

}  // namespace control

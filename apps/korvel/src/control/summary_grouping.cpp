/*
 * Turns two optional request fields into one variant, so that a property grouping cannot exist
 * without its property name.
 */
#include "control/summary_grouping.hpp"

namespace control {

std::expected<SummaryGrouping, std::string> summary_grouping(std::optional<GroupBy> group_by,
                                                             const std::optional<std::string>& group_property) {
    auto fail = [](std::string_view text) { return std::unexpected(std::string(text)); };
    if (!group_by) {
        if (group_property) return fail(texts::property_needs_group_by);
        return grouping::None{};
    }
    // Handled before the switch because it is the one grouping that requires `group_property`;
    // below, a given property is an error.
    if (*group_by == GroupBy::Property) {
        if (!group_property) return fail(texts::group_by_needs_property);
        return grouping::ByProperty{*group_property};
    }
    if (group_property) return fail(texts::property_needs_group_by);
    switch (*group_by) {
    case GroupBy::Type: return grouping::ByType{};
    case GroupBy::Name: return grouping::ByName{};
    case GroupBy::Floor: return grouping::ByFloor{};
    // Already returned above; listed so that the switch names each enumerator.
    case GroupBy::Property: break;
    }
    return grouping::None{};
}

}  // namespace control

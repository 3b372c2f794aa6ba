/*
 * Reads a grouping choice by matching the input against the names in group_by_names.
 */
#include "korvel_control/query.hpp"

#include "decode_support.hpp"

namespace korvel_control::query {

detail::JsonResult<GroupBy> read_group_by(detail::Input in) {
    return detail::read_choice_as<GroupBy>(in, group_by_names);
}

}  // namespace korvel_control::query

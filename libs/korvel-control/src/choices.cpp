/*
 * Turns a bare name or a JSON value into a background or an export format by handing the enum type
 * and its own name table to shared helpers, whose refusal comes back unchanged.
 */
#include "korvel_control/choices.hpp"

#include "decode_support.hpp"

namespace korvel_control::choices {

using detail::JsonResult;

JsonResult<Background> match_background(std::string_view name) {
    return detail::match_choice<Background>(name, background_names);
}

JsonResult<ExportFormat> match_export_format(std::string_view name) {
    return detail::match_choice<ExportFormat>(name, export_format_names);
}

JsonResult<Background> read_background(detail::Input in) {
    return detail::read_choice_as<Background>(in, background_names);
}

JsonResult<ExportFormat> read_export_format(detail::Input in) {
    return detail::read_choice_as<ExportFormat>(in, export_format_names);
}

}  // namespace korvel_control::choices

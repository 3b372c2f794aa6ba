#pragma once
// What an agent does on the sheet on view as a click would: follow a link region, open the
// destination pop-up of link regions, and open (or close) Element info from a label or a schedule
// row. Each checks that the addressed sheet is the one on view, issues the application's command,
// checks that it took effect and answers with a retained operation.
#include <expected>
#include <string>

#include "control/control.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"

namespace control::sheet_activation {

namespace limits {
inline constexpr std::size_t regions = 64;  // link regions activated together at most
}

namespace texts {
inline constexpr std::string_view region_unavailable = "Sheet link region unavailable";
inline constexpr std::string_view cannot_follow = "Sheet link cannot be followed";
inline constexpr std::string_view too_many_regions = "At most 64 regions can be activated together";
inline constexpr std::string_view regions_unavailable = "Sheet link regions unavailable or not interactive";
inline constexpr std::string_view label_unavailable = "Sheet label unavailable or not interactive";
inline constexpr std::string_view row_unavailable = "Schedule row unavailable or not interactive";
}  // namespace texts

using Result = std::expected<korvel_base::json::Value, std::string>;

Result open_sheet_link(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                       const HostRecord& host, const korvel_control::Command::OpenSheetLink& op);
Result activate_sheet_link(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                           const HostRecord& host, const korvel_control::Command::ActivateSheetLink& op);
Result activate_sheet_label(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                            const HostRecord& host, const korvel_control::Command::ActivateSheetLabel& op);
Result activate_sheet_row(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                          const HostRecord& host, const korvel_control::Command::ActivateSheetRow& op);

}  // namespace control::sheet_activation

#pragma once
// Showing an exact publishing occurrence, as choosing it in the content browser does.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "control/control.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"

namespace korvel_app::application {
class Application;
}

namespace control::activate {

namespace texts {
inline constexpr std::string_view unavailable = "Target kind/index is unavailable";
}

// Selects and shows catalog entry `index` when it is readable as `kind`; nothing is issued
// otherwise ("Target kind/index is unavailable", also with no document open).
std::expected<void, std::string> apply(korvel_app::application::Application& app,
                                       korvel_control::view::Target::Kind kind, std::uint64_t index);

// The `activate` arm: the session must be the open document's, then `apply`, then a retained
// operation that waits for the occurrence to be on view.
std::expected<korvel_base::json::Value, std::string> activate(ControlState& control,
                                                              korvel_app::application::Application& app, UiPort& ui,
                                                              const HostRecord& host,
                                                              const korvel_control::Command::Activate& op);

}  // namespace control::activate

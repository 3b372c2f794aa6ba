#pragma once
// The checks every operation on the displayed sheet starts with.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvel_app::application {
class Application;
}

namespace control {

namespace texts {
inline constexpr std::string_view stale_session = "Stale document session";
inline constexpr std::string_view not_active_sheet = "Sheet links need the active sheet occurrence";
}  // namespace texts

// Nothing when `session` is the open document's session and `occurrence` the sheet on view (no
// home page, no model shown); else "Stale document session" or, for any other sheet, "Sheet
// links need the active sheet occurrence" (the words are the same for labels, rows and elements).
std::expected<void, std::string> require_active_sheet(const korvel_app::application::Application& app,
                                                      std::uint64_t session, std::uint64_t occurrence);

}  // namespace control

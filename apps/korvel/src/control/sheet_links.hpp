#pragma once
// The sheet a sheet operation addresses, and the sheet's link regions and labels as agents read
// them: the read content of any sheet of the open document (read in the background without
// showing it), and the check every operation on the displayed sheet starts with.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_app/application/work.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"

namespace control {

namespace texts {
inline constexpr std::string_view stale_session = "Stale document session";
inline constexpr std::string_view not_active_sheet = "Sheet links need the active sheet occurrence";
}  // namespace texts

// The read sheet `occurrence` of document session `session`: its content once read, nothing while
// it is still being read (asking starts the read when none runs), or the failure's text: "Stale
// document session" when no document is open or another one is, else the reading failure as its
// machine key and details.
std::expected<std::optional<korvel_app::application::work::ReadSheet>, std::string> resolve_sheet_session(
    korvel_app::application::Application& app, std::uint64_t session, std::uint64_t occurrence);

// Nothing when `session` is the open document's session and `occurrence` the sheet on view (no
// home page, no model shown); else "Stale document session" or, for any other sheet, "Sheet
// links need the active sheet occurrence" (the words are the same for labels, rows and elements).
std::expected<void, std::string> require_active_sheet(const korvel_app::application::Application& app,
                                                      std::uint64_t session, std::uint64_t occurrence);

namespace sheet_links {

inline constexpr std::size_t per_reply = 100;

// A link region as agents read it: bounds_source_px, destination, index, other_sheets.
korvel_base::json::Value links(const korvel_app::sheet::LinkEntry& entry, std::uint64_t index);
// An interactive label as agents read it (bounds_source_px, element, index, models, name, type),
// or nothing past the labels or for an element the table does not describe.
std::optional<korvel_base::json::Value> label(const korvel_app::sheet::SheetTables& tables, std::uint64_t index);

// The listing arms: a result value ({"status": "loading"} while the sheet is read) or the
// failure's message.
std::expected<korvel_base::json::Value, std::string> sheet_links(korvel_app::application::Application& app,
                                                                 const korvel_control::Command::SheetLinks& op);
std::expected<korvel_base::json::Value, std::string> sheet_labels(korvel_app::application::Application& app,
                                                                  const korvel_control::Command::SheetLabels& op);

}  // namespace sheet_links

}  // namespace control

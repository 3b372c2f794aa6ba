#pragma once
// The sheet a sheet operation addresses: the read content of any sheet of the open document,
// which the application reads in the background without showing it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "korvel_app/application/work.hpp"

namespace control {

// The read sheet `occurrence` of document session `session`: its content once read, nothing while
// it is still being read (asking starts the read when none runs), or the failure's text: "Stale
// document session" when no document is open or another one is, else the reading failure as its
// machine key and details.
std::expected<std::optional<korvel_app::application::work::ReadSheet>, std::string> resolve_sheet_session(
    korvel_app::application::Application& app, std::uint64_t session, std::uint64_t occurrence);

}  // namespace control

#pragma once
// The listing mode: one JSON line with a project's publishing occurrences.

#include <expected>
#include <string>
#include <string_view>

#include "korvel_app/failure.hpp"

namespace runtime {

// Opens the project at `path`, reads its catalog and returns the compact JSON object
// {"entries":[...],"event":"catalog"} (without the line feed), or the failure.
std::expected<std::string, korvel_app::failure::Failure> listing_line(std::string_view path);

// The compact JSON object {"detail":text,"event":"error"}.
std::string error_event_line(std::string_view text);

}  // namespace runtime

#pragma once
// The name test of the element search.

#include <optional>
#include <string_view>

namespace korvel_app::application::element_search {

// The candidate when it equals the target with ASCII letters compared without case; every other
// byte (non-ASCII included) must match exactly, so "Straße" and "STRASSE" differ.
std::optional<std::string_view> same_name(std::string_view target, std::string_view candidate);

}  // namespace korvel_app::application::element_search

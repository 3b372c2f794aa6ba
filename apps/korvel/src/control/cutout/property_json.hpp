#pragma once
// One published property of an agent's cutout reply as a JSON object.
#include <string_view>

#include "korvel_base/json_value.hpp"

namespace control::cutout {

// {"key", "value"} with the value exactly as written (never a number); a published zero area
// also carries "unavailable" with the reason.
korvel_base::json::Value property_json(std::string_view key, std::string_view value);

}  // namespace control::cutout

#pragma once
// How far an operation an agent asked for has come, and its word in agent replies.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "korvel_base/json_value.hpp"

namespace control {

enum class OperationPhase : std::uint8_t { Queued = 0, Presented = 1, Settled = 2, Superseded = 3, Failed = 4, Canceled = 5 };

// The phase a stored byte stands for; a byte outside 0 to 5 is refused.
std::expected<OperationPhase, std::string> operation_phase(std::uint8_t byte);

namespace operation_status {
// The phase's word ("queued", "presented", "settled", "superseded", "failed", "canceled").
std::string_view status_word(OperationPhase phase);
// The word as a JSON string value.
korvel_base::json::Value status_value(OperationPhase phase);
}  // namespace operation_status

}  // namespace control

/*
 * Converts stored bytes to phases and phases to reply words, both bounded by one table.
 */
#include "control/operation_status.hpp"

namespace control {

namespace {
// Indexed by the numeric value of OperationPhase, so the order must follow the enumerators.
constexpr std::string_view words[] = {"queued", "presented", "settled", "superseded", "failed", "canceled"};
}

std::expected<OperationPhase, std::string> operation_phase(std::uint8_t byte) {
    if (byte >= std::size(words)) return std::unexpected("Unknown operation phase " + std::to_string(byte));
    return static_cast<OperationPhase>(byte);
}

namespace operation_status {
std::string_view status_word(OperationPhase phase) {
    const auto i = static_cast<std::size_t>(phase);
    // A value past the table reads as "queued" rather than indexing out of bounds.
    return i < std::size(words) ? words[i] : words[0];
}

korvel_base::json::Value status_value(OperationPhase phase) { return korvel_base::json::Value(std::string(status_word(phase))); }
}  // namespace operation_status

}  // namespace control

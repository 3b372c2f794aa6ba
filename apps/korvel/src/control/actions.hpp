#pragma once
// The command executor: one arm per control operation, each turning its operation into
// application commands or answering it from the state. An arm knows nothing of replies,
// revisions or the envelope checks; it gives a result value or a failure, which the dispatch
// turns into the reply.

#include <expected>
#include <string>

#include "control/control.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"
#include "korvel_control/reply.hpp"

namespace control {

namespace actions {

// Why an arm refused: its message, and the code the reply carries. An operation the
// application refused is "rejected" (the dispatch adds the refusal's reason); an operation this
// build does not carry out yet is "unavailable".
struct Failure {
    std::string message;
    korvel_control::ControlErrorCode code = korvel_control::ControlErrorCode::Rejected;
};

using ArmResult = std::expected<korvel_base::json::Value, Failure>;

// Runs the arm of the command's operation.
ArmResult execute(ControlState& control, const korvel_control::Command& command,
                  korvel_app::application::Application& app, UiPort& ui, const HostRecord& window);

// The capabilities reply: api, build, the operation schema, commit, limits, still, unavailable
// and units, built afresh; the same on every call of one build.
korvel_base::json::Value capabilities();

// The same object as the capabilities arm answers it: built and written once per process, on
// first use, so that each reply copies its text instead of building and writing it again.
const korvel_base::json::Value& shared_capabilities();

// The operations whose arms this build does not carry out, in declaration order; each answers
// "unavailable" with "{op} is not available in this build".
std::span<const std::string_view> unavailable_operations();

}  // namespace actions

// The failure text of a refused application command: the refusal's own text while the
// application holds one (the slot stays filled for the dispatch), else the status line.
std::string refusal_text(const korvel_app::application::Application& app);

}  // namespace control

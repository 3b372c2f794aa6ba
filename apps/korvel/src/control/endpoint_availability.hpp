#pragma once
// The agents switch of the window and what follows from it: the record of the three inputs that
// ask for a live control endpoint (the switch, `--agent-access`, `--control-socket PATH`) with
// the notice they lead to, the once-per-frame application of the panel's switch events, and the
// view the agents panel shows. The switch itself is read through control/agent_access.hpp.
//
//     auto state = control::endpoint_availability(agent_access_path(), socket, run_access);  // at start
//     control::endpoint_availability_twin(state, slot, wake);
//     ...                                                                              // every frame:
//     const auto view = control::agent_access::apply_switch(state, events, slot, wake);
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control/presence.hpp"

namespace control {

struct ControlState;

// The notice of the agents panel.
struct AgentAccessStatus {
    enum class Kind : std::uint8_t {
        None,
        AnotherWindow,  // another window already lets agents in (no text)
        Unavailable,    // agents cannot connect, and why
        NotSaved,       // the agents choices cannot be stored, and why
    };
    Kind kind = Kind::None;
    std::string text;
    bool operator==(const AgentAccessStatus&) const = default;
};

// One per window, from the host's build to exit.
struct AgentAccessState {
    AgentAccessStatus status;
    // agent-access.json; none when the state folder is unknown or the file could not be read at
    // start-up, and then no switch change of the run is written.
    std::optional<std::filesystem::path> store_path;
    std::optional<std::filesystem::path> control_socket;
    bool run_access = false;
    // Why the default endpoint is unavailable.
    std::string default_endpoint;
    // The agents' client beside the running program, present only when it exists.
    std::optional<std::string> client_path;
    bool enabled = false;
    // A start of the live endpoint has been tried since the inputs last asked for one.
    bool start_attempted = false;
};

// The running live endpoint's control session, or nothing. Only the agents switch fills or
// empties it; on this platform it stays empty.
using LiveEndpointSlot = std::shared_ptr<ControlState>;
// What makes the frame loop run soon; a start attempt hands the endpoint a new reference.
using WakeHandle = std::shared_ptr<const std::function<void()>>;

// The events the agents panel queues, one byte each, in the order of the user's actions.
namespace switch_events {
inline constexpr std::uint8_t off = 0;
inline constexpr std::uint8_t on = 1;
inline constexpr std::uint8_t disconnect = 2;
}  // namespace switch_events

// Rebuilt every frame for the agents panel.
struct AgentsPanelView {
    AgentAccessStatus status;
    std::optional<std::string> client_path;
    std::optional<ConnectedAgentView> connected_agent;
    bool endpoint_running = false;
};

// The start-up record: the switch read from `store` (or, without a store path, the reason there
// is none as a NotSaved notice), the command line's two choices, the default endpoint's text and
// the client path. The host then calls endpoint_availability_twin once.
AgentAccessState endpoint_availability(const std::expected<std::filesystem::path, std::string>& store,
                                       std::optional<std::filesystem::path> control_socket, bool run_access);

// The display text of the agents' client placed beside `program` (the path made canonical, its
// file name replaced by the client's), kept only when that names a regular file: not a folder,
// not a symbolic link.
std::optional<std::string> client_path(const std::filesystem::path& program);

// Brings the slot in line with what the inputs ask for: may start or stop the live endpoint and
// set the notice. A refused start is not repeated until the inputs ask again.
void endpoint_availability_twin(AgentAccessState& state, LiveEndpointSlot& slot, const WakeHandle& wake);

// The live endpoint bound at `socket` with its control session, or why it cannot start.
std::expected<ControlState, std::string> start_live_endpoint(const std::filesystem::path& socket, const WakeHandle& wake);

namespace agent_access {

// Applies the frame's queued events in order (each switch change stored while there is a store
// path; a failed store becomes a NotSaved notice), reconciles the live endpoint and builds the
// panel's view. Unknown event bytes are ignored.
AgentsPanelView apply_switch(AgentAccessState& state, std::span<const std::uint8_t> events, LiveEndpointSlot& slot,
                             const WakeHandle& wake);

}  // namespace agent_access

}  // namespace control

#pragma once
// The agent the user sees driving the program: its name and session, and a short history of what
// it did, kept from the requests that carry an agent.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "korvel_base/clock.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/request.hpp"

namespace control {

struct ControlState;

struct AgentActivity {
    // In this order: the agents panel picks its message ids by the kind's number.
    enum class Kind : std::uint8_t { Open, Show, View, Measure, Find, Look, Export, Light, Render };
    Kind kind = Kind::Show;
    std::string file;         // open and export: the file name
    std::uint64_t count = 0;  // find: the element count; export: the sheet count
    bool operator==(const AgentActivity&) const = default;
};

struct RecentActivity {
    AgentActivity activity;
    korvel_base::Instant at;
};

struct Presence {
    std::string name;
    std::string session;
    std::deque<RecentActivity> recent;  // newest first, at most three
    std::optional<AgentActivity> in_progress;
    korvel_base::Instant last_seen;
    std::optional<korvel_base::Instant> highlight_until;
};

// The connected agent as the agents panel shows it.
struct ConnectedAgentView {
    std::string name;
    std::vector<RecentActivity> recent;  // newest first, at most three
    std::optional<AgentActivity> current;
};

namespace presence {

namespace limits {
inline constexpr std::size_t recent_activities = 3;
// How long after its last request an agent still counts as connected, inclusive.
inline constexpr std::chrono::seconds recent_agent{45};
}

// The activity an operation records with its result, or none for the operations that record
// nothing (reads, queries, and render_options that only asks).
std::optional<AgentActivity> classify(const korvel_control::Command& command, const korvel_base::json::Value& result);

// Records the activity of a successful operation in the presence of the request's agent; a
// request without an agent, or from a session that is not the present one, changes nothing.
void activity(ControlState& control, const korvel_control::Request& request, const korvel_base::json::Value& result);

// Ends the present agent's presence; its session joins the disconnected ones (the newest 16
// kept), whose later requests are refused. Without a presence nothing happens.
void disconnect(ControlState& control);

// The connected agent, while its last request lies at most 45 seconds back (a last-seen instant
// after now counts as now); its current activity only while it works: its newest operation is
// still queued or its highlight lasts.
std::optional<ConnectedAgentView> panel_view(const ControlState& control);

}  // namespace presence
}  // namespace control

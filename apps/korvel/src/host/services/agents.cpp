/*
 * Applies the agents panel's queued events to agent control's record and writes the outcome back
 * into the panel. `start_agent_access` has to run first, because `agent_switch` does nothing while
 * the host holds no record. The two share the record, the live control slot and the wake handle,
 * all kept in the host.
 */
#include "host/services/agents.hpp"

#include <utility>
#include <vector>

#include "host/record.hpp"
#include "host/settings.hpp"

namespace host::services {

namespace {

::ui::agents::NoticeKind notice_kind(control::AgentAccessStatus::Kind kind) {
    using Kind = control::AgentAccessStatus::Kind;
    // Without a default label a compiler can warn about a kind left out here; a value outside the
    // enumeration falls through to no notice.
    switch (kind) {
    case Kind::None: return ::ui::agents::NoticeKind::None;
    case Kind::AnotherWindow: return ::ui::agents::NoticeKind::AnotherWindow;
    case Kind::Unavailable: return ::ui::agents::NoticeKind::Unavailable;
    case Kind::NotSaved: return ::ui::agents::NoticeKind::NotSaved;
    }
    return ::ui::agents::NoticeKind::None;
}

// Agent control's activity kinds are the panel's, in the same order.
::ui::agents::AgentActivity panel_activity(const control::AgentActivity& activity, korvel_base::Instant at) {
    // The cast carries the bare number over, so reordering one enumeration alone would show wrong
    // activities without a compile error.
    return {at, static_cast<::ui::agents::ActivityKind>(activity.kind), activity.file, activity.count};
}

}  // namespace

void start_agent_access(HostUi& host, control::WakeHandle wake) {
    std::optional<std::filesystem::path> socket;
    if (host.launch.control_socket) socket = std::filesystem::path(*host.launch.control_socket);
    host.agent_access = control::endpoint_availability(settings::agent_access_path(), std::move(socket), host.launch.agent_access);
    // `wake` is moved from here, so the call below has to use the host's copy.
    host.agent_wake = std::move(wake);
    host.live_control.reset();
    control::endpoint_availability_twin(*host.agent_access, host.live_control, host.agent_wake);
}

void agent_switch(HostUi& host) {
    if (!host.agent_access) return;
    // The queue is emptied before the events are applied, so each is applied once. An empty queue
    // still refreshes the panel.
    const std::vector<std::uint8_t> events = std::exchange(host.agents_panel.events, {});
    const control::AgentsPanelView view =
        control::agent_access::apply_switch(*host.agent_access, events, host.live_control, host.agent_wake);
    write_agents_panel(host.agents_panel, view, host.agent_access->enabled, host.clock->now());
}

void write_agents_panel(::ui::agents::AgentsPanelState& panel, const control::AgentsPanelView& view, bool enabled,
                        korvel_base::Instant now) {
    panel.shown = true;
    panel.enabled = enabled;
    panel.notice = {notice_kind(view.status.kind), view.status.text};
    panel.client_path = view.client_path;
    // Cleared before the early return, so that a disconnected agent leaves no name or activity
    // behind.
    panel.agent_name.reset();
    panel.recent_activities.clear();
    panel.current_activity.reset();
    if (!view.connected_agent) return;
    const control::ConnectedAgentView& agent = *view.connected_agent;
    panel.agent_name = agent.name;
    for (const control::RecentActivity& recent : agent.recent) panel.recent_activities.push_back(panel_activity(recent.activity, recent.at));
    if (agent.current) panel.current_activity = panel_activity(*agent.current, now);
}

}  // namespace host::services

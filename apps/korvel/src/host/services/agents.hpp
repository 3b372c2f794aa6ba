#pragma once
// The window's agents switch in the host's frame services: at start the switch and its inputs
// become agent control's record, and each frame the agents panel's queued events are applied and
// the panel is written from the outcome.
#include "control/endpoint_availability.hpp"
#include "korvel_base/clock.hpp"
#include "ui/agents/agents.hpp"

namespace host {
struct HostUi;
}

namespace host::services {

// Builds the record from agent-access.json beside the settings (or the reason there is none),
// the command line's `--control-socket` and `--agent-access`, reconciles it once with the empty
// slot and keeps it, the slot and `wake` in the host.
void start_agent_access(HostUi& host, control::WakeHandle wake);

// Takes the panel's queued events (leaving none), applies them and writes the panel. Nothing
// without the record (the headless session).
void agent_switch(HostUi& host);

// The panel's form of agent control's view: shown, with the switch, the notice, the client path
// and the connected agent; `now` stands as the instant of the current activity. The pop-down's
// own fields (copied, open, the event queue) are left as they are.
void write_agents_panel(::ui::agents::AgentsPanelState& panel, const control::AgentsPanelView& view, bool enabled,
                        korvel_base::Instant now);

}  // namespace host::services

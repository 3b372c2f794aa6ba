#include "control/endpoint_availability.hpp"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "control/agent_access.hpp"
#include "control/control.hpp"
#include "korvel_app/persistence/state.hpp"
#include "korvel_control/endpoint.hpp"
#include "platform/paths.hpp"
#include "platform/words.hpp"

namespace control {

namespace persistence = korvel_app::persistence;
using Kind = AgentAccessStatus::Kind;

namespace {

AgentAccessStatus not_saved(std::string text) { return {Kind::NotSaved, std::move(text)}; }
AgentAccessStatus unavailable(std::string text) { return {Kind::Unavailable, std::move(text)}; }

// Stores the switch; a failure becomes the notice, replacing any earlier one. The switch in
// memory keeps its new value either way.
void store_switch(AgentAccessState& state) {
    if (!state.store_path) return;
    if (auto stored = persistence::write_agent_access(*state.store_path, persistence::StateStore::AgentAccess, state.enabled);
        !stored)
        state.status = not_saved(stored.error().fmt());
}

// Tries the live endpoint at `socket`; a refusal is the notice, a started endpoint fills the slot
// and clears an availability notice (a NotSaved one stays).
void start(AgentAccessState& state, LiveEndpointSlot& slot, const std::filesystem::path& socket, const WakeHandle& wake) {
    auto started = start_live_endpoint(socket, wake);
    if (!started) {
        state.status = unavailable(std::move(started).error());
        return;
    }
    slot = std::make_shared<ControlState>(std::move(*started));
    if (state.status.kind == Kind::AnotherWindow || state.status.kind == Kind::Unavailable) state.status = {};
}

}  // namespace

std::optional<std::string> client_path(const std::filesystem::path& program) {
    if (program.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(program, error);
    if (error || !canonical.has_filename()) return std::nullopt;
    const std::filesystem::path client = canonical.parent_path() / platform::words::agent_client;
    // lstat, so that a symbolic link of that name does not count as the client.
    struct stat info {};
    if (::lstat(client.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return client.string();
}

AgentAccessState endpoint_availability(const std::expected<std::filesystem::path, std::string>& store,
                                       std::optional<std::filesystem::path> control_socket, bool run_access) {
    AgentAccessState state;
    if (store) {
        if (auto enabled = agent_access::read_file(*store)) {
            state.enabled = *enabled;
            state.store_path = *store;
        } else {
            // The file stays as it is for the whole run; switch changes act for this run only.
            state.status = not_saved(enabled.error().fmt());
        }
    } else {
        state.status = not_saved(store.error());
    }
    state.default_endpoint = std::string(platform::words::agent_control_unavailable);
    state.client_path = client_path(platform::program_path());
    state.control_socket = std::move(control_socket);
    state.run_access = run_access;
    state.start_attempted = false;
    return state;
}

void endpoint_availability_twin(AgentAccessState& state, LiveEndpointSlot& slot, const WakeHandle& wake) {
    const bool wanted = state.enabled || state.run_access;
    if (!wanted) {
        if (slot && !state.control_socket) {
            // Dropping the session closes the endpoint.
            slot.reset();
            state.start_attempted = false;
        } else if (!slot && state.control_socket && !state.start_attempted) {
            // An explicit socket starts the endpoint even with the switch off.
            state.start_attempted = true;
            start(state, slot, *state.control_socket, wake);
        }
        return;
    }
    if (slot || state.start_attempted) return;
    state.start_attempted = true;
    if (!state.control_socket) {
        state.status = unavailable(state.default_endpoint);
        return;
    }
    start(state, slot, *state.control_socket, wake);
}

std::expected<ControlState, std::string> start_live_endpoint(const std::filesystem::path& socket, const WakeHandle& wake) {
    const std::shared_ptr<const korvel_base::Clock>& clock = korvel_base::system_clock();
    auto identity = instance_identity(*clock);
    if (!identity) return std::unexpected(std::move(identity).error());
    korvel_control::WakeCallback callback = [wake] {
        if (wake && *wake) (*wake)();
    };
    auto bound = korvel_control::endpoint::local::bind(socket.string(), std::move(callback), *identity);
    if (!bound) return std::unexpected(std::move(bound).error());
    ControlState control = session_state(std::move(bound->requests), EndpointKind::LocalSocket, std::move(*identity), clock);
    control.endpoint_thread.emplace(std::move(bound->thread));
    return control;
}

namespace agent_access {

AgentsPanelView apply_switch(AgentAccessState& state, std::span<const std::uint8_t> events, LiveEndpointSlot& slot,
                             const WakeHandle& wake) {
    for (const std::uint8_t event : events) {
        switch (event) {
        case switch_events::disconnect:
            if (slot) presence::disconnect(*slot);
            break;
        case switch_events::on:
            state.enabled = true;
            state.start_attempted = false;
            store_switch(state);
            break;
        case switch_events::off:
            state.enabled = false;
            state.run_access = false;
            state.control_socket.reset();
            // With nothing running, nothing is to be tried until the inputs ask again.
            state.start_attempted = !slot;
            store_switch(state);
            break;
        default: break;
        }
    }
    endpoint_availability_twin(state, slot, wake);
    AgentsPanelView view;
    view.status = state.status;
    view.client_path = state.client_path;
    if (slot) view.connected_agent = presence::panel_view(*slot);
    view.endpoint_running = slot != nullptr;
    return view;
}

}  // namespace agent_access

}  // namespace control

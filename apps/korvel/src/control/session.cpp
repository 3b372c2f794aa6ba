/*
 * Sets up and ends the control state and gives the instance its identity, which `session_state`
 * stores and `error_reply` puts into each error together with the current revision.
 */
#include <unistd.h>

#include <chrono>

#include "control/control.hpp"

namespace control {

ControlState::~ControlState() {
    // A finished endpoint thread is joined; one still blocked on its input is left to end with the
    // process, owning all it touches.
    if (endpoint_thread && endpoint_thread->is_finished()) (void)endpoint_thread->join();
}

// Joins the process id and the wall-clock ticks since the epoch with a hyphen. The time tells
// apart two processes that were given the same id one after the other.
std::expected<korvel_control::InstanceIdentity, std::string> instance_identity(const korvel_base::Clock& clock) {
    const auto since_epoch = clock.wall_now().time_since_epoch();
    if (since_epoch < korvel_base::Duration::zero())
        return std::unexpected(std::string("system time is earlier than 1970-01-01T00:00:00Z"));
    return std::to_string(::getpid()) + "-" + std::to_string(since_epoch.count());
}

ControlState session_state(korvel_base::Receiver<korvel_control::QueuedRequest> requests, EndpointKind kind,
                           korvel_control::InstanceIdentity instance, std::shared_ptr<const korvel_base::Clock> clock) {
    ControlState state(std::move(requests));
    state.endpoint_kind = kind;
    state.headless = kind == EndpointKind::StandardStreams;
    state.instance = std::move(instance);
    // Read before the next line moves the pointer into the state; in the other order `clock` would
    // be empty here.
    state.session_start = clock->now();
    state.clock = std::move(clock);
    return state;
}

korvel_base::json::Value error_reply(const ControlState& control, korvel_control::ControlError error) {
    return korvel_control::reply::send(korvel_control::reply::make(control.instance, control.revision, std::move(error)));
}

}  // namespace control

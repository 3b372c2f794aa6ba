/*
 * Starts an endpoint thread over a pair of byte streams and builds the control state that receives
 * its requests. `start` settles the identity, `spawn_pipes_thread` launches the thread, and the
 * receiver and join handle it returns end up in the state. An error at either step comes back as
 * plain text.
 */
#include "control/stdio_session.hpp"

namespace control::stdio_session {

std::expected<PipesThread, std::string> spawn_pipes_thread(std::unique_ptr<korvel_control::endpoint::ByteSource> input,
                                                           std::unique_ptr<korvel_control::endpoint::ByteSink> output,
                                                           korvel_control::WakeCallback wake,
                                                           korvel_control::InstanceIdentity identity,
                                                           const Options& options) {
    auto running = korvel_control::endpoint::stdio::start(*options.spawner, std::move(input), std::move(output),
                                                          std::move(wake), std::move(identity), options.endpoint);
    if (!running) return std::unexpected(running.error().text());
    return PipesThread{std::move(running->requests), std::move(running->thread)};
}

std::expected<ControlState, std::string> start(std::unique_ptr<korvel_control::endpoint::ByteSource> input,
                                               std::unique_ptr<korvel_control::endpoint::ByteSink> output,
                                               korvel_control::WakeCallback wake, const Options& options) {
    const auto& clock = options.endpoint.clock;
    auto identity = instance_identity(*clock);
    if (!identity) return std::unexpected(std::move(identity).error());
    // The identity is copied into the thread here because the original is still needed for the
    // state below; both then carry the same one.
    auto pipes = spawn_pipes_thread(std::move(input), std::move(output), std::move(wake), *identity, options);
    if (!pipes) return std::unexpected(std::move(pipes).error());
    ControlState state = session_state(std::move(pipes->requests), EndpointKind::StandardStreams,
                                       std::move(*identity), clock);
    // No error return follows the thread's start, so the handle of a running thread reaches the
    // state.
    state.endpoint_thread = std::move(pipes->thread);
    return state;
}

}  // namespace control::stdio_session

#pragma once
// The headless session's agent endpoint: the instance identity, the request queue and the thread
// "korvel-control-pipes" that serves request lines on the standard streams.

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "control/control.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_control/endpoint.hpp"

namespace control::stdio_session {

struct Options {
    // The endpoint's deadlines and clock; the control state keeps the same clock.
    korvel_control::endpoint::stdio::Options endpoint;
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
};

struct PipesThread {
    korvel_base::Receiver<korvel_control::QueuedRequest> requests;
    korvel_base::JoinHandle<void> thread;
};

// Creates the request queue (capacity 16) and starts "korvel-control-pipes" over `input` (read
// through an 8 KiB buffer) and `output`; the thread owns the sending side and all it is given.
// Fails with the system's text when the thread cannot be started.
std::expected<PipesThread, std::string> spawn_pipes_thread(std::unique_ptr<korvel_control::endpoint::ByteSource> input,
                                                           std::unique_ptr<korvel_control::endpoint::ByteSink> output,
                                                           korvel_control::WakeCallback wake,
                                                           korvel_control::InstanceIdentity identity,
                                                           const Options& options);

// Fixes the instance identity, starts the endpoint thread and builds the headless control state.
// Fails with the clock's text (system time before 1970) or the system's text (no thread); then
// no thread runs.
std::expected<ControlState, std::string> start(std::unique_ptr<korvel_control::endpoint::ByteSource> input,
                                               std::unique_ptr<korvel_control::endpoint::ByteSink> output,
                                               korvel_control::WakeCallback wake, const Options& options = {});

}  // namespace control::stdio_session

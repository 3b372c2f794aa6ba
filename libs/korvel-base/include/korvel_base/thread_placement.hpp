#pragma once
// Threads started on another processor than their starter's.
//
// The system queues a new thread on the processor of the thread that starts it, where it waits
// until the starter gives the processor up: measured on this machine, 1 to 5 ms for a starter
// that goes on working, however many processors are idle, which is longer than a helper beside a
// reading of a few milliseconds has work. A thread started here first has every processor of its
// starter's but the one the starter runs on, so that the system places it on another at once,
// and once running it takes its starter's processors back, to be placed as any other from there
// on. A starter with one processor starts its threads as the system spawner does. A helper whose
// starter soon waits for it is better left where it is: it then runs on the processor the starter
// gives up, whose caches it shares.

#include <memory>
#include <string_view>
#include <thread>

#include "korvel_base/thread.hpp"

namespace korvel_base {

class ElsewhereSpawner final : public Spawner {
public:
    IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override;
};

// The process's spawner of threads started elsewhere.
const std::shared_ptr<Spawner>& elsewhere_spawner();

}  // namespace korvel_base

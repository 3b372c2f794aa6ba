#pragma once
// Work split over the processor's cores for one call: the calling thread and a few helper threads
// started for the call (named by the caller, so that a profile or the thread registry says what
// they do) take the indices of the work one at a time until none is left, and the call returns
// once every index is done and every helper has ended. A helper that cannot start leaves its
// share to the others; the work is done either way, on fewer threads.
//
// The work must not throw: an exception stops that thread's share and the call answers false, so
// that the caller reports the failure as a value on its own thread.

#include <cstddef>
#include <functional>
#include <string_view>

#include "korvel_base/thread.hpp"

namespace korvel_base::parallel {

// The helpers a call may start beside its own thread: one fewer than the processors, at least 0.
std::size_t helper_threads();

// Runs work(i) for every i in [0, count), each exactly once, on the calling thread and at most
// `helpers` helper threads named `name` (fewer when there is less work). True when every call
// returned; false when one threw (the indices of the thread that threw may then be left undone).
bool for_each_index(std::string_view name, std::size_t count, std::size_t helpers,
                    const std::function<void(std::size_t)>& work, Spawner& spawner = *system_spawner());

}  // namespace korvel_base::parallel

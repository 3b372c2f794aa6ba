/*
 * Spreads calls for the indexes below count over the calling thread and optional helpers. They all
 * draw from one atomic counter, so no index is handed out twice. The result is false if a call
 * threw or a helper's join failed.
 */
#include "korvel_base/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvel_base::parallel {

std::size_t helper_threads() {
    const unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is unknown; that gives no helpers, as one
    // processor does.
    return processors > 1 ? processors - 1 : 0;
}

bool for_each_index(std::string_view name, std::size_t count, std::size_t helpers,
                    const std::function<void(std::size_t)>& work, Spawner& spawner) {
    if (count == 0) return true;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> sound{true};
    auto take_turns = [&]() noexcept {
        try {
            for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
                 i = next.fetch_add(1, std::memory_order_relaxed))
                work(i);
        } catch (...) {
            // A throw ends this thread's turns only. Its index is not retried, and the other
            // threads carry on.
            sound.store(false, std::memory_order_relaxed);
        }
    };
    std::vector<JoinHandle<void>> started;
    // The caller works too, so 3 indexes need at most 2 helpers.
    const std::size_t wanted = std::min(helpers, count - 1);
    try {
        started.reserve(wanted);
        for (std::size_t k = 0; k < wanted; ++k) {
            // The helpers are joined below, before anything they refer to goes.
            auto handle = spawn(spawner, std::string(name), [&take_turns] { take_turns(); });
            if (!handle) break;
            started.push_back(std::move(*handle));
        }
    } catch (...) {
        // No room for another helper's record: the threads already started and this one do it all.
    }
    take_turns();
    for (auto& helper : started)
        if (!helper.join()) sound.store(false, std::memory_order_relaxed);
    return sound.load(std::memory_order_relaxed);
}

}  // namespace korvel_base::parallel

/*
 * Tracks how far the GPU has come as serial numbers, held in atomics behind shared pointers so
 * that const methods can move them. A finished turn raises submitted by one and completed along
 * with it, and release_limit combines completed with an optional fence into the highest serial
 * that counts as released. Callers take a serial from retire_serial and test it later with
 * released, while wake_at holds the largest serial asked for.
 */
#include "korvel_render/completion.hpp"

#include <limits>

namespace korvel_render::completion {

namespace {
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
}

// Only ever raises the cell. A failed exchange reloads seen, so the loop also ends when another
// thread has stored value or more; after a successful one seen still holds the old number, hence
// the choice in the return.
std::uint64_t raise_to(std::atomic<std::uint64_t>& cell, std::uint64_t value) {
    std::uint64_t seen = cell.load(std::memory_order_acquire);
    while (seen < value && !cell.compare_exchange_weak(seen, value, std::memory_order_acq_rel)) {
    }
    return seen < value ? value : seen;
}

// Compares before adding, because an unsigned sum would wrap round to a small serial that looks
// long finished.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > largest - b ? largest : a + b; }

GpuCompletion::GpuCompletion()
    : transition(std::make_shared<std::atomic<std::uint64_t>>(0)),
      submitted(std::make_shared<std::atomic<std::uint64_t>>(0)),
      completed(std::make_shared<std::atomic<std::uint64_t>>(0)),
      release_fence(std::make_shared<std::atomic<std::uint64_t>>(0)),
      wake_at(std::make_shared<std::atomic<std::uint64_t>>(0)),
      pipeline_failure_text(std::make_shared<korvel_base::PoisonMutex<std::optional<std::string>>>()),
      pipelines_ready(std::make_shared<std::atomic<bool>>(false)) {}

std::uint64_t GpuCompletion::release_limit() const {
    const std::uint64_t done = completed->load(std::memory_order_acquire);
    const std::uint64_t fence = release_fence->load(std::memory_order_acquire);
    // A fence of 0 means none is set, and fence - 1 would wrap. Otherwise the fence's own serial
    // stays held: 9 completed with a fence at 5 gives 4.
    if (fence == 0) return done;
    return std::min(done, fence - 1);
}

std::uint64_t GpuCompletion::retire_serial() const {
    // With 7 submitted the serial is 9, two finished turns ahead. It is also put into wake_at, so
    // wake_reached stays false until it is released.
    const std::uint64_t serial = saturating_add(submitted->load(std::memory_order_acquire), 2);
    raise_to(*wake_at, serial);
    return serial;
}

bool GpuCompletion::released(std::uint64_t s) const { return s <= release_limit(); }

bool GpuCompletion::wake_reached() const { return wake_at->load(std::memory_order_acquire) <= release_limit(); }

void GpuCompletion::raise_wake(std::uint64_t s) const { raise_to(*wake_at, s); }

void GpuCompletion::set_pipelines(bool ready, std::optional<std::string> failure) const {
    // A failure outranks ready: the flag is true only when no failure text is given.
    pipelines_ready->store(ready && !failure, std::memory_order_release);
    auto guard = pipeline_failure_text->lock();
    if (!guard) return;
    **guard = std::move(failure);
}

std::optional<std::string> GpuCompletion::pipeline_failure() const {
    auto guard = pipeline_failure_text->lock();
    if (!guard) return std::nullopt;
    return **guard;
}

void GpuCompletion::advance_finished_turn() const {
    std::uint64_t seen = submitted->load(std::memory_order_acquire);
    while (seen < largest && !submitted->compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
    }
    // Here seen is the count before the exchange, so completed reaches the serial submitted has
    // just got. At the largest value the loop body is skipped and the count stays there.
    raise_to(*completed, seen == largest ? largest : seen + 1);
}

}  // namespace korvel_render::completion

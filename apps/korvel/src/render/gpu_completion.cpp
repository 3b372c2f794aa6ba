/*
 * Keeps the frame clock without locks, using counters that only rise. A frame is begun, resources
 * used in it are stamped with a marker two frames ahead, and later completions raise both progress
 * counters until that marker is reached.
 */
#include "render/gpu_completion.hpp"

#include <algorithm>
#include <limits>

namespace render {

namespace {

constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// A failed exchange reloads `seen`, so the loop also ends when another thread has already stored
// `value` or more.
void raise_to(std::atomic<std::uint64_t>& cell, std::uint64_t value) {
    std::uint64_t seen = cell.load(std::memory_order_acquire);
    while (seen < value && !cell.compare_exchange_weak(seen, value, std::memory_order_acq_rel)) {
    }
}

}  // namespace

std::uint64_t CompletionCounters::frame() const { return cells_->frame.load(std::memory_order_acquire); }
std::uint64_t CompletionCounters::first_progress() const { return cells_->first.load(std::memory_order_acquire); }
std::uint64_t CompletionCounters::second_progress() const { return cells_->second.load(std::memory_order_acquire); }
std::uint64_t CompletionCounters::keep_until() const { return cells_->keep_until.load(std::memory_order_acquire); }

bool CompletionCounters::reached(std::uint64_t marker) const {
    // Zero is tested first because 0 - 1 would wrap to the largest value and let the second
    // counter stop holding anything back.
    const std::uint64_t second = second_progress();
    return std::min(first_progress(), second == 0 ? 0 : second - 1) >= marker;
}

std::uint64_t CompletionCounters::stamp() const {
    const std::uint64_t now = frame();
    // A stamp in frame 5 gives 7, reached only after complete_through(7).
    const std::uint64_t marker = now > largest - 2 ? largest : now + 2;
    raise_to(cells_->keep_until, marker);
    return marker;
}

GpuCompletion::GpuCompletion() : cells_(std::make_shared<CompletionCounters::Cells>()) {}

std::uint64_t GpuCompletion::begin_frame() {
    std::uint64_t seen = cells_->frame.load(std::memory_order_acquire);
    while (seen < largest && !cells_->frame.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
    }
    // After a successful exchange `seen` still holds the old number.
    return seen == largest ? largest : seen + 1;
}

void GpuCompletion::complete_through(std::uint64_t frame) {
    // Clamps to the current frame: in frame 7, a call with 9 leaves the counters at 7 and 8.
    frame = std::min(frame, cells_->frame.load(std::memory_order_acquire));
    // The second counter goes first so that a reader never sees the first ahead of what the
    // second allows.
    raise_to(cells_->second, frame == largest ? largest : frame + 1);
    raise_to(cells_->first, frame);
}

}  // namespace render

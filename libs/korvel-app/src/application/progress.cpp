/*
 * Keeps the latest progress value and a change count behind one lock, so that a publisher and a
 * reader can share a cell.
 */
#include "korvel_app/application/progress.hpp"

namespace korvel_app::application::progress {

void publish(ProgressCell& cell, const ProgressValue& value) {
    auto guard = cell.state().lock();
    if (!guard) return;
    auto& state = **guard;
    // Clearing the value counts as a change too, so comparing with the count from watch() reveals
    // it.
    ++state.changes;
    if (value.stage == no_value_stage) state.value.reset();
    else state.value = value;
}

// Gives up instead of waiting when the lock is held; the caller cannot tell that from an empty
// cell.
std::optional<ProgressValue> snapshot(ProgressCell& cell) {
    auto guard = cell.state().try_lock();
    if (!guard) return std::nullopt;
    return (*guard)->value;
}

std::pair<std::shared_ptr<ProgressCell>, std::uint64_t> watch(const std::shared_ptr<ProgressCell>& cell) {
    std::shared_ptr<ProgressCell> copy = cell;
    auto guard = copy->state().lock();
    const std::uint64_t changes = guard ? (*guard)->changes : 0;
    return {std::move(copy), changes};
}

}  // namespace korvel_app::application::progress

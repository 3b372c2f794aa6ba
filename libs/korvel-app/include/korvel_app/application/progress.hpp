#pragma once
// The opening-progress cell shared by the reader and content work (writers, which may wait briefly
// for its lock) and the opening-progress view (which never waits).

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "korvel_base/poison_mutex.hpp"

namespace korvel_app::application::progress {

// Copied whole; the writers and the view give the fields their meaning. A published value whose
// stage is 2 means "no value".
struct ProgressValue {
    std::uint8_t flag = 0;
    std::uint32_t stage = 0;
    std::uint64_t counts = 0;  // two 32-bit counts packed together
    std::uint32_t extra = 0;
    bool operator==(const ProgressValue&) const = default;
};
inline constexpr std::uint32_t no_value_stage = 2;

struct CellState {
    std::uint64_t changes = 0;
    std::optional<ProgressValue> value;
};

class ProgressCell {
public:
    static std::shared_ptr<ProgressCell> create() { return std::make_shared<ProgressCell>(); }
    korvel_base::PoisonMutex<CellState>& state() { return state_; }

private:
    korvel_base::PoisonMutex<CellState> state_;
};

// Waits for the lock; a poisoned cell is left unchanged.
void publish(ProgressCell& cell, const ProgressValue& value);
// Never waits: a held or poisoned lock gives no value.
std::optional<ProgressValue> snapshot(ProgressCell& cell);
// A new shared reference to the cell and its count of published updates (0 when poisoned).
std::pair<std::shared_ptr<ProgressCell>, std::uint64_t> watch(const std::shared_ptr<ProgressCell>& cell);

}  // namespace korvel_app::application::progress

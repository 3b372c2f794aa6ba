#pragma once
// The memory reservations behind the sheet tile state, sized once per frame: the tile state says
// what it needs and how it is sized, the preparation budget what is free; the leases are shrunk
// down to the targets or one new lease is requested up to them. All sums saturate at 2^64 - 1
// and all differences at 0.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"

namespace host::reservations {

namespace limits {
inline constexpr std::size_t leases = 128;
// New leases are sheet work.
inline constexpr auto work_kind = korvel_content::reservation::ResourceCategory::Sheets;
// Kept out of the device allowance under memory pressure: 5.75 MiB.
inline constexpr std::uint64_t pressure_margin = 6'029'312;
}  // namespace limits

// What the tile state needs now (three parts on each side) and its sizing figures: the host and
// device bases, the device headroom and the host reserve.
struct TileMemoryNeed {
    std::array<std::uint64_t, 3> host{};
    std::array<std::uint64_t, 3> device{};
    std::uint64_t host_base = 0;
    std::uint64_t device_base = 0;
    std::uint64_t device_headroom = 0;
    std::uint64_t host_reserve = 0;
};

// A reservation a caller asks for on top of the tile state's, with its tag bytes.
struct ExtraReservation {
    std::uint64_t host = 0;
    std::uint64_t device = 0;
    std::uint16_t tag = 0;
};

struct Inputs {
    bool steady = false;  // a sheet is viewed steadily, no opening under way
    TileMemoryNeed need;
    std::optional<ExtraReservation> extra;
    // None when the budget gives no figures: the targets are then the needs.
    std::optional<korvel_content::preparation_budget::MemorySnapshot> snapshot;
    korvel_content::reservation::BytePair sheet_textures;  // memory sheet textures hold besides
};

struct Totals {
    std::uint64_t host = 0;
    std::uint64_t device = 0;
    bool steady = false;
    std::optional<std::uint16_t> tag;  // the extra reservation's
    bool operator==(const Totals&) const = default;
};

using Leases = std::vector<korvel_content::reservation::Lease>;

// The targets for the inputs, given what `own` the leases hold now.
korvel_content::reservation::BytePair targets(const Inputs& in, korvel_content::reservation::BytePair own);

// One frame's step over the host's lease list. Requests go to `budget` (none: nothing grows); a
// reduction or request that fails is skipped. Never fails.
Totals step(Leases& leases, const Inputs& in, const korvel_content::preparation_budget::PreparationBudget* budget);

}  // namespace host::reservations

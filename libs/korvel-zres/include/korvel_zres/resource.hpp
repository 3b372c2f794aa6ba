#pragma once
// The byte budgets of one loading operation over a ZRES store: every resource it opens or loads
// is paid from them, and they never grow.

#include <cstdint>

namespace korvel_zres {

namespace limits {
inline constexpr std::uint64_t encoded_budget_bytes = 0x8000000;   // 128 MiB
inline constexpr std::uint64_t decoded_budget_bytes = 0x40000000;  // 1 GiB
}  // namespace limits

struct Budgets {
    std::uint64_t encoded = 0;  // encoded bytes left
    std::uint64_t decoded = 0;  // decoded bytes left
    bool operator==(const Budgets&) const = default;
};

// The budgets a caller asked for, each capped at its limit.
Budgets clamp_budgets(std::uint64_t encoded, std::uint64_t decoded);

}  // namespace korvel_zres

#include "korvel_zres/resource.hpp"

#include <algorithm>

namespace korvel_zres {

Budgets clamp_budgets(std::uint64_t encoded, std::uint64_t decoded) {
    return Budgets{std::min(encoded, limits::encoded_budget_bytes), std::min(decoded, limits::decoded_budget_bytes)};
}

}  // namespace korvel_zres

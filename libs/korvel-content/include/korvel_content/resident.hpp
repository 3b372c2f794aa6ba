#pragma once
// The content layer's side of resident models: the memory the model loaders reserve, taken from
// the preparation budget in the ledger's Preparation category and handed to them behind the
// loaders' own lease type.

#include <cstdint>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/resident.hpp"

namespace korvel_content::resident {

// A ledger lease as the loaders hold it.
korvel_vuve::model::ModelLease model_lease(reservation::Lease lease);

// The ledger lease behind a model lease made here; none for an empty lease or one made elsewhere.
reservation::Lease* ledger_lease(korvel_vuve::model::ModelLease& lease);
const reservation::Lease* ledger_lease(const korvel_vuve::model::ModelLease& lease);

// Host bytes admitted by the preparation budget; a refusal keeps its text, with the readers' kind
// of the same name.
class LedgerReservation final : public korvel_vuve::model::MemoryReservation {
public:
    explicit LedgerReservation(preparation_budget::PreparationBudget budget) : budget_(std::move(budget)) {}
    korvel_vuve::VuveResult<korvel_vuve::model::ModelLease> reserve(std::uint64_t host_bytes) override;

private:
    preparation_budget::PreparationBudget budget_;
};

}  // namespace korvel_content::resident

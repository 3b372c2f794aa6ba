#include "korvel_content/resident.hpp"

namespace korvel_content::resident {

namespace {

class LedgerHolding final : public korvel_vuve::model::ModelLease::Holding {
public:
    explicit LedgerHolding(reservation::Lease lease) : lease_(std::move(lease)) {}
    std::uint64_t host_bytes() const override { return lease_.host_bytes(); }
    korvel_vuve::VuveResult<void> reduce(std::uint64_t host_bytes) override {
        auto reduced = lease_.reduce(host_bytes, lease_.device_bytes());
        if (!reduced) return std::unexpected(to_vuve_error(reduced.error()));
        return {};
    }
    reservation::Lease& lease() { return lease_; }

private:
    reservation::Lease lease_;
};

}  // namespace

korvel_vuve::model::ModelLease model_lease(reservation::Lease lease) {
    return korvel_vuve::model::ModelLease(std::make_unique<LedgerHolding>(std::move(lease)));
}

reservation::Lease* ledger_lease(korvel_vuve::model::ModelLease& lease) {
    auto* holding = dynamic_cast<LedgerHolding*>(lease.holding());
    return holding != nullptr ? &holding->lease() : nullptr;
}

const reservation::Lease* ledger_lease(const korvel_vuve::model::ModelLease& lease) {
    return ledger_lease(const_cast<korvel_vuve::model::ModelLease&>(lease));
}

korvel_vuve::VuveResult<korvel_vuve::model::ModelLease> LedgerReservation::reserve(std::uint64_t host_bytes) {
    auto lease = budget_.reserve(reservation::ResourceCategory::Preparation, host_bytes, 0);
    if (!lease) return std::unexpected(to_vuve_error(lease.error()));
    return model_lease(std::move(*lease));
}

}  // namespace korvel_content::resident

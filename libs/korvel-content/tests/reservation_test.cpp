/*
 * Tests the accounting behind leases: bytes are reserved through PreparationBudget, held by a
 * Lease and counted in a ResourceLedger. The ledger counts the same bytes by category and by
 * lifetime as well as in its used totals, so the tests take snapshots around an operation to see
 * which of these it moves. Later tests reach into the state through LedgerAccess to create
 * shortfalls, near-overflows and a poisoned lock that ordinary calls would not produce.
 */
#include "korvel_content/reservation.hpp"

#include <gtest/gtest.h>

#include "korvel_content/preparation_budget.hpp"
#include "ledger_state.hpp"

namespace korvel_content::reservation {
namespace reservation_test {
namespace {

using preparation_budget::PreparationBudget;

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// On failure this records a test failure and returns an empty snapshot, so the caller goes on and
// its own comparisons fail too.
LedgerSnapshot snap(const ResourceLedger& ledger) {
    auto s = ledger.snapshot(false);
    EXPECT_TRUE(s.has_value());
    return s.value_or(LedgerSnapshot{});
}

// ASSERT macros cannot be used in a function that returns a value, so a refusal is recorded with
// ADD_FAILURE and value() then throws, which ends the test. The budget object is a temporary; the
// lease goes on working after it is gone.
Lease take(const ResourceLedger& ledger, ResourceCategory category, std::uint64_t host, std::uint64_t device) {
    auto lease = PreparationBudget(ledger).reserve(category, host, device);
    if (!lease) ADD_FAILURE() << lease.error().message;
    return std::move(lease).value();
}

// Takes results without a value, as advance and reduce return them; partition returns a lease, so
// its failures are checked in place. The ASSERT leaves only this helper, not the calling test.
void expect_failure(const ContentResult<void>& result, ContentErrorKind kind, std::string_view text) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, kind);
    EXPECT_EQ(result.error().message, text);
}

TEST(ResourceLedger, NewLedgersStartEmpty) {
    const auto limited = snap(ResourceLedger::default_limited());
    // 384 × 1,048,576 bytes for the host; the device figure below is 64 × 1,048,576.
    EXPECT_EQ(limited.effective_host_budget, 402'653'184u);
    EXPECT_EQ(limited.effective_device_budget, 67'108'864u);
    EXPECT_TRUE(limited.shared_without_host_constraint);
    EXPECT_EQ(limited.host_used, 0u);
    EXPECT_FALSE(limited.combined_limit.has_value());

    const auto unbounded = snap(ResourceLedger::unbounded());
    EXPECT_EQ(unbounded.effective_host_budget, max64);
    EXPECT_EQ(unbounded.effective_device_budget, max64);
    EXPECT_FALSE(unbounded.shared_without_host_constraint);
}

TEST(Lease, AdvanceMovesBytesBetweenStagesOnly) {
    auto ledger = ResourceLedger::unbounded();
    auto lease = take(ledger, ResourceCategory::Sheets, 100, 40);
    const auto before = snap(ledger);
    EXPECT_EQ(before.lifetime(ResourceLifetime::Working), (BytePair{100, 40}));

    // Advancing to the stage the lease is already in succeeds and changes nothing.
    ASSERT_TRUE(lease.advance(ResourceLifetime::Working).has_value());
    EXPECT_EQ(snap(ledger), before);

    ASSERT_TRUE(lease.advance(ResourceLifetime::PendingRelease).has_value());  // stages may be skipped
    const auto after = snap(ledger);
    EXPECT_EQ(after.lifetime(ResourceLifetime::Working), (BytePair{0, 0}));
    EXPECT_EQ(after.lifetime(ResourceLifetime::PendingRelease), (BytePair{100, 40}));
    EXPECT_EQ(after.category(ResourceCategory::Sheets), (BytePair{100, 40}));
    EXPECT_EQ(after.host_used, 100u);
    EXPECT_EQ(lease.lifetime(), ResourceLifetime::PendingRelease);

    // A refused advance must leave both the ledger and the lease's own stage as they were, which
    // the two checks after it confirm.
    expect_failure(lease.advance(ResourceLifetime::Retained), ContentErrorKind::Internal,
                   "Resource lifetime cannot move backwards");
    EXPECT_EQ(snap(ledger), after);
    EXPECT_EQ(lease.lifetime(), ResourceLifetime::PendingRelease);
}

TEST(Lease, ReduceShrinksAndNeverGrows) {
    auto ledger = ResourceLedger::unbounded();
    auto lease = take(ledger, ResourceCategory::Preparation, 1000, 300);
    const auto before = snap(ledger);

    // The arguments are the sizes to keep, not the amounts to give back, so the current sizes are
    // a valid request that changes nothing.
    ASSERT_TRUE(lease.reduce(1000, 300).has_value());
    EXPECT_EQ(snap(ledger), before);

    ASSERT_TRUE(lease.reduce(1000, 100).has_value());  // one side only
    EXPECT_EQ(snap(ledger).device_used, 100u);
    EXPECT_EQ(snap(ledger).host_used, 1000u);

    ASSERT_TRUE(lease.advance(ResourceLifetime::Retained).has_value());
    // Once the lease has advanced, the bytes must come off Retained, the stage it is in now, and
    // no longer off Working.
    ASSERT_TRUE(lease.reduce(250, 100).has_value());
    const auto after = snap(ledger);
    EXPECT_EQ(after.lifetime(ResourceLifetime::Retained), (BytePair{250, 100}));
    EXPECT_EQ(after.category(ResourceCategory::Preparation), (BytePair{250, 100}));
    EXPECT_EQ(after.host_used, 250u);
    EXPECT_EQ(after.peak_host, 1000u);  // peaks never fall
    EXPECT_EQ(after.peak_device, 300u);
    // 1000 + 300, both held at the same time right after the reservation.
    EXPECT_EQ(after.peak_combined, 1300u);

    // Growth on one side is enough for a refusal: 251 exceeds the 250 held even though the device
    // side would shrink. Nothing is applied, so the lease still has 250 and 100 afterwards.
    expect_failure(lease.reduce(251, 0), ContentErrorKind::Internal, "Resource lease reduction cannot grow");
    expect_failure(lease.reduce(0, 101), ContentErrorKind::Internal, "Resource lease reduction cannot grow");
    EXPECT_EQ(lease.host_bytes(), 250u);
    EXPECT_EQ(lease.device_bytes(), 100u);

    lease.release();
    EXPECT_FALSE(lease.holds_ledger());
    EXPECT_EQ(snap(ledger).host_used, 0u);
    EXPECT_EQ(snap(ledger).lifetime(ResourceLifetime::Retained), (BytePair{0, 0}));
}

TEST(Lease, PartitionMovesBytesBetweenCategoriesOnly) {
    auto ledger = ResourceLedger::unbounded();
    auto lease = take(ledger, ResourceCategory::ModelScene, 500, 200);
    ASSERT_TRUE(lease.advance(ResourceLifetime::Retained).has_value());
    const auto before = snap(ledger);

    // Splitting off nothing is allowed and yields a real lease with the requested category and the
    // stage of its parent.
    auto empty = lease.partition(0, 0, ResourceCategory::GpuTextures);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->host_bytes(), 0u);
    EXPECT_EQ(empty->device_bytes(), 0u);
    EXPECT_EQ(empty->category(), ResourceCategory::GpuTextures);
    EXPECT_EQ(empty->lifetime(), ResourceLifetime::Retained);
    EXPECT_EQ(snap(ledger), before);

    // The parent keeps 500 − 120 = 380 host bytes and 200 − 200 = 0 device bytes. Taking a side
    // completely is allowed.
    auto part = lease.partition(120, 200, ResourceCategory::GpuTextures);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->lifetime(), ResourceLifetime::Retained);
    EXPECT_EQ(lease.host_bytes(), 380u);
    EXPECT_EQ(lease.device_bytes(), 0u);
    const auto after = snap(ledger);
    EXPECT_EQ(after.host_used, before.host_used);
    EXPECT_EQ(after.device_used, before.device_used);
    EXPECT_EQ(after.lifetimes, before.lifetimes);
    EXPECT_EQ(after.category(ResourceCategory::ModelScene), (BytePair{380, 0}));
    EXPECT_EQ(after.category(ResourceCategory::GpuTextures), (BytePair{120, 200}));

    // One byte more than the 380 that remain.
    auto too_much = lease.partition(381, 0, ResourceCategory::Sheets);
    ASSERT_FALSE(too_much.has_value());
    EXPECT_EQ(too_much.error(), ContentError(ContentErrorKind::Internal, "Resource partition exceeds owned bytes"));

    // The split-off lease lives on after the one it came from, and returns only its own bytes.
    lease = take(ledger, ResourceCategory::Preparation, 0, 0);
    // Assigning the empty lease returned the parent's 380 bytes, which leaves the 120 of the
    // split-off part.
    EXPECT_EQ(snap(ledger).host_used, 120u);
    part->release();
    const auto released = snap(ledger);
    EXPECT_EQ(released.host_used, 0u);
    EXPECT_EQ(released.device_used, 0u);
    EXPECT_EQ(released.categories, (decltype(released.categories){}));
    // 500 + 200 from the first reservation. Partitioning moved bytes without counting them twice,
    // so the peak did not rise.
    EXPECT_EQ(released.peak_combined, 700u);
}

TEST(Lease, MovedLeaseReleasesOnce) {
    auto ledger = ResourceLedger::unbounded();
    {
        auto a = take(ledger, ResourceCategory::Sheets, 64, 32);
        Lease b = std::move(a);
        // The moved-from lease is used on purpose here and below: it has let go of the ledger, so
        // its release does nothing and its advance is refused.
        EXPECT_FALSE(a.holds_ledger());
        auto c = take(ledger, ResourceCategory::Sheets, 1, 1);
        c = std::move(b);  // drops c's own bytes first
        EXPECT_EQ(snap(ledger).host_used, 64u);
        a.release();  // a moved-from lease returns nothing
        EXPECT_EQ(snap(ledger).host_used, 64u);
        expect_failure(a.advance(ResourceLifetime::Retained), ContentErrorKind::Internal,
                       "Resource accounting unavailable");
    }
    // Leaving the block destroyed c, the last owner, which returned the 64 and 32 bytes once.
    const auto after = snap(ledger);
    EXPECT_EQ(after.host_used, 0u);
    EXPECT_EQ(after.category(ResourceCategory::Sheets), (BytePair{0, 0}));
    // 64 + 1, from the moment when b and c both held bytes.
    EXPECT_EQ(after.peak_host, 65u);
}

TEST(ResourceLedger, ShortfallMakesTheLedgerInconsistentForever) {
    auto ledger = ResourceLedger::unbounded();
    PreparationBudget budget(ledger);
    auto sheets = take(ledger, ResourceCategory::Sheets, 10, 0);
    auto other = take(ledger, ResourceCategory::Preparation, 7, 0);
    // Something outside the ledger's own operations lost the Sheets bytes.
    detail::LedgerAccess::state(ledger).category(ResourceCategory::Sheets) = {};
    // The release finds 0 bytes in Sheets where it needs 10. It subtracts nothing anywhere and
    // sets the inconsistent flag, so the host total stays at 10 + 7 = 17.
    sheets.release();
    EXPECT_TRUE(detail::LedgerAccess::state(ledger).inconsistent);
    EXPECT_EQ(snap(ledger).host_used, 17u);  // nothing else changed

    auto refused = budget.reserve(ResourceCategory::Preparation, 1, 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              ContentError(ContentErrorKind::Internal, "Resource ownership accounting is inconsistent"));
    EXPECT_EQ(budget.check_pressure().error().message, "Resource ownership accounting is inconsistent");
    // A reservation of zero bytes is still granted on an inconsistent ledger.
    EXPECT_TRUE(budget.reserve(ResourceCategory::Preparation, 0, 0).has_value());

    // Leases whose own bytes are all accounted for can still be returned: 17 − 7 = 10. A
    // successful release does not clear the flag.
    other.release();
    EXPECT_EQ(snap(ledger).host_used, 10u);
    EXPECT_TRUE(detail::LedgerAccess::state(ledger).inconsistent);
}

TEST(ResourceLedger, OperationsThatFindShortfallsSetInconsistent) {
    auto ledger = ResourceLedger::unbounded();
    auto lease = take(ledger, ResourceCategory::Sheets, 10, 10);
    // A reference to the live state, so the edits below change what the lease's next operation
    // finds.
    auto& state = detail::LedgerAccess::state(ledger);
    // Working now has 5 host bytes while the lease needs to move 10.
    state.lifetime(ResourceLifetime::Working) = {5, 10};
    expect_failure(lease.advance(ResourceLifetime::Retained), ContentErrorKind::Internal,
                   "Resource ownership accounting is inconsistent");
    EXPECT_TRUE(state.inconsistent);
    EXPECT_EQ(lease.lifetime(), ResourceLifetime::Working);

    // Cleared by hand so that the next operation has to find the shortfall and set the flag
    // itself.
    state.inconsistent = false;
    expect_failure(lease.reduce(0, 0), ContentErrorKind::Internal, "Resource ownership accounting is inconsistent");
    EXPECT_TRUE(state.inconsistent);
    EXPECT_EQ(lease.host_bytes(), 10u);

    state.inconsistent = false;
    // This time the category is short: the split moves 10 device bytes out of Sheets, which has 9.
    state.category(ResourceCategory::Sheets) = {10, 9};
    auto split = lease.partition(0, 10, ResourceCategory::Preparation);
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error().message, "Resource ownership accounting is inconsistent");
    EXPECT_TRUE(state.inconsistent);
}

TEST(ResourceLedger, OverflowingPairLeavesTheLedgerUnchanged) {
    auto ledger = ResourceLedger::unbounded();
    auto lease = take(ledger, ResourceCategory::Sheets, 2, 3);
    auto& state = detail::LedgerAccess::state(ledger);
    // Adding the lease's 2 host bytes to max64 − 1 would wrap to 0; 1 byte would still have
    // fitted.
    state.lifetime(ResourceLifetime::Retained) = {max64 - 1, 0};
    const auto before = snap(ledger);
    expect_failure(lease.advance(ResourceLifetime::Retained), ContentErrorKind::ResourceLimit,
                   "Resource host accounting overflow");
    EXPECT_EQ(snap(ledger), before);

    // Host now fits and device does not: max64 + 3.
    state.lifetime(ResourceLifetime::Retained) = {0, max64};
    expect_failure(lease.advance(ResourceLifetime::Retained), ContentErrorKind::ResourceLimit,
                   "Resource device accounting overflow");

    state.lifetime(ResourceLifetime::Retained) = {};
    // The same limit in the target category of a split, where even 1 more byte is too many.
    state.category(ResourceCategory::GpuTextures) = {max64, 0};
    auto split = lease.partition(1, 0, ResourceCategory::GpuTextures);
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error(), ContentError(ContentErrorKind::ResourceLimit, "Resource host accounting overflow"));
    EXPECT_EQ(state.category(ResourceCategory::Sheets), (BytePair{2, 3}));
    EXPECT_EQ(lease.host_bytes(), 2u);
    // An overflow is a refused request, not a sign of lost bytes, so the flag stays clear and
    // later operations are not blocked.
    EXPECT_FALSE(state.inconsistent);
    // Removes the invented bytes before the lease is destroyed, so the state again holds just what
    // was reserved.
    state.category(ResourceCategory::GpuTextures) = {};
}

TEST(ResourceLedger, PoisonedLockRefusesEveryOperation) {
    auto ledger = ResourceLedger::unbounded();
    PreparationBudget budget(ledger);
    auto lease = take(ledger, ResourceCategory::Sheets, 10, 10);
    detail::LedgerAccess::poison(ledger);

    // Operations that return a result report this error, except reserve, which has its own text
    // and fails even for zero bytes.
    const ContentError unavailable(ContentErrorKind::Internal, "Resource accounting unavailable");
    EXPECT_EQ(lease.advance(ResourceLifetime::Retained).error(), unavailable);
    EXPECT_EQ(lease.reduce(1, 1).error(), unavailable);
    EXPECT_EQ(lease.partition(1, 1, ResourceCategory::Preparation).error(), unavailable);
    EXPECT_EQ(ledger.snapshot(false).error(), unavailable);
    EXPECT_EQ(ledger.snapshot(true).error(), unavailable);
    EXPECT_EQ(budget.check_pressure().error(), unavailable);
    EXPECT_EQ(budget.reserve(ResourceCategory::Sheets, 0, 0).error(),
              ContentError(ContentErrorKind::Internal, "Preparation accounting unavailable"));
    // These two cannot return an error, so they fall back to zeros and to false, even though the
    // ledger is unbounded.
    EXPECT_EQ(budget.working_sample(), (preparation_budget::WorkingSample{0, 0}));
    EXPECT_FALSE(budget.host_available_below(max64));

    // Release has no result to report through. It leaves the 10 bytes counted and does not set the
    // inconsistent flag.
    lease.release();
    // Read directly, because snapshot refuses on a poisoned ledger.
    const auto& state = detail::LedgerAccess::state(ledger);
    EXPECT_EQ(state.host_used, 10u);
    EXPECT_EQ(state.category(ResourceCategory::Sheets), (BytePair{10, 10}));
    EXPECT_FALSE(state.inconsistent);
}

TEST(ResourceLedger, SnapshotWithoutPolicyUpdateIgnoresTheCapsFlag) {
    auto ledger = ResourceLedger::default_limited();
    // Holding some bytes makes the comparison cover the used, category and lifetime figures as
    // well as the budgets.
    auto lease = take(ledger, ResourceCategory::Sheets, 1234, 56);
    EXPECT_EQ(snap(ledger), ledger.snapshot(true).value());
}

}  // namespace
}  // namespace reservation_test
}  // namespace korvel_content::reservation

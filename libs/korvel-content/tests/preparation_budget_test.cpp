/*
 * Checks a budget that grants or refuses reservations of host and device bytes against a ledger,
 * and the exact texts of its refusals. A granted reservation is a lease that holds its bytes until
 * it is released or destroyed, so the tests keep leases in variables while they matter.
 * Observations of the system's memory, device and pressure are applied to the budget and change
 * what later requests may take, through caps on sheets and an optional cgroup constraint. Most
 * results are read back through ledger snapshots; some states are set or read directly through
 * LedgerAccess. The last tests cover the first admission of image work and the ageing of
 * observations on a fake clock.
 */
#include "korvel_content/preparation_budget.hpp"

#include <gtest/gtest.h>

#include "ledger_state.hpp"

namespace korvel_content::preparation_budget {
namespace {

using reservation::BytePair;
using reservation::LedgerSnapshot;
using reservation::ResourceLifetime;

// 64-bit, so that products such as 64 * gib below do not wrap as 32-bit arithmetic would.
constexpr std::uint64_t mib = 1u << 20;
constexpr std::uint64_t gib = 1u << 30;
// Also the effective host budget that an unbounded ledger reports.
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// With `caps` the effective budgets are those that sheets get, lowered by the observed caps;
// without it they are the ledger's own limits and any cgroup constraint. A failed snapshot is
// recorded as a test failure and an empty one returned, so the caller's comparisons still run.
LedgerSnapshot snap(const ResourceLedger& ledger, bool caps = false) {
    auto s = ledger.snapshot(caps);
    EXPECT_TRUE(s.has_value());
    return s.value_or(LedgerSnapshot{});
}

// Total comes before available. Without a device argument the device stays unknown, and its cap
// falls back to 64 MiB.
Observation with_host(std::uint64_t total, std::uint64_t available, DeviceMemory device = DeviceUnknown{}) {
    Observation o;
    o.host = HostMemory{total, available};
    o.device = device;
    o.pressure = MemoryPressure::Normal;
    return o;
}

// Carries no host or device facts, so the refusals that follow it come from the pressure alone.
Observation critical() {
    Observation o;
    o.pressure = MemoryPressure::Critical;
    return o;
}

// The refusal texts with their exact numbers. Each row builds its ledger, prepares it and asks once.
TEST(PreparationBudget, RefusalTexts) {
    struct Case {
        std::string_view name;
        std::function<ResourceLedger()> ledger;
        // May hand back a lease that stays held while the request is made.
        std::function<std::optional<reservation::Lease>(const PreparationBudget&)> prepare;
        ResourceCategory category;
        std::uint64_t host;
        std::uint64_t device;
        ContentErrorKind kind;
        std::string_view text;
    };
    // Functions rather than ledgers, so that each row gets a fresh one and no bytes carry over
    // between rows.
    const auto limited = [] { return ResourceLedger::default_limited(); };
    const auto unbounded = [] { return ResourceLedger::unbounded(); };
    const auto nothing = [](const PreparationBudget&) -> std::optional<reservation::Lease> { return {}; };
    // Returns a function that runs later, once the row's budget exists. The observation and
    // constraint are captured by value because the parameters are gone by then.
    const auto observe = [](Observation o, std::optional<HostConstraint> c = {}) {
        return [o, c](const PreparationBudget& b) -> std::optional<reservation::Lease> {
            b.apply_observation({}, o, c);
            return {};
        };
    };
    // Most rows ask for one byte too many. 384 MiB is 402,653,184 and 64 MiB is 67,108,864. With
    // shared memory device bytes count as host bytes: 10 + 5 = 15 against 14, and 100 - (30 + 50)
    // leaves 20 for a request of 21. The row that needs max64 + 1 has to be refused as an
    // overflow, as a wrapped sum of 0 would fit.
    const Case cases[] = {
        {"device over the default 64 MiB", limited, nothing, ResourceCategory::Sheets, 0, 70'000'000,
         ContentErrorKind::ResourceLimit, "Resource allocation needs 70000000 device bytes; 67108864 bytes available"},
        {"host over the default 384 MiB", limited, nothing, ResourceCategory::Preparation, 410'000'000, 0,
         ContentErrorKind::ResourceLimit,
         "Resource allocation needs 410000000 host/shared bytes; 402653184 bytes available"},
        {"device checked before host", limited, nothing, ResourceCategory::Preparation, 410'000'000, 70'000'000,
         ContentErrorKind::ResourceLimit, "Resource allocation needs 70000000 device bytes; 67108864 bytes available"},
        {"shared memory adds device bytes to the host need", [] { return ResourceLedger(14, 100, true); }, nothing,
         ResourceCategory::Preparation, 10, 5, ContentErrorKind::ResourceLimit,
         "Resource allocation needs 15 host/shared bytes; 14 bytes available"},
        {"shared memory counts device bytes in use",
         [] { return ResourceLedger(100, 100, true); },
         [](const PreparationBudget& b) { return std::optional(b.reserve(ResourceCategory::Sheets, 30, 50).value()); },
         ResourceCategory::Preparation, 21, 0, ContentErrorKind::ResourceLimit,
         "Resource allocation needs 21 host/shared bytes; 20 bytes available"},
        {"shared need overflowing 64 bits", [] { return ResourceLedger(max64, max64, true); }, nothing,
         ResourceCategory::Preparation, max64, 1, ContentErrorKind::ResourceLimit,
         "Resource physical reservation overflow"},
        {"critical pressure", unbounded, observe(critical()),
         ResourceCategory::Preparation, 1, 0, ContentErrorKind::ResourceLimit, "Critical system memory pressure"},
        {"sheets capped at 384 MiB without host facts", unbounded,
         observe(Observation{}), ResourceCategory::Sheets,
         402'653'185, 0, ContentErrorKind::ResourceLimit,
         "Resource allocation needs 402653185 host/shared bytes; 402653184 bytes available"},
        {"shared device without free host memory", unbounded, observe(with_host(0, 0, DeviceShared{})),
         ResourceCategory::Sheets, 0, 1, ContentErrorKind::ResourceLimit,
         "Resource allocation needs 1 device bytes; 0 bytes available"},
        {"cgroup limit without a remaining figure", unbounded,
         [](const PreparationBudget& b) {
             // The cgroup reading has a limit of 1000 but no remaining figure, so what is left is
             // worked out from the ledger: 1000 - 600 = 400. The lease is handed back to keep the
             // 600 bytes in use during the request.
             auto held = b.reserve_host(600).value();
             b.apply_observation({}, Observation{}, HostConstraint{1000, std::nullopt});
             return std::optional(std::move(held));
         },
         ResourceCategory::Preparation, 401, 0, ContentErrorKind::ResourceLimit,
         "Linux cgroup memory limit: request needs 401 host bytes; 400 bytes available"},
        {"cgroup remaining below the limit", unbounded,
         observe(Observation{}, HostConstraint{1000, 250}),
         ResourceCategory::Preparation, 251, 0, ContentErrorKind::ResourceLimit,
         "Linux cgroup memory limit: request needs 251 host bytes; 250 bytes available"},
        {"cgroup remaining above the limit is taken as the limit", unbounded,
         observe(Observation{}, HostConstraint{1000, 5000}),
         ResourceCategory::Preparation, 1001, 0, ContentErrorKind::ResourceLimit,
         "Linux cgroup memory limit: request needs 1001 host bytes; 1000 bytes available"},
        {"combined limit", unbounded,
         [](const PreparationBudget& b) -> std::optional<reservation::Lease> {
             // Set directly in the ledger's state. 60 host and 41 device bytes are each under 100,
             // but their sum of 101 is not.
             detail::LedgerAccess::state(b.ledger()).combined_limit = 100;
             return {};
         },
         ResourceCategory::Preparation, 60, 41, ContentErrorKind::ResourceLimit,
         "Resource allocation needs 101 combined bytes; 100 bytes available"},
        {"poisoned", unbounded,
         [](const PreparationBudget& b) -> std::optional<reservation::Lease> {
             // Refuses even the request for no bytes, and as an internal error rather than a
             // resource limit. The inconsistent flag, tested further down, does let such a request
             // pass.
             detail::LedgerAccess::poison(b.ledger());
             return {};
         },
         ResourceCategory::Preparation, 0, 0, ContentErrorKind::Internal, "Preparation accounting unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreparationBudget budget(c.ledger());
        // The lease needs a name even though nothing reads it: dropped here, its bytes would be
        // free again and the rows that count bytes in use would find more room.
        auto held = c.prepare(budget);
        // Copied after `prepare`, so a held lease is part of it. The comparison at the end shows
        // that a refused request leaves the accounts as they were.
        const auto before = detail::LedgerAccess::state(budget.ledger()).lifetimes;
        auto lease = budget.reserve(c.category, c.host, c.device);
        ASSERT_FALSE(lease.has_value());
        EXPECT_EQ(lease.error().kind, c.kind);
        EXPECT_EQ(lease.error().message, c.text);
        EXPECT_EQ(detail::LedgerAccess::state(budget.ledger()).lifetimes, before);
    }
}

TEST(PreparationBudget, ReservationAccountsEverywhere) {
    // This ledger treats memory as shared, which the figures below depend on: the 24 device bytes
    // also use up host budget.
    PreparationBudget budget(ResourceLedger::default_limited());
    auto lease = budget.reserve(ResourceCategory::GpuTextures, 1000, 24);
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->category(), ResourceCategory::GpuTextures);
    EXPECT_EQ(lease->lifetime(), ResourceLifetime::Working);
    const auto s = snap(budget.ledger());
    EXPECT_EQ(s.host_used, 1000u);
    EXPECT_EQ(s.device_used, 24u);
    EXPECT_EQ(s.lifetime(ResourceLifetime::Working), (BytePair{1000, 24}));
    EXPECT_EQ(s.category(ResourceCategory::GpuTextures), (BytePair{1000, 24}));
    // The peak adds both kinds: 1000 + 24.
    EXPECT_EQ(s.peak_combined, 1024u);
    // The first figure is the host bytes now in working leases, the second a running count of host
    // bytes admitted. Device bytes are in neither.
    EXPECT_EQ(budget.working_sample(), (WorkingSample{1000, 1000}));

    // Exactly what is left fits, and one more byte does not.
    auto rest = budget.reserve_host(402'653'184 - 1024);
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(budget.reserve_host(1).error().message,
              "Resource allocation needs 1 host/shared bytes; 0 bytes available");

    lease->release();
    rest->release();
    EXPECT_EQ(budget.working_sample(), (WorkingSample{0, 402'653'184 - 24}));  // the count never falls
    // 1000 + (402,653,184 - 1024) = 402,653,160 host bytes were held at once. The running count
    // above has the same value here because nothing was released between the two reservations.
    EXPECT_EQ(snap(budget.ledger()).peak_host, 402'653'184u - 24);
}

// Two reasons to refuse are set up, critical pressure and inconsistent accounts, and a request for
// nothing passes both.
TEST(PreparationBudget, ZeroByteReservationsAlwaysPass) {
    PreparationBudget budget(ResourceLedger::default_limited());
    budget.apply_observation({}, critical(), {});
    detail::LedgerAccess::state(budget.ledger()).inconsistent = true;
    auto lease = budget.reserve(ResourceCategory::Sheets, 0, 0);
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->host_bytes(), 0u);
    // One byte is enough to be refused. The text names the accounting and not the pressure, so the
    // accounting is checked first.
    EXPECT_EQ(budget.reserve(ResourceCategory::Sheets, 1, 0).error().message,
              "Resource ownership accounting is inconsistent");
}

TEST(PreparationBudget, CheckPressureInOrder) {
    PreparationBudget budget(ResourceLedger::unbounded());
    // Before any observation there is no pressure to report, so the check passes.
    EXPECT_TRUE(budget.check_pressure().has_value());
    budget.apply_observation({}, with_host(8 * gib, gib, DeviceUnknown{}), {});
    EXPECT_TRUE(budget.check_pressure().has_value());
    budget.apply_observation({}, critical(), {});
    EXPECT_EQ(budget.check_pressure().error(),
              ContentError(ContentErrorKind::ResourceLimit, "Critical system memory pressure"));
    // The pressure is still critical, but the inconsistent accounts now decide the answer, and its
    // kind changes from ResourceLimit to Internal.
    detail::LedgerAccess::state(budget.ledger()).inconsistent = true;
    EXPECT_EQ(budget.check_pressure().error(),
              ContentError(ContentErrorKind::Internal, "Resource ownership accounting is inconsistent"));
}

TEST(PreparationBudget, OnlySheetsObeyTheCaps) {
    PreparationBudget budget(ResourceLedger::unbounded());
    // An observation without host facts gives the fallback caps, 384 MiB for host and 64 MiB for
    // device.
    budget.apply_observation({}, Observation{}, {});
    // Far over both caps, yet granted, because model textures are not held to them. The lease has
    // to stay alive for the next check.
    auto big = budget.reserve(ResourceCategory::ModelTextures, gib, gib);
    ASSERT_TRUE(big.has_value());
    // The caps bound a category's admission against everything in use, not only sheet bytes.
    EXPECT_EQ(budget.reserve(ResourceCategory::Sheets, 1, 0).error().message,
              "Resource allocation needs 1 host/shared bytes; 0 bytes available");
    // With the bytes given back, a sheet request of exactly both caps fits. While 1 GiB was in use
    // the room left came out as 0 and did not wrap below it.
    big->release();
    EXPECT_TRUE(budget.reserve(ResourceCategory::Sheets, 384 * mib, 64 * mib).has_value());

    const auto capped = snap(budget.ledger(), true);
    EXPECT_EQ(capped.effective_host_budget, 384 * mib);
    EXPECT_EQ(capped.effective_device_budget, 64 * mib);
    // The same ledger without caps is still unbounded: caps are applied when a category or
    // snapshot asks for them and are not written into the budget.
    EXPECT_EQ(snap(budget.ledger(), false).effective_host_budget, max64);
}

// Caps from host facts, read back through the capped snapshot of an unbounded ledger.
TEST(PreparationBudget, CapsFromObservations) {
    // The retained bytes are what the ledger already owns when the observation arrives. The caps
    // are the effective budgets expected afterwards.
    struct Case {
        std::string_view name;
        std::uint64_t retained_host, retained_device;
        Observation observation;
        std::uint64_t host_cap, device_cap;
    };
    // The host cap is the available plus the owned bytes, at most the total, less a reserve of an
    // eighth of the total but at least 512 MiB. With 16 GiB in total, 10 GiB owned and 16 GiB
    // available, the sum of 26 is cut to 16 and less 2 gives 14 GiB. If the reserve is larger than
    // the sum, the cap is 0. A device that shares host memory adds its owned bytes to the sum and
    // gets at most the host cap.
    const Case cases[] = {
        {"4 GiB keeps a 512 MiB reserve", 0, 0, with_host(4 * gib, 4 * gib), 4 * gib - 512 * mib, 64 * mib},
        {"16 GiB keeps an eighth", 0, 0, with_host(16 * gib, 16 * gib), 14 * gib, 64 * mib},
        {"owned bytes count as available", 100 * mib, 0, with_host(16 * gib, 2 * gib),
         2 * gib + 100 * mib - 2 * gib, 64 * mib},
        {"base limited to the total", 10 * gib, 0, with_host(16 * gib, 16 * gib), 14 * gib, 64 * mib},
        {"reserve larger than what is free", 0, 0, with_host(16 * gib, gib), 0, 64 * mib},
        {"shared device takes the host cap and counts device bytes", 0, 200 * mib,
         with_host(8 * gib, 4 * gib, DeviceShared{}), 4 * gib + 200 * mib - gib, 4 * gib + 200 * mib - gib},
        {"shared budget below the host cap", 0, 0, with_host(8 * gib, 8 * gib, DeviceSharedBudget{gib}),
         7 * gib, gib - 128 * mib},
        {"shared budget above the host cap", 0, 0, with_host(8 * gib, 2 * gib, DeviceSharedBudget{6 * gib}),
         gib, gib},
        {"shared budget below its reserve", 0, 0, with_host(8 * gib, 8 * gib, DeviceSharedBudget{100 * mib}),
         7 * gib, 0},
        {"dedicated device figures", 0, 300 * mib,
         with_host(8 * gib, 8 * gib, DeviceDedicatedDevice{8 * gib, 500 * mib, 3 * gib}), 7 * gib,
         3 * gib - gib + 300 * mib},
        {"dedicated device small total keeps 128 MiB", 0, 300 * mib,
         with_host(8 * gib, 8 * gib, DeviceDedicatedDevice{512 * mib, 200 * mib, 312 * mib}), 7 * gib,
         (312 - 128 + 200) * mib},
        {"dedicated budget and usage", 0, 300 * mib,
         with_host(8 * gib, 8 * gib, DeviceDedicated{4 * gib, 1 * gib}), 7 * gib,
         4 * gib - (gib - 300 * mib) - 128 * mib},
        {"dedicated usage below owned", 0, 300 * mib, with_host(8 * gib, 8 * gib, DeviceDedicated{100 * mib, 0}), 7 * gib,
         0},
        {"no host facts whatever the device", 0, 0,
         [] {
             // A dedicated device of 64 GiB does not help here: without host facts both caps are
             // the fallbacks.
             Observation o;
             o.device = DeviceDedicated{64 * gib, 0};
             return o;
         }(),
         384 * mib, 64 * mib},
    };
    // The dedicated rows give owned device bytes back, but at most as many as are reported in use.
    // In the 512 MiB row 300 MiB are owned and 200 in use, so 312 - 128 + 200 = 384 MiB. With a
    // budget of 4 GiB and 1 GiB in use, the bytes of others are 1024 - 300 = 724 MiB, which come
    // off the budget together with 128 MiB.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreparationBudget budget(ResourceLedger::unbounded());
        auto held = budget.reserve(ResourceCategory::ModelScene, c.retained_host, c.retained_device).value();
        // A lease starts as Working; moving it to Retained makes its bytes the owned ones that the
        // rows count on. It stays held until the snapshot is taken.
        ASSERT_TRUE(held.advance(ResourceLifetime::Retained).has_value());
        budget.apply_observation({}, c.observation, {});
        const auto s = snap(budget.ledger(), true);
        EXPECT_EQ(s.effective_host_budget, c.host_cap);
        EXPECT_EQ(s.effective_device_budget, c.device_cap);
    }
}

TEST(PreparationBudget, ObservationSetsSharedMemoryAndPressure) {
    PreparationBudget budget(ResourceLedger::unbounded());
    // The flag is set when the device shares host memory and no cgroup constraint is known. The
    // two steps below each take away one half of that.
    budget.apply_observation({}, with_host(8 * gib, 8 * gib, DeviceSharedBudget{gib}), {});
    EXPECT_TRUE(snap(budget.ledger()).shared_without_host_constraint);
    budget.apply_observation({}, with_host(8 * gib, 8 * gib, DeviceShared{}), HostConstraint{gib, std::nullopt});
    EXPECT_FALSE(snap(budget.ledger()).shared_without_host_constraint);
    // The constraint's limit lowers the effective host budget; caps do not touch it.
    EXPECT_EQ(snap(budget.ledger()).effective_host_budget, gib);
    // Every observation replaces the constraint as well, so the limit of 1 GiB is gone here. The
    // flag is false this time because the device is dedicated.
    budget.apply_observation({}, with_host(8 * gib, 8 * gib, DeviceDedicated{gib, 0}), {});
    EXPECT_FALSE(snap(budget.ledger()).shared_without_host_constraint);
    EXPECT_EQ(detail::LedgerAccess::state(budget.ledger()).pressure, MemoryPressure::Normal);
}

TEST(PreparationBudget, ConstraintRemainingCountsWorkSinceTheSample) {
    PreparationBudget budget(ResourceLedger::unbounded());
    auto working = budget.reserve_host(100).value();
    const WorkingSample sample = budget.working_sample();
    EXPECT_EQ(sample, (WorkingSample{100, 100}));
    // Admitted between the sample and the observation: the cgroup reading may not show it yet.
    auto between = budget.reserve_host(30).value();
    // The remaining 1000 lose the 100 bytes that were working at the sample and the 30 admitted
    // since, which is how far the running count rose from 100 to 130. That leaves 870.
    budget.apply_observation(sample, Observation{}, HostConstraint{10'000, 1000});
    // A reference into the live state, so the later checks read the new figures without asking
    // again.
    auto& state = detail::LedgerAccess::state(budget.ledger());
    ASSERT_TRUE(state.host_constraint.has_value());
    EXPECT_EQ(state.host_constraint->remaining, 1000u - 100 - 30);

    // New admissions draw the figure down at once, without another observation: 870 - 70 = 800.
    auto more = budget.reserve_host(70).value();
    EXPECT_EQ(state.host_constraint->remaining, 800u);
    EXPECT_EQ(budget.reserve_host(801).error().message,
              "Linux cgroup memory limit: request needs 801 host bytes; 800 bytes available");

    // All 200 bytes held are working in this sample, more than the 100 that remain, so the figure
    // stops at 0 and does not wrap.
    budget.apply_observation(budget.working_sample(), Observation{}, HostConstraint{10'000, 100});
    EXPECT_EQ(state.host_constraint->remaining, 0u);
    budget.apply_observation(budget.working_sample(), Observation{}, std::nullopt);
    EXPECT_FALSE(state.host_constraint.has_value());
}

TEST(PreparationBudget, HostAvailableBelowAFreshSample) {
    PreparationBudget budget(ResourceLedger::unbounded());
    // With no host sample the answer is false even for the largest threshold, so missing facts are
    // not taken for low memory.
    EXPECT_FALSE(budget.host_available_below(max64));
    budget.apply_observation({}, with_host(8 * gib, gib), {});
    // The comparison is strict: exactly 1 GiB available is not below 1 GiB.
    EXPECT_FALSE(budget.host_available_below(gib));
    EXPECT_TRUE(budget.host_available_below(gib + 1));
    // An observation without host facts also takes away the earlier sample, so the same question
    // is false again.
    budget.apply_observation({}, Observation{}, {});
    EXPECT_FALSE(budget.host_available_below(gib + 1));
}

TEST(InitialAdmission, FirstAdmissionLeavesAStandingReserve) {
    PreparationBudget budget(ResourceLedger::default_limited());
    // The caller owns the slot. An empty one tells admit() to set the reserve up, and a filled one
    // that it is already there.
    std::optional<reservation::Lease> slot;
    auto first = initial_admission::admit(budget, slot);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->host_bytes(), 32 * mib);
    EXPECT_EQ(first->category(), ResourceCategory::Preparation);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->host_bytes(), 8 * mib);
    // 32 MiB for the work and 8 MiB in the slot were asked for as one request of 40 MiB.
    EXPECT_EQ(snap(budget.ledger()).host_used, 40 * mib);

    // The reserve already stands, so the total grows by 32 MiB, from 40 to 72, and not by another
    // 40.
    auto second = initial_admission::admit(budget, slot);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->host_bytes(), 32 * mib);
    EXPECT_EQ(slot->host_bytes(), 8 * mib);
    EXPECT_EQ(snap(budget.ledger()).host_used, 72 * mib);

    first->release();
    second->release();
    slot.reset();
    EXPECT_EQ(snap(budget.ledger()).host_used, 0u);
}

TEST(InitialAdmission, RefusalIsPausedAndChangesNothing) {
    // One MiB short of the 40 needed. The 32 MiB for the work would fit by themselves, but
    // admission is for both parts or neither, so the slot stays empty and no bytes are in use.
    PreparationBudget budget(ResourceLedger(39 * mib, 0, false));
    std::optional<reservation::Lease> slot;
    auto refused = initial_admission::admit(budget, slot);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ContentError(ContentErrorKind::ResourceLimit,
                                            "Initial image preparation paused: Resource allocation needs 41943040 "
                                            "host/shared bytes; 40894464 bytes available"));
    EXPECT_FALSE(slot.has_value());
    EXPECT_EQ(snap(budget.ledger()).host_used, 0u);

    // With a standing reserve already held, only 32 MiB are asked for.
    PreparationBudget roomy(ResourceLedger(40 * mib, 0, false));
    // 8 MiB held and 32 MiB asked for fill the limit of 40 MiB exactly. Without the filled slot
    // the result would look the same, so the slot has to be set before the call.
    slot.emplace(roomy.reserve_host(8 * mib).value());
    EXPECT_TRUE(initial_admission::admit(roomy, slot).has_value());
}

}  // namespace
}  // namespace korvel_content::preparation_budget

namespace korvel_content::preparation_budget {
namespace {

// Caps and host samples age on the ledger's clock: fresh for under 6 seconds.
TEST(PreparationBudget, ObservationsAgeOnTheLedgerClock) {
    auto clock = std::make_shared<korvel_base::FakeClock>();
    // The ledger takes the clock, so the age of an observation is set by the advances below and
    // not by real time.
    PreparationBudget budget(ResourceLedger::unbounded(clock));
    budget.apply_observation({}, with_host(16 * gib, 16 * gib, DeviceShared{}), {});
    // The device shares host memory, so its cap is 14 GiB as well. The sheet request further down
    // relies on that: its 1 GiB of device bytes is far over the fallback of 64 MiB.
    EXPECT_EQ(snap(budget.ledger(), true).effective_host_budget, 14 * gib);
    EXPECT_TRUE(budget.host_available_below(16 * gib + 1));

    // One nanosecond short of 6 seconds: the caps and the host sample still hold.
    clock->advance(std::chrono::nanoseconds(5'999'999'999));
    EXPECT_TRUE(budget.reserve(ResourceCategory::Sheets, gib, gib).has_value());
    EXPECT_TRUE(budget.host_available_below(16 * gib + 1));

    // At exactly 6 seconds both are stale. The host question turns false, as if there were no
    // sample, and the caps drop from 14 GiB to the fallbacks.
    clock->advance(std::chrono::nanoseconds(1));
    EXPECT_FALSE(budget.host_available_below(16 * gib + 1));
    const auto stale = snap(budget.ledger(), true);
    EXPECT_EQ(stale.effective_host_budget, 384 * mib);
    EXPECT_EQ(stale.effective_device_budget, 64 * mib);
    EXPECT_EQ(budget.reserve(ResourceCategory::Sheets, 0, 64 * mib + 1).error().message,
              "Resource allocation needs 67108865 device bytes; 67108864 bytes available");
    EXPECT_EQ(budget.reserve(ResourceCategory::Sheets, 384 * mib + 1, 0).error().message,
              "Resource allocation needs 402653185 host/shared bytes; 402653184 bytes available");
    // Categories other than sheets are not held to the caps, so their going stale changes nothing
    // for render targets.
    EXPECT_TRUE(budget.reserve(ResourceCategory::RenderTargets, gib, gib).has_value());

    // Stale caps only ever lower: small caps stay as they were.
    budget.apply_observation({}, with_host(gib, 700 * mib), {});
    clock->advance(std::chrono::seconds(60));
    // An eighth of 1 GiB would be 128 MiB, so the least reserve of 512 MiB applies and leaves 188
    // MiB. That is under the fallback of 384 MiB and so stays in force after it has gone stale.
    EXPECT_EQ(snap(budget.ledger(), true).effective_host_budget, 700 * mib - 512 * mib);
}

}  // namespace
}  // namespace korvel_content::preparation_budget

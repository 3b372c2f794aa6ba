// The sheet tile state's memory reservations: targets from the need, the sizing figures and the
// budget's figures; shrinking, compacting and growing one lease per frame.
#include "host/reservations.hpp"

#include <gtest/gtest.h>

#include "korvel_content/preparation_budget.hpp"
#include "render/sheets/texture_memory.hpp"
#include "render/sheets/tiles/renderer.hpp"
#include "shell_frames.hpp"

namespace reservations_test {
namespace {

using namespace host::reservations;
using korvel_content::preparation_budget::MemorySnapshot;
using korvel_content::preparation_budget::PreparationBudget;
using korvel_content::reservation::BytePair;
using korvel_content::reservation::ResourceLedger;

constexpr std::uint64_t mib = 1 << 20;

PreparationBudget budget(std::uint64_t host, std::uint64_t device) { return PreparationBudget(ResourceLedger(host, device, false)); }

Inputs needing(std::uint64_t host, std::uint64_t device) {
    Inputs in;
    in.need.host = {host / 2, host - host / 2, 0};
    in.need.device = {0, device, 0};
    return in;
}

TEST(TileReservations, Targets) {
    struct Case {
        const char* name;
        Inputs in;
        BytePair own;
        BytePair expected;
    };
    Inputs steady = needing(10 * mib, 4 * mib);
    steady.steady = true;
    steady.need.host_base = 20 * mib;
    steady.need.device_base = 8 * mib;
    steady.need.device_headroom = 2 * mib;
    steady.need.host_reserve = 5 * mib;
    steady.snapshot = MemorySnapshot{100 * mib, 30 * mib, 1000 * mib, 200 * mib, false};

    Inputs extra = steady;
    extra.extra = ExtraReservation{60 * mib, 30 * mib, 7};

    // 100 MiB free on the host and a floor (H0 + 3 D0) above it.
    Inputs pressed = needing(1 * mib, 1 * mib);
    pressed.steady = true;
    pressed.need.host_base = 40 * mib;
    pressed.need.device_base = 30 * mib;
    pressed.need.device_headroom = 500 * mib;
    pressed.snapshot = MemorySnapshot{0, 0, 100 * mib, 1000 * mib, true};
    const std::uint64_t allowance = (98'828'288ull * 8 / 100) & ~3ull;  // 8 % of 94.25 MiB

    Inputs roomy = pressed;
    roomy.snapshot->host_limit = 1000 * mib;

    Inputs saturated = needing(~0ull, ~0ull);
    saturated.need.host = {~0ull, ~0ull, ~0ull};
    saturated.snapshot = MemorySnapshot{~0ull, ~0ull, 0, 0, true};

    const Case cases[] = {
        {"no snapshot: the needs", needing(10 * mib, 4 * mib), {}, {10 * mib, 4 * mib}},
        {"not steady: caps are the needs", [&] {
             Inputs in = steady;
             in.steady = false;
             return in;
         }(), {}, {10 * mib, 4 * mib}},
        // Caps: device 8 + 2, host 20 + 2 × 10; own leases count as free.
        {"steady: up to the caps", steady, {30 * mib, 10 * mib}, {40 * mib, 10 * mib}},
        {"steady with an extra reservation", extra, {}, {80 * mib, 38 * mib}},
        {"under pressure, floor above the free memory", pressed, {}, {100 * mib - allowance, allowance}},
        // Floor 130 MiB below 1000 MiB: the allowance 1000 − (40 + 60) leaves the device its cap.
        {"under pressure, room above the floor", roomy, {}, {1000 * mib - 530 * mib, 530 * mib}},
        {"sums saturate, differences stop at 0", saturated, {}, {~0ull, ~0ull}},
    };
    for (const Case& c : cases) EXPECT_EQ(targets(c.in, c.own), c.expected) << c.name;
    EXPECT_EQ(allowance, 7'906'260u);
}

TEST(TileReservations, WithoutASnapshotTheLeasesFollowTheNeed) {
    PreparationBudget b = budget(1024 * mib, 1024 * mib);
    Leases leases;
    EXPECT_EQ(step(leases, needing(10 * mib, 4 * mib), &b), (Totals{10 * mib, 4 * mib, false, std::nullopt}));
    ASSERT_EQ(leases.size(), 1u);
    // Growing: one more lease for the difference.
    EXPECT_EQ(step(leases, needing(16 * mib, 4 * mib), &b), (Totals{16 * mib, 4 * mib, false, std::nullopt}));
    ASSERT_EQ(leases.size(), 2u);
    EXPECT_EQ(leases[1].host_bytes(), 6 * mib);
    EXPECT_EQ(leases[1].device_bytes(), 0u);
    EXPECT_EQ(leases[1].category(), korvel_content::reservation::ResourceCategory::Sheets);
    // Shrinking from the last lease back; the emptied one goes.
    EXPECT_EQ(step(leases, needing(7 * mib, 1 * mib), &b), (Totals{7 * mib, 1 * mib, false, std::nullopt}));
    ASSERT_EQ(leases.size(), 1u);
    EXPECT_EQ(leases[0].host_bytes(), 7 * mib);
    EXPECT_EQ(b.ledger().snapshot(false)->host_used, 7 * mib);
    // Nothing needed: nothing held.
    EXPECT_EQ(step(leases, needing(0, 0), &b), (Totals{0, 0, false, std::nullopt}));
    EXPECT_TRUE(leases.empty());
}

TEST(TileReservations, RefusedRequestsAreHalved) {
    // 10 MiB and 4 MiB are refused, so are 5 and 2; 2.5 and 1 fit.
    PreparationBudget b = budget(3 * mib, 3 * mib / 2);
    Leases leases;
    EXPECT_EQ(step(leases, needing(10 * mib, 4 * mib), &b), (Totals{5 * mib / 2, 1 * mib, false, std::nullopt}));
    ASSERT_EQ(leases.size(), 1u);
    // Nothing fits at all: no lease, and the step still ends.
    PreparationBudget full = budget(0, 0);
    Leases none;
    EXPECT_EQ(step(none, needing(10 * mib, 4 * mib), &full), (Totals{0, 0, false, std::nullopt}));
    EXPECT_TRUE(none.empty());
}

TEST(TileReservations, AFullListIsNotGrown) {
    PreparationBudget b = budget(1024 * mib, 1024 * mib);
    Leases leases;
    for (std::size_t i = 0; i < limits::leases; ++i) leases.push_back(*b.reserve(limits::work_kind, mib, 0));
    EXPECT_EQ(step(leases, needing(200 * mib, 0), &b).host, 128 * mib);
    EXPECT_EQ(leases.size(), 128u);
    // One fewer: it grows again.
    leases.pop_back();
    EXPECT_EQ(step(leases, needing(200 * mib, 0), &b).host, 200 * mib);
    EXPECT_EQ(leases.size(), 128u);
}

TEST(TileReservations, TheExtraTagComesBack) {
    Inputs in = needing(mib, 0);
    in.extra = ExtraReservation{0, 0, 0x0102};
    Leases leases;
    EXPECT_EQ(step(leases, in, nullptr).tag, 0x0102);
    EXPECT_TRUE(leases.empty());  // no budget: nothing to grow from
}

}  // namespace

// ---- The host's step each frame ----

namespace {

// A tile state that needs a fixed amount and keeps what it was given.
struct SizedTiles final : ui::shell::SheetTiles {
    TileMemoryNeed need;
    std::vector<Totals> stored;
    void reset(bool) override {}
    void trim() override {}
    void set_pause(bool) override {}
    void set_ring_count(std::uint8_t) override {}
    bool work_pending() const override { return false; }
    std::size_t resident_count() const override { return 0; }
    std::optional<ui::status::SheetStatus> status() const override { return std::nullopt; }
    bool warning() const override { return false; }
    std::optional<TileMemoryNeed> memory_need() const override { return need; }
    void store_reservations(std::uint64_t host, std::uint64_t device, bool steady) override {
        stored.push_back({host, device, steady, std::nullopt});
    }
};

TEST(TileReservations, TheHostSizesThemOncePerFrame) {
    shell_test::ShellFrames f;
    f.app().preparation_budget = PreparationBudget(ResourceLedger(1024 * mib, 1024 * mib, false));
    auto tiles = std::make_shared<SizedTiles>();
    tiles->need.host = {3 * mib, 0, 0};
    tiles->need.device = {0, 0, 1 * mib};
    f.host.tiles = tiles;
    f.run();
    ASSERT_EQ(tiles->stored.size(), 1u);
    EXPECT_EQ(tiles->stored[0], (Totals{3 * mib, 1 * mib, false, std::nullopt})) << "at home: not steady, the need";
    EXPECT_EQ(f.host.tile_leases.size(), 1u);
    EXPECT_EQ(f.app().preparation_budget->ledger().snapshot(false)->host_used, 3 * mib);

    // A sheet viewed steadily: up to the caps (no base figures here, so the need again).
    f.open_sheet();
    f.run();
    ASSERT_EQ(tiles->stored.size(), 2u);
    EXPECT_TRUE(tiles->stored[1].steady);
    EXPECT_EQ(tiles->stored[1].host, 3 * mib);
}


// The real tile renderer through the host's step: its need and sizing figures size the leases,
// and the totals become its allowances.
TEST(TileReservations, TheTileRendererIsGivenWhatTheHostReserved) {
    shell_test::ShellFrames f;
    f.app().preparation_budget = PreparationBudget(ResourceLedger(1024 * mib, 1024 * mib, false));
    host::services::install_tile_renderer(f.host);
    auto& state = f.host.tile_renderer->state();
    const auto ledger = [&] { return *f.app().preparation_budget->ledger().snapshot(false); };

    // Nothing shown and nothing needed: nothing reserved, and no preparation may start.
    f.run();
    EXPECT_EQ(state.host_allowance, 0u);
    EXPECT_EQ(state.device_allowance, 0u);
    EXPECT_FALSE(state.allowance_held);
    EXPECT_TRUE(f.host.tile_leases.empty());

    // A view's figures while not viewing steadily: exactly the need (the next preparation's
    // working bytes; the visible bytes not resident and one arriving tile on the device).
    state.largest_working = 2 * mib;
    state.focus_allowance = 1 * mib;
    state.largest_device = 67'600;
    state.visible_device_bytes = 1 * mib;
    f.run();
    EXPECT_EQ(state.host_allowance, 2 * mib);
    EXPECT_EQ(state.device_allowance, 1 * mib + 67'600);
    EXPECT_TRUE(state.allowance_held);
    EXPECT_FALSE(state.steady_viewing);
    EXPECT_EQ(ledger().host_used, 2 * mib);
    EXPECT_EQ(ledger().device_used, 1 * mib + 67'600);

    // Viewed steadily: the device up to its ceiling and one tile of headroom, the host up to one
    // preparation plus twice that (the ledger has room for both).
    f.open_sheet();
    f.run();
    ASSERT_EQ(state.device_budget, 64 * mib) << "the local decision's ceiling";
    const std::uint64_t device_cap = 64 * mib + 67'600;
    EXPECT_TRUE(state.steady_viewing);
    EXPECT_EQ(state.device_allowance, device_cap);
    EXPECT_EQ(state.host_allowance, 2 * mib + 2 * device_cap);
    EXPECT_EQ(ledger().host_used, state.host_allowance);
    EXPECT_EQ(f.host.tile_leases.size(), 2u);

    // A smaller ledger binds: the device takes what is free, and the host memory lent to the
    // source's caches (192 − 2 × 1 − 2 MiB under the local decision) leaves the host its need.
    f.app().preparation_budget = PreparationBudget(ResourceLedger(40 * mib, 16 * mib, false));
    f.host.tile_leases.clear();
    f.run();
    EXPECT_EQ(state.device_allowance, 16 * mib);
    EXPECT_EQ(state.host_allowance, 2 * mib);
}

// The tiles take all the device memory free in a steady view; a drawing texture refused for
// want of it gets that room from the next step and keeps it once granted.
TEST(TileReservations, DrawingTexturesWaitingForMemoryAreLeftRoom) {
    namespace drawing = render::sheets::texture_memory;
    shell_test::ShellFrames f;
    const ResourceLedger ledger(1024 * mib, 16 * mib, false);
    f.app().preparation_budget = PreparationBudget(ledger);
    const auto memory = drawing::store(f.ctx(), ledger);
    host::services::install_tile_renderer(f.host);
    auto& state = f.host.tile_renderer->state();
    state.largest_working = 2 * mib;
    state.largest_device = 67'600;
    f.open_sheet();
    f.run();
    ASSERT_EQ(state.device_allowance, 16 * mib) << "the whole device";

    // 512 × 512 takes 1 MiB of device memory.
    ASSERT_FALSE(drawing::reserve(f.ctx(), 512, 512));
    EXPECT_EQ(drawing::waiting(memory).second, 1 * mib);
    f.run();
    EXPECT_EQ(state.device_allowance, 15 * mib);
    f.run();
    EXPECT_EQ(state.device_allowance, 15 * mib) << "still left free while the texture waits";
    auto granted = drawing::reserve(f.ctx(), 512, 512);
    ASSERT_TRUE(granted && *granted);
    EXPECT_EQ(drawing::waiting(memory), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    f.run();
    EXPECT_EQ(state.device_allowance, 15 * mib) << "the granted texture counts as used elsewhere";
    EXPECT_EQ(ledger.snapshot(false)->device_used, 16 * mib);
}

}  // namespace
}  // namespace reservations_test

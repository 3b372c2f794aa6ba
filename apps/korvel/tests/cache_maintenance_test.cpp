// Drawing-cache maintenance runs: their report, one run at a time, and the runs that cannot be.

#include "runtime/launch/cache_maintenance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "disk_cache_fixture.hpp"

namespace cache_maintenance_test {
namespace {

namespace dc = platform::disk_cache;
using disk_cache_fixture::Folder;
using runtime::launch::CacheMaintenance;
using runtime::launch::MaintenanceReport;

// Polls until the run's report has come.
void settle(CacheMaintenance& maintenance) {
    // At most 2000 polls with 1 ms between them, so a run that hangs fails the test after a little
    // over two seconds instead of blocking it. The poll that takes the report drops the receiver,
    // which ends the loop.
    for (int i = 0; i < 2000 && maintenance.receiver; ++i) {
        runtime::launch::poll_cache_maintenance(maintenance);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(maintenance.receiver);
}

TEST(CacheMaintenance, Reports) {
    Folder f;
    // The two drawings add up to the 42 bytes of the first report. The 5 bytes of notes.txt are
    // not counted, and the file must outlive the clearing.
    f.place("a.ktx2", 30);
    f.place("b.png", 12);
    f.place("notes.txt", 5);
    auto cache = f.cache();
    const std::string location = f.folder.string();
    // The order of the rows matters: measuring comes first because clearing leaves 0 bytes, and
    // the busy row needs the earlier runs to have taken the folder.
    const struct {
        std::string_view name;
        bool clear;
        bool busy;
        MaintenanceReport report;
    } cases[] = {
        {"measure", false, false, {42, location, std::nullopt, false, false, false}},
        {"clear and measure", true, false, {0, location, std::nullopt, false, false, true}},
        {"measure a folder another owner holds", false, true,
         {std::nullopt, location, "Cache busy or unavailable: lock acquisition failed because the operation would block",
          false, false, false}},
    };
    // Atomic because the wake may be called from the thread of the run.
    std::atomic<int> wakes{0};
    auto wake = std::make_shared<const std::function<void()>>([&] { ++wakes; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cache of the earlier rows owns the folder by now.
        auto measured = c.busy ? f.cache() : cache;
        // A new object per row, so no state or receiver is left from the row before.
        CacheMaintenance maintenance;
        runtime::launch::start_cache_maintenance(maintenance, c.clear, measured, wake);
        // The state shows the run as soon as start returns, before any poll.
        EXPECT_TRUE(maintenance.state.running);
        EXPECT_EQ(maintenance.state.clearing, c.clear);
        EXPECT_EQ(maintenance.state.location, location);
        // A second request while the first runs is dropped.
        runtime::launch::start_cache_maintenance(maintenance, !c.clear, measured, wake);
        // The second request asked for the opposite, so an unchanged flag shows that it was
        // dropped.
        EXPECT_EQ(maintenance.state.clearing, c.clear);
        settle(maintenance);
        EXPECT_EQ(maintenance.state, c.report);
    }
    // One wake per accepted run, the one that failed on the busy folder included, and none for the
    // three dropped requests.
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_TRUE(f.has("notes.txt"));
}

TEST(CacheMaintenance, RunsThatCannotStart) {
    CacheMaintenance maintenance;
    // Without a cache there is nothing to run: the failure is written at once, and no receiver is
    // left that a poll could wait on.
    runtime::launch::start_cache_maintenance(maintenance, true, nullptr, nullptr);
    EXPECT_EQ(maintenance.state.failure, "Generated drawing-cache storage is unavailable");
    EXPECT_FALSE(maintenance.state.running);
    EXPECT_FALSE(maintenance.receiver);

    Folder f;
    korvel_base::RefusingSpawner refusing;
    // The spawner refuses the thread, so start has to take back the running state; otherwise later
    // requests would be dropped as if a run were under way.
    runtime::launch::start_cache_maintenance(maintenance, false, f.cache(), nullptr, refusing);
    EXPECT_EQ(maintenance.state.failure, "Could not start cache maintenance: Resource temporarily unavailable (os error 11)");
    EXPECT_FALSE(maintenance.state.running);
    EXPECT_FALSE(maintenance.receiver);
    EXPECT_EQ(refusing.refused(), std::vector<std::string>{"drawing-cache-maintenance"});

    // A run that went away without its report.
    auto [sender, receiver] = korvel_base::Channel<MaintenanceReport>::one_slot();
    // Builds a run under way by hand, so that the test decides when its sender goes.
    maintenance.state.running = true;
    maintenance.receiver = std::move(receiver);
    runtime::launch::poll_cache_maintenance(maintenance);
    // An empty channel whose sender still exists means the run is not done, so the poll keeps
    // waiting.
    EXPECT_TRUE(maintenance.receiver);
    { auto gone = std::move(sender); }
    // The sender was destroyed at the end of the inner block without sending. The poll must tell
    // this from an empty channel and end the run with a failure, or it would show as running for
    // good.
    runtime::launch::poll_cache_maintenance(maintenance);
    EXPECT_FALSE(maintenance.receiver);
    EXPECT_FALSE(maintenance.state.running);
    EXPECT_EQ(maintenance.state.failure, "Cache maintenance stopped before completion");
}

}  // namespace
}  // namespace cache_maintenance_test

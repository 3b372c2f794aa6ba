/*
 * Checks a progress cell that one side publishes to while another takes snapshots or watches an
 * update count. The value and count sit behind one lock that can be poisoned, and a snapshot gives
 * up instead of waiting for it.
 */
#include "korvel_app/application/progress.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace progress_test {
using namespace korvel_app::application::progress;

TEST(ProgressCell, PublishSnapshotAndWatch) {
    auto cell = ProgressCell::create();
    EXPECT_EQ(snapshot(*cell), std::nullopt);
    EXPECT_EQ(watch(cell).second, 0u);

    // The third member is wider than 32 bits, so a cell that cut it to its low half would return 9
    // and fail the comparison.
    const ProgressValue value{1, 3, (std::uint64_t{5} << 32) | 9, 42};
    publish(*cell, value);
    EXPECT_EQ(snapshot(*cell), value);
    auto [shared, changes] = watch(cell);
    EXPECT_EQ(shared.get(), cell.get());
    EXPECT_EQ(changes, 1u);

    // "No value" still counts as an update.
    publish(*cell, ProgressValue{0, no_value_stage, 0, 0});
    EXPECT_EQ(snapshot(*cell), std::nullopt);
    EXPECT_EQ(watch(cell).second, 2u);
}

TEST(ProgressCell, SnapshotNeverWaitsForAWriter) {
    auto cell = ProgressCell::create();
    publish(*cell, ProgressValue{0, 1, 0, 0});
    // The lock stays held until the viewer has been joined, so a snapshot that waited for it would
    // hang the test.
    auto held = cell->state().lock();
    ASSERT_TRUE(held);
    // Starts with a value, so the final nullopt can only come from the snapshot.
    std::optional<ProgressValue> seen = ProgressValue{};
    std::thread viewer([&] { seen = snapshot(*cell); });
    viewer.join();
    EXPECT_EQ(seen, std::nullopt);
}

TEST(ProgressCell, PoisonedCellChangesNothing) {
    auto cell = ProgressCell::create();
    publish(*cell, ProgressValue{0, 1, 0, 0});
    try {
        // Unwinding destroys the guard during the exception, and that is what poisons the lock.
        auto guard = cell->state().lock();
        throw 1;  // a writer that fails while holding the lock
    } catch (int) {
    }
    ASSERT_TRUE(cell->state().is_poisoned());
    publish(*cell, ProgressValue{0, 4, 0, 0});
    EXPECT_EQ(snapshot(*cell), std::nullopt);
    // The count reads 0 although one publish succeeded before the poisoning.
    EXPECT_EQ(watch(cell).second, 0u);
}
}  // namespace progress_test

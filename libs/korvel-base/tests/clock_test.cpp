#include "korvel_base/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvel_base {
namespace clock_test {
namespace {

using namespace std::chrono_literals;

TEST(Instant, ArithmeticSaturates) {
    const Instant a = Instant::from_nanos(100);
    EXPECT_EQ((a + 50ns).nanos(), 150);
    EXPECT_EQ((a - 30ns).nanos(), 70);
    EXPECT_EQ((a + 50ns).saturating_since(a), 50ns);
    EXPECT_EQ(a.saturating_since(a + 50ns), 0ns);
    EXPECT_EQ(Instant::max() + 1s, Instant::max());
    EXPECT_EQ((Instant::from_nanos(-5) - Duration::max()).nanos(), std::numeric_limits<std::int64_t>::min());
}

TEST(SystemClock, MonotonicAndShortWaitsReturn) {
    const auto& clock = *system_clock();
    const Instant a = clock.now();
    const Instant b = clock.now();
    EXPECT_LE(a, b);
    EXPECT_GT(clock.wall_now().time_since_epoch(), std::chrono::hours(24 * 365 * 50));
    clock.sleep_for(1ms);
    EXPECT_GE(clock.now().saturating_since(a), 1ms);
    // A deadline already in the past reports at once.
    auto point = std::make_shared<WaitPoint>();
    std::unique_lock lock(point->mutex);
    EXPECT_TRUE(clock.wait_until(point, lock, a));
}

TEST(FakeClock, MovesOnlyWhenAdvanced) {
    FakeClock clock;
    const Instant start = clock.now();
    const WallTime wall = clock.wall_now();
    EXPECT_EQ(clock.now(), start);
    clock.advance(250ms);
    EXPECT_EQ(clock.now().saturating_since(start), 250ms);
    EXPECT_EQ(clock.wall_now() - wall, 250ms);
    clock.set_wall(WallTime(std::chrono::seconds(5)));
    EXPECT_EQ(clock.wall_now(), WallTime(std::chrono::seconds(5)));
    EXPECT_EQ(clock.now().saturating_since(start), 250ms);
}

TEST(FakeClock, SleepEndsOnlyWhenTheDeadlineIsReached) {
    auto clock = std::make_shared<FakeClock>();
    const Instant deadline = clock->now() + 10s;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock->sleep_until(deadline);
        woke = true;
    });
    ASSERT_TRUE(clock->wait_for_waiters(1));
    clock->advance(9s);
    // Not due yet: the sleeper waits again for the same deadline.
    ASSERT_TRUE(clock->wait_for_waiters(1));
    EXPECT_FALSE(woke.load());
    clock->advance(1s);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(clock->waiters(), 0u);
}

}  // namespace
}  // namespace clock_test
}  // namespace korvel_base

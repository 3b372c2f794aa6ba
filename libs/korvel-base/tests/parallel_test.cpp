// Work shared among the calling thread and named helpers: every index once, with or without the
// helpers, and a throwing share answered as a failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korvel_base/parallel.hpp"
#include "korvel_base/thread.hpp"

namespace parallel_test {
namespace {

TEST(ParallelWork, DoesEveryIndexOnceOnNamedThreadsAndWithoutThem) {
    std::vector<std::atomic<int>> seen(1000);
    std::atomic<int> named{0};
    ASSERT_TRUE(korvel_base::parallel::for_each_index("korvel-texture-encode", seen.size(), 4, [&](std::size_t i) {
        seen[i].fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (korvel_base::current_thread_name() == "korvel-texture-encode") named.fetch_add(1);
    }));
    EXPECT_TRUE(std::ranges::all_of(seen, [](const auto& n) { return n.load() == 1; }));
    EXPECT_GT(named.load(), 0);
    // No helper can start: the calling thread does it all.
    korvel_base::RefusingSpawner refusing;
    std::vector<int> alone(100, 0);
    ASSERT_TRUE(korvel_base::parallel::for_each_index("korvel-texture-encode", alone.size(), 4,
                                                      [&](std::size_t i) { ++alone[i]; }, refusing));
    EXPECT_TRUE(std::ranges::all_of(alone, [](int n) { return n == 1; }));
    // The first refusal ends the asking: the system is short of threads.
    EXPECT_EQ(refusing.refused().size(), 1u);
    // A throwing share is a failure answered, not an exception.
    EXPECT_FALSE(korvel_base::parallel::for_each_index("korvel-texture-encode", 50, 3, [](std::size_t i) {
        if (i == 17) throw std::runtime_error("no");
    }));
}

}  // namespace
}  // namespace parallel_test

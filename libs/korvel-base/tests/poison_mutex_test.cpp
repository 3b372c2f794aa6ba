/*
 * Checks a mutex that owns its value and remembers when a holder left by an exception. lock()
 * answers with a guard, or with an error that itself holds the guard, so a poisoned value can
 * still be read and repaired. The flag is set as the guard is destroyed during unwinding, or by
 * poison(), and later holders that end normally leave it set. try_lock() also tells a lock that is
 * taken from one that is poisoned.
 */
#include "korvel_base/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "korvel_base/thread.hpp"

namespace korvel_base {
namespace poison_mutex_test {
namespace {

TEST(PoisonMutex, LockGivesTheValueAndKeepsChanges) {
    PoisonMutex<std::string> m("a");
    {
        auto g = m.lock();
        ASSERT_TRUE(g);
        **g += "b";
    }
    // The first guard has to be gone by now, or this lock() would wait for its own thread.
    auto g = m.lock();
    ASSERT_TRUE(g);
    EXPECT_EQ(**g, "ab");
    EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonMutex, ExceptionWhileHoldingPoisonsButTheValueStaysReachable) {
    PoisonMutex<int> m(1);
    try {
        auto g = m.lock();
        **g = 2;
        throw std::runtime_error("half done");
    } catch (const std::runtime_error&) {
    }
    // Unwinding destroyed g before the handler ran, so the flag is set by now.
    EXPECT_TRUE(m.is_poisoned());

    auto g = m.lock();
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().text(), "poisoned lock: another task failed inside");
    // The lock is held by the failure: try_lock elsewhere must see it as taken.
    EXPECT_EQ(*g.error().guard(), 2);
    auto held = std::move(g.error()).into_guard();
    *held = 3;
    EXPECT_EQ(*held, 3);
}

TEST(PoisonMutex, GuardMadeAndDroppedInsideACatchDoesNotPoison) {
    PoisonMutex<int> m(0);
    try {
        throw std::runtime_error("unrelated");
    } catch (...) {
        // The exception is already caught here and nothing is unwinding when g is dropped, so the
        // guard must not take it for a failure of its holder.
        auto g = m.lock();
        ASSERT_TRUE(g);
        **g = 5;
    }
    EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonMutex, ThreadEndingByAnExceptionPoisons) {
    auto m = std::make_shared<PoisonMutex<int>>(0);
    auto handle = spawn("korvel-test-poison", [m] {
        auto g = m->lock();
        **g = 7;
        throw std::runtime_error("worker fault");
    });
    ASSERT_TRUE(handle);
    auto joined = handle->join();
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().message, "worker fault");
    EXPECT_TRUE(m->is_poisoned());
    auto g = m->lock();
    ASSERT_FALSE(g);
    EXPECT_EQ(*g.error().guard(), 7);
}

TEST(PoisonMutex, TryLockTellsBusyFromPoisoned) {
    PoisonMutex<int> m(4);
    {
        auto held = m.lock();
        ASSERT_TRUE(held);
        // Another thread: a std::mutex may not be tried again by its holder.
        std::thread other([&] {
            auto t = m.try_lock();
            ASSERT_FALSE(t);
            EXPECT_TRUE(t.error().would_block());
            EXPECT_FALSE(t.error().poisoned());
        });
        other.join();
    }
    {
        auto t = m.try_lock();
        ASSERT_TRUE(t);
        EXPECT_EQ(**t, 4);
    }
    m.poison();
    auto t = m.try_lock();
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().poisoned());
    EXPECT_EQ(t.error().text(), "poisoned lock: another task failed inside");
    EXPECT_EQ(*t.error().poison_error().guard(), 4);
}

TEST(PoisonMutex, PoisonStaysAfterLaterCleanHolders) {
    PoisonMutex<int> m(0);
    m.poison();
    { auto g = m.lock(); }
    { auto g = m.lock(); }
    EXPECT_TRUE(m.is_poisoned());
    EXPECT_FALSE(m.lock());
}

TEST(PoisonMutex, MovedGuardKeepsItsOwnExceptionCount) {
    PoisonMutex<int> m(0);
    try {
        auto g = m.lock();
        // The guard inside g is moved out, so the poisoning must follow moved, and the emptied one
        // must do no harm as both unwind.
        auto moved = std::move(*g);
        *moved = 1;
        throw std::logic_error("x");
    } catch (...) {
    }
    EXPECT_TRUE(m.is_poisoned());
}

}  // namespace
}  // namespace poison_mutex_test
}  // namespace korvel_base

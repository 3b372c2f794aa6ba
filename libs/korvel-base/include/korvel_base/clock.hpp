#pragma once
// An injectable clock: monotonic instants for deadlines and intervals, and wall-clock time for
// dates. Production code takes a Clock; tests hand it a FakeClock and move time by hand, so that
// deadline waits run without sleeping.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel_base {

using Duration = std::chrono::nanoseconds;

// A point on a clock's monotonic time line, counted in nanoseconds from the clock's own origin.
// Instants of different clocks are not comparable. Arithmetic saturates at the ends of the range,
// so "now + a very long timeout" is a deadline far away rather than an overflow.
class Instant {
public:
    constexpr Instant() = default;
    static constexpr Instant from_nanos(std::int64_t nanos) { return Instant(nanos); }
    static constexpr Instant max() { return Instant(std::numeric_limits<std::int64_t>::max()); }

    constexpr std::int64_t nanos() const { return nanos_; }

    // The time from `earlier` to this instant, or zero when `earlier` is later.
    constexpr Duration saturating_since(Instant earlier) const {
        if (earlier.nanos_ >= nanos_) return Duration::zero();
        return Duration(saturating_add(nanos_, -earlier.nanos_));
    }

    constexpr Instant operator+(Duration d) const { return Instant(saturating_add(nanos_, d.count())); }
    constexpr Instant operator-(Duration d) const {
        const auto n = d.count();
        return n == std::numeric_limits<std::int64_t>::min() ? Instant(saturating_add(nanos_, std::numeric_limits<std::int64_t>::max()))
                                                             : Instant(saturating_add(nanos_, -n));
    }
    constexpr Instant& operator+=(Duration d) { return *this = *this + d; }
    constexpr auto operator<=>(const Instant&) const = default;

private:
    constexpr explicit Instant(std::int64_t nanos) : nanos_(nanos) {}
    static constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
        std::int64_t out = 0;
        if (__builtin_add_overflow(a, b, &out))
            return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        return out;
    }
    std::int64_t nanos_ = 0;
};

// Wall-clock time: nanoseconds since 1970-01-01 00:00:00 UTC. It may jump; never use it for
// deadlines.
using WallTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// A place a thread waits at: the mutex that guards the waiter's condition and the condition
// variable it sleeps on. Kept in a shared_ptr so that a clock can wake it without outliving it.
struct WaitPoint {
    std::mutex mutex;
    std::condition_variable cv;
};

class Clock {
public:
    virtual ~Clock() = default;

    virtual Instant now() const = 0;
    virtual WallTime wall_now() const = 0;

    // Sleeps on `point->cv` until it is notified (or wakes spuriously) or `deadline` has passed
    // on this clock. `lock` holds `point->mutex`. The caller re-checks its own condition and the
    // deadline afterwards; returns true when the deadline has passed.
    virtual bool wait_until(const std::shared_ptr<WaitPoint>& point, std::unique_lock<std::mutex>& lock,
                            Instant deadline) const = 0;

    // Blocks the calling thread until `deadline` on this clock.
    void sleep_until(Instant deadline) const;
    void sleep_for(Duration d) const { sleep_until(now() + d); }
};

// The operating system's clocks: CLOCK_MONOTONIC (through steady_clock) and the real-time clock.
class SystemClock final : public Clock {
public:
    Instant now() const override;
    WallTime wall_now() const override;
    bool wait_until(const std::shared_ptr<WaitPoint>& point, std::unique_lock<std::mutex>& lock,
                    Instant deadline) const override;
};

// The process's system clock, shared so that detached threads may keep it.
const std::shared_ptr<const Clock>& system_clock();

// A clock that moves only when told to. Advancing it wakes every thread whose deadline has been
// reached; waiting threads register themselves so that a test can wait until they are asleep.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = Instant::from_nanos(1'000'000'000),
                       WallTime wall_start = WallTime(std::chrono::seconds(1'700'000'000)));

    Instant now() const override;
    WallTime wall_now() const override;
    bool wait_until(const std::shared_ptr<WaitPoint>& point, std::unique_lock<std::mutex>& lock,
                    Instant deadline) const override;

    // Moves monotonic and wall time forward by `d` and wakes the waiters that are now due.
    void advance(Duration d);
    // Sets wall time alone (a wall clock may jump either way; instants are unaffected).
    void set_wall(WallTime wall);

    // The number of threads currently waiting for a deadline on this clock.
    std::size_t waiters() const;
    // Blocks (in real time, at most `limit`) until at least `count` threads wait on this clock;
    // returns whether they did.
    bool wait_for_waiters(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    struct Waiter {
        std::uint64_t id;
        Instant deadline;
        std::weak_ptr<WaitPoint> point;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable waiters_changed_;
    Instant now_;
    WallTime wall_;
    mutable std::uint64_t next_id_ = 1;
    mutable std::vector<Waiter> waiters_;
};

}  // namespace korvel_base

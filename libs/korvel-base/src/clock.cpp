#include "korvel_base/clock.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace korvel_base {

void Clock::sleep_until(Instant deadline) const {
    auto point = std::make_shared<WaitPoint>();
    std::unique_lock lock(point->mutex);
    while (now() < deadline) wait_until(point, lock, deadline);
}

Instant SystemClock::now() const {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return Instant::from_nanos(std::chrono::duration_cast<Duration>(since).count());
}

WallTime SystemClock::wall_now() const {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

bool SystemClock::wait_until(const std::shared_ptr<WaitPoint>& point, std::unique_lock<std::mutex>& lock,
                             Instant deadline) const {
    const Instant start = now();
    if (start >= deadline) return true;
    // One wait covers at most a day: far deadlines (Instant::max) would overflow the conversion
    // inside the condition variable, and the caller's loop simply waits again.
    const Duration step = std::min(deadline.saturating_since(start), Duration(std::chrono::hours(24)));
    const auto until = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(Duration(start.nanos()) + step));
    point->cv.wait_until(lock, until);
    return now() >= deadline;
}

// Never destroyed: a thread the process abandons at exit may still copy it while static objects
// are being torn down, and a copy of a destroyed pointer reads freed memory.
const std::shared_ptr<const Clock>& system_clock() {
    using Held = std::shared_ptr<const Clock>;
    alignas(Held) static std::byte storage[sizeof(Held)];
    static const Held* const clock = std::construct_at(reinterpret_cast<Held*>(storage), std::make_shared<SystemClock>());
    return *clock;
}

FakeClock::FakeClock(Instant start, WallTime wall_start) : now_(start), wall_(wall_start) {}

Instant FakeClock::now() const {
    std::lock_guard guard(mutex_);
    return now_;
}

WallTime FakeClock::wall_now() const {
    std::lock_guard guard(mutex_);
    return wall_;
}

bool FakeClock::wait_until(const std::shared_ptr<WaitPoint>& point, std::unique_lock<std::mutex>& lock,
                           Instant deadline) const {
    std::uint64_t id = 0;
    {
        std::lock_guard guard(mutex_);
        if (now_ >= deadline) return true;
        id = next_id_++;
        waiters_.push_back(Waiter{id, deadline, point});
    }
    waiters_changed_.notify_all();
    // The caller still holds point->mutex here, and advance() takes that mutex before it notifies,
    // so a wake-up cannot slip in between the check above and the wait below.
    point->cv.wait(lock);
    std::lock_guard guard(mutex_);
    std::erase_if(waiters_, [&](const Waiter& w) { return w.id == id; });
    return now_ >= deadline;
}

void FakeClock::advance(Duration d) {
    std::vector<std::shared_ptr<WaitPoint>> due;
    {
        std::lock_guard guard(mutex_);
        now_ += d;
        wall_ += d;
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (it->deadline <= now_) {
                if (auto p = it->point.lock()) due.push_back(std::move(p));
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
    }
    waiters_changed_.notify_all();
    // The clock's own mutex is released first: a waiter takes its point's mutex before the
    // clock's, so taking them in the other order here could deadlock.
    for (auto& p : due) {
        std::lock_guard guard(p->mutex);
        p->cv.notify_all();
    }
}

void FakeClock::set_wall(WallTime wall) {
    std::lock_guard guard(mutex_);
    wall_ = wall;
}

std::size_t FakeClock::waiters() const {
    std::lock_guard guard(mutex_);
    return waiters_.size();
}

bool FakeClock::wait_for_waiters(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return waiters_changed_.wait_for(lock, limit, [&] { return waiters_.size() >= count; });
}

}  // namespace korvel_base

#pragma once
// A value behind a lock that remembers when a holder failed. When a guard goes away while an
// exception is unwinding through its scope (its holder "ended by an unexpected fault"), the value
// may be half-changed, so the lock is poisoned for good: every later lock() and try_lock() reports
// that, and a caller that knows what it is doing may still reach the value through the failure.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace korvel_base {

template <class T>
class PoisonMutex {
public:
    class Guard;
    class PoisonError;
    class TryLockError;

    PoisonMutex() = default;
    explicit PoisonMutex(T value) : value_(std::move(value)) {}
    template <class... Args>
    explicit PoisonMutex(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    // Waits for the lock. A poisoned lock is still taken: the failure carries the guard.
    std::expected<Guard, PoisonError> lock() {
        Guard guard(*this, std::unique_lock<std::mutex>(mutex_));
        if (is_poisoned()) return std::unexpected(PoisonError(std::move(guard)));
        return guard;
    }

    // Takes the lock only when it is free at once.
    std::expected<Guard, TryLockError> try_lock() {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::unexpected(TryLockError());
        Guard guard(*this, std::move(lock));
        if (is_poisoned()) return std::unexpected(TryLockError(PoisonError(std::move(guard))));
        return guard;
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

    // Marks the lock as poisoned, as a failed holder would (for tests of the poisoned paths).
    void poison() { poisoned_.store(true, std::memory_order_release); }

    // A held lock. Moves only; releases the lock when it goes away, poisoning it when that happens
    // during the unwinding of an exception thrown after the guard was made.
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poison();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        T& get() const { return owner_->value_; }

        // Waits on `cv` with the lock released meanwhile, until `pred` holds.
        template <class Pred>
        void wait(std::condition_variable& cv, Pred pred) {
            cv.wait(lock_, std::move(pred));
        }

    private:
        friend class PoisonMutex;
        Guard(PoisonMutex& owner, std::unique_lock<std::mutex> lock)
            : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // The lock was obtained but is poisoned. Holds the guard, so the lock stays taken until this
    // failure goes away or its guard is taken out on purpose.
    class PoisonError {
    public:
        static constexpr std::string_view message = "poisoned lock: another task failed inside";
        std::string_view text() const { return message; }
        Guard& guard() { return guard_; }
        Guard into_guard() && { return std::move(guard_); }

    private:
        friend class PoisonMutex;
        explicit PoisonError(Guard guard) : guard_(std::move(guard)) {}
        Guard guard_;
    };

    // try_lock() failed: the lock is held elsewhere (would_block) or it is poisoned (the poison
    // failure, holding the guard, is inside).
    class TryLockError {
    public:
        static constexpr std::string_view would_block_message = "try_lock failed because the operation would block";
        bool would_block() const { return !poison_.has_value(); }
        bool poisoned() const { return poison_.has_value(); }
        std::string_view text() const { return poison_ ? poison_->text() : would_block_message; }
        PoisonError& poison_error() { return *poison_; }
        PoisonError into_poison_error() && { return std::move(*poison_); }

    private:
        friend class PoisonMutex;
        TryLockError() = default;
        explicit TryLockError(PoisonError poison) : poison_(std::move(poison)) {}
        std::optional<PoisonError> poison_;
    };

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace korvel_base

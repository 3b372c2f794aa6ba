#pragma once
// Channels between threads: many senders, one receiver. A send to a channel whose receiver is
// gone fails and hands the value back; a receive tells an empty channel from a closed one (every
// sender gone). Waits with a deadline run on an injectable Clock, so tests drive them with a
// FakeClock. A one-slot channel (capacity one) and a one-shot channel carry a worker's single
// answer: a worker that ends without sending is seen by the receiver as a closed channel.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "korvel_base/clock.hpp"

namespace korvel_base {

// The receiver is gone; the value comes back.
template <class T>
struct SendError {
    T value;
    static constexpr std::string_view text() { return "sending on a closed channel"; }
};

enum class TrySendErrorKind { Full, Disconnected };

template <class T>
struct TrySendError {
    TrySendErrorKind kind;
    T value;
    std::string_view text() const {
        return kind == TrySendErrorKind::Full ? "sending on a full channel" : "sending on a closed channel";
    }
};

// Why a receive gave no value: nothing queued yet (Empty, from try_recv), the deadline passed
// (TimedOut), or the channel is empty and every sender is gone (Disconnected).
enum class RecvError { Empty, TimedOut, Disconnected };

constexpr std::string_view recv_error_text(RecvError e) {
    switch (e) {
    case RecvError::Empty: return "receiving on an empty channel";
    case RecvError::TimedOut: return "timed out waiting on channel";
    case RecvError::Disconnected: return "receiving on a closed channel";
    }
    return "receiving on a closed channel";
}

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;

namespace detail {

template <class T>
struct ChannelState : WaitPoint {
    explicit ChannelState(std::optional<std::size_t> cap) : capacity(cap) {}
    std::optional<std::size_t> capacity;  // none: unbounded
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::condition_variable space;  // senders waiting for room in a bounded channel

    bool full() const { return capacity && queue.size() >= *capacity; }
};

}  // namespace detail

// A sending end. Copies are further senders of the same channel; the channel closes for the
// receiver when the last one goes away.
template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard guard(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value, waiting for room when the channel is bounded and full.
    std::expected<void, SendError<T>> send(T value) {
        if (!state_) return std::unexpected(SendError<T>{std::move(value)});
        {
            std::unique_lock lock(state_->mutex);
            state_->space.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
            if (!state_->receiver_alive) return std::unexpected(SendError<T>{std::move(value)});
            state_->queue.push_back(std::move(value));
        }
        state_->cv.notify_one();
        return {};
    }

    // Queues the value only when there is room at once.
    std::expected<void, TrySendError<T>> try_send(T value) {
        if (!state_) return std::unexpected(TrySendError<T>{TrySendErrorKind::Disconnected, std::move(value)});
        {
            std::lock_guard guard(state_->mutex);
            if (!state_->receiver_alive)
                return std::unexpected(TrySendError<T>{TrySendErrorKind::Disconnected, std::move(value)});
            if (state_->full()) return std::unexpected(TrySendError<T>{TrySendErrorKind::Full, std::move(value)});
            state_->queue.push_back(std::move(value));
        }
        state_->cv.notify_one();
        return {};
    }

    // Whether the receiver is gone (a later send would fail).
    bool is_disconnected() const {
        if (!state_) return true;
        std::lock_guard guard(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    template <class U>
    friend class Channel;
    friend class OneShotSender<T>;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard guard(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->cv.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end; there is one. When it goes away, queued values are dropped and every later
// send fails.
template <class T>
class Receiver {
public:
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Waits for a value; fails with Disconnected once the channel is empty and closed.
    std::expected<T, RecvError> recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    // Takes a value that is already queued: Empty when none is, Disconnected when none will come.
    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty())
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        return take(lock);
    }

    // Waits for a value until `deadline` on `clock`: TimedOut when it passes first. A value that
    // is already queued is returned even when the deadline has passed.
    std::expected<T, RecvError> recv_until(Instant deadline, const Clock& clock) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::shared_ptr<WaitPoint> point = state_;
        std::unique_lock lock(state_->mutex);
        while (state_->queue.empty() && state_->senders != 0) {
            if (clock.wait_until(point, lock, deadline) && state_->queue.empty() && state_->senders != 0)
                return std::unexpected(RecvError::TimedOut);
        }
        return take(lock);
    }

    std::expected<T, RecvError> recv_timeout(Duration timeout, const Clock& clock) {
        return recv_until(clock.now() + timeout, clock);
    }
    std::expected<T, RecvError> recv_timeout(Duration timeout) { return recv_timeout(timeout, *system_clock()); }

    // Whether every sender is gone (values may still be queued).
    bool senders_gone() const {
        if (!state_) return true;
        std::lock_guard guard(state_->mutex);
        return state_->senders == 0;
    }

private:
    template <class U>
    friend class Channel;
    friend class OneShotReceiver<T>;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::expected<T, RecvError> take(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        const bool bounded = state_->capacity.has_value();
        lock.unlock();
        if (bounded) state_->space.notify_one();
        return value;
    }

    void release() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard guard(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->space.notify_all();
        state_.reset();
        // `dropped` goes away here, outside the lock: a queued value may itself hold a sender
        // of this channel.
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that carries at most one value: the sender is used up by its send.
template <class T>
class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) noexcept = default;
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;

    // Sends the one value; the sender is spent afterwards (as if dropped), also on failure.
    std::expected<void, SendError<T>> send(T value) && {
        Sender<T> inner = std::move(inner_);
        return inner.send(std::move(value));
    }
    bool is_disconnected() const { return inner_.is_disconnected(); }

private:
    template <class U>
    friend class Channel;
    explicit OneShotSender(Sender<T> inner) : inner_(std::move(inner)) {}
    Sender<T> inner_;
};

template <class T>
class OneShotReceiver {
public:
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;

    std::expected<T, RecvError> recv() { return inner_.recv(); }
    std::expected<T, RecvError> try_recv() { return inner_.try_recv(); }
    std::expected<T, RecvError> recv_until(Instant deadline, const Clock& clock) {
        return inner_.recv_until(deadline, clock);
    }
    std::expected<T, RecvError> recv_timeout(Duration timeout, const Clock& clock) {
        return inner_.recv_timeout(timeout, clock);
    }

private:
    template <class U>
    friend class Channel;
    explicit OneShotReceiver(Receiver<T> inner) : inner_(std::move(inner)) {}
    Receiver<T> inner_;
};

// Receives from `receiver` (a Receiver or a OneShotReceiver) until `deadline` on `clock`, asking
// first, for at most `spin` of real time, without going to sleep. Where two threads hand work to
// each other in quick turns, an answer that comes within the spin then costs no wake-up of a
// sleeping thread, which is most of such a turn's cost; a wait that lasts longer sleeps as usual.
// For the first `keep` of the spin (none unless asked) the processor is kept, only eased between
// two asks; after it, it is offered to whatever else waits for it between two asks, and with
// nothing else to run the offer returns at once. Keeping it spares the scheduler's round trip
// when the answer comes from another processor; but on a busy machine the thread that owes the
// answer often waits on this very processor, and then every moment kept holds the answer back:
// an agent session's request and reply took 22 µs for each hand-over with 20 µs kept, and its
// `state` round trips were fastest with none kept, at the median and the 99th percentile alike.
template <class Rx>
auto recv_until_after_spin(Rx& receiver, std::chrono::nanoseconds spin, Instant deadline, const Clock& clock,
                           std::chrono::nanoseconds keep = std::chrono::nanoseconds::zero())
    -> decltype(receiver.try_recv()) {
    const auto start = std::chrono::steady_clock::now();
    const auto spin_end = start + spin;
    const auto keep_end = start + std::min(spin, keep);
    for (;;) {
        auto value = receiver.try_recv();
        if (value || value.error() != RecvError::Empty) return value;
        const auto now = std::chrono::steady_clock::now();
        if (now >= spin_end) break;
        if (now < keep_end) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
    return receiver.recv_until(deadline, clock);
}

// The factories: `auto [tx, rx] = Channel<int>::bounded(8);`
template <class T>
class Channel {
public:
    static std::pair<Sender<T>, Receiver<T>> unbounded() { return make(std::nullopt); }

    // A channel holding at most `capacity` values (a capacity of 0 is taken as 1); send() waits
    // for room and try_send() reports Full.
    static std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
        return make(capacity == 0 ? 1 : capacity);
    }

    // Capacity one: a worker's single answer is sent without waiting.
    static std::pair<Sender<T>, Receiver<T>> one_slot() { return make(std::size_t{1}); }

    static std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
        auto [tx, rx] = make(std::size_t{1});
        return {OneShotSender<T>(std::move(tx)), OneShotReceiver<T>(std::move(rx))};
    }

private:
    static std::pair<Sender<T>, Receiver<T>> make(std::optional<std::size_t> capacity) {
        auto state = std::make_shared<detail::ChannelState<T>>(capacity);
        return {Sender<T>(state), Receiver<T>(state)};
    }
};

}  // namespace korvel_base

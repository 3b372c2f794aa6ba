#pragma once
// Named threads. The full logical name of a thread is kept in a process-wide registry, where logs
// and diagnostics read it, and inside the thread (current_thread_name()); the operating system's
// name is a truncation of it to 15 bytes, and failing to set that is not an error.
//
// Threads are started through a Spawner, which production code takes so that tests can hand it one
// that refuses (the "cannot start" paths). A thread's body never lets an exception out: one that
// reaches the thread's edge is caught there and comes back through the join handle as text.
// Dropping a join handle detaches the thread, so a body must own (or share) everything it touches.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvel_base/io.hpp"

namespace korvel_base {

namespace limits {
// pthread_setname_np accepts 16 bytes with the terminating NUL.
inline constexpr std::size_t os_thread_name_bytes = 15;
}  // namespace limits

// The name the operating system gets for a logical thread name: the longest prefix of at most 15
// bytes that ends before any NUL and does not cut a UTF-8 character.
std::string os_thread_name(std::string_view name);

// The logical name of the calling thread: the name it was started with, or the one set with
// set_current_thread_name(); nothing for a thread that has none.
std::optional<std::string> current_thread_name();

// Names the calling thread (the main thread, or a thread not started here): registers the full
// name and sets the truncated OS name.
void set_current_thread_name(std::string name);

// The registry: the logical names of the named threads that are running now.
struct ThreadRecord {
    std::thread::id id;
    std::string name;
};
std::vector<ThreadRecord> running_threads();
std::optional<std::string> thread_name(std::thread::id id);

// The thread ended by an exception; `message` is the exception's text.
struct ThreadFault {
    std::string message;
    std::string_view text() const { return message; }
};

// Starts threads. The body handed over is complete (naming, registry and fault capture are
// inside it) and never throws.
class Spawner {
public:
    virtual ~Spawner() = default;
    // Starts `body` on a new thread; `name` is the logical name (empty for an unnamed thread),
    // given so that a spawner may decide by it. Fails with the system's error.
    virtual IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) = 0;
};

class SystemSpawner final : public Spawner {
public:
    IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override;
};

// The process's spawner of real threads.
const std::shared_ptr<Spawner>& system_spawner();

// A spawner for tests: refuses to start the threads whose names `refuse` accepts (all by default)
// with the system error `error_number`, and starts the others as real threads. It records the
// names it refused.
class RefusingSpawner final : public Spawner {
public:
    explicit RefusingSpawner(int error_number = EAGAIN,
                             std::function<bool(std::string_view)> refuse = nullptr);
    IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override;
    std::vector<std::string> refused() const;

private:
    int error_number_;
    std::function<bool(std::string_view)> refuse_;
    mutable std::mutex mutex_;
    std::vector<std::string> refused_;
};

// A spawner for exact tests: each body runs on a thread of its own to its end before start()
// returns, so that everything the thread sends is there when the caller goes on. The thread it
// gives back has already nothing left to do. It records the names it started, in order.
class SynchronousSpawner final : public Spawner {
public:
    IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override;
    std::vector<std::string> started() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> started_;
};

namespace detail {

template <class R>
struct ThreadPacket {
    std::optional<std::expected<R, ThreadFault>> result;
    std::atomic<bool> finished{false};
};

// Runs `body` as a thread named `name` would: names the thread, registers it for its lifetime and
// turns an exception into a ThreadFault.
void run_named(const std::string& name, const std::function<void(std::string*)>& body_catching);
std::string describe_exception(std::exception_ptr error);
void report_fault(const std::string& name, const std::string& message);

}  // namespace detail

// The handle of a started thread. join() waits for it and gives the body's return value, or the
// fault when it ended by an exception. Dropping the handle of a running thread detaches it.
template <class R>
class JoinHandle {
public:
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        if (this != &other) {
            detach();
            thread_ = std::move(other.thread_);
            packet_ = std::move(other.packet_);
            name_ = std::move(other.name_);
        }
        return *this;
    }
    ~JoinHandle() { detach(); }

    std::expected<R, ThreadFault> join() {
        if (!thread_.joinable() || !packet_) return std::unexpected(ThreadFault{"thread was already joined or detached"});
        thread_.join();
        auto packet = std::move(packet_);
        if (!packet->result) return std::unexpected(ThreadFault{"thread ended without a result"});
        return std::move(*packet->result);
    }

    void detach() {
        if (thread_.joinable()) thread_.detach();
        packet_.reset();
    }

    // Whether the body has returned or failed (join() would then not wait for long).
    bool is_finished() const { return packet_ && packet_->finished.load(std::memory_order_acquire); }
    bool joinable() const { return thread_.joinable(); }
    const std::string& name() const { return name_; }
    std::thread::id id() const { return thread_.get_id(); }

private:
    template <class F>
    friend auto spawn(Spawner& spawner, std::string name, F&& body)
        -> IoResult<JoinHandle<std::invoke_result_t<std::decay_t<F>&>>>;
    JoinHandle(std::thread thread, std::shared_ptr<detail::ThreadPacket<R>> packet, std::string name)
        : thread_(std::move(thread)), packet_(std::move(packet)), name_(std::move(name)) {}

    std::thread thread_;
    std::shared_ptr<detail::ThreadPacket<R>> packet_;
    std::string name_;
};

// Starts `body` on a thread named `name` (empty: unnamed) through `spawner`. The body is moved
// into the thread; on refusal it is destroyed and the system's error comes back.
template <class F>
auto spawn(Spawner& spawner, std::string name, F&& body)
    -> IoResult<JoinHandle<std::invoke_result_t<std::decay_t<F>&>>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    auto packet = std::make_shared<detail::ThreadPacket<R>>();
    auto wrapped = [packet, name, body = std::decay_t<F>(std::forward<F>(body))]() mutable noexcept {
        detail::run_named(name, [&](std::string* fault) {
            try {
                if constexpr (std::is_void_v<R>) {
                    body();
                    packet->result.emplace();
                } else {
                    packet->result.emplace(body());
                }
            } catch (...) {
                *fault = detail::describe_exception(std::current_exception());
            }
            if (!fault->empty()) packet->result.emplace(std::unexpected(ThreadFault{*fault}));
        });
        packet->finished.store(true, std::memory_order_release);
    };
    auto thread = spawner.start(name, std::move(wrapped));
    if (!thread) return std::unexpected(std::move(thread).error());
    return JoinHandle<R>(std::move(*thread), std::move(packet), std::move(name));
}

template <class F>
auto spawn(std::string name, F&& body) {
    return spawn(*system_spawner(), std::move(name), std::forward<F>(body));
}

}  // namespace korvel_base

#include "korvel_base/thread.hpp"
#include "korvel_base/thread_placement.hpp"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <system_error>

#include "korvel_base/trace.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_base {

namespace {

// The registry lives for the whole process and is never destroyed: detached threads may still
// leave it while static objects are being torn down at exit.
struct Registry {
    std::mutex mutex;
    std::map<std::thread::id, std::string> names;
};

Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* instance = ::new (storage) Registry();
    return *instance;
}

thread_local std::optional<std::string> this_thread_name;

// Leaves the registry when its thread ends, however the thread was started, so that a reused
// thread id never shows a dead thread's name.
struct Registration {
    bool registered = false;
    ~Registration() {
        if (!registered) return;
        auto& r = registry();
        std::lock_guard guard(r.mutex);
        r.names.erase(std::this_thread::get_id());
    }
};
thread_local Registration registration;

void register_current(const std::string& name) {
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    r.names[std::this_thread::get_id()] = name;
    registration.registered = true;
}

void set_os_name(const std::string& name) {
    const std::string os = os_thread_name(name);
    // A name the system refuses leaves the thread with its inherited name; nothing depends on it.
    (void)pthread_setname_np(pthread_self(), os.c_str());
}

}  // namespace

std::string os_thread_name(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    if (name.size() <= limits::os_thread_name_bytes) return std::string(name);
    std::size_t cut = limits::os_thread_name_bytes;
    if (utf8::is_valid(name)) {
        cut = utf8::floor_char_boundary(name, cut);
    }
    return std::string(name.substr(0, cut));
}

std::optional<std::string> current_thread_name() { return this_thread_name; }

void set_current_thread_name(std::string name) {
    set_os_name(name);
    register_current(name);
    this_thread_name = std::move(name);
}

std::vector<ThreadRecord> running_threads() {
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    std::vector<ThreadRecord> out;
    out.reserve(r.names.size());
    for (const auto& [id, name] : r.names) out.push_back(ThreadRecord{id, name});
    return out;
}

std::optional<std::string> thread_name(std::thread::id id) {
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    auto it = r.names.find(id);
    if (it == r.names.end()) return std::nullopt;
    return it->second;
}

namespace {

// A thread's start, its failures as values.
template <class Start>
IoResult<std::thread> started(Start start) {
    try {
        return start();
    } catch (const std::system_error& e) {
        return std::unexpected(IoError::from_errno(e.code().value()));
    } catch (const std::bad_alloc&) {
        return std::unexpected(IoError::from_errno(ENOMEM));
    }
}

// Never destroyed, like the registry: an abandoned thread may start another while the process
// ends.
template <class Kind>
const std::shared_ptr<Spawner>& held_spawner() {
    using Held = std::shared_ptr<Spawner>;
    alignas(Held) static std::byte storage[sizeof(Held)];
    static const Held* const spawner = std::construct_at(reinterpret_cast<Held*>(storage), std::make_shared<Kind>());
    return *spawner;
}

}  // namespace

IoResult<std::thread> SystemSpawner::start(std::string_view, std::move_only_function<void()> body) {
    return started([&] { return std::thread(std::move(body)); });
}

const std::shared_ptr<Spawner>& system_spawner() { return held_spawner<SystemSpawner>(); }

namespace {

// The processors a thread started elsewhere first has (every one of its starter's but the one the
// starter runs on) and those it takes back once running; nothing to move for a starter with one.
struct Placement {
    cpu_set_t inherited;
    cpu_set_t elsewhere;
    bool moved = false;

    Placement() {
        CPU_ZERO(&inherited);
        CPU_ZERO(&elsewhere);
        if (::sched_getaffinity(0, sizeof inherited, &inherited) != 0) return;
        const int here = ::sched_getcpu();
        if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &inherited) || CPU_COUNT(&inherited) < 2) return;
        elsewhere = inherited;
        CPU_CLR(here, &elsewhere);
        moved = true;
    }
};

}  // namespace

IoResult<std::thread> ElsewhereSpawner::start(std::string_view, std::move_only_function<void()> body) {
    return started([&] {
        auto placement = std::make_shared<Placement>();
        if (!placement->moved) return std::thread(std::move(body));
        // The thread waits for its placement to be set before it takes its processors back: were
        // it to take them back first, it would keep the narrower set for good.
        auto placed = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([placement, placed, body = std::move(body)]() mutable {
            placed->wait(false, std::memory_order_acquire);
            (void)::sched_setaffinity(0, sizeof placement->inherited, &placement->inherited);
            body();
        });
        // A placement the system refuses only leaves the thread where it would have started.
        (void)::pthread_setaffinity_np(thread.native_handle(), sizeof placement->elsewhere, &placement->elsewhere);
        placed->store(true, std::memory_order_release);
        placed->notify_one();
        return thread;
    });
}

const std::shared_ptr<Spawner>& elsewhere_spawner() { return held_spawner<ElsewhereSpawner>(); }

RefusingSpawner::RefusingSpawner(int error_number, std::function<bool(std::string_view)> refuse)
    : error_number_(error_number), refuse_(std::move(refuse)) {}

IoResult<std::thread> RefusingSpawner::start(std::string_view name, std::move_only_function<void()> body) {
    if (!refuse_ || refuse_(name)) {
        std::lock_guard guard(mutex_);
        refused_.emplace_back(name);
        return std::unexpected(IoError::from_errno(error_number_));
    }
    return SystemSpawner().start(name, std::move(body));
}

std::vector<std::string> RefusingSpawner::refused() const {
    std::lock_guard guard(mutex_);
    return refused_;
}

IoResult<std::thread> SynchronousSpawner::start(std::string_view name, std::move_only_function<void()> body) {
    {
        std::lock_guard guard(mutex_);
        started_.emplace_back(name);
    }
    auto thread = SystemSpawner().start(name, std::move(body));
    if (!thread) return thread;
    thread->join();
    return SystemSpawner().start({}, [] {});
}

std::vector<std::string> SynchronousSpawner::started() const {
    std::lock_guard guard(mutex_);
    return started_;
}

namespace detail {

void run_named(const std::string& name, const std::function<void(std::string*)>& body_catching) {
    std::string fault;
    try {
        if (!name.empty()) set_current_thread_name(name);
    } catch (...) {
        // Out of memory while naming: the thread runs unnamed.
    }
    body_catching(&fault);
    if (!fault.empty()) report_fault(name, fault);
}

std::string describe_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::string text = e.what();
        return text.empty() ? std::string("exception without a message") : text;
    } catch (...) {
        return "unknown exception";
    }
}

void report_fault(const std::string& name, const std::string& message) {
    try {
        if (!trace::enabled("korvel_base::thread", trace::Level::Error)) return;
        trace::emit("korvel_base::thread", trace::Level::Error, "thread ended by an exception",
                    {{"thread", name.empty() ? std::string("<unnamed>") : name}, {"message", message}});
    } catch (...) {
    }
}

}  // namespace detail

}  // namespace korvel_base

#pragma once
// The host's small application framework: resources shared between systems, ordered systems
// per schedule, and exit requests. Systems run on the main thread in the order they were added;
// a system that fails is logged and the schedule goes on.
#include <any>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace host::framework {

// Schedules by role, in the order of a frame (start-up runs once, before the first frame).
enum class Schedule : std::uint8_t { Startup, First, PreUpdate, UiPass, PostUpdate, Last, Render };
inline constexpr std::size_t schedule_count = 7;

class App;
using System = std::function<std::expected<void, std::string>(App&)>;

class App {
public:
    template <class T>
    T& insert(T value) {
        auto p = std::make_shared<T>(std::move(value));
        T& ref = *p;
        resources_[std::type_index(typeid(T))] = std::move(p);
        return ref;
    }
    template <class T>
    T* find() {
        auto it = resources_.find(std::type_index(typeid(T)));
        return it == resources_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // A resource that must exist; its absence is a fault of the host's assembly.
    template <class T>
    T& get() {
        if (T* p = find<T>()) return *p;
        throw std::logic_error(std::string("missing host resource ") + typeid(T).name());
    }
    template <class T>
    void remove() { resources_.erase(std::type_index(typeid(T))); }

    // Adds a system under its full name ("korvel::host::draw") at the end of a schedule.
    void add_system(Schedule schedule, std::string name, System system);
    std::vector<std::string> system_names(Schedule schedule) const;
    void run_schedule(Schedule schedule);

    // Exit requests: 0 is success; the first request of a run decides its status.
    void request_exit(int code);
    std::optional<int> exit_status() const { return exit_; }
    // The requests that arrived since the last end_frame().
    const std::vector<int>& exit_requests() const { return requests_; }
    void end_frame() { requests_.clear(); }

private:
    struct Entry {
        std::string name;
        System run;
    };
    std::map<std::type_index, std::shared_ptr<void>> resources_;
    std::vector<Entry> schedules_[schedule_count];
    std::optional<int> exit_;
    std::vector<int> requests_;
};

}  // namespace host::framework

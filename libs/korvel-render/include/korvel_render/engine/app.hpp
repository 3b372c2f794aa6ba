#pragma once
// The application framework the whole program runs in: resources (one value per type, with a
// change mark), a world of entities, schedules of systems, and an optional render world (a
// second app) with its phases. Systems run on the calling thread, one after another, in the
// order their schedule places them; a system that fails is logged and the schedule goes on.
//
// A schedule is a list of nodes. A node is a system or a group: a named chain of nodes with at
// most one run condition. A group's condition is asked once, when the group is reached; when it
// is false the whole group is skipped for that run. Entity commands queued by a chain entry are
// applied before the next entry runs. Every system that runs is written into the frame's record
// of executed system names.
#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "korvel_render/engine/world.hpp"

namespace korvel_render::engine {

// Schedules of the main world by role, in the order of a frame (start-up runs once, before the
// first frame). `Render` is the host's step after the window's frame is drawn.
enum class Schedule : std::uint8_t { Startup, First, PreUpdate, UiPass, PostUpdate, Last, Render };
inline constexpr std::size_t schedule_count = 7;

// Phases of the render world, in order. Extraction copies what the render world sees of the main
// world; the render phase draws and submits; clean-up runs after the window's frame.
enum class Phase : std::uint8_t { Extract, PrepareAssets, PrepareResources, PrepareBindGroups, Render, Cleanup };
inline constexpr std::size_t phase_count = 6;

class App;
using Result = std::expected<void, std::string>;
using System = std::function<Result(App&)>;
using Condition = std::function<bool(App&)>;

struct Node;
struct SystemNode {
    std::string name;
    System run;
};
struct Group {
    std::string name;            // a set's name, or empty
    std::string condition_name;  // for logs
    Condition condition;         // none: always runs
    std::vector<Node> chain;
};
struct Node {
    std::variant<SystemNode, Group> item;
    const std::string& name() const;
};

Node system(std::string name, System run);
Node chain(std::string name, std::vector<Node> entries);
Node gated(std::string name, std::string condition_name, Condition condition, std::vector<Node> entries);

class App {
public:
    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // ---- Resources ----
    template <class T>
    T& insert(T value) {
        auto p = std::make_shared<T>(std::move(value));
        T& ref = *p;
        resources_[std::type_index(typeid(T))] = Slot{std::move(p), tick_};
        return ref;
    }
    template <class T>
    T* find() {
        auto it = resources_.find(std::type_index(typeid(T)));
        return it == resources_.end() ? nullptr : static_cast<T*>(it->second.value.get());
    }
    template <class T>
    const T* find() const {
        auto it = resources_.find(std::type_index(typeid(T)));
        return it == resources_.end() ? nullptr : static_cast<const T*>(it->second.value.get());
    }
    template <class T>
    bool contains() const { return resources_.contains(std::type_index(typeid(T))); }
    // A resource that must exist; its absence is a fault of the program's assembly.
    template <class T>
    T& get() {
        if (T* p = find<T>()) return *p;
        throw std::logic_error(std::string("missing resource ") + typeid(T).name());
    }
    template <class T>
    void remove() { resources_.erase(std::type_index(typeid(T))); }
    // The change mark: set by `insert` and `mark_changed`, read within the same frame.
    template <class T>
    void mark_changed() {
        if (auto it = resources_.find(std::type_index(typeid(T))); it != resources_.end()) it->second.changed = tick_;
    }
    template <class T>
    bool changed() const {
        auto it = resources_.find(std::type_index(typeid(T)));
        return it != resources_.end() && it->second.changed == tick_;
    }
    std::uint64_t frame() const { return tick_; }

    // ---- Entities ----
    World& world() { return world_; }
    const World& world() const { return world_; }

    // ---- Schedules ----
    // Adds a system under its full name at the end of a schedule.
    void add_system(Schedule schedule, std::string name, System run);
    void add(Schedule schedule, Node node);
    // Places `node` right before (after) the top-level node named `anchor`; at the end when
    // there is none.
    void add_before(Schedule schedule, std::string_view anchor, Node node);
    void add_after(Schedule schedule, std::string_view anchor, Node node);
    // The top-level names of a schedule, systems and groups.
    std::vector<std::string> system_names(Schedule schedule) const;
    // Every system name of a schedule, groups opened, in running order.
    std::vector<std::string> all_system_names(Schedule schedule) const;
    void run_schedule(Schedule schedule);

    // The render world's phases, with the same placement calls.
    void add(Phase phase, Node node);
    void add_system(Phase phase, std::string name, System run) { add(phase, system(std::move(name), std::move(run))); }
    void add_before(Phase phase, std::string_view anchor, Node node);
    void add_after(Phase phase, std::string_view anchor, Node node);
    std::vector<std::string> all_system_names(Phase phase) const;
    void run_phase(Phase phase);

    // ---- Render world ----
    // The render world: a second app that the main one owns. None until made.
    App* render_app() { return render_.get(); }
    App& make_render_app();
    // Copies resource T into the render world at every extraction (and removes the render
    // world's copy while the main world has none).
    template <class T>
    void extract_resource() {
        extractors_.push_back([](App& main, App& render) {
            if (const T* value = main.find<T>())
                render.insert<T>(*value);
            else
                render.remove<T>();
        });
    }
    // An extraction step of its own (components, views).
    void add_extractor(std::function<void(App& main, App& render)> step) { extractors_.push_back(std::move(step)); }
    // Extraction and the render world's phases up to and including the render phase; none
    // without a render world.
    void run_render_world();
    // The render world's clean-up phase.
    void finish_render_world();

    // ---- Plug-ins by name (what the installation checks) ----
    void add_plugin(std::string name) { plugins_.insert(std::move(name)); }
    bool has_plugin(std::string_view name) const { return plugins_.contains(std::string(name)); }

    // ---- The record of executed systems ----
    // The systems that ran since the last `end_frame`, in order (render world systems included,
    // the render world's own names).
    const std::vector<std::string>& executed() const { return executed_; }
    // The record of the frame that `end_frame` closed last.
    const std::vector<std::string>& last_executed() const { return last_executed_; }

    // ---- Exit requests: 0 is success; the first request of a run decides its status ----
    void request_exit(int code);
    std::optional<int> exit_status() const { return exit_; }
    // The requests that arrived since the last end_frame().
    const std::vector<int>& exit_requests() const { return requests_; }
    // Closes the frame: exit requests and the executed record start afresh, change marks age.
    void end_frame();
    // One whole frame as a host without a window's drawing runs it: the main world's schedules
    // from First to Last, the render world, the Render schedule, the render world's clean-up and
    // the frame's close.
    void run_frame();

private:
    struct Slot {
        std::shared_ptr<void> value;
        std::uint64_t changed = 0;
    };
    void run_nodes(std::vector<Node>& nodes, bool apply_between);
    void run_node(Node& node);
    void note(const std::string& name);

    std::map<std::type_index, Slot> resources_;
    World world_;
    std::vector<Node> schedules_[schedule_count];
    std::vector<Node> phases_[phase_count];
    std::unique_ptr<App> render_;
    App* parent_ = nullptr;  // the main app, for a render world
    std::vector<std::function<void(App&, App&)>> extractors_;
    std::set<std::string> plugins_;
    std::vector<std::string> executed_;
    std::vector<std::string> last_executed_;
    std::optional<int> exit_;
    std::vector<int> requests_;
    std::uint64_t tick_ = 1;
};

}  // namespace korvel_render::engine

/*
 * Runs frames as ordered lists of named nodes, each a single system or a group with an optional
 * condition. An app files its nodes by schedule or by phase, and systems work on its world, whose
 * queued commands are applied at set points. A frame runs the main schedules, lets the extractors
 * hand data to the render app, runs that app's phases, then the Render schedule and the Cleanup
 * phase, and ends by advancing the tick.
 */
#include "korvel_render/engine/app.hpp"

#include <algorithm>

#include "korvel_base/trace.hpp"

namespace korvel_render::engine {

const std::string& Node::name() const {
    return std::visit([](const auto& n) -> const std::string& { return n.name; }, item);
}

Node system(std::string name, System run) { return Node{SystemNode{std::move(name), std::move(run)}}; }
// The condition is left empty, which run_node takes as permission to run.
Node chain(std::string name, std::vector<Node> entries) { return Node{Group{std::move(name), {}, {}, std::move(entries)}}; }
Node gated(std::string name, std::string condition_name, Condition condition, std::vector<Node> entries) {
    return Node{Group{std::move(name), std::move(condition_name), std::move(condition), std::move(entries)}};
}

App::App() = default;
App::~App() = default;

namespace {

// Compares names at the top level only, so an entry inside a group cannot be an anchor, though the
// group itself can. The first match counts, and with no match the node goes to the end of the
// list.
void place(std::vector<Node>& nodes, std::string_view anchor, Node node, bool after) {
    auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.name() == anchor; });
    if (it == nodes.end()) {
        nodes.push_back(std::move(node));
        return;
    }
    nodes.insert(after ? std::next(it) : it, std::move(node));
}

// Walks depth first and lists the systems inside groups, whatever their condition, but not the
// groups' own names. App::system_names does the reverse and shows a group as one name.
void names_of(const std::vector<Node>& nodes, std::vector<std::string>& out) {
    for (const auto& n : nodes) {
        if (const auto* s = std::get_if<SystemNode>(&n.item))
            out.push_back(s->name);
        else
            names_of(std::get<Group>(n.item).chain, out);
    }
}

}  // namespace

void App::add_system(Schedule schedule, std::string name, System run) { add(schedule, system(std::move(name), std::move(run))); }
void App::add(Schedule schedule, Node node) { schedules_[static_cast<std::size_t>(schedule)].push_back(std::move(node)); }
void App::add_before(Schedule schedule, std::string_view anchor, Node node) {
    place(schedules_[static_cast<std::size_t>(schedule)], anchor, std::move(node), false);
}
void App::add_after(Schedule schedule, std::string_view anchor, Node node) {
    place(schedules_[static_cast<std::size_t>(schedule)], anchor, std::move(node), true);
}

std::vector<std::string> App::system_names(Schedule schedule) const {
    std::vector<std::string> names;
    for (const auto& n : schedules_[static_cast<std::size_t>(schedule)]) names.push_back(n.name());
    return names;
}

std::vector<std::string> App::all_system_names(Schedule schedule) const {
    std::vector<std::string> names;
    names_of(schedules_[static_cast<std::size_t>(schedule)], names);
    return names;
}

void App::add(Phase phase, Node node) { phases_[static_cast<std::size_t>(phase)].push_back(std::move(node)); }
void App::add_before(Phase phase, std::string_view anchor, Node node) {
    place(phases_[static_cast<std::size_t>(phase)], anchor, std::move(node), false);
}
void App::add_after(Phase phase, std::string_view anchor, Node node) {
    place(phases_[static_cast<std::size_t>(phase)], anchor, std::move(node), true);
}
std::vector<std::string> App::all_system_names(Phase phase) const {
    std::vector<std::string> names;
    names_of(phases_[static_cast<std::size_t>(phase)], names);
    return names;
}

// Climbs to the outermost app, so systems of the main and the render app share one record in the
// order they ran.
void App::note(const std::string& name) {
    App* record = this;
    while (record->parent_) record = record->parent_;
    record->executed_.push_back(name);
}

void App::run_node(Node& node) {
    if (auto* s = std::get_if<SystemNode>(&node.item)) {
        // Noted before the run, so a system that fails is in the record too.
        note(s->name);
        auto result = s->run(*this);
        // A failure is logged and goes no further: the nodes after it still run, even within the
        // same chain.
        if (!result)
            korvel_base::trace::error("korvel_render::engine", "System failed", {{"system", s->name}, {"error", result.error()}});
        return;
    }
    auto& group = std::get<Group>(node.item);
    if (group.condition && !group.condition(*this)) return;
    // In a chain each entry's commands are applied before the next one starts, so later entries
    // can build on earlier ones.
    run_nodes(group.chain, true);
}

void App::run_nodes(std::vector<Node>& nodes, bool apply_between) {
    for (auto& node : nodes) {
        run_node(node);
        if (apply_between) world_.apply_commands();
    }
}

// Entries at the top level share one application of commands at the end. A group among them
// applies commands as it goes, including those queued by the entries before it.
void App::run_schedule(Schedule schedule) {
    run_nodes(schedules_[static_cast<std::size_t>(schedule)], false);
    world_.apply_commands();
}

void App::run_phase(Phase phase) {
    run_nodes(phases_[static_cast<std::size_t>(phase)], false);
    world_.apply_commands();
}

App& App::make_render_app() {
    if (!render_) {
        render_ = std::make_unique<App>();
        // The render app keeps a plain pointer back for note, so this app must stay at its
        // address.
        render_->parent_ = this;
    }
    return *render_;
}

void App::run_render_world() {
    if (!render_) return;
    // Extractors come first because they are the step that sees both apps; the phases after them
    // run on the render app alone. Cleanup is left to finish_render_world so that the Render
    // schedule can run in between.
    for (auto& step : extractors_) step(*this, *render_);
    render_->run_phase(Phase::Extract);
    render_->run_phase(Phase::PrepareAssets);
    render_->run_phase(Phase::PrepareResources);
    render_->run_phase(Phase::PrepareBindGroups);
    render_->run_phase(Phase::Render);
}

void App::finish_render_world() {
    if (!render_) return;
    render_->run_phase(Phase::Cleanup);
}

void App::request_exit(int code) {
    requests_.push_back(code);
    // The first code wins: requests of 3 and then 0 leave 3. The list of requests is emptied at
    // the frame's end, but the exit code stays.
    if (!exit_) exit_ = code;
}

void App::run_frame() {
    for (Schedule s : {Schedule::First, Schedule::PreUpdate, Schedule::UiPass, Schedule::PostUpdate, Schedule::Last})
        run_schedule(s);
    run_render_world();
    run_schedule(Schedule::Render);
    finish_render_world();
    end_frame();
}

void App::end_frame() {
    requests_.clear();
    last_executed_ = std::move(executed_);
    // A vector that was moved from has no promised contents, so it is cleared before the next
    // frame adds to it.
    executed_.clear();
    ++tick_;
    // Copied rather than counted separately, so a render app made late still agrees with the main
    // one.
    if (render_) render_->tick_ = tick_;
}

}  // namespace korvel_render::engine

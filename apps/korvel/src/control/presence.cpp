/*
 * Turns finished operations into what the agents panel shows of the connected agent. `classify`
 * reduces a command and its result to an activity, and `activity` files it in the presence held by
 * the control state, either as work in progress or at the front of the short history. `panel_view`
 * later reads that presence together with the newest operation record. Once `disconnect` has
 * emptied the presence, `activity` changes nothing and `panel_view` answers none. Times come from
 * the control state's clock, which must be set before an activity is recorded or a present agent
 * is viewed.
 */
#include "control/presence.hpp"

#include <chrono>
#include <variant>

#include "control/control.hpp"
#include "platform/paths.hpp"

namespace control::presence {

namespace {

using korvel_base::json::Value;
using korvel_control::Command;
using Kind = AgentActivity::Kind;

// Counted from the latest recorded activity, which restarts it, so a quick operation that leaves
// no queued record still shows as current for a moment.
constexpr korvel_base::Duration highlight_time = std::chrono::seconds(2);

// The last component of a path, or the whole path when it has none (a root, or a path ending in
// a parent reference); "/a/b/" names "b", as `open` names its source.
std::string file_name(const std::string& path) { return platform::source_name(path).value_or(path); }

// Reads a count leniently: an absent member, one that is not a number and one that `as_u64` cannot
// give all count as 0, so an unexpected result shape never fails the operation being recorded.
std::uint64_t count_member(const Value* value) {
    if (!value) return 0;
    const auto* number = value->if_number();
    if (!number) return 0;
    return number->as_u64().value_or(0);
}

// A search carries its count in `total`, while a summary has to be added up from its `groups`.
// Groups that are not objects are skipped, and one without a count adds 0: counts of 3, 4 and none
// give 7.
std::uint64_t find_count(const Command& command, const Value& result) {
    const auto* object = result.if_object();
    if (std::holds_alternative<Command::FindElements>(command.value)) return object ? count_member(object->find("total")) : 0;
    if (!object) return 0;
    const Value* groups = object->find("groups");
    const auto* list = groups ? groups->if_array() : nullptr;
    if (!list) return 0;
    std::uint64_t sum = 0;
    for (const Value& group : *list) {
        const auto* entry = group.if_object();
        // An overflowing sum cannot come from a real summary, whose counts add up to the
        // elements of one model.
        if (entry) sum += count_member(entry->find("count"));
    }
    return sum;
}

// True only for an object whose `status` is the string "loading". The "queued" answer of
// `open_operation` is not loading, so its activity goes straight into the history.
bool is_loading(const Value& result) {
    const auto* object = result.if_object();
    if (!object) return false;
    const Value* status = object->find("status");
    const auto* text = status ? status->if_string() : nullptr;
    return text && *text == "loading";
}

}  // namespace

// The branch is picked at compile time from the command's type. A type not named here falls to the
// last branch and records nothing, so a new command has to be added to a branch before the panel
// can show it.
std::optional<AgentActivity> classify(const Command& command, const Value& result) {
    return std::visit(
        [&](const auto& op) -> std::optional<AgentActivity> {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Command::Open>)
                return AgentActivity{Kind::Open, file_name(op.path), 0};
            else if constexpr (std::is_same_v<T, Command::Activate> || std::is_same_v<T, Command::Home> ||
                               std::is_same_v<T, Command::Drawing> || std::is_same_v<T, Command::ShowLinkIn3d> ||
                               std::is_same_v<T, Command::OpenSheetLink> ||
                               std::is_same_v<T, Command::ActivateSheetLink> ||
                               std::is_same_v<T, Command::ActivateSheetLabel> ||
                               std::is_same_v<T, Command::ActivateSheetRow> ||
                               std::is_same_v<T, Command::ShowElementIn3d>)
                return AgentActivity{Kind::Show, {}, 0};
            else if constexpr (std::is_same_v<T, Command::Navigate> || std::is_same_v<T, Command::ViewSet> ||
                               std::is_same_v<T, Command::ViewpointSet> || std::is_same_v<T, Command::Viewport>)
                return AgentActivity{Kind::View, {}, 0};
            else if constexpr (std::is_same_v<T, Command::Measure>)
                return AgentActivity{Kind::Measure, {}, 0};
            else if constexpr (std::is_same_v<T, Command::FindElements> ||
                               std::is_same_v<T, Command::SummarizeElements>)
                return AgentActivity{Kind::Find, {}, find_count(command, result)};
            else if constexpr (std::is_same_v<T, Command::Capture> || std::is_same_v<T, Command::Cutout>)
                return AgentActivity{Kind::Look, {}, 0};
            else if constexpr (std::is_same_v<T, Command::ExportSheets>)
                return AgentActivity{Kind::Export, file_name(op.path), op.sheets.size()};
            else if constexpr (std::is_same_v<T, Command::Lighting> || std::is_same_v<T, Command::Environment> ||
                               std::is_same_v<T, Command::Sunlight>)
                return AgentActivity{Kind::Light, {}, 0};
            else if constexpr (std::is_same_v<T, Command::RenderOptions>) {
                if (!op.options.any_given()) return std::nullopt;
                return AgentActivity{Kind::Light, {}, 0};
            } else if constexpr (std::is_same_v<T, Command::RenderStill>)
                return AgentActivity{Kind::Render, {}, 0};
            else
                return std::nullopt;
        },
        command.value);
}

void activity(ControlState& control, const korvel_control::Request& request, const Value& result) {
    const bool loading = is_loading(result);
    auto done = classify(request.command, result);
    if (!done) return;
    // The session must match as well, so that a request from another session cannot write into the
    // history of the agent now present.
    if (!request.agent || !control.presence || control.presence->session != request.agent->session) return;
    Presence& present = *control.presence;
    const korvel_base::Instant now = control.clock->now();
    present.highlight_until = now + highlight_time;
    // A loading result is only held aside and does not enter the history. The slot keeps it until
    // another loading activity replaces it or one that is not loading clears it.
    if (loading) {
        present.in_progress = std::move(*done);
        return;
    }
    // Any recorded activity that is not loading ends the one in progress, whatever its kind or
    // file.
    present.in_progress.reset();
    // A repeat of the newest activity only renews its time, so a run of camera moves takes one
    // place in the history. Equality covers kind, file and count: finding 5 elements and then 6
    // gives two entries. Older entries are not compared, so the sequence open, view, open keeps
    // all three.
    if (!present.recent.empty() && present.recent.front().activity == *done) {
        present.recent.front().at = now;
        return;
    }
    // Newest goes to the front and the excess leaves at the back: with three entries kept, a
    // fourth pushes out the oldest.
    present.recent.push_front(RecentActivity{std::move(*done), now});
    while (present.recent.size() > limits::recent_activities) present.recent.pop_back();
}

void disconnect(ControlState& control) {
    if (!control.presence) return;
    // Moved out before the reset, which destroys the presence that owns the string.
    std::string session = std::move(control.presence->session);
    control.presence.reset();
    control.disconnected_sessions.push_back(std::move(session));
    while (control.disconnected_sessions.size() > control::limits::disconnected_sessions)
        control.disconnected_sessions.pop_front();
}

std::optional<ConnectedAgentView> panel_view(const ControlState& control) {
    if (!control.presence) return std::nullopt;
    const Presence& present = *control.presence;
    const korvel_base::Instant now = control.clock->now();
    // A last-seen instant after now (another clock's, or a clock set back) counts as now.
    if (now.saturating_since(present.last_seen) > limits::recent_agent) return std::nullopt;
    // The newest record sits at the end, so the reverse iterator reaches it first. Without any
    // records it equals `rend()` and must not be dereferenced.
    const auto newest = control.operations.rbegin();
    const bool queued = newest != control.operations.rend() && newest->second.status == OperationPhase::Queued;
    // The end is exclusive: at the very instant stored in `highlight_until` the highlight is over.
    const bool highlighted = present.highlight_until && *present.highlight_until > now;
    ConnectedAgentView view{present.name, {present.recent.begin(), present.recent.end()}, std::nullopt};
    if (queued || highlighted) {
        // Work in progress goes before the newest history entry. With neither a queued record nor
        // a highlight the view names no current activity, even while `in_progress` is still set.
        if (present.in_progress)
            view.current = present.in_progress;
        else if (!present.recent.empty())
            view.current = present.recent.front().activity;
    }
    return view;
}

}  // namespace control::presence

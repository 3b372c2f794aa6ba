#include <algorithm>
#include <variant>

#include "cli/build_info.hpp"
#include "control/actions.hpp"
#include "control/control.hpp"
#include "control/presence.hpp"
#include "control/snapshot.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_control/catalog.hpp"

namespace control {

namespace {

using korvel_base::json::Value;
using korvel_control::Command;
using korvel_control::ControlError;
using korvel_control::ControlErrorCode;
using korvel_control::QueuedRequest;
namespace reply = korvel_control::reply;

constexpr std::string_view expired_text = "Request expired before dispatch";
constexpr std::string_view disconnected_text =
    "The user disconnected this agent in Tavlix. Ask them before connecting again; restarting the MCP server "
    "starts a new connection.";
constexpr std::string_view stills_text = "Ray-traced stills require a supported Mac";
constexpr std::string_view instance_text = "Wrong or missing instance identity";
constexpr std::string_view revision_text = "Stale state revision; inspect state";
constexpr std::string_view capture_busy_text = "A capture is already pending";

void answer(QueuedRequest& entry, Value value) {
    // The endpoint stops waiting after its deadline; a late answer has nobody to go to.
    (void)std::move(entry.reply).send(std::move(value));
}

void answer_error(const ControlState& control, QueuedRequest& entry, ControlError error) {
    answer(entry, error_reply(control, std::move(error)));
}

bool is_still(const Command& command) {
    return std::holds_alternative<Command::RenderStill>(command.value) ||
           std::holds_alternative<Command::StillStatus>(command.value) ||
           std::holds_alternative<Command::StillCancel>(command.value);
}

// The queries whose arms only read what the upkeep already holds.
bool reads_only(const Command& command) {
    return std::holds_alternative<Command::State>(command.value) ||
           std::holds_alternative<Command::Diagnostics>(command.value) ||
           std::holds_alternative<Command::Capabilities>(command.value);
}

std::string api_text() {
    return "Tavlix " + std::string(cli::build::version) + " speaks control API " +
           std::to_string(korvel_control::control_api) + "; use the tavlix-cli installed with it";
}

// The envelope checks up to the point where the request is carried out, in their fixed order;
// the first that refuses gives the reply's error.
std::optional<ControlError> refuse(ControlState& control, const korvel_control::Request& request,
                                   korvel_base::Instant deadline, korvel_app::application::Application& app) {
    const korvel_base::Instant now = control.clock->now();
    if (deadline < now) return reply::endpoint_error(ControlErrorCode::Expired, expired_text);
    if (request.agent) {
        const korvel_control::Agent& agent = *request.agent;
        if (auto valid = agent.validate(); !valid) return reply::endpoint_error(ControlErrorCode::Disconnected, valid.error());
        const auto& gone = control.disconnected_sessions;
        if (std::find(gone.begin(), gone.end(), agent.session) != gone.end())
            return reply::endpoint_error(ControlErrorCode::Disconnected, disconnected_text);
        if (!control.presence || control.presence->session != agent.session) {
            control.presence = Presence{agent.name, agent.session, {}, std::nullopt, now, std::nullopt};
        } else {
            control.presence->last_seen = now;
            control.presence->name = agent.name;
        }
    }
    if (control.headless)
        if (auto refusal = korvel_control::headless_refusal(request.command)) return refusal;
    if (is_still(request.command)) return reply::endpoint_error(ControlErrorCode::StillUnavailable, stills_text);
    app.reader->notice().reset();
    if (request.api != korvel_control::control_api) return reply::endpoint_error(ControlErrorCode::Rejected, api_text());
    const bool names_instance = request.instance.has_value();
    if (names_instance || request.command.is_mutation()) {
        if (!names_instance || *request.instance != control.instance)
            return reply::endpoint_error(ControlErrorCode::Rejected, instance_text);
    }
    if (request.revision && *request.revision != control.revision)
        return reply::endpoint_error(ControlErrorCode::Rejected, revision_text);
    return std::nullopt;
}

void carry_out(ControlState& control, QueuedRequest entry, korvel_app::application::Application& app, UiPort& ui,
               const HostRecord& window) {
    auto result = actions::execute(control, entry.request.command, app, ui, window);
    if (result) {
        presence::activity(control, entry.request, *result);
        // A read that changes nothing leaves the snapshot and the revision as the last upkeep
        // found them, so the upkeep is not run again for it.
        if (!reads_only(entry.request.command)) snapshot::update(control, app, ui, window);
        auto out = reply::make(control.instance, control.revision, std::nullopt);
        out.result = std::move(*result);
        answer(entry, reply::send(std::move(out)));
        return;
    }
    // The refusal slot is taken either way, so that no reason outlives its request.
    auto refusal = std::exchange(app.reader->notice(), std::nullopt);
    ControlError error = reply::endpoint_error(result.error().code, result.error().message);
    if (refusal && result.error().code == ControlErrorCode::Rejected) error.reason = std::string(refusal->key());
    answer_error(control, entry, std::move(error));
}

// The held request first, then the queue's next.
std::expected<QueuedRequest, korvel_base::RecvError> next_request(ControlState& control) {
    if (control.held_request) {
        QueuedRequest held = std::move(*control.held_request);
        control.held_request.reset();
        return held;
    }
    return control.requests.try_recv();
}

}  // namespace

bool dispatch_reads(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                    const HostRecord& window) {
    for (std::size_t taken = 0; taken < limits::requests_per_frame; ++taken) {
        auto next = next_request(control);
        if (!next) {
            if (next.error() != korvel_base::RecvError::Disconnected) return true;
            control.endpoint_closed = true;
            return false;
        }
        if (!reads_only(next->request.command)) {
            control.held_request = std::move(*next);
            return false;
        }
        // Only reads have run since the last upkeep (the frame's own, or this pass's): what the
        // application shows is as that upkeep wrote it.
        if (taken == 0) snapshot::update_between_frames(control, app, ui, window);
        QueuedRequest entry = std::move(*next);
        if (auto error = refuse(control, entry.request, entry.deadline, app)) {
            answer_error(control, entry, std::move(*error));
            continue;
        }
        carry_out(control, std::move(entry), app, ui, window);
    }
    return true;
}

void dispatch_requests(ControlState& control, korvel_app::application::Application& app, UiPort& ui,
                       const HostRecord& window) {
    for (std::size_t taken = 0; taken < limits::requests_per_frame; ++taken) {
        auto next = next_request(control);
        if (!next) {
            if (next.error() == korvel_base::RecvError::Disconnected) control.endpoint_closed = true;
            return;
        }
        // The upkeep runs before the first request, so that its checks and reply see the
        // revision of what the frame shows; a frame without requests leaves it to the host's.
        if (taken == 0) snapshot::update(control, app, ui, window);
        QueuedRequest entry = std::move(*next);
        if (auto error = refuse(control, entry.request, entry.deadline, app)) {
            answer_error(control, entry, std::move(*error));
            continue;
        }
        if (std::holds_alternative<Command::Capture>(entry.request.command.value)) {
            if (control.pending_capture || control.capture_in_flight) {
                answer_error(control, entry, reply::endpoint_error(ControlErrorCode::Busy, capture_busy_text));
                continue;
            }
            presence::activity(control, entry.request, Value());
            control.pending_capture = std::move(entry);
            ui.request_repaint();
            continue;
        }
        carry_out(control, std::move(entry), app, ui, window);
    }
}

}  // namespace control

/*
 * Builds replies and errors and renders them as JSON. An error can start in endpoint_error, get or
 * lose its reason in reject, enter a reply through make and be written by send, which calls
 * to_json for it.
 */
#include "korvel_control/reply.hpp"

namespace korvel_control::reply {

using korvel_base::json::Object;
using korvel_base::json::Value;

// The result is not set here; it is filled in on the returned reply before send.
Reply make(std::optional<std::string_view> instance, std::optional<std::uint64_t> revision,
           std::optional<ControlError> error) {
    Reply out;
    if (instance) out.instance = std::string(*instance);
    out.revision = revision;
    out.error = std::move(error);
    return out;
}

ControlError endpoint_error(ControlErrorCode code, std::string_view detail) {
    return ControlError{std::string(code_name(code)), std::string(detail), std::string(error_hint), std::nullopt};
}

// Without a reason an earlier one is cleared, so a reused error does not carry a stale reason.
ControlError reject(ControlError error, std::optional<std::string_view> reason) {
    if (reason)
        error.reason = std::string(*reason);
    else
        error.reason.reset();
    return error;
}

// An absent hint or reason is left out, while send writes null for an absent instance or revision.
Value to_json(const ControlError& error) {
    Object out;
    out.reserve(4);
    out.insert_or_assign("code", error.code);
    out.insert_or_assign("detail", error.detail);
    if (error.hint) out.insert_or_assign("hint", *error.hint);
    if (error.reason) out.insert_or_assign("reason", *error.reason);
    return out;
}

Value send(Reply reply) {
    Object out;
    out.reserve(5);
    out.insert_or_assign("api", reply.api);
    if (reply.error) out.insert_or_assign("error", to_json(*reply.error));
    out.insert_or_assign("instance", reply.instance ? Value(std::move(*reply.instance)) : Value());
    // A failed request has no result, whatever the reply was given.
    out.insert_or_assign("result", reply.error ? Value() : std::move(reply.result));
    out.insert_or_assign("revision", reply.revision ? Value(*reply.revision) : Value());
    return out;
}

}  // namespace korvel_control::reply

#pragma once
// Replies to agent requests and their errors, with the closed vocabularies of error codes and
// refusal reasons. Every request line is answered by one reply line, written from the JSON value
// that `reply::send` gives: every object in it has its keys in byte order, so a reply reads
//
//     {"api":1,"error":{"code":"transport","detail":"Request exceeds 64 KiB","hint":"Inspect
//      state/capabilities; do not automatically replay mutations."},"instance":"4242-17344...",
//      "result":null,"revision":null}
//
// Building a reply, as the application does it:
//
//     auto error = reply::reject(reply::endpoint_error(ControlErrorCode::Rejected, message),
//                                reason_key(RejectionReason::LinkUnknown));
//     auto value = reply::send(reply::make(identity, revision, std::move(error)));

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_base/json_value.hpp"

namespace korvel_control {

// The control API this system speaks; every reply carries it.
inline constexpr std::uint32_t control_api = 1;

// The hint every error built by this system carries.
inline constexpr std::string_view error_hint = "Inspect state/capabilities; do not automatically replay mutations.";

// The error codes, by number. Several are never produced here; they belong to the vocabulary
// that agents' clients share.
enum class ControlErrorCode : std::uint8_t {
    Rejected = 0,
    Busy = 1,
    Expired = 2,
    Disconnected = 3,
    Unavailable = 4,
    StillRejected = 5,
    StillUnavailable = 6,
    CaptureUnavailable = 7,
    CaptureFailed = 8,
    Superseded = 9,
    Transport = 10,
    TransportUnknownOutcome = 11,
    InvalidArguments = 12,
    UnknownTool = 13,
    UnknownOperation = 14,
    WaitTimeout = 15,
    OperationTerminal = 16,
};

// The code names, indexed by number.
inline constexpr std::array<std::string_view, 17> control_error_code_names = {
    "rejected",         "busy",           "expired",
    "disconnected",     "unavailable",    "still_rejected",
    "still_unavailable", "capture_unavailable", "capture_failed",
    "superseded",       "transport",      "transport_unknown_outcome",
    "invalid_arguments", "unknown_tool",  "unknown_operation",
    "wait_timeout",     "operation_terminal",
};

// Why the application refused an operation, by number.
enum class RejectionReason : std::uint8_t {
    BusyLoading = 0,
    FrameHome = 1,
    FrameRegionMissing = 2,
    LinkNotDisplayed = 3,
    LinkUnknown = 4,
    LinkSheetMissing = 5,
    LinkNoDrawing = 6,
    LinkUnresolved = 7,
    ElementInfoClosed = 8,
    ModelLacksElement = 9,
    ModelUnavailable = 10,
    HistoryPlaceUnavailable = 11,
    HistoryNone = 12,
    SheetNoneReadable = 13,
    EntryUnavailable = 14,
    EnvironmentInvalid = 15,
};

// The reason keys, indexed by number.
inline constexpr std::array<std::string_view, 16> rejection_reason_keys = {
    "busy.loading",      "frame.home",          "frame.region_missing", "link.not_displayed",
    "link.unknown",      "link.sheet_missing",  "link.no_drawing",      "link.unresolved",
    "element_info.closed", "model.lacks_element", "model.unavailable",  "history.place_unavailable",
    "history.none",      "sheet.none_readable", "entry.unavailable",    "environment.invalid",
};

// The name of a code and the key of a reason (empty for a value cast from a number out of range).
constexpr std::string_view code_name(ControlErrorCode code) {
    const auto i = static_cast<std::size_t>(code);
    return i < control_error_code_names.size() ? control_error_code_names[i] : std::string_view();
}
constexpr std::string_view reason_key(RejectionReason reason) {
    const auto i = static_cast<std::size_t>(reason);
    return i < rejection_reason_keys.size() ? rejection_reason_keys[i] : std::string_view();
}
// The code of a number, or none for a number that names no code.
constexpr std::optional<ControlErrorCode> control_error_code(std::size_t number) {
    if (number >= control_error_code_names.size()) return std::nullopt;
    return static_cast<ControlErrorCode>(number);
}

// The `error` object of a failed request.
struct ControlError {
    std::string code;                   // a code name
    std::string detail;                 // what went wrong, plain English
    std::optional<std::string> hint;    // what to do next
    std::optional<std::string> reason;  // a refusal reason key
    bool operator==(const ControlError&) const = default;
};

// A reply. It echoes nothing of its request: `instance` and `revision` are the answering
// session's own.
struct Reply {
    std::uint32_t api = control_api;
    std::optional<std::string> instance;
    std::optional<std::uint64_t> revision;  // none in the replies the endpoint builds itself
    korvel_base::json::Value result;        // null when the request failed or has no result
    std::optional<ControlError> error;      // set only when the request failed
};

namespace reply {

// A reply with api 1, the given members and a null result; the executor then stores a
// success's result in `result`.
Reply make(std::optional<std::string_view> instance, std::optional<std::uint64_t> revision,
           std::optional<ControlError> error);

// An error with the code's name, the detail, the fixed hint and no reason.
ControlError endpoint_error(ControlErrorCode code, std::string_view detail);

// The error with its reason replaced by `reason`, or removed when none is given.
ControlError reject(ControlError error, std::optional<std::string_view> reason);
inline ControlError reject(ControlError error, RejectionReason reason) {
    return reject(std::move(error), reason_key(reason));
}

// The reply as the JSON value that travels back: `api`, `error` (only when set), `instance`
// (null when absent), `result` and `revision` (null when absent). It cannot fail.
korvel_base::json::Value send(Reply reply);

// The error object alone: `code`, `detail`, then `hint` and `reason` when set.
korvel_base::json::Value to_json(const ControlError& error);

}  // namespace reply

}  // namespace korvel_control

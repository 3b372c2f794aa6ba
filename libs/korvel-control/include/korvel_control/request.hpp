#pragma once
// The request envelope of one agent request line and the identity of the agent that sends it.
//
// Decoding checks form only: whether `api`, `instance` and `revision` fit this session, and
// whether the agent may act, is the dispatch's to judge.
//
//     {"api":1,"instance":"4242-1734400000000000000","revision":7,"command":{"op":"home"},
//      "agent":{"name":"Planner","session":"s-1"}}
//     [1,null,null,{"op":"state"}]          (array form: api, instance, revision, command, agent)

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_base/json_decode.hpp"
#include "korvel_control/command.hpp"

namespace korvel_control {

namespace limits {
// An agent's name and session each hold 1 to 64 characters (Unicode scalar values).
inline constexpr std::size_t agent_field_characters = 64;
}  // namespace limits

// Who sends a request: the name the user sees in the agents panel, and the identity of the
// agent's connection, by which the application recognises it.
struct Agent {
    static constexpr std::string_view type_name = "Agent";

    std::string name;
    std::string session;

    // Object form {"name": .., "session": ..} or array form [name, session]; both required,
    // both strings of any length and content.
    static korvel_base::json::JsonResult<Agent> deserialize(korvel_base::json::Input in);

    // Success, or the message the dispatch answers with (code "disconnected"): `name` is judged
    // first, then `session`. A value passes when it is not blank after trimming Unicode white
    // space, holds at most 64 characters with its ends, and has no control character anywhere.
    std::expected<void, std::string> validate() const;

    bool operator==(const Agent&) const = default;
};

struct Request {
    static constexpr std::string_view type_name = "Request";

    // Members in declaration order, which is the order of the array form.
    std::uint32_t api = 0;                // the control API the requester speaks
    std::optional<std::string> instance;  // the instance the request is meant for
    std::optional<std::uint64_t> revision;  // the state revision the requester expects
    Command command;
    std::optional<Agent> agent;

    // Reads one request at `in`: the object form (keys in any order, `api` and `command`
    // required, the others absent or null) or the array form of four or five elements. A
    // refusal inside `command` or `agent` comes back unchanged. What follows the value is the
    // caller's to judge.
    static korvel_base::json::JsonResult<Request> deserialize(korvel_base::json::Input in);

    bool operator==(const Request&) const = default;
};

// Decodes one request line (its line feed and any carriage return included): one request, then
// only white space. Every refusal ends " at line L column C".
korvel_base::json::JsonResult<Request> decode_request(
    std::string_view line, unsigned nesting_levels = korvel_base::json::limits::nesting_levels);

namespace decode {
// The position of a request member named exactly `key`: "api" 0, "instance" 1, "revision" 2,
// "command" 3, "agent" 4; any other key is refused with "unknown field `{key}`, expected one of
// `api`, `instance`, `revision`, `command`, `agent`".
korvel_base::json::JsonResult<std::size_t> request_fields(std::string_view key);
}  // namespace decode

}  // namespace korvel_control

// The request envelope decoder on one request line, with the control protocol's nesting budget.
//
// Invariants: every refusal is positioned and has a text; an accepted request written back in
// the object form (its command as the command writer writes it) decodes to the same request,
// unless its command holds an f32 beyond range (see command.cpp); the agent check either passes
// names of 1 to 64 printable characters or refuses with a text.

#include <string>

#include "fuzz_check.hpp"
#include "json_checks.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_control/request.hpp"

namespace json = korvel_base::json;

namespace {

json::Value request_value(const korvel_control::Request& request) {
    json::Object object;
    object.insert_or_assign("api", request.api);
    object.insert_or_assign("instance", request.instance ? json::Value(*request.instance) : json::Value());
    object.insert_or_assign("revision", request.revision ? json::Value(*request.revision) : json::Value());
    object.insert_or_assign("command", korvel_control::to_json(request.command));
    if (request.agent) {
        json::Object agent;
        agent.insert_or_assign("name", request.agent->name);
        agent.insert_or_assign("session", request.agent->session);
        object.insert_or_assign("agent", std::move(agent));
    }
    return json::Value(std::move(object));
}

std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    while (!text.empty()) {
        auto decoded = korvel_base::utf8::decode_one(text);
        FUZZ_CHECK(decoded.has_value());
        text.remove_prefix(decoded->length);
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto request = korvel_control::decode_request(korvel_fuzz::as_text(data, size));
    if (!request) {
        FUZZ_CHECK(!request.error().message.empty());
        FUZZ_CHECK_MSG(request.error().has_position(), request.error().text());
        return 0;
    }
    const std::string text = json::to_text(request_value(*request));
    auto again = korvel_control::decode_request(text);
    if (again) {
        FUZZ_CHECK_MSG(*again == *request, text);
    } else {
        FUZZ_CHECK_MSG(korvel_fuzz::holds_null(korvel_control::to_json(request->command)),
                       text + " : " + again.error().text());
    }

    if (request->agent) {
        auto valid = request->agent->validate();
        if (!valid) {
            FUZZ_CHECK(!valid.error().empty());
        } else {
            for (const std::string* field : {&request->agent->name, &request->agent->session}) {
                FUZZ_CHECK(!korvel_base::unicode::trim(*field).empty());
                FUZZ_CHECK(characters(*field) <= korvel_control::limits::agent_field_characters);
            }
        }
    }
    return 0;
}

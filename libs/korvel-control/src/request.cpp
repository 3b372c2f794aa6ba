/*
 * Decodes one request line into a Request and checks the texts of its agent. decode_request hands
 * the line to the JSON decoder with Request::deserialize, which reads the record field by field
 * and passes an agent on to Agent::deserialize. Neither of them calls Agent::validate, so a caller
 * that relies on its limits has to call it after decoding. Field positions tie the shape tables,
 * the callbacks and request_fields together.
 */
#include "korvel_control/request.hpp"

#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "decode_support.hpp"

namespace korvel_control {

namespace {

using detail::Field;
using detail::Input;
using detail::JsonResult;
using detail::RecordShape;
using korvel_base::json::read_option;
using korvel_base::json::read_string;
using korvel_base::json::read_u32;
using korvel_base::json::read_u64;

// Keep this in the order of request_fields_shape: request_fields returns positions in this list,
// and Request::deserialize switches on the same numbers.
constexpr std::string_view request_field_names[] = {"api", "instance", "revision", "command", "agent"};

// The array form must give api, instance, revision and command; agent may be left off.
constexpr Field request_fields_shape[] = {{"api", detail::required},
                                          {"instance", detail::nullable},
                                          {"revision", detail::nullable},
                                          {"command", detail::required},
                                          {"agent", detail::defaulted}};
constexpr RecordShape request_shape{"struct Request", request_fields_shape};

// Position 0 must stay name, because Agent::deserialize puts the other position into session.
constexpr Field agent_fields[] = {{"name", detail::required}, {"session", detail::required}};
constexpr RecordShape agent_shape{"struct Agent", agent_fields};

// Not blank after trimming, at most 64 characters, no control character. Text that is not
// well-formed UTF-8 holds no characters to show, so it fails too.
bool printable_field(std::string_view value) {
    // The trimmed text serves this test alone. Outer spaces count below, so 64 letters and a space
    // make 65 characters and fail.
    if (korvel_base::unicode::trim(value).empty()) return false;
    std::size_t characters = 0;
    while (!value.empty()) {
        const auto decoded = korvel_base::utf8::decode_one(value);
        if (!decoded) return false;
        const char32_t c = decoded->value;
        // Refuses 0x00 to 0x1F, 0x7F and 0x80 to 0x9F.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
        if (++characters > limits::agent_field_characters) return false;
        // The length is in bytes while the count is in code points: "é" takes two bytes and counts
        // once.
        value.remove_prefix(decoded->length);
    }
    return true;
}

}  // namespace

JsonResult<Agent> Agent::deserialize(Input in) {
    Agent agent;
    TRY(korvel_base::json::read_record(in, agent_shape, [&](std::size_t field, Input value) -> JsonResult<void> {
        (field == 0 ? agent.name : agent.session) = TRY(read_string(value));
        return {};
    }));
    return agent;
}

std::expected<void, std::string> Agent::validate() const {
    if (!printable_field(name)) return std::unexpected(std::string("Agent name must be 1–64 printable characters"));
    if (!printable_field(session))
        return std::unexpected(std::string("Agent session must be 1–64 printable characters"));
    return {};
}

JsonResult<Request> Request::deserialize(Input in) {
    Request request;
    TRY(korvel_base::json::read_record(in, request_shape, [&](std::size_t field, Input value) -> JsonResult<void> {
        switch (field) {
        case 0: request.api = TRY(read_u32(value)); break;
        case 1: request.instance = TRY(read_option(value, read_string)); break;
        case 2: request.revision = TRY(read_option(value, read_u64)); break;
        case 3: request.command = TRY(decode::command_tag(value)); break;
        case 4: request.agent = TRY(read_option(value, Agent::deserialize)); break;
        }
        return {};
    }));
    return request;
}

JsonResult<Request> decode_request(std::string_view line, unsigned nesting_levels) {
    return korvel_base::json::decode(line, Request::deserialize, nesting_levels);
}

namespace decode {

// Maps a key to its position, for example "command" to 3. An unknown key is refused with the list
// of known names.
JsonResult<std::size_t> request_fields(std::string_view key) {
    for (std::size_t i = 0; i < std::size(request_field_names); ++i)
        if (request_field_names[i] == key) return i;
    return std::unexpected(detail::refuse::unknown_field(key, request_field_names));
}

}  // namespace decode

}  // namespace korvel_control

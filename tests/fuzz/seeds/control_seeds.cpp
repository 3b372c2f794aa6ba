// Seeds of the command decoder target: every operation's object as the command writer writes it
// (each with its fields at their defaults), some with their arguments given, the array form, and
// one of each refusal.

#include <string>
#include <utility>

#include "korvel_base/json_write.hpp"
#include "korvel_control/command.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::control_seeds {

namespace {

using korvel_control::Command;

template <std::size_t... I>
void add_every_operation(SeedSet& seeds, std::index_sequence<I...>) {
    (seeds.emplace_back(std::string("op_") + std::string(korvel_control::operation_names[I]),
                        text_bytes(korvel_base::json::to_text(
                            korvel_control::to_json(Command{Command::Value(std::in_place_index<I>)})))),
     ...);
}

}  // namespace

void add_control_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& guids = out["element_guid"];
    // The short text has 35 characters instead of 36. The escapes text keeps to 36 characters but
    // takes 37 bytes, as U+0085 needs two, so it tells a length in characters from one in bytes.
    // In not_utf8 the literal is split after \xff because the hex escape would otherwise swallow
    // the digits that follow.
    const std::pair<const char*, std::string> guid_seeds[] = {
        {"lower", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"},
        {"upper", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
        {"short", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f"},
        {"underscore", "0a1b2c3d_4e5f-6071-8293-a4b5c6d7e8f9"},
        {"letter_g", "0a1b2c3d-ge5f-6071-8293-a4b5c6d7e8f9"},
        {"escapes", "\"\\\t\r\n\x1b\x7f\xC2\x85-4e5f-6071-8293-a4b5c6d7e8f9"},
        {"not_utf8", "\xff" "1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"},
    };
    for (const auto& [name, text] : guid_seeds) guids.emplace_back(name, text_bytes(text));

    SeedSet& seeds = out["command"];
    // The index runs up to operation_count, so a new operation gets its seed without a change
    // here.
    add_every_operation(seeds, std::make_index_sequence<Command::operation_count>{});
    // Written as text and not through the command writer, since a Command value cannot hold a
    // missing, repeated or unknown field.
    const std::pair<std::string, std::string> texts[] = {
        {"find_elements",
         R"({"op":"find_elements","limit":500,"offset":100,"value":"60","property":"FireRating","storey":"Level 1","floor":-2,"name":"ext","kind":"IfcWall","model":1,"session":7})"},
        {"summarize", R"({"op":"summarize_elements","session":7,"model":1,"group_by":{"property":null},"group_property":"Level","sum":"Area"})"},
        {"environment", R"({"op":"environment","sun":[180,45.5],"quality":"ultra","background":{"gray":null},"shadows":true})"},
        {"cutout", R"({"op":"cutout","session":1,"occurrence":2,"rect":[0,0,100,50],"size":[200,100],"measurements":true})"},
        {"array_form", R"(["list",3,0,10])"},
        {"activate_links", R"({"op":"activate_sheet_link","session":1,"occurrence":0,"regions":[3,1,3]})"},
        {"unknown_op", R"({"op":"launch"})"},
        {"missing_op", R"({"session":1})"},
        {"second_op", R"({"op":"state","op":"state"})"},
        {"unknown_field", R"({"op":"lighting","on":true})"},
        {"wrong_type", R"({"op":"viewport","size":[1,"2"]})"},
        {"too_long", R"(["viewport",[1,2],3])"},
        {"trailing", R"({"op":"home"} {})"},
    };
    for (const auto& [name, text] : texts) seeds.emplace_back(name, text_bytes(text));

    // A request wraps a command in an envelope, as an object or as an array by position. Just
    // object and crlf bring their own line end. The number in api_range is 2 to the power of 32,
    // one more than 32 unsigned bits can hold, and the name in long_agent is 65 characters long.
    const std::pair<std::string, std::string> requests[] = {
        {"object",
         R"({"api":1,"instance":"4242-1734400000000000000","revision":7,"command":{"op":"home"},"agent":{"name":"Planner","session":"s-1"}})"
         "\n"},
        {"minimal", R"({"api":1,"command":{"op":"state"}})"},
        {"array", R"([1,null,null,{"op":"state"}])"},
        {"array_agent", R"([1,"i",3,["list",1,0,5],["Agent","s"]])"},
        {"crlf", "{\"command\":{\"op\":\"capabilities\"},\"api\":1}\r\n"},
        {"blank_agent", R"({"api":1,"command":{"op":"home"},"agent":{"name":"  ","session":"\u0007"}})"},
        {"long_agent", R"({"api":1,"command":{"op":"home"},"agent":{"name":")" + std::string(65, 'a') + R"(","session":"s"}})"},
        {"missing_command", R"({"api":1})"},
        {"unknown_field", R"({"api":1,"command":{"op":"home"},"extra":0})"},
        {"api_range", R"({"api":4294967296,"command":{"op":"home"}})"},
        {"bad_command", R"({"api":1,"command":{"op":"fly"}})"},
        {"trailing", R"({"api":1,"command":{"op":"home"}} x)"},
        {"short_array", R"([1,null,null])"},
    };
    SeedSet& request_seeds = out["request"];
    for (const auto& [name, text] : requests) request_seeds.emplace_back(name, text_bytes(text));

    // The read piece size is picked by the first byte: 1, 2, 7, 64, 4096 or 65536 bytes.
    std::string session;
    // Puts each request on its own line. A text that already ends in a line feed is taken as it
    // is, since a second one would add an empty line; a text without one would run into the next
    // request.
    for (const auto& [name, text] : requests) session += text.ends_with('\n') ? text : text + "\n";
    SeedSet& lines = out["endpoint_lines"];
    // The same session is read in pieces of 1, 7 and 4096 bytes (choices 0, 2 and 4), so lines are
    // cut at different places while the answers should not depend on it.
    lines.emplace_back("session_1", with_choice(0, session));
    lines.emplace_back("session_7", with_choice(2, session));
    lines.emplace_back("session_4096", with_choice(4, session));
    // The second request has no line feed after it, so the input ends in the middle of a line.
    lines.emplace_back("no_final_feed", with_choice(3, R"({"api":1,"command":{"op":"home"}})" "\n" R"({"api":1,"command":{"op":"state"}})"));
    // Three lines: an empty one, one with just a carriage return and one with a space. In pieces
    // of 2 bytes the carriage return ends the first piece and its line feed opens the second.
    lines.emplace_back("empty_lines", with_choice(1, std::string("\n\r\n \n")));
    // The one seed past the line limit: answered, then the loop stops.
    lines.emplace_back("overlong", with_choice(5, R"({"api":1,"command":{"op":"home"}})" "\n" + std::string(65537, ' ') +
                                                  "\n" R"({"api":1,"command":{"op":"home"}})" "\n"));
}

}  // namespace korvel_fuzz::seeds::control_seeds

// Seeds of the command decoder target: every operation's object as the command writer writes it
// (each with its fields at their defaults), some with their arguments given, the array form, and
// one of each refusal.

#include <string>
#include <utility>

#include "korvel_base/json_write.hpp"
#include "korvel_control/command.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds {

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
    SeedSet& seeds = out["command"];
    add_every_operation(seeds, std::make_index_sequence<Command::operation_count>{});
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
}

}  // namespace korvel_fuzz::seeds

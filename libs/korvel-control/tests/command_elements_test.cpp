// The element operations' arguments.

#include <gtest/gtest.h>

#include "decode_table.hpp"

namespace korvel_control {
namespace command_elements_test {
namespace {

using namespace korvel_control::testing;
using C = Command;
using query::GroupBy;

// Sets the two fields a request has to give and leaves the others as C::FindElements initialises
// them. The rows "find defaults", "find kind null" and "find array required only" therefore also
// pin those initial values: changing a default in the struct without changing the decoder, or the
// reverse, makes them fail.
C::FindElements find(std::uint64_t session, std::size_t model) {
    C::FindElements f;
    f.session = session;
    f.model = model;
    return f;
}
// Same idea as find() for the other filter operation. Since group_by keeps its initial value here,
// the rows with group_by left out and with group_by null both have to decode to that value.
C::SummarizeElements summarize(std::uint64_t session, std::size_t model) {
    C::SummarizeElements s;
    s.session = session;
    s.model = model;
    return s;
}

// The expected value for two rows: the object text, which gives its keys in the reverse of the
// field order, and the array text, which depends on position alone. The five strings all differ,
// so an array decoder that swapped two of them, say storey and property, would produce another
// value.
C::FindElements find_all() {
    auto f = find(7, 1);
    f.kind = "IfcWall";
    f.name = "ext";
    // A negative floor shows that the field is signed. The refused rows use the first integers
    // outside i32 on both sides, 2147483648 and -2147483649.
    f.floor = -2;
    f.storey = "Level 1";
    f.property = "FireRating";
    f.value = "60";
    // In the array form offset and limit are the ninth and tenth elements, behind the six nullable
    // filters.
    f.offset = 100;
    f.limit = 500;
    return f;
}

// Shared by the rows that write group_by as the string "property" and as the one-key map
// {"property":null}; both spellings have to give the same value.
C::SummarizeElements summarize_all() {
    auto s = summarize(7, 1);
    s.kind = "IfcDoor";
    s.group_by = GroupBy::Property;
    // Decoding does not tie this field to group_by: a row further down gives group_by "property"
    // without it and is still accepted.
    s.group_property = "Level";
    s.sum = "Area";
    return s;
}

// Null stands for absence in nullable fields such as kind, but is refused for offset and limit,
// which have a default and no null. Rows such as "find kind number" and "find unknown" leave out
// session and model on purpose: a wrong type or an unknown key is reported before a missing field.
// Lengths in array refusals leave out the operation name, so 7, 1, six nulls, 0, 1, 2 count as 11
// against 10 fields. A new field changes these counts and the lists of expected names.
const Row element_rows[] = {
    {"find defaults", R"({"op":"find_elements","session":7,"model":0})", ok(find(7, 0))},
    {"find kind null", R"({"op":"find_elements","session":7,"model":0,"kind":null})", ok(find(7, 0))},
    {"find every field", R"({"op":"find_elements","limit":500,"offset":100,"value":"60","property":"FireRating","storey":"Level 1","floor":-2,"name":"ext","kind":"IfcWall","model":1,"session":7})",
     ok(find_all())},
    {"find array every field", R"(["find_elements",7,1,"IfcWall","ext",-2,"Level 1","FireRating","60",100,500])",
     ok(find_all())},
    {"find array required only", R"(["find_elements",7,0])", ok(find(7, 0))},
    {"find array short", R"(["find_elements",7])",
     refused("invalid length 1, expected struct variant Command::FindElements with 10 elements")},
    {"find array long", R"(["find_elements",7,1,null,null,null,null,null,null,0,1,2])",
     refused("invalid length 11, expected 10 elements in sequence")},
    {"find limit null", R"({"op":"find_elements","session":7,"model":0,"limit":null})",
     refused("invalid type: null, expected usize")},
    {"find offset null", R"({"op":"find_elements","session":7,"model":0,"offset":null})",
     refused("invalid type: null, expected usize")},
    {"find floor above i32", R"({"op":"find_elements","session":7,"model":0,"floor":2147483648})",
     refused("invalid value: integer `2147483648`, expected i32")},
    {"find floor below i32", R"({"op":"find_elements","session":7,"model":0,"floor":-2147483649})",
     refused("invalid value: integer `-2147483649`, expected i32")},
    {"find floor 1.0", R"({"op":"find_elements","session":7,"model":0,"floor":1.0})",
     refused("invalid type: floating point `1.0`, expected i32")},
    {"find kind number", R"({"op":"find_elements","kind":3})",
     refused("invalid type: integer `3`, expected a string")},
    {"find kind twice", R"({"op":"find_elements","kind":"a","kind":"a"})", refused("duplicate field `kind`")},
    {"find missing model", R"({"op":"find_elements","session":7})", refused("missing field `model`")},
    {"find unknown", R"({"op":"find_elements","group_by":"type"})",
     refused("unknown field `group_by`, expected one of `session`, `model`, `kind`, `name`, `floor`, `storey`, `property`, `value`, `offset`, `limit`")},
    {"summarize defaults", R"({"op":"summarize_elements","session":7,"model":1})", ok(summarize(7, 1))},
    {"summarize grouped", R"({"op":"summarize_elements","session":7,"model":1,"kind":"IfcDoor","group_by":"property","group_property":"Level","sum":"Area"})",
     ok(summarize_all())},
    {"summarize group_by as map", R"({"op":"summarize_elements","session":7,"model":1,"kind":"IfcDoor","group_by":{"property":null},"group_property":"Level","sum":"Area"})",
     ok(summarize_all())},
    {"summarize property without group_property decodes", R"({"op":"summarize_elements","session":7,"model":1,"group_by":"property"})",
     ok([] { auto s = summarize(7, 1); s.group_by = GroupBy::Property; return s; }())},
    {"summarize group_by null", R"({"op":"summarize_elements","session":7,"model":1,"group_by":null})",
     ok(summarize(7, 1))},
    {"summarize group_by case", R"({"op":"summarize_elements","group_by":"Type"})",
     refused("unknown variant `Type`, expected one of `type`, `name`, `floor`, `property`")},
    {"summarize group_by number", R"({"op":"summarize_elements","group_by":0})",
     refused("invalid type: integer `0`, expected string or map")},
    {"summarize offset unknown", R"({"op":"summarize_elements","offset":0})",
     refused("unknown field `offset`, expected one of `session`, `model`, `kind`, `name`, `floor`, `storey`, `property`, `value`, `group_by`, `group_property`, `sum`")},
    {"summarize array short", R"(["summarize_elements",7])",
     refused("invalid length 1, expected struct variant Command::SummarizeElements with 11 elements")},
    {"summarize array long", R"(["summarize_elements",7,1,null,null,null,null,null,null,"type",null,null,1])",
     refused("invalid length 12, expected 11 elements in sequence")},
    {"element", R"({"op":"element","session":7,"model":1,"element":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})",
     ok(C::Element{7, 1, "3f2504e0-4f89-11d3-9a0c-0305e82c3301"})},
    {"element empty text decodes", R"({"op":"element","session":7,"model":1,"element":""})",
     ok(C::Element{7, 1, ""})},
    {"element missing", R"({"op":"element","session":7,"model":1})", refused("missing field `element`")},
    {"element null", R"({"op":"element","session":7,"model":1,"element":null})",
     refused("invalid type: null, expected a string")},
    {"element key case", R"({"op":"element","Element":"x"})",
     refused("unknown field `Element`, expected one of `session`, `model`, `element`")},
    {"model key case", R"({"op":"element","Model":1})",
     refused("unknown field `Model`, expected one of `session`, `model`, `element`")},
    {"element array long", R"(["element",7,1,"a",0])",
     refused("invalid length 4, expected 3 elements in sequence")},
    {"element array short", R"(["element",7,1])",
     refused("invalid length 2, expected struct variant Command::Element with 3 elements")},
    {"show_element_in_3d without model", R"({"op":"show_element_in_3d","session":7,"occurrence":2})",
     ok(C::ShowElementIn3d{7, 2, std::nullopt})},
    {"show_element_in_3d array", R"(["show_element_in_3d",7,2])", ok(C::ShowElementIn3d{7, 2, std::nullopt})},
    {"show_element_in_3d array with model", R"(["show_element_in_3d",7,2,0])",
     ok(C::ShowElementIn3d{7, 2, 0})},
    {"show_element_in_3d array short", R"(["show_element_in_3d",7])",
     refused("invalid length 1, expected struct variant Command::ShowElementIn3d with 3 elements")},
};

// The whole table runs as one test, so a new case needs a new row and no new code; the text at the
// start of a row tells the cases apart.
TEST(CommandElements, Table) { check_rows(element_rows); }

}  // namespace
}  // namespace command_elements_test
}  // namespace korvel_control

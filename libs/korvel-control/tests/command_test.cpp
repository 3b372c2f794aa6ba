// The command wire format and the session and document operations.

#include "korvel_control/command.hpp"

#include <gtest/gtest.h>

#include <string>

#include "korvel_base/json_reader.hpp"

#include "decode_table.hpp"

namespace korvel_control {
namespace command_test {
namespace {

using namespace korvel_control::testing;
using C = Command;
using view::Target;

// Expected target for sheet rows. Besides the object with kind and index, a target may be a
// two-element array whose kind is a name or a number: [1,5] in the last activate row has to give
// sheet(5).
constexpr Target sheet(std::size_t index) { return {Target::Kind::Sheet, index}; }
// In refusals model is listed before sheet, which fits the number 1 standing for a sheet in the
// array spelling.
constexpr Target model(std::size_t index) { return {Target::Kind::Model, index}; }

// Spot checks on tables that have to stay in step. An operation inserted or moved in one place
// shifts the positions behind it, so these numbers must be updated together with the tables.
TEST(Command, NamesAreTheWireOrder) {
    // The first and last names fix the two ends; the positions in between notice an insertion. A
    // new operation placed before "home", for example, would move it from 14 to 15.
    EXPECT_EQ(operation_names.front(), "capabilities");
    EXPECT_EQ(operation_names[14], "home");
    EXPECT_EQ(operation_names[26], "measurements");
    EXPECT_EQ(operation_names.back(), "appearance");
    // A second table holds the spelling used in refusals, as in "expected struct variant
    // Command::Cutout".
    EXPECT_EQ(variant_names[25], "ShowLinkIn3d");
    // Looks up in the opposite direction, from the wire name to the position.
    EXPECT_EQ(operation_index("show_element_in_3d"), 38u);
    // A command built directly, without decoding, to check that the held alternative alone leads
    // to its position and wire name.
    Command command{C::Cutout{}};
    // The position comes from the order of the alternatives and the name on the next line from the
    // wire spelling. Both have to mean the same operation, otherwise a command would be reported
    // under another one's name.
    EXPECT_EQ(command.index(), 32u);
    EXPECT_EQ(command.op(), "cutout");
}

// The operation name is judged as soon as it is read, so an unknown one wins over a later syntax
// error and is refused at its closing quote: column 13 in {"op":"State"}. Fields wait until the
// object has been read, so a syntax error at column 40 or a second op wins over an unknown field
// before it. Keys and names are compared after unescaping. Integers beyond u64 and numbers with an
// exponent count as floating point, which is why 1e2 is refused as 100.0.
const Row wire_rows[] = {
    {"tag only", R"({"op":"state"})", ok(C::State{})},
    {"tag last", R"({"session":4,"occurrence":0,"op":"sheet_links"})", ok(C::SheetLinks{4, 0})},
    {"tag first", R"({"op":"sheet_links","session":4,"occurrence":0})", ok(C::SheetLinks{4, 0})},
    {"tag between", R"({"session":4,"op":"sheet_links","occurrence":0})", ok(C::SheetLinks{4, 0})},
    {"white space around", " \t\r\n{ \"op\" : \"home\" }\n", ok(C::Home{})},
    {"array form with defaults", R"(["cutout",4,0,[0,0,640,480]])",
     ok(C::Cutout{4, 0, {0, 0, 640, 480}, std::nullopt, false})},
    {"array form too short", R"(["cutout",4,0])",
     refused("invalid length 2, expected struct variant Command::Cutout with 5 elements")},
    {"unknown field, no fields", R"({"op":"state","verbose":true})",
     refused("unknown field `verbose`, there are no fields")},
    {"unknown field, two names", R"({"op":"sheet_rows","session":1,"offset":0})",
     refused("unknown field `offset`, expected `session` or `occurrence`")},
    {"unknown op name", R"({"op":"State"})", refused_at(13, unknown_op("State"))},
    {"op is a number", R"({"op":5})",
     refused_at(7, "invalid type: integer `5`, expected variant identifier")},
    {"op is null", R"({"op":null})",
     refused_at(10, "invalid type: null, expected variant identifier")},
    {"op is a map", R"({"op":{}})", refused_at(6, "invalid type: map, expected variant identifier")},
    {"array op is a number", R"([5])",
     refused_at(2, "invalid type: integer `5`, expected variant identifier")},
    {"array op unknown", R"(["nope",1])", refused_at(7, unknown_op("nope"))},
    {"nullable left out in object form", R"({"op":"activate_sheet_label","session":1,"occurrence":2})",
     ok(C::ActivateSheetLabel{1, 2, std::nullopt})},
    {"nullable missing in array form", R"(["activate_sheet_label",1,2])",
     refused("invalid length 2, expected struct variant Command::ActivateSheetLabel with 3 elements")},
    {"negative u64", R"({"op":"sheet_links","session":-1,"occurrence":0})",
     refused("invalid value: integer `-1`, expected u64")},
    {"whole real for usize", R"({"op":"sheet_links","session":1,"occurrence":1.0})",
     refused("invalid type: floating point `1.0`, expected usize")},
    {"short quadruple", R"({"op":"cutout","session":1,"occurrence":0,"rect":[0,0,10]})",
     refused("invalid length 3, expected an array of length 4")},
    {"choice name case", R"({"op":"export_sheets","session":1,"sheets":[0],"format":"PDF","path":"/x"})",
     refused("unknown variant `PDF`, expected `pdf` or `png`")},
    {"choice as one-key map", R"({"op":"export_sheets","session":1,"sheets":[0],"format":{"png":null},"path":"/x"})",
     ok(C::ExportSheets{1, {0}, choices::ExportFormat::Png, "/x", false})},
    {"second op", R"({"op":"state","op":"state"})", refused_at(18, "duplicate field `op`")},
    {"second op before the fields are judged", R"({"op":"state","x":1,"op":"home"})",
     refused_at(24, "duplicate field `op`")},
    {"empty object", "{}", refused_at(2, "missing field `op`")},
    {"object without op", R"({"session":1})", refused_at(13, "missing field `op`")},
    {"empty array", "[]", refused_at(2, "missing field `op`")},
    {"same field twice, same value", R"({"op":"project_info","session":1,"session":1})",
     refused("duplicate field `session`")},
    {"escaped tag key", R"({"o\u0070":"state"})", ok(C::State{})},
    {"escaped field key", R"({"op":"project_info","sess\u0069on":9})", ok(C::ProjectInfo{9})},
    {"escaped op name", R"({"op":"st\u0061te"})", ok(C::State{})},
    {"syntax error before unknown field", R"({"op":"sheet_rows","bogus":1,"session":})",
     refused_at(40, "expected value")},
    {"unknown op before a later syntax error", R"({"op":"bogus","x":})",
     refused_at(13, unknown_op("bogus"))},
    {"unknown op after other members", R"({"x":1,"op":"nope"})", refused_at(18, unknown_op("nope"))},
    {"a string", R"("state")",
     refused_at(7, "invalid type: string \"state\", expected internally tagged enum Command")},
    {"a number", "42", refused_at(2, "invalid type: integer `42`, expected internally tagged enum Command")},
    {"null", "null", refused_at(4, "invalid type: null, expected internally tagged enum Command")},
    {"true", "true", refused_at(4, "invalid type: boolean `true`, expected internally tagged enum Command")},
    {"no-field op with an element", R"(["state",1])",
     refused("invalid length 1, expected 0 elements in sequence")},
    {"u64 maximum", R"({"op":"project_info","session":18446744073709551615})",
     ok(C::ProjectInfo{18446744073709551615u})},
    {"u64 maximum plus one", R"({"op":"project_info","session":18446744073709551616})",
     refused("invalid type: floating point `1.8446744073709552e19`, expected u64")},
    {"string description escapes", R"({"op":"project_info","session":"7\"\\\n"})",
     refused(R"(invalid type: string "7\"\\\n", expected u64)")},
    {"exponent integer", R"({"op":"project_info","session":1e2})",
     refused("invalid type: floating point `100.0`, expected u64")},
    {"truncated object", R"({"op":"state")", refused_at(13, "EOF while parsing an object")},
};

// Rows made with refused_at also fix the column, which matters for the order in which errors are
// found; the rows made with refused give the message alone.
TEST(Command, WireFormat) { check_rows(wire_rows); }

// The operation object is the first nesting level of these texts: 127 levels are read, the
// 128th opening is refused where it stands.
TEST(Command, NestingLimit) {
    // Builds a text with the given total depth. It needs levels of at least 1, as the subtraction
    // below is unsigned.
    const auto nested = [](std::size_t levels) {
        std::string text = R"({"op":"activate_sheet_link","session":1,"occurrence":0,"regions":)";
        // One level fewer in brackets, because the operation object is itself a level: nested(127)
        // has 126 arrays inside the object.
        text += std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
        return text;
    };
    // Within the limit, yet still refused, because regions holds plain numbers and an array stands
    // where one belongs. Getting this type error instead of the recursion error proves that the
    // depth was accepted.
    const std::string deepest = nested(127);
    // One level more, so the innermost opening bracket is the one refused.
    const std::string too_deep = nested(128);
    // find() counts from 0 and the first bracket is level 2. Here it is at index 65, which is
    // column 66, so the 128th level stands 126 columns further on, at 192, which is 65 + 127.
    const std::size_t opening = too_deep.find('[') + 127;  // 1-based column of the 128th level
    // A local table, since two of its texts are built at run time. The last two rows check what
    // follows a complete operation: the object ends at column 14, so the stray x after a space is
    // refused at 16 and a second object at 15.
    const Row rows[] = {
        {"127 levels", deepest, refused("invalid type: sequence, expected usize")},
        {"128 levels", too_deep, refused_at(opening, "recursion limit exceeded")},
        {"trailing characters", R"({"op":"state"} x)", refused_at(16, "trailing characters")},
        {"two values", R"({"op":"state"}{"op":"home"})", refused_at(15, "trailing characters")},
    };
    // Uses the same checker as the fixed tables, so the nesting refusals are compared in the same
    // way as the others.
    check_rows(rows);
}

// Read from a request's stream, a refusal in the kept members points just behind the operation
// object, also when more members of the request follow it.
TEST(Command, PositionInsideARequest) {
    using namespace korvel_base::json;
    // The inner object runs from column 12 to its closing brace at column 31. The space, the comma
    // and the api member behind it are there to show that they do not move the reported position.
    const std::string line = R"({"command":{"op":"state","x":1} , "api":1})";
    Reader reader(line);
    // Input works on the same reader, so the steps taken on the reader below decide where the
    // command is read from.
    Input in(reader);
    // The next steps go through the outer object by hand up to the value of "command". They must
    // run in this order, as command_tag expects to start at the value itself.
    auto map = reader.begin_object();
    // ASSERT stops the test here, because the next line dereferences the map.
    ASSERT_TRUE(map);
    ASSERT_TRUE(reader.next_key(*map));
    ASSERT_TRUE(reader.read_colon());
    // Reads just the operation and leaves the rest of the request alone.
    const auto command = decode::command_tag(in);
    // Must come before error() is used, which has a meaning only for a refused command.
    ASSERT_FALSE(command);
    // Column 31 is the closing brace of the operation, not the key x at column 26 and not the end
    // of the line, since the unknown field is judged once the object is complete.
    EXPECT_EQ(command.error().text(), "unknown field `x`, there are no fields at line 1 column 31");
}

// List fills in offset 0 and limit 100 in both forms, and limits of 0 and 1000 decode as given.
// When several fields are missing, the first in field order is named: activate without keys
// reports session, not target. Target is nullable in open but required in activate, so null is
// accepted in one and refused in the other. In the array form open still needs the null written
// out: ["open","/a"] is refused with length 1 and ["open","/a",null] is accepted.
const Row document_rows[] = {
    {"capabilities", R"({"op":"capabilities"})", ok(C::Capabilities{})},
    {"capabilities array", R"(["capabilities"])", ok(C::Capabilities{})},
    {"diagnostics", R"({"op":"diagnostics"})", ok(C::Diagnostics{})},
    {"home refuses keys", R"({"op":"home","session":1})",
     refused("unknown field `session`, there are no fields")},
    {"list defaults", R"({"op":"list","session":3})", ok(C::List{3, 0, 100})},
    {"list any key order", R"({"op":"list","limit":5,"session":3})", ok(C::List{3, 0, 5})},
    {"list limit 0 decodes", R"({"op":"list","session":3,"limit":0})", ok(C::List{3, 0, 0})},
    {"list limit 1000 decodes", R"({"op":"list","session":3,"offset":7,"limit":1000})",
     ok(C::List{3, 7, 1000})},
    {"list session -1", R"({"op":"list","session":-1})",
     refused("invalid value: integer `-1`, expected u64")},
    {"list session 3.0", R"({"op":"list","session":3.0})",
     refused("invalid type: floating point `3.0`, expected u64")},
    {"list session string", R"({"op":"list","session":"3"})",
     refused("invalid type: string \"3\", expected u64")},
    {"list offset null", R"({"op":"list","session":3,"offset":null})",
     refused("invalid type: null, expected usize")},
    {"list offset negative", R"({"op":"list","session":3,"offset":-2})",
     refused("invalid value: integer `-2`, expected usize")},
    {"list unknown key lists three", R"({"op":"list","page":1})",
     refused("unknown field `page`, expected one of `session`, `offset`, `limit`")},
    {"list key case", R"({"op":"list","Session":3})",
     refused("unknown field `Session`, expected one of `session`, `offset`, `limit`")},
    {"list missing session", R"({"op":"list","limit":5})", refused("missing field `session`")},
    {"list array defaults", R"(["list",3])", ok(C::List{3, 0, 100})},
    {"list array full", R"(["list",3,1,2])", ok(C::List{3, 1, 2})},
    {"list array empty", R"(["list"])",
     refused("invalid length 0, expected struct variant Command::List with 3 elements")},
    {"list array too long", R"(["list",3,1,2,4])",
     refused("invalid length 4, expected 3 elements in sequence")},
    {"project_info duplicate", R"({"op":"project_info","session":1,"session":1})",
     refused("duplicate field `session`")},
    {"project_info unknown", R"({"op":"project_info","x":1})",
     refused("unknown field `x`, expected `session`")},
    {"project_info array empty", R"(["project_info"])",
     refused("invalid length 0, expected struct variant Command::ProjectInfo with 1 element")},
    {"project_info array too long", R"(["project_info",1,2])",
     refused("invalid length 2, expected 1 element in sequence")},
    {"state array too long", R"(["state",1])",
     refused("invalid length 1, expected 0 elements in sequence")},
    {"open without target", R"({"op":"open","path":"/p/a.vuve"})",
     ok(C::Open{"/p/a.vuve", std::nullopt})},
    {"open target null", R"({"op":"open","path":"/p/a.vuve","target":null})",
     ok(C::Open{"/p/a.vuve", std::nullopt})},
    {"open with target", R"({"op":"open","path":"/p/a.vuve","target":{"kind":"sheet","index":2}})",
     ok(C::Open{"/p/a.vuve", sheet(2)})},
    {"open empty path decodes", R"({"op":"open","path":""})", ok(C::Open{"", std::nullopt})},
    {"open path null", R"({"op":"open","path":null})",
     refused("invalid type: null, expected a string")},
    {"open path number", R"({"op":"open","path":5})",
     refused("invalid type: integer `5`, expected a string")},
    {"open missing path", R"({"op":"open","target":null})", refused("missing field `path`")},
    {"open unknown key", R"({"op":"open","path":"/a","mode":1})",
     refused("unknown field `mode`, expected `path` or `target`")},
    {"open target error passed on", R"({"op":"open","path":"/a","target":{"kind":"page","index":0}})",
     refused("unknown variant `page`, expected `model` or `sheet`")},
    {"open target wrong type", R"({"op":"open","path":"/a","target":"sheet"})",
     refused("invalid type: string \"sheet\", expected adjacently tagged enum Target")},
    {"open array path only", R"(["open","/a"])",
     refused("invalid length 1, expected struct variant Command::Open with 2 elements")},
    {"open array path and null", R"(["open","/a",null])", ok(C::Open{"/a", std::nullopt})},
    {"open array with target", R"(["open","/a",["model",1]])", ok(C::Open{"/a", model(1)})},
    {"activate", R"({"op":"activate","session":2,"target":{"kind":"model","index":0}})",
     ok(C::Activate{2, model(0)})},
    {"activate missing session", R"({"op":"activate","target":{"kind":"model","index":0}})",
     refused("missing field `session`")},
    {"activate no keys names session", R"({"op":"activate"})", refused("missing field `session`")},
    {"activate missing target", R"({"op":"activate","session":2})",
     refused("missing field `target`")},
    {"activate target null", R"({"op":"activate","session":2,"target":null})",
     refused("invalid type: null, expected adjacently tagged enum Target")},
    {"activate array short", R"(["activate",2])",
     refused("invalid length 1, expected struct variant Command::Activate with 2 elements")},
    {"activate array", R"(["activate",2,[1,5]])", ok(C::Activate{2, sheet(5)})},
};

// Errors inside a target are passed on unchanged, so these rows also depend on how targets word
// their refusals.
TEST(Command, SessionAndDocument) { check_rows(document_rows); }

// Two kinds of handle are kept apart by key: operation, cancel and capture take "operation", while
// still_status and still_cancel take "job". Using the wrong key is an unknown field, even with a
// valid number, so a handle cannot be passed to the wrong family by its key. Image in still_status
// may be left out and is then false, in the array form too, but an explicit null is refused.
const Row handle_rows[] = {
    {"operation", R"({"op":"operation","operation":7})", ok(C::Operation{7})},
    {"cancel array", R"(["cancel",7])", ok(C::Cancel{7})},
    {"capture missing", R"({"op":"capture"})", refused("missing field `operation`")},
    {"operation negative", R"({"op":"operation","operation":-1})",
     refused("invalid value: integer `-1`, expected u64")},
    {"operation whole real", R"({"op":"operation","operation":7.0})",
     refused("invalid type: floating point `7.0`, expected u64")},
    {"operation string", R"({"op":"operation","operation":"7"})",
     refused("invalid type: string \"7\", expected u64")},
    {"cancel with job", R"({"op":"cancel","operation":7,"job":7})",
     refused("unknown field `job`, expected `operation`")},
    {"still_cancel with operation", R"({"op":"still_cancel","operation":7})",
     refused("unknown field `operation`, expected `job`")},
    {"capture array too long", R"(["capture",7,8])",
     refused("invalid length 2, expected 1 element in sequence")},
    {"operation array empty", R"(["operation"])",
     refused("invalid length 0, expected struct variant Command::Operation with 1 element")},
    {"still_status default image", R"({"op":"still_status","job":3})", ok(C::StillStatus{3, false})},
    {"still_status image null", R"({"op":"still_status","job":3,"image":null})",
     refused("invalid type: null, expected a boolean")},
    {"still_status array", R"(["still_status",3,true])", ok(C::StillStatus{3, true})},
    {"still_status array too long", R"(["still_status",3,true,1])",
     refused("invalid length 3, expected 2 elements in sequence")},
    {"still_status array empty", R"(["still_status"])",
     refused("invalid length 0, expected struct variant Command::StillStatus with 2 elements")},
    {"still_cancel", R"(["still_cancel",9])", ok(C::StillCancel{9})},
    {"render_still unknown key", R"({"op":"render_still","operation":1,"samples":4})",
     refused("unknown field `samples`, expected `operation` or `options`")},
};

// The render_still row gives an operation and an unknown key but no options: the unknown key is
// what gets reported.
TEST(Command, OperationHandles) { check_rows(handle_rows); }

}  // namespace
}  // namespace command_test
}  // namespace korvel_control

// The "measure" operation and its fourteen measure actions.

#include "korvel_control/measure.hpp"

#include <gtest/gtest.h>

#include <string>

#include "decode_table.hpp"

namespace korvel_control::measure {
namespace measure_test {
namespace {

using namespace korvel_control::testing;
using C = Command;
using M = MeasureAction;

// A "measure" command on session 3, occurrence 1 with the given action text.
std::string with(std::string_view action) {
    // The action text is put in as it stands, so a row may hold any JSON value, an array or null
    // included. The text in front is 52 characters and one brace follows, so a refusal without its
    // own column is expected at the action's length plus 53: `{"kind":14}` has 11 characters and
    // is refused at column 64.
    return std::string(R"({"op":"measure","session":3,"occurrence":1,"action":)") + std::string(action) + "}";
}
// Session 3 and occurrence 1 repeat the numbers in with() and in the accepted operation rows;
// changing one place alone makes every accepted row fail.
Expect edit(M::Value action) { return ok(C::Measure{3, 1, M{std::move(action)}}); }

// The order counts twice. It is the order in the refusal text, and the position is the number that
// may stand for the name: `clear` is the ninth, so `"kind":8` means clear, 12 means calibrate and
// 14 is the first number refused. The tables below use this string while they are being built, so
// it has to be defined above them.
const std::string kinds =
    "expected one of `add`, `mode`, `select`, `select_point`, `move_point`, `insert_point`, "
    "`remove_point`, `delete`, `clear`, `custom_scale`, `start_calibration`, `cancel_calibration`, "
    "`calibrate`, `magnifier`";

// A row holds the action alone; the command around it is added when the test runs. An action may
// be an object, with its keys in any order and the kind even last, or an array with the kind first
// and the fields in their declared order.
struct ActionRow {
    std::string_view name;
    std::string_view action;
    // Accepted rows also show what decoding does not judge. A scale of -3, or a calibration
    // between two equal points over 0 metres, has the right types and decodes as it is; only
    // shape, type and integer range lead to a refusal.
    Expect expect;
};

// Absent, null and too short are different cases. In an object, `finish` and `close` may be absent
// and are then false, but a null `finish` is refused. The index of `select` may be absent or null,
// while `delete` needs a number. Array lengths do not count the kind: `["add"]` has length 0 and
// is refused, `["add",points,true]` may leave out `close`, and `["select"]` is refused although
// the same object without an index is accepted. Pixels are pairs of u32, so 4294967296 is just out
// of range.
const ActionRow action_rows[] = {
    {"add finish", R"({"kind":"add","points":[[10,20],[110,20]],"finish":true})",
     edit(M::Add{{{10, 20}, {110, 20}}, true, false})},
    {"add kind last", R"({"points":[[10,20]],"kind":"add"})", edit(M::Add{{{10, 20}}, false, false})},
    {"add array", R"(["add",[[120,40],[480,40]],true])", edit(M::Add{{{120, 40}, {480, 40}}, true, false})},
    {"add empty points", R"({"kind":"add","points":[]})", edit(M::Add{})},
    {"add pixel long", R"({"kind":"add","points":[[120,40,7]]})",
     refused("invalid length 3, expected 2 elements in sequence")},
    {"add pixel short", R"({"kind":"add","points":[[120]]})",
     refused("invalid length 1, expected an array of length 2")},
    {"add pixel negative", R"({"kind":"add","points":[[-1,40]]})",
     refused("invalid value: integer `-1`, expected u32")},
    {"add pixel above u32", R"({"kind":"add","points":[[4294967296,0]]})",
     refused("invalid value: integer `4294967296`, expected u32")},
    {"add pixel real", R"({"kind":"add","points":[[1.5,2]]})",
     refused("invalid type: floating point `1.5`, expected u32")},
    {"add pixel not an array", R"({"kind":"add","points":[5]})",
     refused("invalid type: integer `5`, expected an array of length 2")},
    {"add points map", R"({"kind":"add","points":{"x":1}})", refused("invalid type: map, expected a sequence")},
    {"add missing points", R"({"kind":"add"})", refused("missing field `points`")},
    {"add array empty", R"(["add"])",
     refused("invalid length 0, expected struct variant MeasureAction::Add with 3 elements")},
    {"add array long", R"(["add",[[1,2]],true,false,true])",
     refused("invalid length 4, expected 3 elements in sequence")},
    {"add finish null", R"({"kind":"add","points":[[1,2]],"finish":null})",
     refused("invalid type: null, expected a boolean")},
    {"add finish 1", R"({"kind":"add","points":[[1,2]],"finish":1})",
     refused("invalid type: integer `1`, expected a boolean")},
    {"add unknown", R"({"kind":"add","pts":[]})",
     refused("unknown field `pts`, expected one of `points`, `finish`, `close`")},
    {"add points twice", R"({"kind":"add","points":[],"points":[]})", refused("duplicate field `points`")},
    {"mode", R"({"kind":"mode","active":true})", edit(M::Mode{true})},
    {"mode unknown", R"({"kind":"mode","on":true})", refused("unknown field `on`, expected `active`")},
    {"select absent", R"({"kind":"select"})", edit(M::Select{})},
    {"select null", R"({"kind":"select","index":null})", edit(M::Select{})},
    {"select array null", R"(["select",null])", edit(M::Select{})},
    {"select array index", R"(["select",4])", edit(M::Select{4})},
    {"select array empty", R"(["select"])",
     refused("invalid length 0, expected struct variant MeasureAction::Select with 1 element")},
    {"select array long", R"(["select",1,2])", refused("invalid length 2, expected 1 element in sequence")},
    {"select unknown", R"({"kind":"select","point":1})", refused("unknown field `point`, expected `index`")},
    {"delete missing", R"({"kind":"delete"})", refused("missing field `index`")},
    {"delete null", R"({"kind":"delete","index":null})", refused("invalid type: null, expected usize")},
    {"select_point", R"({"kind":"select_point","index":1,"point":2})", edit(M::SelectPoint{1, 2})},
    {"select_point unknown", R"({"kind":"select_point","to":[1,1]})",
     refused("unknown field `to`, expected `index` or `point`")},
    {"remove_point", R"(["remove_point",1,2])", edit(M::RemovePoint{1, 2})},
    {"move_point missing point", R"({"kind":"move_point","index":0,"to":[5,5]})", refused("missing field `point`")},
    {"move_point missing point and to", R"({"kind":"move_point","index":0})", refused("missing field `point`")},
    {"move_point negative", R"({"kind":"move_point","index":0,"point":1,"to":[-1,5]})",
     refused("invalid value: integer `-1`, expected u32")},
    {"move_point", R"({"kind":"move_point","to":[5,6],"point":1,"index":0})", edit(M::MovePoint{0, 1, {5, 6}})},
    {"move_point unknown", R"({"kind":"move_point","at":[1,1]})",
     refused("unknown field `at`, expected one of `index`, `point`, `to`")},
    {"insert_point", R"({"kind":"insert_point","index":0,"side":3,"at":[7,8]})", edit(M::InsertPoint{0, 3, {7, 8}})},
    {"insert_point unknown", R"({"kind":"insert_point","to":[1,1]})",
     refused("unknown field `to`, expected one of `index`, `side`, `at`")},
    {"clear", R"({"kind":"clear"})", edit(M::Clear{})},
    {"clear by index", R"({"kind":8})", edit(M::Clear{})},
    {"clear array", R"(["clear"])", edit(M::Clear{})},
    {"clear with a field", R"({"kind":"clear","index":0})", refused("unknown field `index`, there are no fields")},
    {"clear array with element", R"(["clear",0])", refused("invalid length 1, expected 0 elements in sequence")},
    {"cancel_calibration", R"({"kind":"cancel_calibration"})", edit(M::CancelCalibration{})},
    {"custom_scale whole", R"({"kind":"custom_scale","denominator":100})", edit(M::CustomScale{100.0})},
    {"custom_scale small", R"({"kind":"custom_scale","denominator":0.5})", edit(M::CustomScale{0.5})},
    {"custom_scale negative", R"({"kind":"custom_scale","denominator":-3})", edit(M::CustomScale{-3.0})},
    {"custom_scale string", R"({"kind":"custom_scale","denominator":"100"})",
     refused("invalid type: string \"100\", expected f64")},
    {"custom_scale unknown", R"({"kind":"custom_scale","scale":1})",
     refused("unknown field `scale`, expected `denominator`")},
    {"start_calibration empty", R"({"kind":"start_calibration"})", edit(M::StartCalibration{})},
    {"start_calibration array empty", R"(["start_calibration"])", edit(M::StartCalibration{})},
    {"start_calibration three points", R"({"kind":"start_calibration","points":[[10,10],[90,10],[90,90]]})",
     edit(M::StartCalibration{{{10, 10}, {90, 10}, {90, 90}}})},
    {"start_calibration unknown", R"({"kind":"start_calibration","from":[1,1]})",
     refused("unknown field `from`, expected `points`")},
    {"calibrate by index", R"({"kind":12,"from":[0,0],"to":[100,0],"metres":5})",
     edit(M::Calibrate{{0, 0}, {100, 0}, 5.0})},
    {"calibrate unchecked", R"({"kind":"calibrate","from":[10,10],"to":[10,10],"metres":0})",
     edit(M::Calibrate{{10, 10}, {10, 10}, 0.0})},
    {"calibrate pixel long", R"({"kind":"calibrate","from":[0,0],"to":[0,0,0],"metres":1})",
     refused("invalid length 3, expected 2 elements in sequence")},
    {"calibrate unknown", R"({"kind":"calibrate","length":1})",
     refused("unknown field `length`, expected one of `from`, `to`, `metres`")},
    {"calibrate array short", R"(["calibrate",[0,0],[1,1]])",
     refused("invalid length 2, expected struct variant MeasureAction::Calibrate with 3 elements")},
    {"magnifier", R"({"kind":"magnifier","mode":"at_pointer"})", edit(M::Magnifier{MagnifierMode::AtPointer})},
    {"magnifier map", R"({"kind":"magnifier","mode":{"off":null}})", edit(M::Magnifier{MagnifierMode::Off})},
    {"magnifier map empty object", R"({"kind":"magnifier","mode":{"off":{}}})",
     edit(M::Magnifier{MagnifierMode::Off})},
    {"magnifier unknown mode", R"({"kind":"magnifier","mode":"beside"})",
     refused("unknown variant `beside`, expected one of `beside_pointer`, `at_pointer`, `off`")},
    {"magnifier mode case", R"({"kind":"magnifier","mode":"Off"})",
     refused("unknown variant `Off`, expected one of `beside_pointer`, `at_pointer`, `off`")},
    {"magnifier empty map", R"({"kind":"magnifier","mode":{}})",
     refused("invalid value: map, expected map with a single key")},
    {"magnifier map value", R"({"kind":"magnifier","mode":{"off":0}})",
     refused("invalid type: integer `0`, expected unit")},
    {"magnifier number", R"({"kind":"magnifier","mode":2})",
     refused("invalid type: integer `2`, expected string or map")},
    {"magnifier unknown key", R"({"kind":"magnifier","where":"off"})",
     refused("unknown field `where`, expected `mode`")},
    {"kind index above", R"({"kind":14})", refused("invalid value: integer `14`, expected variant index 0 <= i < 14")},
    {"kind case", R"({"kind":"Clear"})", refused("unknown variant `Clear`, " + kinds)},
    {"kind negative", R"({"kind":-1})", refused("invalid type: integer `-1`, expected variant identifier")},
    {"kind real", R"({"kind":1.0})", refused("invalid type: floating point `1.0`, expected variant identifier")},
    {"kind null", R"({"kind":null})", refused("invalid type: null, expected variant identifier")},
    {"missing kind", R"({"points":[[1,2]]})", refused("missing field `kind`")},
    {"empty array", "[]", refused("missing field `kind`")},
    {"kind twice", R"({"kind":"clear","kind":"clear"})", refused("duplicate field `kind`")},
    {"kind read before fields", R"({"points":5,"kind":"zoom"})", refused("unknown variant `zoom`, " + kinds)},
    {"action a string", R"("clear")",
     refused("invalid type: string \"clear\", expected internally tagged enum MeasureAction")},
    {"action null", "null", refused("invalid type: null, expected internally tagged enum MeasureAction")},
};

// Some rows pin which of two faults is reported. The kind is settled before the fields are looked
// at, so `{"points":5,"kind":"zoom"}` is refused for `zoom` and not for the number. An unknown
// field is named ahead of the missing ones, as in `{"kind":"mode","on":true}`, where `active` is
// missing too.
TEST(Measure, Actions) {
    std::vector<std::string> inputs;
    // Each Row keeps a view into a string in `inputs`. Growing the vector would move the strings
    // and could leave earlier views pointing at freed memory, so room for all of them is made
    // first. `rows` may grow freely, since moving a view does not touch its text.
    inputs.reserve(std::size(action_rows));
    std::vector<Row> rows;
    for (const auto& row : action_rows) {
        // The full text has to be stored before the row is made: a view of with()'s temporary
        // result would dangle as soon as the statement ended.
        inputs.push_back(with(row.action));
        rows.push_back({row.name, inputs.back(), row.expect});
    }
    // `inputs` is still alive here, which the views need, as check_rows reads the texts and keeps
    // no copy.
    check_rows(rows);
}

// These rows give the whole command, for the rules outside the action. Here too an array may
// replace the object, and the operation's name is not counted: `["measure",3,1]` has length 2 of
// 3. The last two rows hold the same two faults in either order, and the one that comes first in
// the text is reported. Both also lack session and occurrence, which shows that missing fields are
// looked for only after all keys have been read.
const Row operation_rows[] = {
    {"whole command as arrays", R"(["measure",3,1,["add",[[120,40],[480,40]],true]])",
     edit(M::Add{{{120, 40}, {480, 40}}, true, false})},
    {"spaced object", R"({"op": "measure", "session": 3, "occurrence": 1, "action": {"kind": "add", "points": [[120, 40], [480, 40]], "finish": true}})",
     edit(M::Add{{{120, 40}, {480, 40}}, true, false})},
    {"extra agent key", R"({"op":"measure","agent":1,"session":3,"occurrence":1,"action":{"kind":"clear"}})",
     refused("unknown field `agent`, expected one of `session`, `occurrence`, `action`")},
    {"missing action", R"({"op":"measure","session":3,"occurrence":1})", refused("missing field `action`")},
    {"array short", R"(["measure",3,1])",
     refused("invalid length 2, expected struct variant Command::Measure with 3 elements")},
    {"array long", R"(["measure",3,1,["clear"],0])", refused("invalid length 4, expected 3 elements in sequence")},
    {"unknown key before bad kind", R"({"op":"measure","x":1,"action":{"kind":"nope"}})",
     refused("unknown field `x`, expected one of `session`, `occurrence`, `action`")},
    {"bad kind before unknown key", R"({"op":"measure","action":{"kind":"nope"},"x":1})",
     refused("unknown variant `nope`, " + kinds)},
};

// The inputs are string literals, which live as long as the program, so unlike the action rows
// they can be checked with no storage of their own.
TEST(Measure, Operation) { check_rows(operation_rows); }

}  // namespace
}  // namespace measure_test
}  // namespace korvel_control::measure

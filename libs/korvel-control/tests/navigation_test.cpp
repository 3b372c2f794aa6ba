/*
 * Checks navigation actions at two separate stages: decoding JSON text into a Navigation value,
 * and judging that value against its limits with validate(). The first table builds its values
 * directly in C++, so it can hold a NaN, for which JSON has no number. Two further tables pair
 * request text with the expected command or refusal and go through check_rows. The last test joins
 * the stages: it decodes text that must be accepted and then compares the verdict of validate(),
 * so an out-of-range number is shown to be a limit failure and not a decoding error.
 */
#include "korvel_control/navigation.hpp"

#include <gtest/gtest.h>

#include "decode_table.hpp"

#include <cmath>
#include <limits>
#include <string_view>

namespace korvel_control::navigation {
namespace navigation_test {
namespace {

using N = Navigation;
// Serves both tables: validate() must refuse it, while decoding must produce it for numbers too
// large for a float, such as 1e39.
constexpr float inf = std::numeric_limits<float>::infinity();
// Every ordered comparison with NaN is false, so a check written as "refuse if x > limit" would
// let it through. The NaN rows hold only while validate() accepts by a test that NaN fails.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// The bound itself is accepted in both signs. It is taken from the limits and not retyped, so the
// rows at the bound follow a change there.
const float two_pi = limits::orbit_radians;
// Floats between 4 and 8 are about 0.00000048 apart, so this is the smallest step past the bound.
// The 7.0f only gives the direction, and must stay above the limit for the step to go up.
const float above_two_pi = std::nextafter(limits::orbit_radians, 7.0f);
// The float nearest to 0.01 is about 0.00999999978, slightly less than the decimal number. The
// lower bound therefore has to be compared as a float: against a double 0.01, the row "zoom lower
// bound" would be refused. This constant is the next float down and must fail.
const float below_hundredth = std::nextafter(0.01f, 0.0f);

// Edges come as left, top, right, bottom, not as a corner and a size. The sheet stays absent and
// the margin is absent unless given, so a row's verdict depends on the rectangle and the margin
// alone.
N frame_rect(std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b,
             std::optional<float> margin = std::nullopt) {
    return {N::Frame{FrameRegion{FrameRegion::Rect{{l, t, r, b}}}, std::nullopt, margin}};
}
// The zone number and sheet are arbitrary: validate() takes no arguments and so has no drawing to
// look them up in. With no margin the value passes, and with 1.5 it fails on the margin alone.
N frame_zone(std::optional<float> margin) {
    return {N::Frame{FrameRegion{FrameRegion::Zone{99999}}, 7, margin}};
}

// One value built in C++ with the verdict expected from validate(). The name is printed when the
// row fails.
struct Case {
    std::string_view name;
    N action;
    bool valid;
};

const Case cases[] = {
    {"fit", {N::Fit{}}, true},
    {"pixel", {N::Pixel{}}, true},
    {"reset", {N::Reset{}}, true},

    {"pan at both bounds", {N::Pan{2, -2}}, true},
    {"pan at both bounds, mirrored", {N::Pan{-2, 2}}, true},
    {"pan negative zero", {N::Pan{-0.0f, 0}}, true},
    {"pan x just beyond", {N::Pan{2.001f, 0}}, false},
    {"pan y beyond", {N::Pan{0, -3}}, false},
    {"pan NaN", {N::Pan{nan, 0}}, false},
    {"pan infinity", {N::Pan{0, inf}}, false},

    {"orbit at 2pi", {N::Orbit{two_pi, -two_pi}}, true},
    {"orbit one float above 2pi", {N::Orbit{above_two_pi, 0}}, false},
    {"orbit 6.3", {N::Orbit{6.3f, 0}}, false},
    {"orbit pitch NaN", {N::Orbit{0, nan}}, false},

    {"fly length exactly 80", {N::Fly{{48, 0, 64}, {0, 0}}}, true},
    {"fly length just beyond 80", {N::Fly{{48, 0, 64.1f}, {0, 0}}}, false},
    {"fly 60 60 0", {N::Fly{{60, 60, 0}, {0, 0}}}, false},
    {"fly travel infinite", {N::Fly{{inf, 0, 0}, {0, 0}}}, false},
    {"fly travel NaN", {N::Fly{{0, nan, 0}, {0, 0}}}, false},
    {"fly look at 2pi", {N::Fly{{0, 0, 5}, {-two_pi, two_pi}}}, true},
    {"fly look yaw 7", {N::Fly{{0, 0, 5}, {7, 0}}}, false},
    {"fly look pitch NaN", {N::Fly{{0, 0, 5}, {0, nan}}}, false},

    {"zoom lower bound", {N::Zoom{0.01f}}, true},
    {"zoom one", {N::Zoom{1}}, true},
    {"zoom upper bound", {N::Zoom{100}}, true},
    {"zoom one float below 0.01", {N::Zoom{below_hundredth}}, false},
    {"zoom 0.009", {N::Zoom{0.009f}}, false},
    {"zoom 100.5", {N::Zoom{100.5f}}, false},
    {"zoom zero", {N::Zoom{0}}, false},
    {"zoom negative", {N::Zoom{-1}}, false},
    {"zoom infinity (1e39 read as f32)", {N::Zoom{inf}}, false},
    {"zoom NaN", {N::Zoom{nan}}, false},

    {"frame rect zero width", frame_rect(10, 10, 10, 20), false},
    {"frame rect zero height", frame_rect(10, 20, 30, 20), false},
    {"frame rect one pixel", frame_rect(10, 10, 11, 11), true},
    {"frame rect reversed", frame_rect(20, 10, 10, 20), false},
    {"frame rect widest", frame_rect(0, 0, 4294967295u, 4294967295u), true},
    {"frame zone always", frame_zone(std::nullopt), true},
    {"frame label always", {N::Frame{FrameRegion{FrameRegion::Label{0}}, {}, {}}}, true},
    {"frame margin 0", frame_rect(0, 0, 5, 5, 0.0f), true},
    {"frame margin -0", frame_rect(0, 0, 5, 5, -0.0f), true},
    {"frame margin 1", frame_rect(0, 0, 5, 5, 1.0f), true},
    {"frame margin -0.01", frame_rect(0, 0, 5, 5, -0.01f), false},
    {"frame margin -0.5", frame_rect(0, 0, 5, 5, -0.5f), false},
    {"frame margin 1.01", frame_rect(0, 0, 5, 5, 1.01f), false},
    {"frame margin NaN", frame_rect(0, 0, 5, 5, nan), false},
    {"frame margin infinity", frame_rect(0, 0, 5, 5, inf), false},
    {"frame zone with bad margin", frame_zone(1.5f), false},
    {"frame bad rect with good margin", frame_rect(5, 0, 5, 5, 0.5f), false},

    {"zoom_at anchors at corners", {N::ZoomAt{4, {0, 1}}}, true},
    {"zoom_at anchor origin", {N::ZoomAt{2, {0, 0}}}, true},
    {"zoom_at anchor far corner", {N::ZoomAt{2, {1, 1}}}, true},
    {"zoom_at anchor -0", {N::ZoomAt{2, {-0.0f, -0.0f}}}, true},
    {"zoom_at anchor x 1.01", {N::ZoomAt{2, {1.01f, 0.5f}}}, false},
    {"zoom_at anchor x -0.01", {N::ZoomAt{2, {-0.01f, 0.5f}}}, false},
    {"zoom_at anchor y -0.1", {N::ZoomAt{2, {0, -0.1f}}}, false},
    {"zoom_at anchor NaN", {N::ZoomAt{2, {nan, 0}}}, false},
    {"zoom_at factor 200", {N::ZoomAt{200, {0.5f, 0.5f}}}, false},
    {"zoom_at factor at bounds", {N::ZoomAt{0.01f, {0.5f, 0.5f}}}, true},
    {"zoom_at factor infinite", {N::ZoomAt{inf, {0.5f, 0.5f}}}, false},
};

// Judges values only; no JSON is read here, so a failure points at validate() and not at the
// decoder.
TEST(NavigationValidate, BoundaryTable) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row by name.
    for (const auto& c : cases) EXPECT_EQ(c.action.validate(), c.valid) << c.name;
}


using namespace korvel_control::testing;
using C = Command;

// Builds the success expectation from one alternative: an N::Pan converts to the variant, which is
// moved into a Navigation and then into the Navigate command. Rows can thus name just the action
// they expect.
Expect act(N::Value value) { return ok(C::Navigate{N{std::move(value)}}); }
// Puts the action text into the envelope unquoted, so it must be complete JSON by itself, but it
// may be an object, an array, a string or null. For example {"action":"fit"} becomes
// {"op":"navigate","action":{"action":"fit"}}.
std::string navigate(std::string_view action) {
    return std::string(R"({"op":"navigate","action":)") + std::string(action) + "}";
}

// The order of the names is also the order of the variant indexes accepted in array form: fit is
// 0, pan is 3 and zoom_at is 8, which is why index 9 is refused with 0 <= i < 9. A new action
// changes this text, and that range too. It must stay above action_rows, which appends it to
// messages while static objects are initialised from top to bottom.
const std::string actions =
    "expected one of `fit`, `pixel`, `reset`, `pan`, `orbit`, `fly`, `zoom`, `frame`, `zoom_at`";

// Holds only the inner action text; the Decoding test adds the surrounding command with
// navigate(). Keep whole command lines out of this table.
struct ActionRow {
    std::string_view name;
    std::string_view action;
    Expect expect;
};

// Gives the bare region for expected values, where frame_rect would give a complete Navigation.
// Empty rectangles are fine here, since a row may expect one to decode.
FrameRegion rect(std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b) {
    return {FrameRegion::Rect{{l, t, r, b}}};
}

// Both key orders must work, so a value met before its action has to be kept until the action is
// known. Problems are reported in reading order: in "bad value before duplicate" the string "x" is
// refused before the second value key is reached, and a repeated action is reported although pan
// still lacks its value. Actions without data accept a missing or null value in object form, but
// the array form needs both elements, so ["fit"] has length 1 and fails. Numbers past a limit
// decode unchanged, as with pan [3,0].
const ActionRow action_rows[] = {
    {"zoom", R"({"action":"zoom","value":2})", act(N::Zoom{2})},
    {"zoom value first", R"({"value":2,"action":"zoom"})", act(N::Zoom{2})},
    {"zoom real", R"({"action":"zoom","value":1.5})", act(N::Zoom{1.5f})},
    {"zoom 1e300 is infinite", R"({"action":"zoom","value":1e300})", act(N::Zoom{inf})},
    {"zoom 1e39 is infinite", R"({"action":"zoom","value":1e39})", act(N::Zoom{inf})},
    {"zoom -1e39 is infinite", R"({"action":"zoom","value":-1e39})", act(N::Zoom{-inf})},
    {"zoom string", R"({"action":"zoom","value":"2"})", refused("invalid type: string \"2\", expected f32")},
    {"fit", R"({"action":"fit"})", act(N::Fit{})},
    {"fit null", R"({"action":"fit","value":null})", act(N::Fit{})},
    {"fit null first", R"({"value":null,"action":"fit"})", act(N::Fit{})},
    {"pixel", R"({"action":"pixel"})", act(N::Pixel{})},
    {"reset array", R"(["reset",null])", act(N::Reset{})},
    {"fit with a map", R"({"action":"fit","value":{}})",
     refused("invalid type: map, expected unit variant Navigation::Fit")},
    {"fit with 0", R"({"action":"fit","value":0})",
     refused("invalid type: integer `0`, expected unit variant Navigation::Fit")},
    {"reset with true", R"({"action":"reset","value":true})",
     refused("invalid type: boolean `true`, expected unit variant Navigation::Reset")},
    {"action as map", R"({"action":{"fit":null}})", act(N::Fit{})},
    {"action as map with empty object", R"({"action":{"zoom":{}},"value":3})", act(N::Zoom{3})},
    {"action map with value", R"({"action":{"fit":1}})", refused("invalid type: integer `1`, expected unit")},
    {"action empty map", R"({"action":{}})", refused("invalid value: map, expected map with a single key")},
    {"pan missing value", R"({"action":"pan"})", refused("missing field `value`")},
    {"missing action", R"({"value":[0.1,0]})", refused("missing field `action`")},
    {"empty object", "{}", refused("missing field `action`")},
    {"extra key", R"({"action":"pan","value":[0.1,0],"speed":1})",
     refused("invalid value: string \"speed\", expected \"action\" or \"value\"")},
    {"extra key first", R"({"speed":1,"action":"pan","value":[0.1,0]})",
     refused("invalid value: string \"speed\", expected \"action\" or \"value\"")},
    {"action twice", R"({"action":"pan","action":"zoom"})", refused("duplicate field `action`")},
    {"action twice after value", R"({"action":"zoom","value":2,"action":"zoom"})", refused("duplicate field `action`")},
    {"value twice", R"({"value":1,"value":2})", refused("duplicate field `value`")},
    {"value twice after action", R"({"action":"zoom","value":2,"value":2})", refused("duplicate field `value`")},
    {"bad value before duplicate", R"({"action":"zoom","value":"x","value":2})",
     refused("invalid type: string \"x\", expected f32")},
    {"unknown action", R"({"action":"spin","value":1})", refused("unknown variant `spin`, " + actions)},
    {"action number in object", R"({"action":3,"value":[0.5,0]})",
     refused("invalid type: integer `3`, expected string or map")},
    {"not a map or array", R"("fit")",
     refused("invalid type: string \"fit\", expected adjacently tagged enum Navigation")},
    {"null", "null", refused("invalid type: null, expected adjacently tagged enum Navigation")},
    {"pan value first", R"({"value":[0.5,0],"action":"pan"})", act(N::Pan{0.5f, 0})},
    {"pan array", R"(["pan",[0.5,0]])", act(N::Pan{0.5f, 0})},
    {"pan array by index", R"([3,[0.5,0]])", act(N::Pan{0.5f, 0})},
    {"pan short", R"({"action":"pan","value":[0.5]})", refused("invalid length 1, expected an array of length 2")},
    {"pan long", R"({"action":"pan","value":[0.5,0,0]})", refused("invalid length 3, expected 2 elements in sequence")},
    {"pan not an array", R"({"action":"pan","value":0.5})",
     refused("invalid type: floating point `0.5`, expected an array of length 2")},
    {"pan element string", R"({"action":"pan","value":[1,"a"]})", refused("invalid type: string \"a\", expected f32")},
    {"pan beyond decodes", R"({"action":"pan","value":[3,0]})", act(N::Pan{3, 0})},
    {"orbit integers", R"({"action":"orbit","value":[1,2]})", act(N::Orbit{1, 2})},
    {"array fit without null", R"(["fit"])", refused("invalid length 1, expected adjacently tagged enum Navigation")},
    {"array empty", "[]", refused("invalid length 0, expected adjacently tagged enum Navigation")},
    {"array fit null", R"(["fit",null])", act(N::Fit{})},
    {"array zoom", R"(["zoom",2])", act(N::Zoom{2})},
    {"array long", R"(["zoom",2,3])", refused("invalid length 3, expected 2 elements in sequence")},
    {"array index 9", R"([9,null])", refused("invalid value: integer `9`, expected variant index 0 <= i < 9")},
    {"array tag boolean", R"([true,null])", refused("invalid type: boolean `true`, expected variant identifier")},
    {"array tag unknown", R"(["spin",1])", refused("unknown variant `spin`, " + actions)},
    {"array zoom_at by index", R"([8,{"factor":2,"anchor":[0,1]}])", act(N::ZoomAt{2, {0, 1}})},
    {"fly", R"({"action":"fly","value":{"travel":[0,0,5],"look":[-0.5,0]}})", act(N::Fly{{0, 0, 5}, {-0.5f, 0}})},
    {"fly missing look", R"({"action":"fly","value":{"travel":[48,0,64]}})", refused("missing field `look`")},
    {"fly missing both", R"({"action":"fly","value":{}})", refused("missing field `travel`")},
    {"fly as array", R"({"action":"fly","value":[[0,0,5],[0,0]]})",
     refused("invalid type: sequence, expected struct variant Navigation::Fly")},
    {"fly travel short", R"({"action":"fly","value":{"travel":[0,0],"look":[0,0]}})",
     refused("invalid length 2, expected an array of length 3")},
    {"fly travel long", R"({"action":"fly","value":{"travel":[0,0,0,0],"look":[0,0]}})",
     refused("invalid length 4, expected 3 elements in sequence")},
    {"fly travel not an array", R"({"action":"fly","value":{"travel":1,"look":[0,0]}})",
     refused("invalid type: integer `1`, expected an array of length 3")},
    {"fly unknown member", R"({"action":"fly","value":{"speed":1}})",
     refused("unknown field `speed`, expected `travel` or `look`")},
    {"fly look twice", R"({"action":"fly","value":{"look":[0,0],"look":[0,0]}})", refused("duplicate field `look`")},
    {"frame rect", R"({"action":"frame","value":{"region":{"rect":[120,80,960,600]},"margin":0.05}})",
     act(N::Frame{rect(120, 80, 960, 600), std::nullopt, 0.05f})},
    {"frame zone with sheet", R"({"action":"frame","value":{"region":{"zone":2},"sheet":7}})",
     act(N::Frame{FrameRegion{FrameRegion::Zone{2}}, 7, std::nullopt})},
    {"frame label", R"({"action":"frame","value":{"region":{"label":0},"sheet":null,"margin":null}})",
     act(N::Frame{FrameRegion{FrameRegion::Label{0}}, std::nullopt, std::nullopt})},
    {"frame empty rect decodes", R"({"action":"frame","value":{"region":{"rect":[10,10,10,20]}}})",
     act(N::Frame{rect(10, 10, 10, 20), std::nullopt, std::nullopt})},
    {"frame region two keys", R"({"action":"frame","value":{"region":{"rect":[0,0,5,5],"zone":1}}})",
     refused("invalid value: map, expected map with a single key")},
    {"frame region empty", R"({"action":"frame","value":{"region":{}}})",
     refused("invalid value: map, expected map with a single key")},
    {"frame region name alone", R"({"action":"frame","value":{"region":"rect"}})",
     refused("invalid type: unit variant, expected newtype variant")},
    {"frame region unknown name alone", R"({"action":"frame","value":{"region":"box"}})",
     refused("unknown variant `box`, expected one of `rect`, `zone`, `label`")},
    {"frame region unknown kind", R"({"action":"frame","value":{"region":{"box":[0,0,1,1]}}})",
     refused("unknown variant `box`, expected one of `rect`, `zone`, `label`")},
    {"frame region number", R"({"action":"frame","value":{"region":3}})",
     refused("invalid type: integer `3`, expected string or map")},
    {"frame region null value", R"({"action":"frame","value":{"region":{"zone":null}}})",
     refused("invalid type: null, expected usize")},
    {"frame rect negative", R"({"action":"frame","value":{"region":{"rect":[0,0,-1,5]}}})",
     refused("invalid value: integer `-1`, expected u32")},
    {"frame rect real", R"({"action":"frame","value":{"region":{"rect":[0,0,1.5,1]}}})",
     refused("invalid type: floating point `1.5`, expected u32")},
    {"frame rect above u32", R"({"action":"frame","value":{"region":{"rect":[0,0,4294967296,1]}}})",
     refused("invalid value: integer `4294967296`, expected u32")},
    {"frame zone real", R"({"action":"frame","value":{"region":{"zone":1.0}}})",
     refused("invalid type: floating point `1.0`, expected usize")},
    {"frame sheet negative", R"({"action":"frame","value":{"region":{"zone":1},"sheet":-1}})",
     refused("invalid value: integer `-1`, expected usize")},
    {"frame margin string", R"({"action":"frame","value":{"region":{"zone":1},"margin":"0.1"}})",
     refused("invalid type: string \"0.1\", expected f32")},
    {"frame missing region", R"({"action":"frame","value":{"margin":0.1}})", refused("missing field `region`")},
    {"frame unknown member", R"({"action":"frame","value":{"zone":1}})",
     refused("unknown field `zone`, expected one of `region`, `sheet`, `margin`")},
    {"frame as array", R"({"action":"frame","value":[{"zone":1}]})",
     refused("invalid type: sequence, expected struct variant Navigation::Frame")},
    {"zoom_at", R"({"action":"zoom_at","value":{"factor":4,"anchor":[0,1]}})", act(N::ZoomAt{4, {0, 1}})},
    {"zoom_at missing anchor", R"({"action":"zoom_at","value":{"factor":4}})", refused("missing field `anchor`")},
    {"zoom_at unknown", R"({"action":"zoom_at","value":{"anchor":[0,0],"center":[0,0]}})",
     refused("unknown field `center`, expected `factor` or `anchor`")},
    {"zoom_at as null", R"({"action":"zoom_at","value":null})",
     refused("invalid type: null, expected struct variant Navigation::ZoomAt")},
};

// Wraps each action text into a full navigate command before comparing, so the rows also run
// through the reader of the surrounding command.
TEST(Navigation, Decoding) {
    // Owns the built lines and has to outlive the check_rows call below, because a row may refer
    // to its text instead of copying it.
    std::vector<std::string> inputs;
    // With the full count reserved, push_back never reallocates and the strings keep their
    // addresses. Without it, growth would move them and leave a view taken from an earlier
    // inputs.back() dangling, above all for short texts stored inside the string object itself.
    inputs.reserve(std::size(action_rows));
    std::vector<Row> rows;
    for (const auto& row : action_rows) {
        inputs.push_back(navigate(row.action));
        // Uses the stored string, not the result of navigate(), which is a temporary that is gone
        // after the previous statement.
        rows.push_back({row.name, inputs.back(), row.expect});
    }
    check_rows(rows);
}

// These rows hold whole command lines. In array form the operation name is not counted among the
// elements: ["navigate"] is refused with length 0, and ["navigate",["fit",null],1] with length 2.
// A missing home means false in both forms, but an explicit null is refused as no boolean.
// Viewport sizes decode whether small or large, so size limits are not a matter for decoding. The
// last row fixes the order: the unknown key is refused before the wrongly typed viewpoint behind
// it is looked at.
const Row operation_rows[] = {
    {"missing action", R"({"op":"navigate"})", refused("missing field `action`")},
    {"unknown key", R"({"op":"navigate","value":1})", refused("unknown field `value`, expected `action`")},
    {"array", R"(["navigate",["fit",null]])", act(N::Fit{})},
    {"array empty", R"(["navigate"])",
     refused("invalid length 0, expected struct variant Command::Navigate with 1 element")},
    {"array long", R"(["navigate",["fit",null],1])", refused("invalid length 2, expected 1 element in sequence")},
    {"viewpoint default", R"({"op":"viewpoint"})", ok(C::Viewpoint{false})},
    {"viewpoint home", R"({"op":"viewpoint","home":true})", ok(C::Viewpoint{true})},
    {"viewpoint array empty", R"(["viewpoint"])", ok(C::Viewpoint{false})},
    {"viewpoint home null", R"({"op":"viewpoint","home":null})", refused("invalid type: null, expected a boolean")},
    {"viewpoint home 1", R"({"op":"viewpoint","home":1})", refused("invalid type: integer `1`, expected a boolean")},
    {"viewpoint unknown", R"({"op":"viewpoint","current":1})", refused("unknown field `current`, expected `home`")},
    {"viewport", R"({"op":"viewport","size":[1280,720]})", ok(C::Viewport{{1280, 720}})},
    {"viewport small decodes", R"({"op":"viewport","size":[32,32]})", ok(C::Viewport{{32, 32}})},
    {"viewport large decodes", R"({"op":"viewport","size":[4096,4096]})", ok(C::Viewport{{4096, 4096}})},
    {"viewport real", R"({"op":"viewport","size":[1280.5,720]})",
     refused("invalid type: floating point `1280.5`, expected u32")},
    {"viewport negative", R"({"op":"viewport","size":[-1,720]})", refused("invalid value: integer `-1`, expected u32")},
    {"viewport above u32", R"({"op":"viewport","size":[4294967296,1]})",
     refused("invalid value: integer `4294967296`, expected u32")},
    {"viewport array empty", R"(["viewport"])",
     refused("invalid length 0, expected struct variant Command::Viewport with 1 element")},
    {"view_set missing", R"({"op":"view_set"})", refused("missing field `view`")},
    {"view_set array empty", R"(["view_set"])",
     refused("invalid length 0, expected struct variant Command::ViewSet with 1 element")},
    {"viewpoint_set array empty", R"(["viewpoint_set"])",
     refused("invalid length 0, expected struct variant Command::ViewpointSet with 1 element")},
    {"viewpoint_set unknown key before its viewpoint", R"({"op":"viewpoint_set","extra":1,"viewpoint":5})",
     refused("unknown field `extra`, expected `viewpoint`")},
};

// The texts are string literals that last for the whole program, so the table goes in directly,
// without the owning vector that Decoding needs.
TEST(Navigation, ViewOperations) { check_rows(operation_rows); }

// Decoding keeps what was sent; the limits are judged on the decoded value.
TEST(Navigation, DecodedActionsAgainstTheirLimits) {
    // Hides the outer Case inside this test. It carries JSON text where the outer one carries a
    // finished value.
    struct Case {
        std::string_view action;
        bool valid;
    };
    // Every text here must decode, also those expected to be invalid. Rounding to float decides
    // the close rows: 6.2831856 lands on the same float as the bound and passes, 6.2831859 lands
    // on the next one up and fails, and 0.009999999 lands just below the float for 0.01 and fails.
    // 1e39 exceeds the largest float, becomes infinity and is refused only by validate(). A margin
    // of -0 is accepted whether written as an integer or as a real.
    const Case cases[] = {
        {R"(["pan",[3,0]])", false},
        {R"(["pan",[2,-2]])", true},
        {R"(["zoom",1e39])", false},
        {R"(["zoom",0.01])", true},
        {R"(["zoom",0.009999999])", false},
        {R"({"action":"orbit","value":[6.2831855,-6.2831855]})", true},
        {R"({"action":"orbit","value":[6.2831856,0]})", true},  // rounds to the same f32
        {R"({"action":"orbit","value":[6.2831859,0]})", false},
        {R"({"action":"fly","value":{"travel":[48,0,64],"look":[0,0]}})", true},
        {R"({"action":"frame","value":{"region":{"rect":[10,10,10,20]}}})", false},
        {R"({"action":"frame","value":{"region":{"zone":3},"margin":-0}})", true},
        {R"({"action":"frame","value":{"region":{"zone":3},"margin":-0.0}})", true},
        {R"({"action":"frame","value":{"region":{"zone":3},"margin":1.5}})", false},
        {R"({"action":"zoom_at","value":{"factor":4,"anchor":[0,1]}})", true},
        {R"({"action":"zoom_at","value":{"factor":4,"anchor":[-0.01,0.5]}})", false},
    };
    for (const auto& c : cases) {
        // The joined command line is a temporary that ends with this statement, so nothing read
        // from the decoded command below may point back into it.
        const auto decoded = decode_command_text(navigate(c.action));
        // Has to be an ASSERT, since the next line dereferences the result. It ends the whole
        // test, so rows after a text that fails to decode are not run.
        ASSERT_TRUE(decoded) << c.action << ": " << decoded.error().text();
        // navigate() fixes the operation, so the command holds a Navigate; std::get would throw
        // for any other alternative. A wrong verdict is recorded and the loop goes on.
        EXPECT_EQ(std::get<C::Navigate>(decoded->value).action.validate(), c.valid) << c.action;
    }
}

}  // namespace
}  // namespace navigation_test
}  // namespace korvel_control::navigation

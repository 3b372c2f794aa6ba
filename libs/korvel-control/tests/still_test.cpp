// "render_still" and its still options.

#include "korvel_control/still.hpp"

#include <gtest/gtest.h>

#include <string>

#include "decode_table.hpp"

namespace korvel_control::still {
namespace still_test {
namespace {

using namespace korvel_control::testing;
using C = Command;

// Splices `options` in as raw JSON, so a row can pass an object, an array, a number or null.
// Operation 12 has to agree with the one `still` expects.
std::string with(std::string_view options) {
    return std::string(R"({"op":"render_still","operation":12,"options":)") + std::string(options) + "}";
}
Expect still(StillOptions options) { return ok(C::RenderStill{12, std::move(options)}); }

// The tail of the unknown-member message, in the same order as the positions of the array form. It
// is defined above `option_rows` because that table concatenates it during its own initialization.
const std::string thirteen =
    "expected one of `size`, `samples`, `denoise`, `exposure`, `max_bounces`, `sky_light`, "
    "`indirect_light`, `sun_strength`, `sun_softness`, `shadows`, `midtones`, `highlights`, "
    "`white_balance`";

// Expected result for both the object row and the array row that give all the members. The values
// differ from one another, so two swapped array positions would show up, and the fractions are
// exact in binary, so comparing floats for equality is sound.
StillOptions all_given() {
    StillOptions o;
    o.size = std::array<std::uint32_t, 2>{1920, 1080};
    o.samples = 256;
    o.denoise = true;
    o.exposure = -1.5f;
    o.max_bounces = 8;
    o.sky_light = 1;
    o.indirect_light = 2;
    o.sun_strength = 3;
    o.sun_softness = 4;
    o.shadows = 0.5f;
    o.midtones = -0.5f;
    o.highlights = 0.25f;
    o.white_balance = -1;
    return o;
}

// `options` holds just the value of the "options" member; the test wraps it into a whole command.
struct OptionsRow {
    std::string_view name;
    std::string_view options;
    Expect expect;
};

// In the array form null skips a position and a short array leaves the rest unset, so [null,256]
// sets only `samples`; a fourteenth element is refused. Decoding checks types but not ranges:
// `samples` 0 passes, while 64.0 is refused for an integer member and 4294967296 is one above the
// largest u32. A member given twice is refused even when its first value was null.
const OptionsRow option_rows[] = {
    {"empty object", "{}", still({})},
    {"empty array", "[]", still({})},
    {"some members", R"({"samples":64,"exposure":-1.5,"size":[1920,1080]})",
     still([] { StillOptions o; o.samples = 64; o.exposure = -1.5f; o.size = std::array<std::uint32_t, 2>{1920, 1080}; return o; }())},
    {"ranges unchecked", R"({"samples":0,"max_bounces":1000,"exposure":9.5})",
     still([] { StillOptions o; o.samples = 0; o.max_bounces = 1000; o.exposure = 9.5f; return o; }())},
    {"array stops early", "[null,256]", still([] { StillOptions o; o.samples = 256; return o; }())},
    {"all members as object", R"({"size":[1920,1080],"samples":256,"denoise":true,"exposure":-1.5,"max_bounces":8,"sky_light":1,"indirect_light":2,"sun_strength":3,"sun_softness":4,"shadows":0.5,"midtones":-0.5,"highlights":0.25,"white_balance":-1})",
     still(all_given())},
    {"all members as array", "[[1920,1080],256,true,-1.5,8,1,2,3,4,0.5,-0.5,0.25,-1]", still(all_given())},
    {"nulls are absent", R"({"size":null,"denoise":null,"white_balance":null})", still({})},
    {"fourteen elements", "[null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
     refused("invalid length 14, expected 13 elements in sequence")},
    {"unknown member", R"({"sample":64})", refused("unknown field `sample`, " + thirteen)},
    {"member case", R"({"Exposure":1})", refused("unknown field `Exposure`, " + thirteen)},
    {"member twice with null", R"({"samples":null,"samples":1})", refused("duplicate field `samples`")},
    {"size short", R"({"size":[1920]})", refused("invalid length 1, expected an array of length 2")},
    {"size long", R"({"size":[1,2,3]})", refused("invalid length 3, expected 2 elements in sequence")},
    {"size not an array", R"({"size":"big"})", refused("invalid type: string \"big\", expected an array of length 2")},
    {"samples whole real", R"({"samples":64.0})", refused("invalid type: floating point `64.0`, expected u32")},
    {"samples negative", R"({"samples":-1})", refused("invalid value: integer `-1`, expected u32")},
    {"max_bounces above u32", R"({"max_bounces":4294967296})",
     refused("invalid value: integer `4294967296`, expected u32")},
    {"denoise number", R"({"denoise":1})", refused("invalid type: integer `1`, expected a boolean")},
    {"white_balance text", R"({"white_balance":"warm"})", refused("invalid type: string \"warm\", expected f32")},
    {"exposure text", R"({"exposure":"1"})", refused("invalid type: string \"1\", expected f32")},
    {"null options", "null", refused("invalid type: null, expected struct StillOptions")},
    {"number options", "5", refused("invalid type: integer `5`, expected struct StillOptions")},
    {"string options", R"("fast")", refused("invalid type: string \"fast\", expected struct StillOptions")},
};

TEST(Still, Options) {
    std::vector<std::string> inputs;
    // With the full capacity reserved, push_back does not reallocate, so a row that merely refers
    // to its input stays valid while later inputs are added.
    inputs.reserve(std::size(option_rows));
    std::vector<Row> rows;
    for (const auto& row : option_rows) {
        inputs.push_back(with(row.options));
        rows.push_back({row.name, inputs.back(), row.expect});
    }
    check_rows(rows);
}

// Lengths in these messages count the elements after the command name: ["render_still"] has length
// 0 and ["render_still",12,{},1] has length 3. Length 1 is accepted although the message speaks of
// 2 elements, because the options may be left out.
const Row operation_rows[] = {
    {"options left out", R"({"op":"render_still","operation":12})", still({})},
    {"array form", R"(["render_still",12])", still({})},
    {"array form with options", R"(["render_still",12,[null,256]])",
     still([] { StillOptions o; o.samples = 256; return o; }())},
    {"array empty", R"(["render_still"])",
     refused("invalid length 0, expected struct variant Command::RenderStill with 2 elements")},
    {"array long", R"(["render_still",12,{},1])", refused("invalid length 3, expected 2 elements in sequence")},
};

TEST(Still, Operation) { check_rows(operation_rows); }

}  // namespace
}  // namespace still_test
}  // namespace korvel_control::still

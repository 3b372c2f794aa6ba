// The rendering and lighting operations' arguments, with the shadow quality and background values.

#include <gtest/gtest.h>

#include "decode_table.hpp"

namespace korvel_control {
namespace command_rendering_test {
namespace {

using namespace korvel_control::testing;
using C = Command;
using choices::Background;
using render_options::RenderOptions;
using shadow::ShadowQuality;

// An environment request with nothing given. Rows with no keys and with quality null both expect
// it, so a null there must leave no trace in the decoded value.
C::Environment environment() { return {}; }
// Changes one member and leaves the rest as initialised, so a decoder that also touched a
// neighbouring field would not match. The string, one-key map and array spellings of a background
// are compared with the same value.
C::Environment with_background(Background b) {
    C::Environment e;
    e.background = b;
    return e;
}
// Takes the quality by value and moves it in, because a named quality carries a string. It serves
// both alternatives, names and resolutions.
C::Environment with_quality(ShadowQuality q) {
    C::Environment e;
    e.quality = std::move(q);
    return e;
}
// The pair is azimuth first, then altitude, as in the JSON array. Both are compared as floats;
// 45.5 has an exact float value, so the comparison needs no tolerance. No range applies at this
// stage: an azimuth of 400 decodes like any other number.
C::Environment with_sun(float azimuth, float altitude) {
    C::Environment e;
    e.sun = std::array<float, 2>{azimuth, altitude};
    return e;
}
// The inner braces choose the Name alternative and the outer ones wrap it in a ShadowQuality.
// Decoding keeps whatever string arrives, so "Ultra!" and the empty string are expected unchanged
// instead of being refused.
ShadowQuality name(std::string text) { return {ShadowQuality::Name{std::move(text)}}; }
// The other alternative, for whole numbers that fit in 32 bits. 4294967295 is the largest one
// accepted; 4294967296, -1 and 4096.0 fit neither alternative and get the one message about no
// variant matching, with no hint of the range.
ShadowQuality resolution(std::uint32_t value) { return {ShadowQuality::Resolution{value}}; }

// The starting value for the sunlight rows. A row with now false expects exactly this, since now
// is a plain boolean that starts as false. A row with follow false has to set the member, because
// follow tells false from not given.
C::Sunlight sunlight() { return {}; }

// In render_options an unknown key is reported last: a bad value or a repeated key wins even when
// it comes later in the text, and of two unknown keys the first is named. That operation also has
// no array form, not even an empty one. In the array forms a nullable field still needs its place:
// sunlight with two elements is refused because summer_time is missing, while three are enough, as
// now and noon have defaults. Appearance fills in offset 0 and limit 100, and takes a limit of 0
// or 500 as given.
const Row rendering_rows[] = {
    {"render_options query", R"({"op":"render_options"})", ok(C::RenderOptions{})},
    {"render_options null is absent", R"({"op":"render_options","instancing":null})", ok(C::RenderOptions{})},
    {"render_options one given", R"({"op":"render_options","mipmaps":false})",
     ok(C::RenderOptions{RenderOptions{{}, {}, {}, false}})},
    {"render_options all given", R"({"op":"render_options","occlusion_culling":true,"frustum_culling":false,"instancing":true,"mipmaps":true})",
     ok(C::RenderOptions{RenderOptions{true, false, true, true}})},
    {"render_options array", R"(["render_options"])",
     refused("invalid type: sequence, expected struct variant Command::RenderOptions")},
    {"render_options array with element", R"(["render_options",true])",
     refused("invalid type: sequence, expected struct variant Command::RenderOptions")},
    {"render_options unknown has no list", R"({"op":"render_options","quality":"high"})",
     refused("unknown field `quality`")},
    {"render_options bad value before unknown key", R"({"op":"render_options","quality":"high","mipmaps":1})",
     refused("invalid type: integer `1`, expected a boolean")},
    {"render_options duplicate before unknown key", R"({"op":"render_options","x":0,"mipmaps":true,"mipmaps":true})",
     refused("duplicate field `mipmaps`")},
    {"render_options null counts for duplicates", R"({"op":"render_options","instancing":null,"instancing":true})",
     refused("duplicate field `instancing`")},
    {"render_options first unknown reported", R"({"op":"render_options","b":1,"mipmaps":true,"a":2})",
     refused("unknown field `b`")},

    {"lighting missing", R"({"op":"lighting"})", refused("missing field `lit`")},
    {"lighting 1", R"({"op":"lighting","lit":1})", refused("invalid type: integer `1`, expected a boolean")},
    {"lighting array", R"(["lighting",false])", ok(C::Lighting{false})},
    {"lighting array empty", R"(["lighting"])",
     refused("invalid length 0, expected struct variant Command::Lighting with 1 element")},
    {"lighting unknown", R"({"op":"lighting","on":true})", refused("unknown field `on`, expected `lit`")},

    {"environment nothing given", R"({"op":"environment"})", ok(environment())},
    {"environment reset null", R"({"op":"environment","reset":null})",
     refused("invalid type: null, expected a boolean")},
    {"environment array", R"(["environment",null,"sky",null,null,null])", ok(with_background(Background::Sky))},
    {"environment array short", R"(["environment",null,"sky"])",
     refused("invalid length 2, expected struct variant Command::Environment with 6 elements")},
    {"environment array with reset", R"(["environment",true,null,[1,2],false,"low",true])",
     ok([] {
         // Built by hand because the helpers above set one member each. The elements are
         // enhanced_shading, background, sun, shadows, quality and reset; background is not
         // assigned here since its element is null.
         C::Environment e;
         e.enhanced_shading = true;
         // The JSON has the integers 1 and 2, which are accepted where floats are expected.
         e.sun = std::array<float, 2>{1, 2};
         e.shadows = false;
         e.quality = name("low");
         // Reset is the last element and has a default, so the array form may stop after quality:
         // the "sky" row has five elements and is accepted, while two are refused.
         e.reset = true;
         return e;
     }())},
    {"environment array long", R"(["environment",null,null,null,null,null,false,1])",
     refused("invalid length 7, expected 6 elements in sequence")},
    {"sun pair", R"({"op":"environment","sun":[180,45.5]})", ok(with_sun(180, 45.5f))},
    {"sun out of range decodes", R"({"op":"environment","sun":[400,10]})", ok(with_sun(400, 10))},
    {"sun short", R"({"op":"environment","sun":[180]})", refused("invalid length 1, expected an array of length 2")},
    {"sun long", R"({"op":"environment","sun":[1,2,3]})", refused("invalid length 3, expected 2 elements in sequence")},
    {"sun element string", R"({"op":"environment","sun":[1,"2"]})",
     refused("invalid type: string \"2\", expected f32")},
    {"quality name", R"({"op":"environment","quality":"ultra"})", ok(with_quality(name("ultra")))},
    {"quality any name", R"({"op":"environment","quality":"Ultra!"})", ok(with_quality(name("Ultra!")))},
    {"quality empty name", R"({"op":"environment","quality":""})", ok(with_quality(name("")))},
    {"quality resolution", R"({"op":"environment","quality":4096})", ok(with_quality(resolution(4096)))},
    {"quality u32 maximum", R"({"op":"environment","quality":4294967295})",
     ok(with_quality(resolution(4294967295u)))},
    {"quality null is absent", R"({"op":"environment","quality":null})", ok(environment())},
    {"quality whole real", R"({"op":"environment","quality":4096.0})",
     refused("data did not match any variant of untagged enum ShadowQuality")},
    {"quality negative", R"({"op":"environment","quality":-1})",
     refused("data did not match any variant of untagged enum ShadowQuality")},
    {"quality above u32", R"({"op":"environment","quality":4294967296})",
     refused("data did not match any variant of untagged enum ShadowQuality")},
    {"quality boolean", R"({"op":"environment","quality":true})",
     refused("data did not match any variant of untagged enum ShadowQuality")},
    {"quality array", R"({"op":"environment","quality":["low"]})",
     refused("data did not match any variant of untagged enum ShadowQuality")},
    {"background sky", R"({"op":"environment","background":"sky"})", ok(with_background(Background::Sky))},
    {"background every name", R"({"op":"environment","background":"environment"})",
     ok(with_background(Background::Environment))},
    {"background map", R"({"op":"environment","background":{"gray":null}})", ok(with_background(Background::Gray))},
    {"background case", R"({"op":"environment","background":"Sky"})",
     refused("unknown variant `Sky`, expected one of `white`, `black`, `gray`, `gradient`, `sky`, `environment`")},
    {"background number", R"({"op":"environment","background":4})",
     refused("invalid type: integer `4`, expected string or map")},
    {"environment unknown", R"({"op":"environment","fog":1})",
     refused("unknown field `fog`, expected one of `enhanced_shading`, `background`, `sun`, `shadows`, `quality`, `reset`")},

    {"sunlight nothing given", R"({"op":"sunlight"})", ok(sunlight())},
    {"sunlight now false", R"({"op":"sunlight","now":false})", ok(sunlight())},
    {"sunlight follow false", R"({"op":"sunlight","follow":false})",
     ok([] { auto s = sunlight(); s.follow = false; return s; }())},
    {"sunlight now and noon", R"({"op":"sunlight","now":true,"noon":true})",
     ok([] { auto s = sunlight(); s.now = true; s.noon = true; return s; }())},
    {"sunlight instant before 1970", R"({"op":"sunlight","instant":-60})",
     ok([] { auto s = sunlight(); s.instant = -60; return s; }())},
    {"sunlight instant i64 extremes", R"({"op":"sunlight","instant":-9223372036854775808})",
     ok([] { auto s = sunlight(); s.instant = INT64_MIN; return s; }())},
    {"sunlight instant above i64", R"({"op":"sunlight","instant":9223372036854775808})",
     refused("invalid value: integer `9223372036854775808`, expected i64")},
    {"sunlight instant 1.5", R"({"op":"sunlight","instant":1.5})",
     refused("invalid type: floating point `1.5`, expected i64")},
    {"sunlight instant string", R"({"op":"sunlight","instant":"now"})",
     refused("invalid type: string \"now\", expected i64")},
    {"sunlight now null", R"({"op":"sunlight","now":null})", refused("invalid type: null, expected a boolean")},
    {"sunlight array short", R"(["sunlight",null,true])",
     refused("invalid length 2, expected struct variant Command::Sunlight with 5 elements")},
    {"sunlight array", R"(["sunlight",null,true,null])",
     ok([] { auto s = sunlight(); s.follow = true; return s; }())},
    {"sunlight array full", R"(["sunlight",5,null,true,false,true])",
     ok([] { auto s = sunlight(); s.instant = 5; s.summer_time = true; s.noon = true; return s; }())},

    {"appearance defaults", R"({"op":"appearance","session":3,"occurrence":0})", ok(C::Appearance{3, 0, 0, 100})},
    {"appearance limit 0", R"({"op":"appearance","session":3,"occurrence":0,"limit":0})",
     ok(C::Appearance{3, 0, 0, 0})},
    {"appearance limit 500", R"({"op":"appearance","session":3,"occurrence":0,"limit":500})",
     ok(C::Appearance{3, 0, 0, 500})},
    {"appearance limit null", R"({"op":"appearance","session":3,"occurrence":0,"limit":null})",
     refused("invalid type: null, expected usize")},
    {"appearance array short", R"(["appearance",3])",
     refused("invalid length 1, expected struct variant Command::Appearance with 4 elements")},
    {"appearance array", R"(["appearance",3,1,2,3])", ok(C::Appearance{3, 1, 2, 3})},
};

// Covers five operations in one table, grouped by operation; the groups do not depend on one
// another.
TEST(CommandRendering, Table) { check_rows(rendering_rows); }

// The catalogue's mutation test reads these: with all four absent the operation is a query.
TEST(CommandRendering, RenderOptionsGivenOrNot) {
    // Decodes a text and reports whether the options count as given. It returns false for a text
    // that fails to decode as well, so the expectation inside is what tells a failed decode from a
    // plain query.
    const auto given = [](std::string_view text) {
        const auto c = decode_command_text(text);
        // EXPECT does not leave the lambda, so the next line still runs after a failure.
        EXPECT_TRUE(c) << text;
        // The check on the left keeps c->value from being read when decoding failed. std::get
        // throws if the text decoded to another operation.
        return c && std::get<C::RenderOptions>(c->value).options.any_given();
    };
    // No option at all, the plain query.
    EXPECT_FALSE(given(R"({"op":"render_options"})"));
    // Null keys are present in the text but still count as absent, so this stays a query.
    EXPECT_FALSE(given(R"({"op":"render_options","instancing":null,"mipmaps":null})"));
    // False is a given value: the test is whether an option was sent, not whether it switches
    // something on.
    EXPECT_TRUE(given(R"({"op":"render_options","mipmaps":false})"));
    // Mipmaps is the last of the four options and this is the first, so both ends of the set are
    // covered.
    EXPECT_TRUE(given(R"({"op":"render_options","occlusion_culling":true})"));
}

}  // namespace
}  // namespace command_rendering_test
}  // namespace korvel_control

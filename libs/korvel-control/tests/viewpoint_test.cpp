// The portable viewpoint: reading it inside "viewpoint_set", writing it, round trips.

#include "korvel_control/viewpoint.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "decode_table.hpp"
#include "korvel_base/json_write.hpp"

namespace korvel_control::viewpoint {
namespace viewpoint_test {
namespace {

using namespace korvel_control::testing;
using C = Command;
using view::Target;

// The base value that the other builders and most rows copy and then alter. It doesn't set the
// schema, which comes from the type's default and is written as 1. Its floats (0.5, 0.25, 45.5 and
// whole numbers) are exact in binary, so their written digits are short. The empty distance, field
// of view and drawing must not appear as keys in the written text.
Viewpoint model_viewpoint() {
    Viewpoint v;
    v.fingerprint = "af13";
    v.entry = {Target::Kind::Model, 0};
    v.camera.value = Camera::Model{{0.5f, 0.25f}, {0, 0, 0}, 1.0f, std::nullopt, std::nullopt};
    v.look = Look{"sky", Sun{Sun::Fixed{{180, 45.5f}}}, std::nullopt};
    return v;
}
// The sheet counterpart, with no look at all, so the written text has no "look" key. Decoding a
// text without that key must give this same value back.
Viewpoint sheet_viewpoint() {
    Viewpoint v;
    v.fingerprint = "af13";
    v.entry = {Target::Kind::Sheet, 2};
    v.camera.value = Camera::Sheet{false, {-10, 20.5f}, 840};
    return v;
}
// Fills the optional parts that the other two builders leave empty: distance, diagonal_fov,
// summer_time and the drawing. 0.1f is chosen because it is not exact in binary, so it shows how
// many digits the writer gives.
Viewpoint full_viewpoint() {
    Viewpoint v = model_viewpoint();
    auto& m = std::get<Camera::Model>(v.camera.value);
    m.distance = 3.5f;
    m.diagonal_fov = 0.1f;
    v.look = Look{"environment", Sun{Sun::Site{-86400, true}}, DrawingOverlay{4, true}};
    return v;
}

// Pastes the argument in as it is, with no quoting or checking, so it must be a complete JSON
// value. That lets rows pass arrays, "true" or objects with repeated keys, which a Viewpoint value
// could not express.
std::string set(std::string_view viewpoint) {
    return std::string(R"({"op":"viewpoint_set","viewpoint":)") + std::string(viewpoint) + "}";
}

// Compares whole texts, so key order, spacing and number form all count. Byte order applies inside
// nested objects too: "diagonal_fov" comes before "distance" because "a" sorts before "s" at the
// third letter. This is not the order of the array forms in the decoding rows, where distance
// comes before diagonal_fov.
TEST(Viewpoint, WritesKeysInByteOrder) {
    using korvel_base::json::to_text;
    // Whole floats keep a fraction ("1.0", "180.0") while integer fields such as index and schema
    // do not.
    EXPECT_EQ(to_text(to_json(model_viewpoint())),
              R"({"camera":{"angles":[0.5,0.25],"kind":"model","target":[0.0,0.0,0.0],"zoom":1.0},"entry":{"index":0,"kind":"model"},"fingerprint":"af13","look":{"background":"sky","sun":{"degrees":[180.0,45.5],"kind":"fixed"}},"schema":1})");
    EXPECT_EQ(to_text(to_json(sheet_viewpoint())),
              R"({"camera":{"center":[-10.0,20.5],"fitted":false,"kind":"sheet","width":840.0},"entry":{"index":2,"kind":"sheet"},"fingerprint":"af13","schema":1})");
    // 0.1f is written as 0.10000000149011612, the shortest digits of that float once widened to
    // double, and not as 0.1.
    EXPECT_EQ(to_text(to_json(full_viewpoint())),
              R"({"camera":{"angles":[0.5,0.25],"diagonal_fov":0.10000000149011612,"distance":3.5,"kind":"model","target":[0.0,0.0,0.0],"zoom":1.0},"entry":{"index":0,"kind":"model"},"fingerprint":"af13","look":{"background":"environment","drawing":{"choice":4,"cut":true},"sun":{"instant":-86400,"kind":"site","summer_time":true}},"schema":1})");
    // An unset summer_time leaves its key out instead of writing null; the decoding rows show that
    // both forms read back as unset.
    Viewpoint site = model_viewpoint();
    site.look->sun.value = Sun::Site{1700000000, std::nullopt};
    EXPECT_EQ(to_text(to_json(*site.look)),
              R"({"background":"sky","sun":{"instant":1700000000,"kind":"site"}})");
}

// Holds its own strings because the inputs are joined at run time and would otherwise be
// temporaries.
struct OwnedRow {
    std::string name;
    std::string input;
    Expect expect;
};

// Each row pairs an input with either the decoded command or the exact refusal text. Many refused
// inputs are deliberately incomplete: {"drawing":{"index":1}} also lacks background and sun, yet
// the unknown field is expected. A bad value or key is thus reported where it is met, before
// missing fields are looked for, and changing that order in the reader would change these rows.
std::vector<OwnedRow> owned_rows() {
    // Written with integers where the fields are floats, unlike the writer's "0.0" and "1.0", so
    // the rows built on it also show that integers are accepted there.
    const std::string camera = R"({"kind":"model","angles":[0.5,0.25],"target":[0,0,0],"zoom":1})";
    const std::string look = R"({"background":"sky","sun":{"kind":"fixed","degrees":[180,45.5]}})";
    // The parameters hide the outer camera and look, so only the texts passed in are used. An
    // empty look leaves the key out, whereas the text "null" writes an explicit null.
    const auto with = [](std::string_view camera, std::string_view look) {
        std::string s = R"({"schema":1,"fingerprint":"af13","entry":{"kind":"model","index":0},"camera":)";
        s += camera;
        if (!look.empty()) {
            s += R"(,"look":)";
            s += look;
        }
        return s + "}";
    };
    // These helpers vary one part and keep the rest valid, so a refusal can only come from the
    // part under test.
    const auto with_look = [&](std::string_view l) { return set(with(camera, l)); };
    const auto with_camera = [&](std::string_view c) { return set(with(c, look)); };
    const auto with_sun = [&](std::string_view sun) {
        return with_look(std::string(R"({"background":"sky","sun":)") + std::string(sun) + "}");
    };
    // Starts from the model viewpoint on purpose: the entry stays a model and the look stays set.
    // Reading does not check that the camera's kind agrees with either of them.
    const auto sheet_camera = [](Camera::Sheet s) {
        Viewpoint v = model_viewpoint();
        v.camera.value = s;
        return C::ViewpointSet{v};
    };
    // The instant is a signed 64-bit number, and the rows step past its limits.
    // 9223372036854775808 is 2^63, one too many for i64 but still an integer to the parser, so it
    // is an invalid value. 18446744073709551616 is 2^64, which no longer fits 64 bits, so it is
    // read as a floating point number and refused as an invalid type.
    const auto sited = [](Sun::Site site) {
        Viewpoint v = model_viewpoint();
        v.look->sun.value = site;
        return C::ViewpointSet{v};
    };
    // In the array forms of camera and sun the first element is the kind, and refusals do not
    // count it: ["model",[0.5,0.25],[0,0,0]] has three elements but reports length 2, and ["site"]
    // reports 0. Arrays without a kind, such as the viewpoint itself, count every element. The
    // kind may also be given by its index, so 0 is a model camera and 1 a site sun.
    return {
        {"model viewpoint", set(with(camera, look)), ok(C::ViewpointSet{model_viewpoint()})},
        {"written sheet viewpoint",
         set(R"({"camera":{"center":[-10.0,20.5],"fitted":false,"kind":"sheet","width":840.0},"entry":{"index":2,"kind":"sheet"},"fingerprint":"af13","schema":1})"),
         ok(C::ViewpointSet{sheet_viewpoint()})},
        {"look null", set(with(camera, "null")),
         ok([] { auto v = model_viewpoint(); v.look.reset(); return C::ViewpointSet{v}; }())},
        {"sheet camera with look is read", with_camera(R"({"kind":"sheet","fitted":false,"center":[-10,20.5],"width":840})"),
         ok(sheet_camera({false, {-10, 20.5f}, 840}))},
        {"camera kind index 0", with_camera(R"({"kind":0,"angles":[0.5,0.25],"target":[0,0,0],"zoom":1})"),
         ok(C::ViewpointSet{model_viewpoint()})},
        {"camera kind last", with_camera(R"({"angles":[0.5,0.25],"target":[0,0,0],"zoom":1,"kind":"model"})"),
         ok(C::ViewpointSet{model_viewpoint()})},
        {"camera distance null", with_camera(R"({"kind":"model","angles":[0.5,0.25],"target":[0,0,0],"zoom":1,"distance":null})"),
         ok(C::ViewpointSet{model_viewpoint()})},
        {"camera zoom 2 integer", with_camera(R"({"kind":"model","angles":[0.5,0.25],"target":[0,0,0],"zoom":2})"),
         ok([] {
             auto v = model_viewpoint();
             std::get<Camera::Model>(v.camera.value).zoom = 2;
             return C::ViewpointSet{v};
         }())},
        {"camera zoom 1e39 read as infinity", with_camera(R"({"kind":"model","angles":[0.5,0.25],"target":[0,0,0],"zoom":1e39})"),
         ok([] {
             auto v = model_viewpoint();
             // 1e39 fits a double but exceeds the largest float, about 3.4e38, so narrowing gives
             // infinity. The reader accepts it, so decoded floats need not be finite.
             std::get<Camera::Model>(v.camera.value).zoom = std::numeric_limits<float>::infinity();
             return C::ViewpointSet{v};
         }())},
        {"camera array", with_camera(R"(["model",[0.5,0.25],[0,0,0],1])"), ok(C::ViewpointSet{model_viewpoint()})},
        {"camera array with distance only", with_camera(R"(["model",[0.5,0.25],[0,0,0],1,3])"),
         ok([] {
             auto v = model_viewpoint();
             // The 3 lands in the slot after zoom. The missing fifth value, diagonal_fov, reads as
             // unset, because trailing optional values may be left off while a missing zoom is
             // refused.
             std::get<Camera::Model>(v.camera.value).distance = 3;
             return C::ViewpointSet{v};
         }())},
        {"camera array short", with_camera(R"(["model",[0.5,0.25],[0,0,0]])"),
         refused("invalid length 2, expected struct variant Camera::Model with 5 elements")},
        {"camera array long", with_camera(R"(["model",[0,0],[0,0,0],1,null,null,1])"),
         refused("invalid length 6, expected 5 elements in sequence")},
        {"sheet camera array short", with_camera(R"(["sheet",true])"),
         refused("invalid length 1, expected struct variant Camera::Sheet with 3 elements")},
        {"camera kind case", with_camera(R"({"kind":"Model"})"),
         refused("unknown variant `Model`, expected `model` or `sheet`")},
        {"camera kind 2", with_camera(R"({"kind":2})"),
         refused("invalid value: integer `2`, expected variant index 0 <= i < 2")},
        {"camera kind missing", with_camera(R"({"zoom":1})"), refused("missing field `kind`")},
        {"camera kind twice", with_camera(R"({"kind":"model","kind":"model"})"), refused("duplicate field `kind`")},
        {"camera array empty", with_camera("[]"), refused("missing field `kind`")},
        {"camera a string", with_camera(R"("model")"),
         refused("invalid type: string \"model\", expected internally tagged enum Camera")},
        {"model camera with fitted", with_camera(R"({"kind":"model","fitted":true})"),
         refused("unknown field `fitted`, expected one of `angles`, `target`, `zoom`, `distance`, `diagonal_fov`")},
        {"sheet camera unknown", with_camera(R"({"kind":"sheet","zoom":1})"),
         refused("unknown field `zoom`, expected one of `fitted`, `center`, `width`")},
        {"angles three", with_camera(R"({"kind":"model","angles":[0,0,0]})"),
         refused("invalid length 3, expected 2 elements in sequence")},
        {"angles one", with_camera(R"({"kind":"model","angles":[0]})"),
         refused("invalid length 1, expected an array of length 2")},
        {"camera missing zoom", with_camera(R"({"kind":"model","angles":[0,0],"target":[0,0,0]})"),
         refused("missing field `zoom`")},
        {"sheet fitted null", with_camera(R"({"kind":"sheet","fitted":null})"),
         refused("invalid type: null, expected a boolean")},
        {"site sun", with_sun(R"({"kind":"site","instant":-86400})"), ok(sited({-86400, std::nullopt}))},
        {"site sun summer time", with_sun(R"({"instant":5,"summer_time":false,"kind":"site"})"), ok(sited({5, false}))},
        {"site sun summer time null", with_sun(R"({"kind":"site","instant":5,"summer_time":null})"),
         ok(sited({5, std::nullopt}))},
        {"site sun array", with_sun(R"(["site",5])"), ok(sited({5, std::nullopt}))},
        {"site sun array by index", with_sun(R"([1,5,true])"), ok(sited({5, true}))},
        {"site sun array empty", with_sun(R"(["site"])"),
         refused("invalid length 0, expected struct variant Sun::Site with 2 elements")},
        {"fixed sun array long", with_sun(R"(["fixed",[1,2],3])"),
         refused("invalid length 2, expected 1 element in sequence")},
        {"fixed sun array empty", with_sun(R"(["fixed"])"),
         refused("invalid length 0, expected struct variant Sun::Fixed with 1 element")},
        {"sun kind unknown", with_sun(R"({"kind":"moon"})"), refused("unknown variant `moon`, expected `fixed` or `site`")},
        {"sun null", with_sun("null"), refused("invalid type: null, expected internally tagged enum Sun")},
        {"fixed sun unknown", with_sun(R"({"kind":"fixed","instant":1})"),
         refused("unknown field `instant`, expected `degrees`")},
        {"site sun unknown", with_sun(R"({"kind":"site","degrees":[1,1]})"),
         refused("unknown field `degrees`, expected `instant` or `summer_time`")},
        {"instant real", with_sun(R"({"kind":"site","instant":2.0})"),
         refused("invalid type: floating point `2.0`, expected i64")},
        {"instant above i64", with_sun(R"({"kind":"site","instant":9223372036854775808})"),
         refused("invalid value: integer `9223372036854775808`, expected i64")},
        {"instant above u64", with_sun(R"({"kind":"site","instant":18446744073709551616})"),
         refused("invalid type: floating point `1.8446744073709552e19`, expected i64")},
        {"look without sun", with_look(R"({"background":"sky"})"), refused("missing field `sun`")},
        {"look unknown", with_look(R"({"background":"sky","shadow":1})"),
         refused("unknown field `shadow`, expected one of `background`, `sun`, `drawing`")},
        {"look background number", with_look(R"({"background":4})"),
         refused("invalid type: integer `4`, expected a string")},
        {"look background any text", with_look(R"({"background":"","sun":["fixed",[180,45.5]]})"),
         ok([] { auto v = model_viewpoint(); v.look->background = ""; return C::ViewpointSet{v}; }())},
        {"look array", with_look(R"(["sky",["fixed",[180,45.5]]])"), ok(C::ViewpointSet{model_viewpoint()})},
        {"look array short", with_look(R"(["sky"])"), refused("invalid length 1, expected struct Look with 3 elements")},
        {"look a number", with_look("1"), refused("invalid type: integer `1`, expected struct Look")},
        {"drawing", with_look(R"({"background":"sky","sun":["fixed",[180,45.5]],"drawing":{"cut":false,"choice":1}})"),
         ok([] { auto v = model_viewpoint(); v.look->drawing = DrawingOverlay{1, false}; return C::ViewpointSet{v}; }())},
        {"drawing array", with_look(R"({"background":"sky","sun":["fixed",[180,45.5]],"drawing":[1,true]})"),
         ok([] { auto v = model_viewpoint(); v.look->drawing = DrawingOverlay{1, true}; return C::ViewpointSet{v}; }())},
        {"drawing array short", with_look(R"({"drawing":[1]})"),
         refused("invalid length 1, expected struct DrawingOverlay with 2 elements")},
        {"drawing unknown", with_look(R"({"drawing":{"index":1}})"),
         refused("unknown field `index`, expected `choice` or `cut`")},
        {"drawing a string", with_look(R"({"drawing":"1"})"),
         refused("invalid type: string \"1\", expected struct DrawingOverlay")},
        {"choice 1.0", with_look(R"({"drawing":{"choice":1.0}})"),
         refused("invalid type: floating point `1.0`, expected usize")},
        {"choice -1", with_look(R"({"drawing":{"choice":-1}})"), refused("invalid value: integer `-1`, expected usize")},
        {"drawing missing cut", with_look(R"({"drawing":{"choice":1}})"), refused("missing field `cut`")},
        {"schema above u32", set(R"({"schema":4294967296})"), refused("invalid value: integer `4294967296`, expected u32")},
        {"schema 2 is read", set(R"({"schema":2,"fingerprint":"af13","entry":["model",0],"camera":["model",[0.5,0.25],[0,0,0],1],"look":["sky",["fixed",[180,45.5]]]})"),
         ok([] { auto v = model_viewpoint(); v.schema = 2; return C::ViewpointSet{v}; }())},
        {"viewpoint array", set(R"([1,"af13",["sheet",2],["sheet",false,[-10,20.5],840]])"),
         ok(C::ViewpointSet{sheet_viewpoint()})},
        {"viewpoint array long", set(R"([1,"af13",["sheet",2],["sheet",false,[-10,20.5],840],null,0])"),
         refused("invalid length 6, expected 5 elements in sequence")},
        {"viewpoint array short", set(R"([1,"af13",["sheet",2]])"),
         refused("invalid length 3, expected struct Viewpoint with 5 elements")},
        {"viewpoint without schema and camera", set(R"({"fingerprint":"x"})"), refused("missing field `schema`")},
        {"viewpoint unknown", set(R"({"schema":1,"zoom":1})"),
         refused("unknown field `zoom`, expected one of `schema`, `fingerprint`, `entry`, `camera`, `look`")},
        {"viewpoint a boolean", set("true"), refused("invalid type: boolean `true`, expected struct Viewpoint")},
        {"entry error passed on", set(R"({"entry":{"kind":"model"}})"), refused("missing field `index`")},
        {"fingerprint twice", set(R"({"fingerprint":"a","fingerprint":"a"})"), refused("duplicate field `fingerprint`")},
        {"look null twice", set(R"({"look":null,"look":null})"), refused("duplicate field `look`")},
    };
}

TEST(Viewpoint, Decoding) {
    // Must stay alive until check_rows returns, since the rows are made from its strings. The loop
    // below takes each row by reference for the same reason, so nothing depends on a loop copy.
    const auto owned = owned_rows();
    std::vector<Row> rows;
    for (const auto& row : owned) rows.push_back({row.name, row.input, row.expect});
    check_rows(rows);
}

// Equal written texts mean equal bits: the writer's digits are a function of the exact value.
void expect_round_trip(const Viewpoint& viewpoint) {
    const auto text = korvel_base::json::to_text(to_json(viewpoint));
    // Goes through the whole command decoder, as a received command would, not just the viewpoint
    // reader.
    const auto decoded = decode_command_text(set(text));
    // Must stop here on failure, because the next line dereferences the result. ASSERT_TRUE leaves
    // only this helper, and the calling test carries on.
    ASSERT_TRUE(decoded) << text << ": " << decoded.error().text();
    const auto& back = std::get<C::ViewpointSet>(decoded->value).viewpoint;
    EXPECT_EQ(korvel_base::json::to_text(to_json(back)), text);
}

TEST(Viewpoint, RoundTrips) {
    expect_round_trip(model_viewpoint());
    expect_round_trip(sheet_viewpoint());
    expect_round_trip(full_viewpoint());
    auto negative_zero = full_viewpoint();
    // -0.0f == 0.0f is true, so comparing values would miss a lost sign. The pair puts both zeros
    // side by side.
    std::get<Camera::Model>(negative_zero.camera.value).angles = {-0.0f, 0.0f};
    expect_round_trip(negative_zero);
    auto fitted = sheet_viewpoint();
    std::get<Camera::Sheet>(fitted.camera.value).fitted = true;
    expect_round_trip(fitted);
}

// Draws from all 2^32 bit patterns, so tiny subnormals, huge values and negative zero can all turn
// up, which a uniform range would hardly give. Patterns with all exponent bits set, 1 in 256, are
// infinity or NaN; JSON has no number for them, so they are drawn again.
float random_finite(std::mt19937& random) {
    for (;;) {
        // The generator's result type may be wider than 32 bits, and bit_cast needs equal sizes,
        // hence the cast.
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(f)) return f;
    }
}

TEST(Viewpoint, RandomFiniteFloatsRoundTripBitForBit) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(77);
    for (int i = 0; i < 2000; ++i) {
        // Every fourth round, 500 of the 2000, takes a sheet camera; the rest take the full model
        // viewpoint.
        Viewpoint v = i % 4 == 0 ? sheet_viewpoint() : full_viewpoint();
        if (auto* m = std::get_if<Camera::Model>(&v.camera.value)) {
            // Braces evaluate their elements from left to right, so the draws happen in a fixed
            // order and the seed decides every value.
            m->angles = {random_finite(random), random_finite(random)};
            m->target = {random_finite(random), random_finite(random), random_finite(random)};
            m->zoom = random_finite(random);
            // The two remainders cover each mix of optional values: i = 1 sets both, 2 only the
            // field of view, 3 only the distance, and 6 neither.
            m->distance = i % 2 ? std::optional(random_finite(random)) : std::nullopt;
            m->diagonal_fov = i % 3 ? std::optional(random_finite(random)) : std::nullopt;
            // Replaces the site sun of the full viewpoint, which holds no floats, with one that
            // has two to test.
            v.look->sun.value = Sun::Fixed{{random_finite(random), random_finite(random)}};
        } else {
            auto& s = std::get<Camera::Sheet>(v.camera.value);
            s.center = {random_finite(random), random_finite(random)};
            s.width = random_finite(random);
        }
        expect_round_trip(v);
        // Stops at the first bad value, since a failure inside the helper does not end this loop
        // and could otherwise be reported for round after round.
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace viewpoint_test
}  // namespace korvel_control::viewpoint

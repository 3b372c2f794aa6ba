// The view snapshot and the target: reading them inside commands, writing them, round trips.

#include "korvel_control/view.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "decode_table.hpp"
#include "korvel_base/json_write.hpp"

namespace korvel_control::view {
namespace view_test {
namespace {

using namespace korvel_control::testing;
using C = Command;

// Agrees field by field with `sheet_text` and with the JSON that `view_with` builds, so a change
// here needs the same change there. The fractions are exact in binary, which lets decoded floats
// be compared for equality.
View sheet_view() {
    return {1, 42, "ab12", 3, {1920, 1080}, 1.5f, ViewValue{ViewValue::Sheet{false, 0.75f, {-120.5f, 40}}}};
}
// Counterpart of `model_text` and `model_with`. An argument left out stays an empty optional, and
// its key is then missing from the written text instead of being null.
View model_view(std::optional<float> distance = {}, std::optional<float> fov = {}) {
    return {1, 42, "ab12", 0, {800, 600}, 2.0f,
            ViewValue{ViewValue::Model{{0.5f, 0.25f}, distance, fov, {0, 0, 0}, 1.0f}}};
}

std::string view_set(std::string_view view) {
    return std::string(R"({"op":"view_set","view":)") + std::string(view) + "}";
}

// Keys are sorted at both levels, not in declaration order, and a whole float keeps its fraction:
// `center` holds 40 and is written 40.0, while integers such as 1920 have none. The decoding table
// also reads this text back as input.
constexpr std::string_view sheet_text =
    R"({"fingerprint":"ab12","occurrence":3,"scale":1.5,"schema":1,"session":42,"value":{"center":[-120.5,40.0],"fitted":false,"kind":"sheet","zoom":0.75},"viewport":[1920,1080]})";
constexpr std::string_view model_text =
    R"({"fingerprint":"ab12","occurrence":0,"scale":2.0,"schema":1,"session":42,"value":{"angles":[0.5,0.25],"kind":"model","target":[0.0,0.0,0.0],"zoom":1.0},"viewport":[800,600]})";

TEST(View, WritesKeysInByteOrder) {
    EXPECT_EQ(korvel_base::json::to_text(to_json(sheet_view())), sheet_text);
    EXPECT_EQ(korvel_base::json::to_text(to_json(model_view())), model_text);
    // The float is printed with the digits of its value as a double: 0.1f widens to
    // 0.10000000149011612, not 0.1. Reading those digits and narrowing them again gives the same
    // float.
    EXPECT_EQ(korvel_base::json::to_text(to_json(model_view(0.1f, 2.0f).value)),
              R"({"angles":[0.5,0.25],"diagonal_fov":2.0,"distance":0.10000000149011612,"kind":"model","target":[0.0,0.0,0.0],"zoom":1.0})");
    EXPECT_EQ(korvel_base::json::to_text(to_json(Target{Target::Kind::Model, 0})),
              R"({"index":0,"kind":"model"})");
    EXPECT_EQ(korvel_base::json::to_text(to_json(Target{Target::Kind::Sheet, 7})),
              R"({"index":7,"kind":"sheet"})");
}

// JSON has no number for infinity or NaN, so null stands in and the original value is lost. That
// is why the round-trip tests below use finite values only.
TEST(View, WritesNonFiniteAsNull) {
    auto view = sheet_view();
    view.scale = std::numeric_limits<float>::infinity();
    std::get<ViewValue::Sheet>(view.value.value).zoom = std::numeric_limits<float>::quiet_NaN();
    const auto text = korvel_base::json::to_text(to_json(view));
    EXPECT_NE(text.find(R"("scale":null)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("zoom":null)"), std::string::npos) << text;
}

// The rows own their inputs, built from the pieces above.
struct OwnedRow {
    std::string name;
    std::string input;
    Expect expect;
};

// Builds the decoding table: views wrapped in "view_set" first, then targets inside "activate". An
// input given as a bare fragment, such as {"session":-1}, is enough for a refusal, because a bad,
// repeated or unknown member is reported before missing ones; with several missing, the first in
// declaration order is named, so {"session":1} reports `schema`.
std::vector<OwnedRow> owned_rows() {
    // Members stand in declaration order and 40 has no fraction, unlike in the written text, so
    // accepting it shows that neither key order nor an integer for a float matters.
    const std::string value_sheet = R"({"kind":"sheet","fitted":false,"zoom":0.75,"center":[-120.5,40]})";
    // Wraps a raw JSON value in the outer fields of `sheet_view`. The schema digit has to stay at
    // offset 10, right after the ten characters {"schema": because the "schema 2 decodes" row
    // replaces that single character.
    const auto view_with = [](std::string_view value) {
        return std::string(R"({"schema":1,"session":42,"fingerprint":"ab12","occurrence":3,"viewport":[1920,1080],"scale":1.5,"value":)") +
               std::string(value) + "}";
    };
    // The same for the outer fields of `model_view`; the integer scale 2 has to decode to 2.0f.
    const auto model_with = [&](std::string_view value) {
        return std::string(R"({"schema":1,"session":42,"fingerprint":"ab12","occurrence":0,"viewport":[800,600],"scale":2,"value":)") +
               std::string(value) + "}";
    };
    // Only the fields of the chosen kind are listed, and `kind` itself is not among them.
    const std::string sheet_fields =
        "unknown field `angles`, expected one of `fitted`, `zoom`, `center`";
    // A view value's array length leaves out the leading kind, so ["sheet",false] has length 1.
    // ["model",[0.5,0.25]] reports length 3: `angles` is position 0, the optional positions 1 and
    // 2 pass as absent, and `target` at position 3 is the first one missing. A target's array
    // counts the kind too, so ["sheet"] has length 1. Kind numbers differ as well: 1 means model
    // in a view value but sheet in a target, where a number is accepted in the array form and
    // refused in the object form.
    return {
        {"written sheet view", view_set(sheet_text), ok(C::ViewSet{sheet_view()})},
        {"written model view", view_set(model_text), ok(C::ViewSet{model_view()})},
        {"declaration order", view_set(view_with(value_sheet)), ok(C::ViewSet{sheet_view()})},
        {"kind last", view_set(view_with(R"({"fitted":false,"zoom":0.75,"center":[-120.5,40],"kind":"sheet"})")),
         ok(C::ViewSet{sheet_view()})},
        {"kind by index", view_set(model_with(R"({"kind":1,"angles":[0.5,0.25],"target":[0,0,0],"zoom":1})")),
         ok(C::ViewSet{model_view()})},
        {"distance null", view_set(model_with(R"({"kind":"model","angles":[0.5,0.25],"distance":null,"target":[0,0,0],"zoom":1})")),
         ok(C::ViewSet{model_view()})},
        {"model optional fields given", view_set(model_with(R"({"kind":"model","angles":[0.5,0.25],"distance":4,"diagonal_fov":1,"target":[0,0,0],"zoom":1})")),
         ok(C::ViewSet{model_view(4.0f, 1.0f)})},
        {"model array form", view_set(model_with(R"(["model",[0.5,0.25],null,null,[0,0,0],1])")),
         ok(C::ViewSet{model_view()})},
        {"model array form by index", view_set(model_with(R"([1,[0.5,0.25],4,1,[0,0,0],1])")),
         ok(C::ViewSet{model_view(4.0f, 1.0f)})},
        {"model array without optional positions", view_set(model_with(R"(["model",[0.5,0.25]])")),
         refused("invalid length 3, expected struct variant ViewValue::Model with 5 elements")},
        {"sheet array form", view_set(view_with(R"(["sheet",false,0.75,[-120.5,40]])")), ok(C::ViewSet{sheet_view()})},
        {"sheet array short", view_set(view_with(R"(["sheet",false])")),
         refused("invalid length 1, expected struct variant ViewValue::Sheet with 3 elements")},
        {"sheet array long", view_set(view_with(R"(["sheet",false,1,[0,0],1])")),
         refused("invalid length 4, expected 3 elements in sequence")},
        {"value array empty", view_set(view_with("[]")), refused("missing field `kind`")},
        {"kind missing", view_set(view_with(R"({"fitted":false})")), refused("missing field `kind`")},
        {"kind twice", view_set(view_with(R"({"kind":"sheet","kind":"sheet"})")), refused("duplicate field `kind`")},
        {"kind case", view_set(view_with(R"({"kind":"Model"})")),
         refused("unknown variant `Model`, expected `sheet` or `model`")},
        {"kind index 2", view_set(view_with(R"({"kind":2})")),
         refused("invalid value: integer `2`, expected variant index 0 <= i < 2")},
        {"value a string", view_set(view_with(R"("sheet")")),
         refused("invalid type: string \"sheet\", expected internally tagged enum ViewValue")},
        {"sheet with angles", view_set(view_with(R"({"kind":"sheet","angles":[0,0]})")), refused(sheet_fields)},
        {"model with fitted", view_set(model_with(R"({"kind":"model","fitted":true})")),
         refused("unknown field `fitted`, expected one of `angles`, `distance`, `diagonal_fov`, `target`, `zoom`")},
        {"model missing target", view_set(model_with(R"({"kind":"model","angles":[0,0],"zoom":1})")),
         refused("missing field `target`")},
        {"sheet fitted null", view_set(view_with(R"({"kind":"sheet","fitted":null,"zoom":1,"center":[0,0]})")),
         refused("invalid type: null, expected a boolean")},
        {"sheet center short", view_set(view_with(R"({"kind":"sheet","fitted":true,"zoom":1,"center":[0]})")),
         refused("invalid length 1, expected an array of length 2")},
        {"target triple long", view_set(model_with(R"({"kind":"model","angles":[0,0],"target":[0,0,0,0],"zoom":1})")),
         refused("invalid length 4, expected 3 elements in sequence")},
        {"target not an array", view_set(model_with(R"({"kind":"model","angles":[0,0],"target":0,"zoom":1})")),
         refused("invalid type: integer `0`, expected an array of length 3")},
        {"zoom infinite decodes", view_set(view_with(R"({"kind":"sheet","fitted":false,"zoom":1e39,"center":[-120.5,40]})")),
         ok([] {
             // 1e39 lies above the largest float, about 3.4e38, and decodes to infinity instead of
             // being refused, so the expected view is patched to match.
             auto v = sheet_view();
             std::get<ViewValue::Sheet>(v.value.value).zoom = std::numeric_limits<float>::infinity();
             return C::ViewSet{v};
         }())},
        {"view without value", view_set(R"({"schema":1,"session":1,"fingerprint":"","occurrence":0,"viewport":[1,1],"scale":1})"),
         refused("missing field `value`")},
        {"view without schema and value", view_set(R"({"session":1})"), refused("missing field `schema`")},
        {"view unknown", view_set(R"({"page":1})"),
         refused("unknown field `page`, expected one of `schema`, `session`, `fingerprint`, `occurrence`, `viewport`, `scale`, `value`")},
        {"view scale twice", view_set(R"({"scale":1,"scale":1})"), refused("duplicate field `scale`")},
        {"view a number", view_set("7"), refused("invalid type: integer `7`, expected struct View")},
        {"view null", view_set("null"), refused("invalid type: null, expected struct View")},
        {"view array", view_set(R"([1,42,"ab12",3,[1920,1080],1.5,{"kind":"sheet","fitted":false,"zoom":0.75,"center":[-120.5,40]}])"),
         ok(C::ViewSet{sheet_view()})},
        {"view array long", view_set(R"([1,42,"ab12",3,[1920,1080],1.5,["sheet",false,1,[0,0]],0])"),
         refused("invalid length 8, expected 7 elements in sequence")},
        {"view array short", view_set(R"([1,42,"ab12"])"),
         refused("invalid length 3, expected struct View with 7 elements")},
        {"occurrence 1.0", view_set(R"({"occurrence":1.0})"), refused("invalid type: floating point `1.0`, expected usize")},
        {"session -1", view_set(R"({"session":-1})"), refused("invalid value: integer `-1`, expected u64")},
        {"schema above u32", view_set(R"({"schema":4294967296})"),
         refused("invalid value: integer `4294967296`, expected u32")},
        {"schema 2 decodes", view_set(view_with(value_sheet).replace(10, 1, "2")),
         ok([] { auto v = sheet_view(); v.schema = 2; return C::ViewSet{v}; }())},
        {"fingerprint number", view_set(R"({"fingerprint":1})"), refused("invalid type: integer `1`, expected a string")},
        {"viewport element real", view_set(R"({"viewport":[1.0,1]})"),
         refused("invalid type: floating point `1.0`, expected u32")},
        {"scale string", view_set(R"({"scale":"1"})"), refused("invalid type: string \"1\", expected f32")},

        // Targets, as "activate" reads them.
        {"target", R"({"op":"activate","session":1,"target":{"kind":"sheet","index":3}})",
         ok(C::Activate{1, {Target::Kind::Sheet, 3}})},
        {"target index first", R"({"op":"activate","session":1,"target":{"index":3,"kind":"sheet"}})",
         ok(C::Activate{1, {Target::Kind::Sheet, 3}})},
        {"target array", R"({"op":"activate","session":1,"target":["sheet",3]})", ok(C::Activate{1, {Target::Kind::Sheet, 3}})},
        {"target array by index", R"({"op":"activate","session":1,"target":[1,3]})",
         ok(C::Activate{1, {Target::Kind::Sheet, 3}})},
        {"target kind map", R"({"op":"activate","session":1,"target":{"kind":{"model":null},"index":0}})",
         ok(C::Activate{1, {Target::Kind::Model, 0}})},
        {"target kind number in object", R"({"op":"activate","session":1,"target":{"kind":1,"index":3}})",
         refused("invalid type: integer `1`, expected string or map")},
        {"target missing index", R"({"op":"activate","session":1,"target":{"kind":"sheet"}})",
         refused("missing field `index`")},
        {"target missing kind", R"({"op":"activate","session":1,"target":{"index":3}})",
         refused("missing field `kind`")},
        {"target extra key", R"({"op":"activate","session":1,"target":{"kind":"sheet","index":3,"page":1}})",
         refused("invalid value: string \"page\", expected \"kind\" or \"index\"")},
        {"target kind twice", R"({"op":"activate","session":1,"target":{"kind":"sheet","kind":"sheet"}})",
         refused("duplicate field `kind`")},
        {"target index twice", R"({"op":"activate","session":1,"target":{"index":1,"index":1}})",
         refused("duplicate field `index`")},
        {"target unknown kind", R"({"op":"activate","session":1,"target":{"kind":"page","index":3}})",
         refused("unknown variant `page`, expected `model` or `sheet`")},
        {"target index real", R"({"op":"activate","session":1,"target":{"kind":"sheet","index":3.0}})",
         refused("invalid type: floating point `3.0`, expected usize")},
        {"target array short", R"({"op":"activate","session":1,"target":["sheet"]})",
         refused("invalid length 1, expected adjacently tagged enum Target")},
        {"target array long", R"({"op":"activate","session":1,"target":["sheet",1,2]})",
         refused("invalid length 3, expected 2 elements in sequence")},
        {"target array index 2", R"({"op":"activate","session":1,"target":[2,1]})",
         refused("invalid value: integer `2`, expected variant index 0 <= i < 2")},
        {"target a number", R"({"op":"activate","session":1,"target":3})",
         refused("invalid type: integer `3`, expected adjacently tagged enum Target")},
    };
}

TEST(View, Decoding) {
    // Has to outlive `rows`: the strings stay in place until check_rows returns, even if a row
    // merely refers to them.
    const auto owned = owned_rows();
    std::vector<Row> rows;
    for (const auto& row : owned) rows.push_back({row.name, row.input, row.expect});
    check_rows(rows);
}

// The written text is a function of the exact bits (shortest round-trip digits, "-0.0" for
// negative zero), so equal texts after a round trip mean equal bits.
void expect_round_trip(const View& view) {
    // Writes the view, decodes it as a "view_set" command and writes the result again. The fields
    // other than `scale` are compared through the text alone. The function returns void because
    // ASSERT_TRUE needs that, and a failed assertion leaves only this function, not the calling
    // test.
    const auto text = korvel_base::json::to_text(to_json(view));
    const auto decoded = decode_command_text(view_set(text));
    ASSERT_TRUE(decoded) << text << ": " << decoded.error().text();
    const auto& back = std::get<C::ViewSet>(decoded->value).view;
    EXPECT_EQ(korvel_base::json::to_text(to_json(back)), text);
    // Compares bits because == would take 0.0 and -0.0 for equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.scale), std::bit_cast<std::uint32_t>(view.scale));
}

TEST(View, RoundTrips) {
    expect_round_trip(sheet_view());
    expect_round_trip(model_view());
    // 0.1f has no exact binary form, so it depends on enough digits being written.
    expect_round_trip(model_view(0.1f, std::nullopt));
    expect_round_trip(model_view(std::nullopt, 1.0471976f));
    // Negative zero must keep its sign, and the smallest subnormal must not be flushed to zero.
    expect_round_trip(model_view(-0.0f, std::numeric_limits<float>::denorm_min()));
    auto extreme = sheet_view();
    // The largest finite magnitudes of both signs and the smallest normal float: a rounding error
    // at the top would turn into infinity.
    extreme.scale = std::numeric_limits<float>::max();
    std::get<ViewValue::Sheet>(extreme.value.value).center = {-std::numeric_limits<float>::max(),
                                                               std::numeric_limits<float>::min()};
    expect_round_trip(extreme);
}

// Reinterprets 32 random bits as a float, which spreads the results over all exponents, subnormals
// and both zeros included, where a uniform distribution would hardly produce tiny values. Patterns
// with all exponent bits set are infinity or NaN and are drawn again; that is one in 256, so the
// loop rarely repeats.
float random_finite(std::mt19937& random) {
    for (;;) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(f)) return f;
    }
}

TEST(View, RandomFiniteFloatsRoundTripBitForBit) {
    // The fixed seed gives the same sequence on each run, so a failure can be reproduced. Adding,
    // removing or reordering draws below changes all the values that follow.
    std::mt19937 random(20240611);
    for (int i = 0; i < 2000; ++i) {
        View view = model_view();
        view.scale = random_finite(random);
        ViewValue::Model m;
        // Elements of a braced list are evaluated left to right, so the draws reach the same
        // fields with any compiler.
        m.angles = {random_finite(random), random_finite(random)};
        // The two remainders together cover all four combinations of the optional fields: i = 0
        // sets neither, 1 sets both, 2 only `diagonal_fov` and 3 only `distance`.
        if (i % 2) m.distance = random_finite(random);
        if (i % 3) m.diagonal_fov = random_finite(random);
        m.target = {random_finite(random), random_finite(random), random_finite(random)};
        m.zoom = random_finite(random);
        view.value.value = m;
        expect_round_trip(view);
        // A fatal failure in expect_round_trip does not end this loop by itself; stopping here
        // keeps one broken case from being followed by reports for up to 1999 more.
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace view_test
}  // namespace korvel_control::view

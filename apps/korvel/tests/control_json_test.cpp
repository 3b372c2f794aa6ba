/*
 * Pins the JSON encoders by writing each result to text and comparing the whole string, so element
 * order, number form and nulls are checked together. The array builders take empty, non-finite,
 * extreme and escaped input first. A record assembled in one order must then come out in another,
 * because key order is a property of the written text. Last come the `encode` overloads, one table
 * row per value shape, and `path`, whose result holds either a value or an error text.
 */
#include "control/json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "korvel_base/json_write.hpp"

namespace control::json {
namespace control_json_test {
namespace {

using korvel_base::json::Array;
using korvel_base::json::to_text;
using korvel_base::json::Value;
constexpr double inf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so the expectations compare written text and not doubles.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ControlJson, EmptyInputsGiveEmptyArrays) {
    EXPECT_EQ(to_text(point_pairs({})), "[]");
    EXPECT_EQ(to_text(pixel_pairs({})), "[]");
    EXPECT_EQ(to_text(optional_reals({})), "[]");
    EXPECT_EQ(to_text(array_value({})), "[]");
    EXPECT_EQ(to_text(string_array({})), "[]");
    EXPECT_EQ(to_text(reals({})), "[]");
    EXPECT_EQ(to_text(counts({})), "[]");
}

TEST(ControlJson, Elements) {
    // Each non-finite entry becomes null in its own place, so five inputs still give five elements
    // and an index keeps its meaning. The whole number 2 is written 2.0, which keeps reals apart
    // from the integers of `counts`.
    const std::vector<double> segments = {1.5, inf, nan, -inf, 2};
    EXPECT_EQ(to_text(reals(segments)), "[1.5,null,null,null,2.0]");

    const std::vector<std::array<float, 2>> points = {{1.5f, std::numeric_limits<float>::quiet_NaN()},
                                                      {0.1f, 2.0f}};
    EXPECT_EQ(to_text(point_pairs(points)), "[[1.5,null],[0.10000000149011612,2.0]]");

    const std::vector<std::optional<double>> angles = {std::nullopt, 90.0, nan};
    EXPECT_EQ(to_text(optional_reals(angles)), "[null,90.0,null]");

    // The largest 64-bit value would round to 18446744073709551616 if it passed through a double,
    // so this exact text shows that integers stay integers.
    const std::vector<std::uint64_t> many = {0, 18446744073709551615u};
    EXPECT_EQ(to_text(counts(many)), "[0,18446744073709551615]");

    const std::vector<std::array<std::uint32_t, 2>> pixels = {{0, 4294967295u}, {7, 8}};
    EXPECT_EQ(to_text(pixel_pairs(pixels)), "[[0,4294967295],[7,8]]");

    const std::vector<std::string> texts = {"a\"b", "", "\xc3\xa9"};
    EXPECT_EQ(to_text(string_array(texts)), "[\"a\\\"b\",\"\",\"\xc3\xa9\"]");

    korvel_base::json::Object nested;
    // Inserted as b then a, yet expected as a then b.
    nested.insert_or_assign("b", 1);
    nested.insert_or_assign("a", true);
    const std::vector<Value> values = {Value(nullptr), Value(std::move(nested)), Value("x")};
    EXPECT_EQ(to_text(array_value(values)), R"([null,{"a":true,"b":1},"x"])");
}

TEST(ControlJson, RecordsWriteKeysInByteOrder) {
    // The measurement record in the order the reply builder inserts its members.
    korvel_base::json::Object record;
    const std::vector<std::array<std::uint32_t, 2>> points = {{1, 2}, {3, 4}};
    const std::vector<double> segments = {2.5};
    // An empty list must stay [], while the absent area below is null: a reader can tell the two
    // apart.
    const std::vector<std::optional<double>> angles = {};
    record.insert_or_assign("points", pixel_pairs(points));
    record.insert_or_assign("closed", false);
    record.insert_or_assign("segments_m", reals(segments));
    record.insert_or_assign("total_m", 2.5);
    record.insert_or_assign("angles_deg", optional_reals(angles));
    record.insert_or_assign("area_m2", nullptr);
    EXPECT_EQ(to_text(Value(std::move(record))),
              R"({"angles_deg":[],"area_m2":null,"closed":false,"points":[[1,2],[3,4]],"segments_m":[2.5],"total_m":2.5})");
}


TEST(ControlJson, RecordShapes) {
    using namespace record_serializers;
    constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string_view shape;
        Value value;
        std::string_view text;
    };
    // The argument type picks the overload: 0.1f widens to the double 0.10000000149011612, while
    // 0.1 is already a double and keeps its short form.
    const Case cases[] = {
        {"f32 widened exactly", encode(0.1f), "0.10000000149011612"},
        {"f32 whole", encode(1.5f), "1.5"},
        {"f64 kept", encode(0.1), "0.1"},
        {"f32 not finite", encode(std::numeric_limits<float>::infinity()), "null"},
        {"f64 NaN", encode(nan), "null"},
        {"NaN keeps its place", encode(std::array<float, 3>{0.5f, fnan, -2.0f}), "[0.5,null,-2.0]"},
        {"rect stays unsigned", encode(std::array<std::uint32_t, 4>{0, 0, 10, 10}), "[0,0,10,10]"},
        {"colour bytes", encode(std::array<std::uint8_t, 3>{255, 0, 7}), "[255,0,7]"},
        {"window size", encode(std::array<std::uint16_t, 2>{1280, 800}), "[1280,800]"},
        {"absent page", encode(std::optional<std::array<std::uint64_t, 2>>()), "null"},
        {"present page", encode(std::optional<std::array<std::uint64_t, 2>>({{200, 100}})), "[200,100]"},
        {"absent issue", encode(std::optional<std::string>()), "null"},
        {"empty issue", encode(std::optional<std::string>("")), R"("")"},
        {"pair of 3-vectors", encode(std::optional<std::array<std::array<double, 3>, 2>>({{{1, 2, 3}, {4, inf, 6}}})),
         "[[1.0,2.0,3.0],[4.0,null,6.0]]"},
        {"camera", encode(std::tuple{std::array<float, 2>{0.5f, -0.25f}, std::array<float, 3>{0, 1, fnan}, 2.0f}),
         "[[0.5,-0.25],[0.0,1.0,null],2.0]"},
        {"texts", Value(Array{string_clone("a"), string_value("loading")}), R"(["a","loading"])"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_text(c.value), c.text) << c.shape;

    auto good = path(std::filesystem::path("/tmp/Set \xc3\xa9.pdf"));
    ASSERT_TRUE(good);
    EXPECT_EQ(to_text(*good), "\"/tmp/Set \xc3\xa9.pdf\"");
    // The byte 0xff occurs in no UTF-8 sequence, so this name gives an error instead of a replaced
    // or shortened path.
    auto bad = path(std::filesystem::path("/tmp/\xff.pdf"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace control_json_test
}  // namespace control::json

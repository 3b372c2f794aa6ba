// The canonical writer: key order, number layout, string escapes, and round trips through the
// reader.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "korvel_base/json.hpp"

namespace json_write_test {
using namespace korvel_base::json;

namespace {

std::string real_text(double v) { return to_text(Value(v)); }

// Copies the pattern out with memcpy, which is defined where a pointer cast is not. Comparing
// patterns tells -0.0 from 0.0, which == takes as equal.
std::uint64_t bits_of(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
std::uint32_t bits_of(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
double double_of(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
// The reverse of bits_of: any 32-bit pattern goes in, NaN and infinity included, so the random
// test filters with isfinite.
float float_of(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

TEST(JsonWrite, KeysAscendAtEveryDepth) {
    Object inner;
    inner.push_back("zoom", 1);
    inner.push_back("center", Array{1.5, -2});
    inner.push_back("angles", Object());
    Object outer;
    outer["result"] = std::move(inner);
    outer["api"] = 1u;
    outer["error"] = nullptr;
    Object nested;
    nested.push_back("b", true);
    nested.push_back("B", false);
    nested.push_back("a", "x");
    nested.push_back("\xc3\xa9", 1);   // é sorts after ASCII by bytes
    outer["list"] = Array{Value(std::move(nested)), Value(Array{})};
    EXPECT_EQ(to_text(Value(std::move(outer))),
              R"({"api":1,"error":null,"list":[{"B":false,"a":"x","b":true,"é":1},[]],"result":{"angles":{},"center":[1.5,-2],"zoom":1}})");
}

TEST(JsonWrite, ObjectsAsMaps) {
    Object o;
    o.insert_or_assign("b", 1);
    o.insert_or_assign("a", 2);
    o.insert_or_assign("b", 3);
    EXPECT_TRUE(o.is_sorted());
    EXPECT_EQ(o.size(), 2u);
    EXPECT_EQ(o.members()[0].key, "a");
    EXPECT_EQ(*o.find("b"), Value(3));
    EXPECT_TRUE(o.erase("a"));
    EXPECT_FALSE(o.erase("a"));
    // A document-form object written and compared as the map it stands for.
    Object doc;
    doc.push_back("k", 1);
    doc.push_back("j", 2);
    // A key pushed twice counts once when written, with the later value: 3 appears, 1 does not.
    doc.push_back("k", 3);
    EXPECT_EQ(to_text(Value(doc)), R"({"j":2,"k":3})");
    Object tree;
    tree["k"] = 3;
    tree["j"] = 2;
    EXPECT_EQ(Value(doc), Value(tree));
    // Sorting also folds the repeated k, so three pushes leave two members.
    doc.sort_keys();
    EXPECT_EQ(doc.size(), 2u);
    EXPECT_TRUE(doc.is_sorted());
    EXPECT_NE(Value(1), Value(1.0));  // the classes differ, as their texts do
}

struct RealCase {
    double value;
    std::string_view text;
};

// In these rows plain digits run from 1e-5 to below 1e16, and an exponent is used outside that
// range: 1e15 gives 1000000000000000.0 but 1e16 stays 1e16, 1e-5 gives 0.00001 but 1e-6 stays
// 1e-6. A whole number in plain form keeps its .0, which sets it apart from an integer.
// 9007199254740993 is 2^53 + 1, which a double can't hold, so the literal itself is already
// 9007199254740992.
const RealCase real_cases[] = {
    {static_cast<double>(0.1f), "0.10000000149011612"},
    {2.0, "2.0"},
    {-2.0, "-2.0"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {0.1, "0.1"},
    {1.5, "1.5"},
    {123.456, "123.456"},
    {static_cast<double>(FLT_MAX), "3.4028234663852886e38"},
    {1.401298464324817e-45, "1.401298464324817e-45"},
    {static_cast<double>(FLT_MIN), "1.1754943508222875e-38"},
    {1e16, "1e16"},
    {1.5e16, "1.5e16"},
    {1e15, "1000000000000000.0"},
    {9007199254740993.0, "9007199254740992.0"},
    {1234567890123456.7, "1234567890123456.8"},
    {1e-5, "0.00001"},
    {1.25e-5, "0.0000125"},
    {1e-6, "1e-6"},
    {1.5e-7, "1.5e-7"},
    {1e100, "1e100"},
    {-1.7976931348623157e308, "-1.7976931348623157e308"},
    {5e-324, "5e-324"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
    {std::numeric_limits<double>::infinity(), "null"},
    {-std::numeric_limits<double>::infinity(), "null"},
};

TEST(JsonWrite, WrittenTextIsCopiedAsItStands) {
    // The keys stand as b, a, so a writer that parsed and sorted them would change the order and
    // the comparison would fail.
    const auto text = std::make_shared<const std::string>(R"({"b":[1,2.5],"a":null})");
    Object reply;
    reply.insert_or_assign("result", Written{text});
    reply.insert_or_assign("api", 1);
    EXPECT_EQ(to_text(Value(reply)), R"({"api":1,"result":{"b":[1,2.5],"a":null}})");
    // Equal to the same text, never to a tree of another kind.
    EXPECT_EQ(Value(Written{text}), Value(Written{std::make_shared<const std::string>(*text)}));
    EXPECT_NE(Value(Written{text}), *parse(*text));
    EXPECT_EQ(Value(Written{text}).get("b"), nullptr);
}

TEST(JsonWrite, TokenWriterWritesWhatTheTreeWrites) {
    Object inner;
    inner.insert_or_assign("e", Array{Value(-3), Value(0.1f), Value(std::nan(""))});
    inner.insert_or_assign("f", Object{});
    Object tree;
    tree.insert_or_assign("a", "tab\there \"quoted\"");
    tree.insert_or_assign("b", std::uint64_t{18'446'744'073'709'551'615u});
    tree.insert_or_assign("c", Array{});
    tree.insert_or_assign("d", std::move(inner));
    tree.insert_or_assign("g", nullptr);
    tree.insert_or_assign("h", Written{std::make_shared<const std::string>(R"({"z":[true,false]})")});

    // The text already in the string must survive, since Writer appends to it.
    std::string out = "kept:";
    Writer w(out);
    w.begin_object();
    w.key("a");
    w.string("tab\there \"quoted\"");
    w.key("b");
    w.number(std::uint64_t{18'446'744'073'709'551'615u});
    w.key("c");
    w.begin_array();
    w.end_array();
    w.key("d");
    w.begin_object();
    w.key("e");
    w.begin_array();
    w.number(-3);
    w.number(0.1f);
    // NaN has to come out as null on this path too, as it does for the tree's Value.
    w.number(std::nan(""));
    w.end_array();
    w.key("f");
    w.value(Value(Object{}));
    w.end_object();
    w.key("g");
    w.null();
    w.key("h");
    w.raw(R"({"z":[true,false]})");
    w.end_object();
    EXPECT_EQ(out, "kept:" + to_text(Value(std::move(tree))));
}

TEST(JsonWrite, RealsInShortestRoundTripLayout) {
    for (const auto& c : real_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(real_text(c.value), c.text);
        // Three inputs share the text null, so there is no number to read back for them.
        if (!std::isfinite(c.value)) continue;
        auto back = decode(c.text, read_f64);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(bits_of(*back), bits_of(c.value));
    }
    // f32 values are widened first, and come back bit for bit.
    for (float f : {0.1f, 2.0f, FLT_MAX, std::numeric_limits<float>::denorm_min(), FLT_MIN, 1e16f, 1e15f, 1e-6f, -0.0f}) {
        SCOPED_TRACE(f);
        // Widening is exact and read_f32 narrows again, so 0.1f goes through 0.10000000149011612
        // and returns with the same 32 bits.
        auto back = decode(to_text(Value(f)), read_f32);
        ASSERT_TRUE(back);
        EXPECT_EQ(bits_of(*back), bits_of(f));
    }
    EXPECT_EQ(to_text(Value(std::numeric_limits<float>::quiet_NaN())), "null");
    // A Value made from a non-finite double is null from the start, in the tree and not just in
    // its text.
    EXPECT_TRUE(Value(std::numeric_limits<double>::infinity()).is_null());
    // A number made directly keeps the value; the writer still gives null.
    EXPECT_EQ(to_text(Value(Number::from_f64(std::numeric_limits<double>::quiet_NaN()))), "null");
    // The digits are the shortest for the widened double; the shortest for the float itself would
    // be 1e-45.
    EXPECT_EQ(to_text(Value(std::numeric_limits<float>::denorm_min())), "1.401298464324817e-45");
}

TEST(JsonWrite, Integers) {
    // No single integer type covers both limits: 18446744073709551615 is beyond int64 and
    // -9223372036854775808 is beyond uint64, while a double would round the first to 2^64.
    EXPECT_EQ(to_text(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(to_text(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(to_text(Value(0)), "0");
    EXPECT_EQ(to_text(Value(-7)), "-7");
    EXPECT_EQ(to_text(Value(Number::from_i64(7))), "7");
}

TEST(JsonWrite, StringEscapes) {
    const std::string text = std::string("q\" b\\ s/ \b\f\n\r\t \x01\x1f") + std::string("\0", 1) +
                             " \x7f é€😀";
    EXPECT_EQ(to_text(Value(text)),
              R"("q\" b\\ s/ \b\f\n\r\t \u0001\u001f\u0000 )" "\x7f" R"( é€😀")");
    auto back = parse(to_text(Value(text)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->if_string(), text);
}

TEST(JsonWrite, DocumentsRoundTrip) {
    // The text is already in canonical form, with ascending keys and no spaces, so the output must
    // equal it byte for byte. It includes both integer limits and empty containers.
    const std::string_view text =
        R"({"a":[1,-2,3.5,true,false,null,"x"],"b":{"c":{"d":[[],{}]}},"e":18446744073709551615,"f":-9223372036854775808,"g":1e-7})";
    auto v = parse(text);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(to_text(*v), text);
}

// Random finite f32 values, by their bit patterns, survive writing and reading unchanged.
TEST(JsonWrite, RandomFloatsSurviveWriteAndRead) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    int checked = 0;
    std::string line;
    for (int i = 0; i < 200000; ++i) {
        const auto bits32 = static_cast<std::uint32_t>(random());
        const float f = float_of(bits32);
        // One in 256 float patterns has all exponent bits set and is infinite or NaN: about 780 of
        // the 200000 are skipped here.
        if (!std::isfinite(f)) continue;
        line.clear();
        write(line, Value(f));
        auto back = decode(line, read_f32);
        ASSERT_TRUE(back) << line;
        ASSERT_EQ(bits_of(*back), bits32) << line;
        ++checked;
        // And the 64-bit values they widen to, and random 64-bit patterns.
        const auto bits64 = random();
        const double d = double_of(bits64);
        if (!std::isfinite(d)) continue;
        line.clear();
        write_real(line, d);
        auto back64 = decode(line, read_f64);
        ASSERT_TRUE(back64) << line;
        ASSERT_EQ(bits_of(*back64), bits64) << line;
    }
    // Guards against a loop that passes by skipping; about 199200 floats are expected to count.
    EXPECT_GT(checked, 190000);
}

}  // namespace
}  // namespace json_write_test

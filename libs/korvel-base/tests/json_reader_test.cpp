// The pull reader: number classes, strings, nesting, syntax faults and their positions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "korvel_base/json.hpp"

namespace json_reader_test {
using namespace korvel_base;
using namespace korvel_base::json;

namespace {

// Checks a JSON pull reader from both ends: through parse(), which builds a whole Value, and
// through direct calls on a Reader. Two tables drive the number and fault tests, pairing input
// text with a number class and value or with the exact error text including line and column. The
// remaining tests cover nesting, unescaping and repeated keys, and a small recursive consumer
// shows how a caller adds its own limits to the pull calls. Failures are turned into plain
// strings, so acceptance where an error was expected shows up as a readable mismatch.
std::string error_text(std::string_view text) {
    auto v = parse(text);
    return v ? std::string("(accepted)") : v.error().text();
}

// Comparing bit patterns tells -0.0 from 0.0, which == treats as equal. Without it the rows "-0"
// and "-1e-400" would pass even if the sign were lost.
std::uint64_t bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Only the field matching kind is compared, so a row leaves the others at zero. A Negative row has
// to fill value and u with 0 to reach i.
struct NumberCase {
    std::string_view text;
    Number::Kind kind;
    double value;          // for reals
    std::uint64_t u = 0;   // for non-negative integers
    std::int64_t i = 0;    // for negative integers
};

// The rows sit on either side of each class boundary. An integer stays exact while it fits 64
// bits, and one step past UINT64_MAX or below INT64_MIN it becomes Real. A fraction or exponent
// makes a number Real even when its value is whole, as in 1e0. "-0" is Real because an integer
// zero can't carry the sign. Underflow such as 1e-400 is accepted as a signed zero, while overflow
// is a fault tested further down.
const NumberCase number_cases[] = {
    {"0", Number::Kind::NonNegative, 0, 0},
    {"18446744073709551615", Number::Kind::NonNegative, 0, UINT64_MAX},
    {"18446744073709551616", Number::Kind::Real, 18446744073709551616.0},
    {"-9223372036854775808", Number::Kind::Negative, 0, 0, INT64_MIN},
    {"-9223372036854775809", Number::Kind::Real, -9223372036854775809.0},
    {"-18446744073709551615", Number::Kind::Real, -18446744073709551615.0},
    {"-1", Number::Kind::Negative, 0, 0, -1},
    {"-0", Number::Kind::Real, -0.0},
    {"1e0", Number::Kind::Real, 1.0},
    {"1.0", Number::Kind::Real, 1.0},
    {"1E+2", Number::Kind::Real, 100.0},
    {"2.5e-3", Number::Kind::Real, 0.0025},
    {"0.1", Number::Kind::Real, 0.1},
    {"1e-400", Number::Kind::Real, 0.0},
    {"-1e-400", Number::Kind::Real, -0.0},
    {"0e99999999999", Number::Kind::Real, 0.0},
    {"1.7976931348623157e308", Number::Kind::Real, 1.7976931348623157e308},
    {"4.9406564584124654e-324", Number::Kind::Real, 4.9406564584124654e-324},
    // Correct rounding at a halfway case that naive scaling gets wrong.
    {"9007199254740993", Number::Kind::NonNegative, 0, 9007199254740993ull},
    {"9007199254740993.0", Number::Kind::Real, 9007199254740992.0},
    {"2.2250738585072011e-308", Number::Kind::Real, 2.2250738585072011e-308},
};

TEST(JsonReader, NumberClassesAtTheirEdges) {
    for (const auto& c : number_cases) {
        SCOPED_TRACE(c.text);
        auto v = parse(c.text);
        // A failed ASSERT leaves the whole test, so later rows don't run; the EXPECT checks below
        // let the loop go on.
        ASSERT_TRUE(v) << v.error().text();
        const Number* n = v->if_number();
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->kind(), c.kind);
        switch (c.kind) {
        case Number::Kind::NonNegative: EXPECT_EQ(n->as_u64(), c.u); break;
        case Number::Kind::Negative: EXPECT_EQ(n->as_i64(), c.i); break;
        case Number::Kind::Real: EXPECT_EQ(bits(n->as_f64()), bits(c.value)); break;
        }
    }
}

struct FaultCase {
    std::string_view name;
    std::string_view text;
    std::string_view expected;
};

const FaultCase fault_cases[] = {
    {"empty input", "", "EOF while parsing a value at line 1 column 0"},
    {"white space only", " \n ", "EOF while parsing a value at line 2 column 1"},
    {"trailing characters", "1 2", "trailing characters at line 1 column 3"},
    {"trailing after object", "{} x", "trailing characters at line 1 column 4"},
    {"out of range real", "1e400", "number out of range at line 1 column 5"},
    {"out of range integer with fraction", "-1797693134862315700000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000.5", "number out of range at line 1 column 313"},
    {"exponent beyond any real", "[1e99999999999]", "number out of range at line 1 column 13"},
    {"leading zero", "01", "invalid number at line 1 column 2"},
    {"minus alone", "-", "EOF while parsing a value at line 1 column 1"},
    {"minus letter", "-a", "invalid number at line 1 column 2"},
    {"point without digits", "1.]", "invalid number at line 1 column 3"},
    {"point at end", "1.", "EOF while parsing a value at line 1 column 2"},
    {"exponent without digits", "1e]", "invalid number at line 1 column 3"},
    {"exponent at end", "1e+", "EOF while parsing a value at line 1 column 3"},
    {"misspelt literal", "nul", "EOF while parsing a value at line 1 column 3"},
    {"wrong literal", "trux", "expected ident at line 1 column 4"},
    {"not a value", "]", "expected value at line 1 column 1"},
    {"unclosed array", "[1", "EOF while parsing a list at line 1 column 2"},
    {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
    {"trailing comma in array", "[1,]", "trailing comma at line 1 column 4"},
    {"unclosed object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
    {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
    {"key not a string", "{1:2}", "key must be a string at line 1 column 2"},
    {"trailing comma in object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
    {"missing object comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
    {"unclosed string", "\"abc", "EOF while parsing a string at line 1 column 4"},
    {"control character", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"bad escape", "\"\\q\"", "invalid escape at line 1 column 3"},
    {"bad hex escape", "\"\\u12G4\"", "invalid escape at line 1 column 7"},
    {"short hex escape", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
    {"invalid UTF-8", "\"a\xff\"", "invalid unicode code point at line 1 column 4"},
    {"overlong UTF-8", "[\"\xc0\xaf\"]", "invalid unicode code point at line 1 column 5"},
    {"encoded surrogate", "\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
    {"lone trailing surrogate", "\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
    {"lone leading surrogate at end", "\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
    {"leading surrogate then other escape", "\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
    {"leading surrogate then letter", "\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
    {"CRLF line counting", "[\r\n1,\r\n x]", "expected value at line 3 column 2"},
    {"carriage return alone is not a line break", "[1,\rx]", "expected value at line 1 column 5"},
    {"position on a later line", "{\n  \"a\": [1,\n    2,,\n  ]\n}", "expected value at line 3 column 7"},
};

TEST(JsonReader, FaultsWithTheirPositions) {
    for (const auto& c : fault_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(c.text), c.expected);
    }
}

std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// A limit of N admits N-1 open levels, and the bracket that would open level N is the one
// reported. With the default, 127 levels pass and the 128th fails at column 128, however many
// follow.
TEST(JsonReader, NestingBudget) {
    EXPECT_TRUE(parse(nested(127)));
    EXPECT_EQ(error_text(nested(128)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(error_text(nested(200)), "recursion limit exceeded at line 1 column 128");
    // Objects and arrays share the budget; closing a level gives it back.
    std::string mixed;
    // 63 rounds open two levels each, making 126, and the inner {} is the 127th, exactly the
    // deepest allowed.
    for (int i = 0; i < 63; ++i) mixed += "{\"a\":[";
    mixed += "{}";
    for (int i = 0; i < 63; ++i) mixed += "]}";
    EXPECT_TRUE(parse(mixed));
    // Each inner part reaches level 127 under the outer bracket. If closing didn't return levels,
    // the second part would run over the limit.
    EXPECT_TRUE(parse("[" + nested(126) + "," + nested(126) + "]"));
    Reader shallow("[[1]]", 2);
    EXPECT_EQ(shallow.read_value().error().text(), "recursion limit exceeded at line 1 column 2");
}

TEST(JsonReader, StringsAreUnescapedAndJoined) {
    auto v = parse(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00", "\u0000", "raw é€😀"])");
    ASSERT_TRUE(v) << v.error().text();
    const Array& a = *v->if_array();
    EXPECT_EQ(*a[0].if_string(), "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(*a[1].if_string(), "é€😀");
    // The explicit length is needed because a plain C string literal would end at the NUL and
    // compare as empty.
    EXPECT_EQ(*a[2].if_string(), std::string_view("\0", 1));
    EXPECT_EQ(*a[3].if_string(), "raw é€😀");
}

TEST(JsonReader, BufferedObjectsKeepDocumentOrderAndRepeats) {
    auto v = parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v);
    const Object& o = *v->if_object();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o.members()[0].key, "b");
    EXPECT_EQ(o.members()[1].key, "a");
    EXPECT_FALSE(o.is_sorted());
    EXPECT_EQ(*o.find("b"), Value(3));  // the last one, as a map would hold it
    // Writing sorts the keys and keeps only the last value of a repeated one, although members()
    // still shows the document order.
    EXPECT_EQ(to_text(*v), R"({"a":2,"b":3})");
}

// The pull interface as a bounded reader of state documents uses it: its own limits and texts,
// positioned by the reader.
JsonResult<Value> read_bounded(Reader& in, int depth) {
    // Depth starts at 0 for the root and is tested before peeking, so a scalar at depth 3 is
    // refused too. In [[[1]]] the refusal comes before the 1 is read, hence column 3, the last
    // bracket consumed.
    if (depth > 2) return fail(in.error_here("State nesting exceeds limit"));
    switch (TRY(in.peek_value())) {
    case Token::Null: TRY(in.read_null()); return Value();
    case Token::True:
    case Token::False: return Value(TRY(in.read_bool()));
    case Token::String: return Value(std::string(TRY(in.read_string())));
    case Token::Number: {
        const Number n = TRY(in.read_number());
        // The test is on the number's class, not its value, so 1.0 is refused, as is an integer
        // too large for 64 bits, which arrives as Real.
        if (!n.is_integer()) return fail(in.error_here("Non-integer or oversized JSON number; original protected"));
        return Value(n);
    }
    case Token::Array: {
        auto seq = TRY(in.begin_array());
        Array array;
        while (TRY(in.next_element(seq))) {
            array.push_back(TRY(read_bounded(in, depth + 1)));
            // The size is checked after the push, so the third element is read in full before the
            // refusal. In [1,2,3] that puts the error at column 6.
            if (array.size() > 2) return fail(in.error_here("State array exceeds limit"));
        }
        TRY(in.end_array());
        return Value(std::move(array));
    }
    case Token::Object: {
        auto map = TRY(in.begin_object());
        Object object;
        while (auto key = TRY(in.next_key(map))) {
            // Checking before the colon is read places the error at the end of the repeated key,
            // column 10 in {"a":1,"a":2}.
            if (object.contains(*key)) return fail(in.error_here("Duplicate key or state object exceeds limit"));
            // The key gets its own copy before the nested read drives the same Reader, so the
            // insertion doesn't depend on what that read does to the key's storage.
            std::string name(*key);
            TRY(in.read_colon());
            object.insert_or_assign(std::move(name), TRY(read_bounded(in, depth + 1)));
        }
        TRY(in.end_object());
        return Value(std::move(object));
    }
    case Token::Other: break;
    }
    // Reached only through Token::Other, as the other cases return.
    return fail(in.error_at_peek(Syntax::ExpectedSomeValue));
}

std::string bounded(std::string_view text) {
    Reader in(text);
    auto v = read_bounded(in, 0);
    if (v) {
        // read_bounded stops after one value, so finish() is what rejects trailing text such as
        // the x in "{} x".
        if (auto end = in.finish(); !end) return end.error().text();
        return to_text(*v);
    }
    return v.error().text();
}

// The accepted document goes exactly to the limits: two array elements, with scalars at depth 2.
// Its keys come back sorted, a before b.
TEST(JsonReader, PullInterfaceCarriesCallersLimits) {
    EXPECT_EQ(bounded(R"({"b":[1,2],"a":{"c":null}})"), R"({"a":{"c":null},"b":[1,2]})");
    EXPECT_EQ(bounded(R"({"a":1,"a":2})"), "Duplicate key or state object exceeds limit at line 1 column 10");
    EXPECT_EQ(bounded(R"({"a":1.0})"), "Non-integer or oversized JSON number; original protected at line 1 column 8");
    EXPECT_EQ(bounded("[1,2,3]"), "State array exceeds limit at line 1 column 6");
    EXPECT_EQ(bounded("[[[1]]]"), "State nesting exceeds limit at line 1 column 3");
    EXPECT_EQ(bounded("{} x"), "trailing characters at line 1 column 4");
}

}  // namespace
}  // namespace json_reader_test

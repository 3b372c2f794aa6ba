/*
 * Encodes attribute records as byte runs with the test kit's writers, decodes them and compares
 * the whole result, so a surplus entry fails a case as surely as a missing one. The checks climb
 * from the dictionary tree through the key and value pairs to single typed values, then cover
 * turning decoded values into text. Each run starts with fresh output; the only things shared are
 * the small helpers that build expected values and walk a run from depth 0.
 */
#include "korvel_skp/decode/vff/attributes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel_testkit/vff_writer.hpp"

namespace vff_attributes_test {
namespace {

using korvel_skp::AttributeArray;
using korvel_skp::AttributeDictionaries;
using korvel_skp::AttributeEntries;
using korvel_skp::AttributeValue;
using korvel_testkit::Bytes;
using namespace korvel_testkit::vff;
namespace attributes = korvel_skp::decode::vff::attributes;
namespace records = korvel_skp::decode::vff::records;
namespace attribute = korvel_skp::attribute;

AttributeValue text(std::string t) { return AttributeValue{std::move(t)}; }
// The parameter widens a plain literal such as 7 to std::int64_t before the value is built, so an
// expected integer cannot turn into one of the other numeric kinds.
AttributeValue integer(std::int64_t v) { return AttributeValue{v}; }

// Starting at depth 0 matters to the nesting check, which counts its boxes from here.
AttributeDictionaries walk(const Bytes& run) {
    AttributeDictionaries out;
    records::walk_tree(run, out, 0);
    return out;
}

TEST(SkpVffAttributes, DictionaryNamesAndTheirEntries) {
    struct Case {
        const char* name;
        Bytes run;
        AttributeDictionaries expected;
    };
    // The key comes before its value, as the reader pairs a value with the key still pending.
    const Bytes entries = box(1501, {rec(14006, "k"), rec(14500, integer_value(7))});
    // A dictionary exists from its name record on: it stays, empty, when the run ends or breaks
    // right after the name. Repeating a name starts that dictionary afresh, so the second "d"
    // loses k = 7.
    const Case cases[] = {
        {"name and entries", cat({rec(14004, "d"), entries}), {{"d", {{"k", integer(7)}}}}},
        {"name last in the run", rec(14004, "d"), {{"d", {}}}},
        {"name before a broken record", cat({rec(14004, "d"), raw_record(1501, 40, {})}), {{"d", {}}}},
        {"later name replaces", cat({rec(14004, "d"), entries, rec(14004, "d"), box(1501, {})}), {{"d", {}}}},
        // The second name record is read as the first dictionary's entries, then starts the
        // second dictionary, which gets the entries.
        {"name, name, entries", cat({rec(14004, "a"), rec(14004, "b"), entries}), {{"a", {}}, {"b", {{"k", integer(7)}}}}},
        {"inside containers", box(14000, {box(14001, {rec(14004, ""), entries})}), {{"", {{"k", integer(7)}}}}},
        {"other records skipped", cat({rec(9, "x"), rec(14004, "d"), entries}), {{"d", {{"k", integer(7)}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.run), c.expected);
    }
    // Containers are followed to depth 64 and no further.
    Bytes deep = cat({rec(14004, "deep"), entries});
    // After 64 boxes the name record sits at depth 64, the last one read. Only dictionaries are
    // counted here, since the box with the entries nests one level deeper still.
    for (int i = 0; i < 64; ++i) deep = box(14000, {deep});
    EXPECT_EQ(walk(deep).size(), 1u);
    // One more box puts the name at depth 65, and the walk yields no dictionary at all.
    deep = box(14000, {deep});
    EXPECT_TRUE(walk(deep).empty());
}

TEST(SkpVffAttributes, EntriesAndPendingKeys) {
    auto read = [](const Bytes& run) {
        AttributeEntries out;
        attributes::read_entries(run, out, 0);
        return out;
    };
    // A value before any key and a value after an empty key are not stored.
    EXPECT_TRUE(read(cat({rec(14500, integer_value(1)), rec(14006, ""), rec(14500, integer_value(2))})).empty());
    // A nested key lands in the same entries, and the pending outer key survives the container.
    const AttributeEntries nested = read(cat({rec(14006, "outer"), box(1501, {rec(14006, "inner"), rec(14500, text_value("i"))}),
                                              rec(14500, text_value("o"))}));
    // Were one pending key shared by both levels, "inner" would overwrite "outer" and "o" would
    // have no key left to go under.
    EXPECT_EQ(nested, (AttributeEntries{{"inner", text("i")}, {"outer", text("o")}}));
    // Two values after one key: the first is stored, the second walked into as a container.
    EXPECT_EQ(read(cat({rec(14006, "k"), rec(14500, integer_value(1)), rec(14500, integer_value(2))})),
              (AttributeEntries{{"k", integer(1)}}));
}

TEST(SkpVffAttributes, TypedValues) {
    struct Case {
        const char* name;
        Bytes record;
        AttributeValue value;
    };
    // Three doubles, 24 bytes. Point and vector carry the same payload, so the record's number
    // alone decides between them; dropping the last byte gives the 23-byte case.
    const Bytes point = f64s({1, 2, 3});
    // A payload of the wrong size gives the empty value, not a partial number: eight zero bytes
    // are no integer 0. Empty text is still text, distinct from the empty value. The boolean byte
    // 2 reads as true, so the test is not for 1. The byte FF is not valid UTF-8 and becomes
    // U+FFFD, the bytes EF BF BD. Raw keeps the bits of 2.5 without making a double of them.
    // Inside an array, the record numbered 9 adds no element.
    const Case cases[] = {
        {"text", rec(14509, "a\xff"), text("a\xEF\xBF\xBD")},
        {"empty text", rec(14509), text("")},
        {"integer -1", rec(14503, Bytes{0xFF, 0xFF, 0xFF, 0xFF}), integer(-1)},
        {"integer of 8 bytes", rec(14503, Bytes(8, 0)), AttributeValue{attribute::Empty{}}},
        {"real", rec(14505, f64(2.5)), AttributeValue{2.5}},
        {"raw", rec(14511, f64(2.5)), AttributeValue{attribute::Raw64{0x4004000000000000u}}},
        {"boolean", rec(14506, Bytes{2}), AttributeValue{true}},
        {"boolean of 2 bytes", rec(14506, Bytes{1, 0}), AttributeValue{attribute::Empty{}}},
        {"point", rec(14516, point), AttributeValue{attribute::Point{{1, 2, 3}}}},
        {"point of 23 bytes", rec(14516, Bytes(point.begin(), point.end() - 1)), AttributeValue{attribute::Empty{}}},
        {"vector", rec(14517, point), AttributeValue{attribute::Vector{{1, 2, 3}}}},
        {"unknown type", rec(14999, Bytes{1}), AttributeValue{attribute::Empty{}}},
        {"array", box(14510, {rec(14500, integer_value(5)), rec(9), rec(14500, text_value("b"))}),
         AttributeValue{AttributeArray{integer(5), text("b")}}},
        // An element that cannot be read is the empty value, still listed; a broken record ends it.
        {"array with a short element", box(14510, {rec(14500, Bytes{1, 2}), rec(14500, integer_value(6))}),
         AttributeValue{AttributeArray{AttributeValue{attribute::Empty{}}, integer(6)}}},
        {"array cut short", cat({raw_record(14510, 20, cat({rec(14500, integer_value(5))}))}), AttributeValue{attribute::Empty{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attributes::read_value(c.record, 0), c.value);
    }
    // The record itself is a good integer 3; depth 65 alone makes it empty.
    EXPECT_EQ(attributes::read_value(rec(14503, i32(3)), 65), AttributeValue{attribute::Empty{}});
    EXPECT_EQ(attributes::read_value(Bytes{1, 2, 3}, 0), AttributeValue{attribute::Empty{}});
}

TEST(SkpVffAttributes, NumberText) {
    struct Case {
        double value;
        std::string_view text;
    };
    // The text is the shortest that reads back as the same double, with an exponent only where
    // that is shorter: 100000 takes six characters against five for 1e+05, while 10000 ties at
    // five and stays plain. 250000 stays plain too, as 2.5e+05 is longer. The sign survives on
    // zero and on nan.
    const Case cases[] = {
        {1234.5, "1234.5"}, {1.0, "1"}, {0.0, "0"}, {-0.0, "-0"}, {-2.5, "-2.5"}, {10000, "10000"}, {100000, "1e+05"},
        {250000, "250000"}, {0.001, "0.001"}, {0.0001, "1e-04"}, {0.00012, "0.00012"}, {0.00000015, "1.5e-07"},
        {1e21, "1e+21"}, {0.1 + 0.2, "0.30000000000000004"}, {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"}, {std::nan(""), "nan"}, {-std::nan(""), "-nan"},
        {1e100, "1e+100"}, {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(attributes::number_text(c.value), c.text);
    }
}

TEST(SkpVffAttributes, ValueText) {
    using attribute::Empty;
    struct Case {
        AttributeValue value;
        std::string_view text;
    };
    // Array elements are joined by a comma that is added only once the text so far is not empty.
    // So 5, empty, 6 grows as "5", "5,", "5,,6", whereas two leading empties leave nothing and the
    // result is "6". A nested array is joined in place, without brackets.
    const Case cases[] = {
        {AttributeValue{Empty{}}, ""},
        {text("abc"), "abc"},
        {integer(-42), "-42"},
        {AttributeValue{attribute::Unsigned32{4294967295u}}, "4294967295"},
        {AttributeValue{0.5}, "0.5"},
        {AttributeValue{attribute::Raw64{0x3FF8000000000000u}}, "1.5"},
        {AttributeValue{true}, "1"},
        {AttributeValue{false}, "0"},
        {AttributeValue{attribute::Point{{1, 0.5, -2}}}, "1,0.5,-2"},
        {AttributeValue{AttributeArray{text("a"), text("b")}}, "a,b"},
        {AttributeValue{AttributeArray{integer(5), AttributeValue{Empty{}}, integer(6)}}, "5,,6"},
        {AttributeValue{AttributeArray{AttributeValue{Empty{}}, AttributeValue{Empty{}}, integer(6)}}, "6"},
        {AttributeValue{AttributeArray{integer(1), AttributeValue{AttributeArray{integer(2), integer(3)}}}}, "1,2,3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(attributes::value_text(c.value), c.text);
    }
    // The third name merely begins like the second, so a match by prefix would wrongly drop it.
    const AttributeDictionaries all = {{"SU_InstanceSet", {{"name", text("x")}}},
                                       {"dynamic_attributes", {}},
                                       {"dynamic_attributes_more", {{"a", integer(1)}}}};
    const auto plain = attributes::other_dictionaries(all);
    // ASSERT rather than EXPECT: the lines below index the first element, which must exist.
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].first, "dynamic_attributes_more");
    // The integer 1 comes back as text, so the values are converted as well as filtered.
    EXPECT_EQ(plain[0].second.at("a"), "1");
}

}  // namespace
}  // namespace vff_attributes_test

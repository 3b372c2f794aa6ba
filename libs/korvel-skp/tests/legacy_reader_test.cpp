/*
 * Pins down how the older archive format is read at its lowest level: object tags, strings,
 * numbers, bitmap and camera blocks, and the typed attribute values built on them. The tests are
 * mostly tables whose rows pair hex bytes with the expected value and end position, or with the
 * exact error text. A case wraps its bytes in a LegacyCursor, whose position moves on as values
 * are read; read_attribute takes such a cursor, a type code and a depth, and array elements count
 * one depth further down. Short reads have two different texts, and the rows fix which read gives
 * which.
 */
#include "korvel_skp/decode/legacy/reader.hpp"

#include <gtest/gtest.h>

#include "korvel_skp/decode/legacy/archive/attributes.hpp"
#include "korvel_testkit/testkit.hpp"

namespace legacy_reader_test {
namespace {

using korvel_skp::AttributeValue;
using korvel_skp::DecodeErrorKind;
using korvel_skp::decode::legacy::ArchiveTag;
using korvel_skp::decode::legacy::LegacyCursor;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace attributes = korvel_skp::decode::legacy::archive::attributes;
using Kind = ArchiveTag::Kind;

// A tag is a little-endian 16-bit word: 0 is null, 0xFFFF a new class, and otherwise the top bit
// tells a class reference from an object reference, with the number in the low 15 bits. Bytes fe
// ff are 0xFFFE, hence class 0x7FFE. The word 0x7FFF is no number but announces a 32-bit one,
// again with the kind in its top bit: 0x80000005 is class 5, six bytes in total.
TEST(SkpLegacyCursor, ObjectTags) {
    struct Case {
        const char* name;
        const char* hex;
        std::optional<ArchiveTag> tag;
        std::uint64_t consumed;
    };
    const Case cases[] = {
        {"null", "0000", ArchiveTag{Kind::Null, 0}, 2},
        {"new class", "ffff", ArchiveTag{Kind::NewClass, 0}, 2},
        {"class 0", "0080", ArchiveTag{Kind::ClassReference, 0}, 2},
        {"class 0x7ffe", "feff", ArchiveTag{Kind::ClassReference, 0x7FFE}, 2},
        {"object 0x7ffe", "fe7f", ArchiveTag{Kind::BackReference, 0x7FFE}, 2},
        {"wide class 5", "ff7f 05000080", ArchiveTag{Kind::ClassReference, 5}, 6},
        {"wide object 5", "ff7f 05000000", ArchiveTag{Kind::BackReference, 5}, 6},
        {"wide object, low 31 bits", "ff7f ffffff7f", ArchiveTag{Kind::BackReference, 0x7FFFFFFF}, 6},
        {"wide with 3 bytes", "ff7f 050000", std::nullopt, 0},
        {"one byte", "01", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = from_hex(c.hex);
        LegacyCursor cursor(bytes);
        const auto tag = cursor.read_tag();
        // Both short rows must fail as OutOfRange. Leaving the round here keeps the checks below
        // from dereferencing a tag that was not read.
        if (!c.tag) {
            ASSERT_FALSE(tag);
            EXPECT_EQ(tag.error().message(), "binary read exceeds buffer");
            EXPECT_EQ(tag.error().kind(), DecodeErrorKind::OutOfRange);
            continue;
        }
        ASSERT_TRUE(tag) << tag.error().message();
        EXPECT_EQ(*tag, *c.tag);
        EXPECT_EQ(cursor.position, c.consumed);
    }
}

// After the marker ff fe ff comes a count of UTF-16 code units, not bytes: one byte, or ff and a
// 16-bit count, or ff, ffff and a 32-bit count. The result is UTF-8. In the pair row D83D DE00
// joins to U+1F600, four bytes; a surrogate without its partner becomes U+FFFD, and the unit after
// it is still read.
TEST(SkpLegacyCursor, Strings) {
    struct Case {
        const char* name;
        const char* hex;
        std::optional<std::string> text;
        std::string_view error;
    };
    // The literal for the lone high surrogate is split before the A, because A is a hex digit and
    // would otherwise be drawn into the escape in front of it.
    const Case cases[] = {
        {"empty", "fffeff 00", "", ""},
        {"short", "fffeff 02 41004200", "AB", ""},
        {"u16 length", "fffeff ff 0200 41004200", "AB", ""},
        {"u32 length", "fffeff ff ffff 02000000 41004200", "AB", ""},
        {"pair", "fffeff 02 3dd800de", "\xF0\x9F\x98\x80", ""},
        {"lone high surrogate", "fffeff 02 00d84100", "\xEF\xBF\xBD" "A", ""},
        {"lone low surrogate", "fffeff 01 00dc", "\xEF\xBF\xBD", ""},
        {"no marker", "fffe00 00", std::nullopt, "expected legacy string record"},
        {"two bytes", "fffe", std::nullopt, "expected legacy string record"},
        {"marker only", "fffeff", std::nullopt, "legacy archive truncated"},
        {"short u16 length", "fffeff ff 02", std::nullopt, "binary read exceeds buffer"},
        {"short u32 length", "fffeff ff ffff 0200", std::nullopt, "binary read exceeds buffer"},
        {"short text", "fffeff 02 4100", std::nullopt, "legacy archive truncated"},
        // A count of 2^31 code units needs 2^32 bytes; the doubling must not wrap.
        {"huge u32 length", "fffeff ff ffff 00000080 4100", std::nullopt, "legacy archive truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = from_hex(c.hex);
        LegacyCursor cursor(bytes);
        const auto text = cursor.read_string();
        if (c.text) {
            ASSERT_TRUE(text) << text.error().message();
            EXPECT_EQ(*text, *c.text);
            EXPECT_EQ(cursor.position, bytes.size());
        } else {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().message(), c.error);
        }
    }
    // A missing marker must not move the cursor, so a second read fails just as the first did
    // instead of starting in the middle of the bytes.
    const Bytes no_marker = from_hex("fffe00 00");
    LegacyCursor cursor(no_marker);
    EXPECT_FALSE(cursor.read_string());
    EXPECT_EQ(cursor.position, 0u);
    EXPECT_EQ(cursor.read_string().error().kind(), DecodeErrorKind::Runtime);
}

TEST(SkpLegacyCursor, NumbersBlocksAndCameras) {
    const Bytes bytes = from_hex("01 0200 03000000 0400000000000000");
    LegacyCursor cursor(bytes);
    EXPECT_EQ(cursor.read_u8().value(), 1);
    EXPECT_EQ(cursor.read_u16().value(), 2);
    EXPECT_EQ(cursor.read_u32().value(), 3u);
    EXPECT_EQ(cursor.read_u64().value(), 4u);
    // The 15 bytes are used up here. A single byte and take report the end with one text, the
    // wider reads with the other.
    EXPECT_EQ(cursor.read_u8().error().message(), "legacy archive truncated");
    EXPECT_EQ(cursor.read_u16().error().message(), "binary read exceeds buffer");
    EXPECT_EQ(cursor.take(1).error().message(), "legacy archive truncated");
    // This count times 8, added to position 15, wraps round to 7 in 64 bits and would look like an
    // end inside the buffer, so the size check must not rely on that sum.
    EXPECT_EQ(cursor.read_f64_array(~std::uint64_t{0}).error().message(), "binary read exceeds buffer");

    // A bitmap block of 12 bytes in a 20-byte archive: the length is first held against the
    // whole archive, then against what remains.
    Bytes dib = from_hex("00000000 0c000000");
    // An 8-byte head whose second word is the length 12, then 12 bytes: the block just fits.
    dib.resize(20, 9);
    EXPECT_EQ(LegacyCursor(dib).read_dib()->size(), 12u);
    // 0x14 is 20, no more than the whole archive, so the first check lets it pass, but 12 bytes
    // are left after the head.
    Bytes long_dib = from_hex("00000000 14000000");
    long_dib.resize(20, 9);
    EXPECT_EQ(LegacyCursor(long_dib).read_dib().error().message(), "legacy archive truncated");
    // 0x15 is 21, one above the archive's size, so the first check already refuses it with its own
    // text.
    Bytes implausible = from_hex("00000000 15000000");
    implausible.resize(20, 9);
    EXPECT_EQ(LegacyCursor(implausible).read_dib().error().message(), "implausible dib length");

    // The bytes after the camera's string differ by version: 10 before 5, 8 in 5, 33 from 6.
    for (const auto& [major, tail] : {std::pair{4u, 10u}, {5u, 8u}, {6u, 33u}}) {
        SCOPED_TRACE(major);
        // The string starts at offset 139; zeros are no string marker, so looking for it elsewhere
        // in the fixed part fails. For major 4 the block is 139 + 6 + 10 = 155 bytes.
        Bytes camera(139, 0);
        const Bytes name = from_hex("fffeff 01 4100");
        camera.insert(camera.end(), name.begin(), name.end());
        camera.resize(camera.size() + tail, 0);
        LegacyCursor c(camera);
        ASSERT_TRUE(c.skip_camera(major));
        EXPECT_EQ(c.position, camera.size());
        // One byte less must fail, which shows that the tail is really measured and not cut to
        // what is there.
        camera.pop_back();
        EXPECT_EQ(LegacyCursor(camera).skip_camera(major).error().message(), "legacy archive truncated");
    }
}

// The expected value for the depth test: 0 levels give a bare Empty, 2 give an array holding an
// array holding Empty.
AttributeValue nested_arrays(int levels) {
    AttributeValue value{korvel_skp::attribute::Empty{}};
    for (int i = 0; i < levels; ++i) value = AttributeValue{korvel_skp::AttributeArray{value}};
    return value;
}

TEST(SkpLegacyAttributes, EachTypeCode) {
    using namespace korvel_skp::attribute;
    struct Case {
        std::uint8_t code;
        const char* hex;
        AttributeValue value;
    };
    // Codes 4 and 9 read the same bytes as signed -2 and unsigned 0xFFFFFFFE, and codes 6 and 12
    // as the double 1.5 and its raw bits. An array is a 32-bit count, then a type code and payload
    // for each element: 07 01 is true, 0a with an empty string record is "".
    const Case cases[] = {
        {0, "", {Empty{}}},
        {4, "feffffff", {std::int64_t{-2}}},
        {6, "000000000000f83f", {1.5}},
        {7, "02", {true}},
        {7, "00", {false}},
        {9, "feffffff", {Unsigned32{0xFFFFFFFEu}}},
        {10, "fffeff 01 5a00", {std::string("Z")}},
        {11, "02000000 07 01 0a fffeff 00", {korvel_skp::AttributeArray{{true}, {std::string()}}}},
        {12, "000000000000f83f", {Raw64{0x3FF8000000000000u}}},
        {17, "000000000000f03f 0000000000000040 0000000000000840", {Point{{1, 2, 3}}}},
        {18, "000000000000f03f 0000000000000040 0000000000000840", {Vector{{1, 2, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        const Bytes bytes = from_hex(c.hex);
        LegacyCursor cursor(bytes);
        const auto value = attributes::read_attribute(cursor, c.code, 0);
        ASSERT_TRUE(value) << value.error().message();
        EXPECT_EQ(*value, c.value);
        // kind() has to follow the order of the variant's alternatives, so a new alternative needs
        // its enumerator at the same place.
        EXPECT_EQ(static_cast<int>(value->kind()), static_cast<int>(c.value.value.index()));
        EXPECT_EQ(cursor.position, bytes.size());
    }
}

TEST(SkpLegacyAttributes, Refusals) {
    struct Case {
        const char* name;
        std::uint8_t code;
        Bytes bytes;
        std::string_view error;
    };
    // An Empty element is its code byte 0 and nothing more, so the largest allowed array needs
    // just one zero byte per element.
    Bytes accepted_array = from_hex("a0860100");  // 100,000 empty elements
    accepted_array.resize(accepted_array.size() + 100'000, 0);
    // For arrays the limit is checked before the bytes left: 100,001 with nothing behind it is too
    // large, not truncated. A count of 3 with 2 bytes left fails because each element needs at
    // least its code byte.
    const Case cases[] = {
        {"code 1", 1, {}, "unknown legacy attribute type"},
        {"code 13", 13, {}, "unknown legacy attribute type"},
        {"code 19", 19, {}, "unknown legacy attribute type"},
        {"short integer", 4, from_hex("010203"), "legacy archive truncated"},
        {"no boolean byte", 7, {}, "legacy archive truncated"},
        {"short double", 6, from_hex("01"), "binary read exceeds buffer"},
        {"short unsigned", 9, from_hex("01"), "binary read exceeds buffer"},
        {"short point", 17, Bytes(23, 0), "binary read exceeds buffer"},
        {"short count", 11, from_hex("01"), "binary read exceeds buffer"},
        {"100,001 elements", 11, from_hex("a1860100"), "attr array too large"},
        {"count above the bytes left", 11, from_hex("03000000 0000"), "legacy archive truncated"},
        {"bad element", 11, from_hex("02000000 00 05"), "unknown legacy attribute type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyCursor cursor(c.bytes);
        const auto value = attributes::read_attribute(cursor, c.code, 0);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().message(), c.error);
    }
    LegacyCursor cursor(accepted_array);
    EXPECT_EQ(std::get<korvel_skp::AttributeArray>(attributes::read_attribute(cursor, 11, 0)->value).size(), 100'000u);
}

// 33 levels (depths 0 to 32) are read; a 34th fails.
TEST(SkpLegacyAttributes, NestingDepth) {
    // The outermost type code is left out because read_attribute gets it as an argument. Two
    // levels are 01000000 0b 01000000 00.
    auto arrays = [](int levels) {
        Bytes bytes;
        for (int i = 0; i < levels; ++i) {
            if (i > 0) bytes.push_back(11);
            korvel_testkit::put_u32(bytes, 1);
        }
        bytes.push_back(0);
        return bytes;
    };
    // The 32 arrays take depths 0 to 31 and the Empty inside them depth 32; one array more puts
    // that Empty at depth 33.
    const Bytes deepest = arrays(32);
    LegacyCursor ok(deepest);
    const auto value = attributes::read_attribute(ok, 11, 0);
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_EQ(*value, nested_arrays(32));
    const Bytes deeper = arrays(33);
    LegacyCursor too_deep(deeper);
    EXPECT_EQ(attributes::read_attribute(too_deep, 11, 0).error().message(),
              "legacy attribute nesting exceeds maximum depth");
}

}  // namespace
}  // namespace legacy_reader_test

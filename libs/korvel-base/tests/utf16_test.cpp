/*
 * Checks the conversions between UTF-8, UTF-16 code units and little-endian bytes against literal
 * expectations. Well-formed text must convert exactly in both directions, while unpaired
 * surrogates and odd byte counts must give an error with an exact index and message. Ill-formed
 * UTF-8 is replaced instead of failing.
 */
#include "korvel_base/utf16.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/testkit.hpp"

namespace korvel_base::utf16 {
namespace utf16_test {
namespace {

TEST(Utf16, ConvertsBothWaysIncludingSurrogatePairs) {
    struct Case {
        std::string_view utf8;
        std::u16string_view units;
        // Each unit is stored low byte first, but a pair keeps its high surrogate in front:
        // U+1F600 less 0x10000 is 0xF600, giving D83D and DE00, hence 3d d8 00 de.
        std::string_view le_hex;
    };
    const Case cases[] = {
        {"", u"", ""},
        {"A/b", u"A/b", "41 00 2f 00 62 00"},
        {"\xC3\xA9", u"\u00E9", "e9 00"},                                  // é
        {"\xE2\x82\xAC", u"\u20AC", "ac 20"},                              // €
        {"\xEF\xBF\xBF", u"\uFFFF", "ff ff"},                              // last BMP value
        {"\xF0\x9F\x98\x80", u"\U0001F600", "3d d8 00 de"},                // 😀 as a surrogate pair
        {"\xF0\x90\x80\x80", u"\U00010000", "00 d8 00 dc"},                // first supplementary value
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", "ff db ff df"},                // last scalar value
        {"a\xF0\x9F\x98\x80z", u"a\U0001F600z", "61 00 3d d8 00 de 7a 00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_utf8(c.utf8), c.units) << c.utf8;
        EXPECT_EQ(to_utf8(c.units), std::string(c.utf8)) << c.utf8;
        EXPECT_EQ(to_le_bytes(c.units), korvel_testkit::from_hex(c.le_hex)) << c.utf8;
        EXPECT_EQ(from_le_bytes(korvel_testkit::from_hex(c.le_hex)), std::u16string(c.units)) << c.utf8;
    }
}

TEST(Utf16, UnpairedSurrogatesFailOrAreReplaced) {
    struct Case {
        std::u16string units;
        // Counts code units and names the first unpaired one, even when another follows, as in the
        // third case.
        std::size_t index;
        std::string_view message;
        // A high surrogate that fails to pair must not consume its successor: in D83D D83D DE00
        // only the first unit is replaced, and the rest still forms U+1F600.
        std::string_view lossy;
    };
    const Case cases[] = {
        {u"a\xD800", 1, "unpaired surrogate U+D800 at code unit 1", "a\xEF\xBF\xBD"},
        {u"\xDC00" u"b", 0, "unpaired surrogate U+DC00 at code unit 0", "\xEF\xBF\xBD" "b"},
        {u"\xD83D" u"x\xDE00", 0, "unpaired surrogate U+D83D at code unit 0", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        // A low surrogate before a high one is two unpaired units, not a pair.
        {u"\xDE00\xD83D", 0, "unpaired surrogate U+DE00 at code unit 0", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xD83D\xD83D\xDE00", 0, "unpaired surrogate U+D83D at code unit 0", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        auto r = to_utf8(c.units);
        // Stops here on unexpected success, because the error may be read only from a failed
        // result.
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().index, c.index);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(to_utf8_lossy(c.units), c.lossy) << c.message;
    }
}

TEST(Utf16, IllFormedUtf8BecomesReplacementCharacters) {
    // As utf8::decode_lossy: one U+FFFD per maximal ill-formed subpart.
    EXPECT_EQ(from_utf8("a\xFF\xFF" "b"), u"a\uFFFD\uFFFDb");
    EXPECT_EQ(from_utf8("\xE2\x82"), u"\uFFFD");
    // ED does not admit A0 as its second byte, so all three bytes are replaced separately, unlike
    // the truncated E2 82 above.
    EXPECT_EQ(from_utf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is not UTF-8
}

TEST(Utf16, OddByteCountFails) {
    auto r = from_le_bytes(korvel_testkit::from_hex("41 00 42"));
    ASSERT_FALSE(r);
    // The index here is the byte length, not a code unit position.
    EXPECT_EQ(r.error().index, 3u);
    EXPECT_EQ(r.error().message, "UTF-16LE data has an odd length of 3 bytes");
}

}  // namespace
}  // namespace utf16_test
}  // namespace korvel_base::utf16

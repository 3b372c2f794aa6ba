#include "korvel_base/utf8.hpp"

#include <gtest/gtest.h>

namespace korvel_base::utf8 {
namespace utf8_test {
namespace {

TEST(Utf8, IllFormedPrefixIsTheMaximalSubpart) {
    struct Case {
        std::string_view bytes;
        std::size_t length;  // 0: a well-formed character starts there
        bool cut_short;
    };
    const Case cases[] = {
        {"a", 0, false},
        {"\xC3\xA9", 0, false},
        {"\xF4\x8F\xBF\xBF", 0, false},
        {"\xFF", 1, false},
        {"\xC0\xAF", 1, false},          // overlong lead
        {"\x80", 1, false},              // a lone continuation byte
        {"\xE2\x82", 2, true},           // cut short by the end
        {"\xE2\x82x", 2, false},         // interrupted
        {"\xE0\x80\x80", 1, false},      // overlong: the second byte is out of the lead's range
        {"\xED\xA0\x80", 1, false},      // a surrogate
        {"\xF0\x9F\x98", 3, true},
        {"\xF4\x90\x80\x80", 1, false},  // above U+10FFFF
        {"\xC3", 1, true},
    };
    for (const auto& c : cases) {
        const auto ill = ill_formed_prefix(c.bytes);
        if (c.length == 0) {
            EXPECT_FALSE(ill) << testing::PrintToString(c.bytes);
            continue;
        }
        ASSERT_TRUE(ill) << testing::PrintToString(c.bytes);
        EXPECT_EQ(ill->length, c.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(ill->cut_short, c.cut_short) << testing::PrintToString(c.bytes);
    }
    EXPECT_FALSE(ill_formed_prefix(""));
}

}  // namespace
}  // namespace utf8_test
}  // namespace korvel_base::utf8

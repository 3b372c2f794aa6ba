/*
 * Checks that quote_text puts text in double quotes and escapes what would be unreadable or
 * ambiguous, while valid non-ASCII letters stay as they are.
 */
#include "korvel_base/quote.hpp"

#include <gtest/gtest.h>

namespace korvel_base {
namespace quote_test {
namespace {

TEST(QuoteText, EscapesQuotesControlsAndBytesThatAreNotUtf8) {
    const struct {
        std::string_view text;
        std::string_view quoted;
    } cases[] = {
        {"", "\"\""},
        {"Export.bin", "\"Export.bin\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab\r", "\"line\\nbreak\\ttab\\r\""},
        {std::string_view("nul\0end", 7), "\"nul\\0end\""},
        {"\x01", "\"\\u{1}\""},
        {"\x7F", "\"\\u{7f}\""},
        {"\xC2\x85", "\"\\u{85}\""},
        {"a\xFF" "b", "\"a\\xffb\""},
        {"\xE2\x82", "\"\\xe2\\x82\""},
        {"ünï", "\"ünï\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_text(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace quote_test
}  // namespace korvel_base

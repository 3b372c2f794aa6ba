/*
 * Pins the two directions of Guid, from 8-4-4-4-12 text to 16 bytes and back to lower-case text,
 * and the message that a refused text receives. Parsing the rendered text must give the same value
 * again.
 */
#include "korvel_vuve/guid.hpp"

#include <gtest/gtest.h>

namespace korvel_vuve {
namespace guid_test {
namespace {

TEST(Guid, ParsesMixedCaseIntoBytesInTextOrder) {
    const auto guid = Guid::parse("0123ABCD-0123-abcd-0123-0123456789ab");
    ASSERT_TRUE(guid) << guid.error();
    // Bytes stand in reading order: the group 0123ABCD gives 01 23 AB CD, without the byte swap
    // that some GUID layouts apply to the first three groups.
    const std::array<std::uint8_t, 16> expected = {0x01, 0x23, 0xAB, 0xCD, 0x01, 0x23, 0xAB, 0xCD,
                                                   0x01, 0x23, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    EXPECT_EQ(guid->bytes, expected);
    EXPECT_EQ(guid->text(), "0123abcd-0123-abcd-0123-0123456789ab");
    EXPECT_EQ(Guid::parse(guid->text()), guid);
}

TEST(Guid, RefusalsNameTheFirstFaultFromTheLeft) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // The 35-character text and the empty one get the message about the form. The last case has
    // the full 36 characters, so its closing quote counts as a bad digit and is escaped in the
    // message.
    const Case cases[] = {
        {"0123ABCD_0123-abcd-0123-0123456789ab",
         "invalid GUID separator in \"0123ABCD_0123-abcd-0123-0123456789ab\""},
        {"0123ABCD-0123-abcd-0123-0123456789a",
         "invalid GUID \"0123ABCD-0123-abcd-0123-0123456789a\": need 8-4-4-4-12 hexadecimal form"},
        {"g123ABCD-0123-abcd-0123-0123456789ab", "invalid GUID digit in \"g123ABCD-0123-abcd-0123-0123456789ab\""},
        // A wrong digit before a wrong separator decides the message.
        {"0123ABCx_0123-abcd-0123-0123456789ab", "invalid GUID digit in \"0123ABCx_0123-abcd-0123-0123456789ab\""},
        {"", "invalid GUID \"\": need 8-4-4-4-12 hexadecimal form"},
        {"0123ABCD-0123-abcd-0123-0123456789a\"", "invalid GUID digit in \"0123ABCD-0123-abcd-0123-0123456789a\\\"\""},
    };
    for (const auto& c : cases) {
        const auto guid = Guid::parse(c.text);
        ASSERT_FALSE(guid) << c.text;
        EXPECT_EQ(guid.error(), c.message);
    }
}

}  // namespace
}  // namespace guid_test
}  // namespace korvel_vuve

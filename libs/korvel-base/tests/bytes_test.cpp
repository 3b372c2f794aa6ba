#include "korvel_base/bytes.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/testkit.hpp"

namespace korvel_base::bytes {
namespace bytes_test {
namespace {

TEST(Bytes, ReadsFieldsLowByteFirstAtTheirOffset) {
    const auto data = korvel_testkit::from_hex("ff 01 02 03 04 05 06 07 08 80");
    EXPECT_EQ(le16(data, 1), 0x0201u);
    EXPECT_EQ(le32(data, 1), 0x04030201u);
    EXPECT_EQ(le64(data, 1), 0x0807060504030201u);
    EXPECT_EQ(le32(data, 6), 0x80080706u);  // the top bit of the last byte stays unsigned
    EXPECT_EQ(le16(data, 0), 0x01FFu);
}

TEST(Bytes, ReadsFieldsOfAnyWidthUpToEightBytes) {
    const auto data = korvel_testkit::from_hex("01 02 03 04 05 06 07 88");
    EXPECT_EQ(le_uint(std::span(data).first(0)), 0u);
    EXPECT_EQ(le_uint(std::span(data).first(1)), 0x01u);
    EXPECT_EQ(le_uint(std::span(data).first(3)), 0x030201u);
    EXPECT_EQ(le_uint(data), 0x8807060504030201u);
}

TEST(Bytes, TextAndBytesShareTheirMemory) {
    const std::string_view text("a\0\xFF", 3);
    const auto view = of_text(text);
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(static_cast<const void*>(view.data()), static_cast<const void*>(text.data()));
    EXPECT_EQ(view[2], 0xFFu);
    EXPECT_EQ(as_text(view), text);
    EXPECT_EQ(static_cast<const void*>(as_text(view).data()), static_cast<const void*>(text.data()));
}

}  // namespace
}  // namespace bytes_test
}  // namespace korvel_base::bytes

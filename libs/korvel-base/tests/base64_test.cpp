/*
 * Checks Base64 encoding and strict decoding: known pairs in both directions, round trips over
 * binary data, and the exact kind, offset and message of each decoding failure.
 */
#include "korvel_base/base64.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/testkit.hpp"

namespace korvel_base::base64 {
namespace base64_test {
namespace {

TEST(Base64, EncodesTheStandardVectorsAndDecodesThemBack) {
    // The vectors of the Base64 standard, plus bytes that use "+" and "/".
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
    };
    // Lengths 0 to 6 cover every remainder modulo 3, hence no, two and one padding characters. The
    // last row splits into the six-bit values 62, 63, 62, 63, which are "+/+/".
    for (auto [plain, text] : rows) {
        EXPECT_EQ(encode(plain), text);
        EXPECT_EQ(encoded_length(plain.size()), text.size());
        auto back = decode(text);
        ASSERT_TRUE(back) << text << ": " << back.error().message;
        EXPECT_EQ(korvel_testkit::as_string(*back), plain);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    korvel_testkit::Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    // 37 leaves remainder 1 when divided by 3, so successive lengths 0, 37, 74 go through all the
    // padding cases in turn.
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const auto part = std::span(all).first(n);
        auto back = decode(encode(part));
        ASSERT_TRUE(back);
        // The four-iterator form of equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(back->begin(), back->end(), part.begin(), part.end()));
    }
}

TEST(Base64, DecodingFailsClearly) {
    struct Case {
        std::string_view text;
        DecodeErrorKind kind;
        std::size_t offset;
        std::string_view message;
    };
    // Length is judged before content, so the row with a newline reports length 9 and not the
    // newline itself. For a length error the offset is the text's length; otherwise it is the
    // index of the offending character. In "Zh==" the 'h' is 33, binary 100001: one byte needs
    // only its top two bits, and the other four must be zero.
    const Case cases[] = {
        {"Zm9", DecodeErrorKind::InvalidLength, 3, "Base64 text length 3 is not a multiple of 4"},
        {"Zm9vY", DecodeErrorKind::InvalidLength, 5, "Base64 text length 5 is not a multiple of 4"},
        {"Zm!v", DecodeErrorKind::InvalidByte, 2, "invalid Base64 character '!' (0x21) at offset 2"},
        {"Zm9v\nZg==", DecodeErrorKind::InvalidLength, 9, "Base64 text length 9 is not a multiple of 4"},
        {"Zm 9", DecodeErrorKind::InvalidByte, 2, "invalid Base64 character 0x20 at offset 2"},
        {"Zm9-", DecodeErrorKind::InvalidByte, 3, "invalid Base64 character '-' (0x2D) at offset 3"},  // URL alphabet
        {"Zm\xC3\xA9", DecodeErrorKind::InvalidByte, 2, "invalid Base64 character 0xC3 at offset 2"},
        {"Z===", DecodeErrorKind::InvalidPadding, 1, "misplaced Base64 padding at offset 1"},
        {"====", DecodeErrorKind::InvalidPadding, 0, "misplaced Base64 padding at offset 0"},
        {"Zg=a", DecodeErrorKind::InvalidPadding, 2, "misplaced Base64 padding at offset 2"},
        {"Zg==Zm8=", DecodeErrorKind::InvalidPadding, 2, "misplaced Base64 padding at offset 2"},
        {"Zh==", DecodeErrorKind::TrailingBits, 1, "Base64 character at offset 1 carries bits after the last byte"},
        {"Zm9=", DecodeErrorKind::TrailingBits, 2, "Base64 character at offset 2 carries bits after the last byte"},
    };
    for (const auto& c : cases) {
        auto r = decode(c.text);
        // Stops here on an unexpected success, since the lines below read the error.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text;
        EXPECT_EQ(r.error().offset, c.offset) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
}

}  // namespace
}  // namespace base64_test
}  // namespace korvel_base::base64

/*
 * Checks that parse_settings accepts exactly two layouts, 104 bytes and 200 bytes, and turns them
 * into fields, eight floats and an optional extension. Inputs come from a builder whose defaults
 * are overridden per case, or are patched afterwards byte by byte. A wrong length is reported as
 * Unsupported, whereas a right length with a bad float is Malformed.
 */
#include "korvel_zres/settings.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "zres_fixture.hpp"

namespace korvel_zres {
namespace settings_test {
namespace {

namespace kit = korvel_testkit::zres;

TEST(LegacySettings, LayoutsAndFiniteValues) {
    const auto short_form = parse_settings(kit::settings_bin({.background = 4}));
    ASSERT_TRUE(short_form) << short_form.error().message;
    EXPECT_EQ(short_form->background_code(), 4u);
    EXPECT_EQ(short_form->first_word, 1u);
    EXPECT_EQ(std::tuple(short_form->word60, short_form->word64, short_form->word68), std::tuple(60u, 64u, 68u));
    EXPECT_EQ(short_form->values, (std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(short_form->block[0], 0x40);
    EXPECT_FALSE(short_form->extension);

    const auto long_form = parse_settings(kit::settings_bin({.extension = true}));
    ASSERT_TRUE(long_form);
    ASSERT_TRUE(long_form->extension);
    // The long form adds 200 - 104 = 96 bytes, so index 95 is the last one and proves the
    // extension was taken to its end.
    EXPECT_EQ((*long_form->extension)[95], 95);

    auto nan = kit::settings_bin();
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(std::nanf(""));
    // Writes the NaN low byte first into bytes 100 to 103, the last four of the short form, so the
    // finite check has to reach the very end of the data.
    for (int i = 0; i < 4; ++i) nan[100 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    EXPECT_EQ(parse_settings(nan).error(), (Error{ErrorKind::Malformed, "nonfinite legacy setting"}));
    // Infinity sits in the fourth of the eight floats, so the check must cover the middle as well
    // and must reject more than NaN.
    auto infinite = kit::settings_bin({.values = {1, 2, 3, INFINITY, 5, 6, 7, 8}});
    EXPECT_EQ(parse_settings(infinite).error().message, "nonfinite legacy setting");

    // The lengths sit one byte either side of both layouts, plus empty and one in between: a
    // longer input is not cut down to 104, nor a shorter one padded to 200.
    for (std::size_t length : {0, 103, 105, 150, 199, 201})
        EXPECT_EQ(parse_settings(kit::settings_bin({.length = length})).error(),
                  (Error{ErrorKind::Unsupported, "need 104/200-byte legacy Settings.bin layout"}))
            << length;
}

}  // namespace
}  // namespace settings_test
}  // namespace korvel_zres

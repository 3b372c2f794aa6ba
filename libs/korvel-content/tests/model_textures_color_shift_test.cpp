// Colour shift of texture pixels onto a material colour.

#include "korvel_content/model_textures/color_shift.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using korvel_content::ContentErrorKind;
using korvel_content::model_textures::color_shift::apply_color_shift;
using Bytes = std::vector<std::uint8_t>;

TEST(ColorShift, MovesTheAverageOntoTheTarget) {
    // One opaque colour becomes the target exactly; alpha stays.
    Bytes flat{30, 120, 200, 255, 30, 120, 200, 90};
    ASSERT_TRUE(apply_color_shift(flat, 0x00204080, {}).has_value());
    EXPECT_EQ(flat, (Bytes{0x80, 0x40, 0x20, 255, 0x80, 0x40, 0x20, 90}));

    // A grey texture shifted to saturated red: every pixel takes the red hue with full
    // saturation, and the lightness differences remain.
    Bytes grey{64, 64, 64, 255, 128, 128, 128, 255, 192, 192, 192, 255};
    ASSERT_TRUE(apply_color_shift(grey, 0xFF0000FF, {}).has_value());  // the fourth byte is ignored
    EXPECT_EQ(grey, (Bytes{127, 0, 0, 255, 255, 0, 0, 255, 255, 128, 128, 255}));

    // Fully transparent pixels do not move the average but are recoloured like the others.
    Bytes mixed{0, 0, 255, 255, 255, 0, 0, 0};
    ASSERT_TRUE(apply_color_shift(mixed, 0x0000FF00, {}).has_value());
    EXPECT_EQ(mixed, (Bytes{0, 255, 0, 255, 0, 0, 255, 0}));

    // Nothing visible: nothing changes. A short tail is ignored.
    Bytes clear{10, 20, 30, 0, 40, 50, 60, 0, 7};
    const Bytes before = clear;
    ASSERT_TRUE(apply_color_shift(clear, 0x00FFFFFF, {}).has_value());
    EXPECT_EQ(clear, before);
}

TEST(ColorShift, EachPixelByItsOwnColourWhateverItsPlace) {
    // Colours repeated in one order and shuffled in another: many more than the colours kept
    // from one pixel to the next, so that they meet in the same places. The average is the same
    // for both, so each pixel must come out the same wherever it lies.
    Bytes pixels;
    std::uint32_t state = 7;
    for (int i = 0; i < 60'000; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t colour = (state >> 8) % 9000 * 1871u;
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                     static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(state >> 24 | 1)});
    }
    std::vector<std::size_t> order(pixels.size() / 4);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (std::size_t i = order.size() - 1; i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(order[i], order[state % (i + 1)]);
    }
    Bytes shuffled(pixels.size());
    for (std::size_t i = 0; i < order.size(); ++i) std::copy_n(pixels.begin() + order[i] * 4, 4, shuffled.begin() + i * 4);
    ASSERT_TRUE(apply_color_shift(pixels, 0x00208040, {}).has_value());
    ASSERT_TRUE(apply_color_shift(shuffled, 0x00208040, {}).has_value());
    for (std::size_t i = 0; i < order.size(); ++i)
        ASSERT_TRUE(std::equal(shuffled.begin() + i * 4, shuffled.begin() + i * 4 + 4, pixels.begin() + order[i] * 4)) << i;
}

TEST(ColorShift, CancellationPerChunk) {
    Bytes pixels(3 * 16'384, 100);
    int polls = 0;
    const auto result = apply_color_shift(pixels, 0x000000FF, [&] { return ++polls > 4; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ContentErrorKind::Cancelled);
    EXPECT_EQ(result.error().message, "content preparation canceled");
    // Three chunks in the first pass, then the first chunk of the second was recoloured.
    EXPECT_NE(pixels[0], 100);
    EXPECT_EQ(pixels[2 * 16'384], 100);
}

}  // namespace

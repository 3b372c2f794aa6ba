/*
 * Checks sRGB-aware image reduction by setting fast paths against simpler ones. The linear-to-sRGB
 * conversion is compared with a direct power formula, and the whole-image resamplers with the
 * one-pixel functions, which are themselves pinned by small cases worked out by hand. Preview
 * reduction is then tested for its final size, its refusals and cancellation, and preview decoding
 * for the error it passes on. Inputs are built in memory from fixed patterns or a fixed seed, so a
 * failure repeats on the next run.
 */
#include "korvel_content/mips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "korvel_content/image.hpp"

namespace mips_test {
namespace {

using korvel_content::ContentErrorKind;
using korvel_content::mips::reduce_preview;
using korvel_content::mips::resample_rgb_pixel;
using korvel_content::mips::Size;
using korvel_content::mips::srgb_to_linear_table;
using korvel_vuve::image::RgbImage;

// The cast comes before the product so that it is computed in size_t, not in 32 bits. A zero side
// gives an empty buffer, which still agrees with the stated size.
RgbImage flat(std::uint32_t w, std::uint32_t h, std::uint8_t value = 90) {
    return RgbImage{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3, value), w, h};
}

TEST(MipsResample, AveragesInLinearLight) {
    const auto& table = srgb_to_linear_table();
    // Black and white average to the linear half, 188, not to the byte mean 128.
    const std::vector<std::uint8_t> pair{0, 0, 0, 255, 255, 255};
    EXPECT_EQ(resample_rgb_pixel(pair, {2, 1}, {1, 1}, 0, 0, table), (std::array<std::uint8_t, 3>{188, 188, 188}));
    // Three to two: each half takes two thirds of its outer pixel and a third of the middle one.
    const std::vector<std::uint8_t> three{255, 0, 0, 0, 0, 0, 0, 0, 255};
    // A destination pixel is 3 / 2 = 1.5 source pixels wide, so the outer pixel weighs 1 / 1.5.
    // Linear 2/3 becomes byte 213, where a plain byte mean would give 170.
    const double two_thirds = 2.0 / 3.0;
    const auto left = resample_rgb_pixel(three, {3, 1}, {2, 1}, 0, 0, table);
    const auto right = resample_rgb_pixel(three, {3, 1}, {2, 1}, 1, 0, table);
    EXPECT_EQ(left[0], korvel_content::mips::linear_to_srgb(two_thirds));
    // Blue sits only in the third pixel, which starts at 2.0, beyond the left half's end at 1.5.
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[2], korvel_content::mips::linear_to_srgb(two_thirds));
    // The same size gives the same bytes.
    const std::vector<std::uint8_t> odd{1, 2, 3, 250, 128, 7};
    for (std::uint32_t x = 0; x < 2; ++x) {
        const auto px = resample_rgb_pixel(odd, {2, 1}, {2, 1}, x, 0, table);
        EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.end()),
                  std::vector<std::uint8_t>(odd.begin() + x * 3, odd.begin() + x * 3 + 3));
    }
    // Bytes missing from a short source count for nothing.
    EXPECT_EQ(resample_rgb_pixel(std::span(pair).first(3), {2, 1}, {1, 1}, 0, 0, table),
              (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// The rule with its power, as written: 255 from 1 up, else the piece for the value, scaled to a
// byte, rounded half away from zero and clamped.
std::uint8_t srgb_by_power(double v) {
    if (v >= 1.0) return 255;
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    // The clamp must come before the cast, because converting a negative double to an unsigned
    // byte is undefined. For v = 0.5, s is about 0.7354 and s · 255 about 187.52, giving 188.
    return static_cast<std::uint8_t>(std::clamp(std::round(s * 255.0), 0.0, 255.0));
}

TEST(MipsResample, SrgbBytesAreThoseOfThePower) {
    using korvel_content::mips::linear_to_srgb;
    // Steps through neighbouring doubles by adding to the bit pattern as an integer. This holds
    // for positive finite values, and the lowest edge, near 0.00015, is far more than 256 steps
    // above zero.
    const auto next = [](double v, int ulps) {
        return std::bit_cast<double>(static_cast<std::uint64_t>(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(v)) + ulps));
    };
    // Around each step's edge, found here by halving, every double within 256 ulps.
    for (int k = 1; k < 256; ++k) {
        // The halving keeps low on a value whose byte is below k and high on one whose byte is at
        // least k; 0 and 1 satisfy that for k from 1 to 255.
        double low = 0.0, high = 1.0;
        // 200 rounds are more than enough to make low and high adjacent doubles. After that the
        // middle rounds to one of the two and the assignment changes nothing, so high ends as the
        // first double that yields k.
        for (int i = 0; i < 200; ++i) {
            const double middle = (low + high) / 2;
            (srgb_by_power(middle) >= k ? high : low) = middle;
        }
        for (int d = -256; d <= 256; ++d) {
            const double v = next(high, d);
            if (v <= 0.0 || v >= 1.0) continue;
            ASSERT_EQ(linear_to_srgb(v), srgb_by_power(v)) << "k " << k << " at " << d << " ulps: " << v;
        }
    }
    // Values spread over the range, the ends and what lies outside it.
    std::uint64_t state = 12345;
    for (int i = 0; i < 200'000; ++i) {
        // The unsigned product wraps modulo 2^64, which is well defined and part of the generator.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Dropping 11 bits leaves 53, as many as a double holds exactly, and dividing by 2^53 puts
        // v in the range from 0 up to but not including 1.
        const double v = static_cast<double>(state >> 11) / 9007199254740992.0;
        ASSERT_EQ(linear_to_srgb(v), srgb_by_power(v)) << v;
    }
    // Negative input must clamp to 0 and anything from 1 up, infinity included, must give 255;
    // 0.0031308 is the last value on the straight piece.
    for (double v : {-1.0, -0.0, 0.0, 1e-300, 0.0031308, 0.5, 1.0, 2.0, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(linear_to_srgb(v), srgb_by_power(v)) << v;
}

TEST(MipsResample, WholeImagesAreTheirPixels) {
    // The whole-image resampler against the one-pixel one, over halvings, odd steps, growth,
    // single rows and columns and a source cut short.
    using korvel_content::mips::resample_rgb;
    using korvel_content::mips::resample_rgba;
    using korvel_content::mips::resample_rgba_pixel;
    // The cut removes bytes from the end of the RGBA buffer. In the last case 144 − 37 = 107 bytes
    // remain, so the data stops inside a pixel: 26 whole ones and three bytes of the next.
    const struct {
        Size from, to;
        std::size_t cut = 0;
    } cases[] = {{{16, 8}, {8, 4}}, {{37, 13}, {18, 6}}, {{5, 3}, {2, 1}}, {{3, 1}, {2, 1}}, {{1, 9}, {1, 4}},
                 {{7, 7}, {7, 7}},  {{4, 3}, {9, 5}},  {{6, 6}, {1, 1}}, {{9, 4}, {4, 2}, 37}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> source(std::size_t{c.from.width} * c.from.height * 4 - c.cut);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 97 + i / 7 * 13);
        // Zeroes the alpha of every fifth pixel (bytes 3, 23, 43 and so on), so fully transparent
        // pixels mix with the others in the averages.
        for (std::size_t i = 3; i < source.size(); i += 20) source[i] = 0;
        const auto image = resample_rgba(source, c.from, c.to, {});
        ASSERT_TRUE(image.has_value());
        for (std::uint32_t y = 0; y < c.to.height; ++y)
            for (std::uint32_t x = 0; x < c.to.width; ++x) {
                const auto px = resample_rgba_pixel(source, c.from, c.to, x, y, srgb_to_linear_table());
                ASSERT_TRUE(std::equal(px.begin(), px.end(), image->begin() + (std::size_t{y} * c.to.width + x) * 4))
                    << c.from.width << "x" << c.from.height << " to " << c.to.width << "x" << c.to.height << " at " << x
                    << "," << y;
            }
        // The same source read as RGB.
        const auto rgb = resample_rgb(source, c.from, c.to, {});
        ASSERT_TRUE(rgb.has_value());
        for (std::uint32_t y = 0; y < c.to.height; ++y)
            for (std::uint32_t x = 0; x < c.to.width; ++x) {
                // At three bytes a pixel the uncut buffers are longer than needed and the rest is
                // ignored. The cut one, 107 bytes where 9 · 4 · 3 = 108 are wanted, lacks just the
                // last blue byte.
                const auto px = resample_rgb_pixel(source, c.from, c.to, x, y, srgb_to_linear_table());
                ASSERT_TRUE(std::equal(px.begin(), px.end(), rgb->begin() + (std::size_t{y} * c.to.width + x) * 3))
                    << "RGB " << c.from.width << "x" << c.from.height << " at " << x << "," << y;
            }
    }
}

TEST(MipsResample, WholeImagesWithAndWithoutAlpha) {
    using korvel_content::mips::resample_rgb;
    using korvel_content::mips::resample_rgba;
    using Bytes = std::vector<std::uint8_t>;
    const auto rgb = resample_rgb(Bytes{0, 0, 0, 255, 255, 255}, {2, 1}, {1, 1}, {});
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(*rgb, (Bytes{188, 188, 188}));

    struct Case {
        const char* name;
        Bytes source;
        Size from, to;
        Bytes expected;
    };
    // In the first row alpha is (255 + 0) / 2 = 127.5, rounded to 128, while colour is weighted by
    // alpha and so stays pure red. With no alpha at all there is no weight to divide by, and the
    // colour comes out as zero.
    const Case cases[] = {
        // Transparent green neither tints the red nor lowers its colour; alpha averages by area.
        {"opaque red and transparent green", {255, 0, 0, 255, 0, 255, 0, 0}, {2, 1}, {1, 1}, {255, 0, 0, 128}},
        {"black and white", {0, 0, 0, 255, 255, 255, 255, 255}, {2, 1}, {1, 1}, {188, 188, 188, 255}},
        {"all transparent", {9, 9, 9, 0, 40, 40, 40, 0}, {2, 1}, {1, 1}, {0, 0, 0, 0}},
        // Same size: the bytes stay, except the colour of fully transparent pixels.
        {"own size", {1, 2, 3, 255, 200, 100, 50, 0, 7, 8, 9, 128}, {3, 1}, {3, 1}, {1, 2, 3, 255, 0, 0, 0, 0, 7, 8, 9, 128}},
        // 5 × 3 to 2 × 1: the first destination pixel covers columns 0 to 2.5 of all three rows.
        {"odd sides", Bytes(5 * 3 * 4, 255), {5, 3}, {2, 1}, Bytes(2 * 4, 255)},
    };
    for (const Case& c : cases) {
        const auto out = resample_rgba(c.source, c.from, c.to, {});
        ASSERT_TRUE(out.has_value()) << c.name;
        EXPECT_EQ(*out, c.expected) << c.name;
    }

    // The 16 bytes match 2 by 2 RGBA, so the callback's answer is the only reason to fail.
    const auto cancelled = resample_rgba(Bytes(16, 1), {2, 2}, {1, 1}, [] { return true; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, ContentErrorKind::Cancelled);
    EXPECT_EQ(cancelled.error().message, "content preparation canceled");
}

TEST(MipsReducePreview, HalvesUntilBothSidesFit) {
    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    // Halving rounds up: 2049 goes to 1025, still over 1024, and then to 513, while a side of 1
    // stays 1. Rounding down would have stopped at 1024. Both sides halve together, so 4096 by
    // 1024 becomes 1024 by 256 in two steps.
    const Case cases[] = {{4096, 1024, 1024, 256}, {1024, 1024, 1024, 1024}, {2049, 1, 513, 1}, {1, 1, 1, 1}};
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        auto reduced = reduce_preview(flat(c.w, c.h), cancel);
        ASSERT_TRUE(reduced) << c.w << "x" << c.h << ": " << reduced.error().message;
        EXPECT_EQ(reduced->width, c.want_w);
        EXPECT_EQ(reduced->height, c.want_h);
        EXPECT_EQ(reduced->pixels.size(), std::size_t{c.want_w} * c.want_h * 3);
        EXPECT_EQ(reduced->pixels[0], 90);  // a flat picture stays flat
    }
}

TEST(MipsReducePreview, RefusesBadPixelsAndCancellation) {
    const std::atomic<bool> go{false}, stop{true};
    RgbImage short_one = flat(4, 4);
    short_one.pixels.pop_back();
    // Each picture breaks one rule: one row more than the accepted 4096 by 1024, 47 bytes where 48
    // are due, a zero width whose empty buffer matches it, and a side of 4097 with few pixels in
    // all.
    const RgbImage bad[] = {flat(4096, 1025), short_one, flat(0, 4), flat(4097, 1)};
    for (const RgbImage& image : bad) {
        auto refused = reduce_preview(image, go);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ContentErrorKind::Malformed);
        EXPECT_EQ(refused.error().message, "Invalid project preview pixels");
    }
    // An 8 by 8 picture already fits and needs no halving, so a set flag has to be noticed even
    // when there is nothing to reduce.
    auto cancelled = reduce_preview(flat(8, 8), stop);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ContentErrorKind::Cancelled);
    EXPECT_EQ(cancelled.error().message, "content preparation canceled");
}

TEST(PreviewImageDecoding, FailureKeepsTheDecodersMessage) {
    const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'p', 'n', 'g'};
    // The expected text is taken from the underlying decoder on the same bytes, not written out
    // here, so rewording it there does not break this test.
    auto direct = korvel_vuve::image::decode_embedded_image(junk);
    auto decoded = korvel_content::image::decode_preview_image(junk);
    // Both must be known to have failed before error() is read, since calling it on an expected
    // that holds a value is undefined.
    ASSERT_FALSE(direct);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, direct.error().message);
    EXPECT_EQ(decoded.error().kind, ContentErrorKind::Malformed);
}

}  // namespace
}  // namespace mips_test

// The block encoders with an image's work shared among threads give the bytes of one thread, for
// every format and alpha mode, over images with repeated and with distinct blocks, whatever the
// number of threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korvel_content/sheet_image.hpp"

namespace sheet_image_wide_test {
namespace {

namespace si = korvel_content::sheet_image;
using si::AlphaMode;
using si::EncodedFormat;
using si::EncoderMode;

// A picture of gradients, noise and flat patches (so that some blocks repeat and most do not),
// with translucent texels where `translucent`.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, bool translucent) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    std::uint32_t state = 2463534242u;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
            const bool flat = (x / 64 + y / 64) % 3 == 0;
            p[0] = flat ? 200 : static_cast<std::uint8_t>(x * 255 / w);
            p[1] = flat ? 120 : static_cast<std::uint8_t>(y * 255 / h);
            p[2] = flat ? 40 : static_cast<std::uint8_t>(state & 0x3F) + 100;
            p[3] = translucent && !flat ? static_cast<std::uint8_t>(state >> 24) : 255;
        }
    return rgba;
}

struct Case {
    EncodedFormat format;
    AlphaMode alpha;
    const char* name;
};

class WideEncoding : public testing::TestWithParam<Case> {};

TEST_P(WideEncoding, GivesTheBytesOfOneThread) {
    const Case c = GetParam();
    const auto mode = c.format == EncodedFormat::Bc7 && c.alpha == AlphaMode::Opaque ? EncoderMode::OpaqueBc7
                                                                                     : EncoderMode::General;
    // 512 × 260: bands that do not divide the block rows evenly.
    const std::uint32_t w = 512, h = 260;
    const auto rgba = picture(w, h, c.alpha == AlphaMode::Translucent);
    const si::RgbaPixels pixels{w, h, rgba};
    const auto one = si::encode_blocks(pixels, c.format, c.alpha, mode);
    ASSERT_TRUE(one.has_value());
    for (std::size_t helpers : {std::size_t{1}, std::size_t{3}, std::size_t{14}}) {
        const auto wide = si::encode_blocks_wide(pixels, c.format, c.alpha, mode, helpers);
        ASSERT_TRUE(wide.has_value()) << helpers;
        EXPECT_TRUE(*wide == *one) << helpers << " helpers";
    }
    // Flat throughout: ASTC encodes only the distinct blocks, the others copy their recent blocks.
    std::vector<std::uint8_t> flat(std::size_t{w} * h * 4, 90);
    const si::RgbaPixels plain{w, h, flat};
    EXPECT_EQ(si::encode_blocks_wide(plain, c.format, c.alpha, mode, 7), si::encode_blocks(plain, c.format, c.alpha, mode));
}

INSTANTIATE_TEST_SUITE_P(Formats, WideEncoding,
                         testing::Values(Case{EncodedFormat::Astc, AlphaMode::Opaque, "AstcOpaque"},
                                         Case{EncodedFormat::Astc, AlphaMode::Translucent, "AstcTranslucent"},
                                         Case{EncodedFormat::Bc7, AlphaMode::Opaque, "Bc7Opaque"},
                                         Case{EncodedFormat::Bc7, AlphaMode::Translucent, "Bc7Translucent"},
                                         Case{EncodedFormat::Etc2, AlphaMode::Opaque, "Etc2Opaque"},
                                         Case{EncodedFormat::Etc2, AlphaMode::Translucent, "Etc2Translucent"}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(WideEncoding, RefusesWhatOneThreadRefuses) {
    const std::vector<std::uint8_t> rgba(64 * 64 * 4 - 4, 0);
    EXPECT_FALSE(si::encode_blocks_wide({64, 64, rgba}, EncodedFormat::Bc7, AlphaMode::Opaque, EncoderMode::OpaqueBc7, 4));
    const std::vector<std::uint8_t> whole(64 * 64 * 4, 0);
    EXPECT_FALSE(si::encode_blocks_wide({64, 64, whole}, EncodedFormat::Etc2, AlphaMode::Opaque, EncoderMode::OpaqueBc7, 4));
    EXPECT_FALSE(si::encode_blocks_wide({62, 64, whole}, EncodedFormat::Astc, AlphaMode::Opaque, EncoderMode::General, 4));
}

}  // namespace
}  // namespace sheet_image_wide_test

// Round trips through the block encoders: encode, (for tiles) write and read the container,
// decode with the test kit's own decoders, and compare with the pixels that went in.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvel_content/sheet_container.hpp"
#include "korvel_content/sheet_image.hpp"
#include "korvel_testkit/block_decoders.hpp"
#include "korvel_testkit/png_pixels.hpp"

namespace sheet_image_encoding_test {
namespace {

using korvel_testkit::Bytes;
namespace si = korvel_content::sheet_image;
namespace blocks = korvel_testkit::blocks;
using si::AlphaMode;
using si::EncodedFormat;
using si::EncoderMode;

constexpr std::array formats{EncodedFormat::Astc, EncodedFormat::Etc2, EncodedFormat::Bc7};

std::string name_of(EncodedFormat f) { return std::string(si::format_text(f)); }

std::optional<Bytes> decode(EncodedFormat format, const Bytes& data, std::uint32_t w, std::uint32_t h) {
    switch (format) {
        case EncodedFormat::Astc: return blocks::decode_astc_srgb(data, w, h);
        case EncodedFormat::Etc2: return blocks::decode_etc2_rgba8(data, w, h);
        case EncodedFormat::Bc7: return blocks::decode_bc7(data, w, h);
    }
    return std::nullopt;
}

EncoderMode mode_for(EncodedFormat format, AlphaMode alpha) {
    return format == EncodedFormat::Bc7 && alpha == AlphaMode::Opaque ? EncoderMode::OpaqueBc7 : EncoderMode::General;
}

// ---- Fixtures --------------------------------------------------------------------------------

struct Image {
    std::uint32_t width, height;
    Bytes rgba;
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Image blank(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> fill) {
    Image image{w, h, Bytes(static_cast<std::size_t>(w) * h * 4)};
    for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = fill[i % 4];
    return image;
}

void set(Image& image, std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> c) {
    std::copy(c.begin(), c.end(), image.at(x, y));
}

// Every 4-by-4 block one colour: the extremes, the primaries and greys of both parities, then
// colours spread over the cube.
Image solid_blocks() {
    Image image = blank(64, 64, {0, 0, 0, 255});
    const std::array<std::array<std::uint8_t, 3>, 12> chosen{{{0, 0, 0},
                                                              {255, 255, 255},
                                                              {255, 0, 0},
                                                              {0, 255, 0},
                                                              {0, 0, 255},
                                                              {128, 128, 128},
                                                              {127, 127, 127},
                                                              {1, 2, 3},
                                                              {254, 253, 252},
                                                              {200, 100, 50},
                                                              {17, 34, 51},
                                                              {255, 255, 254}}};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::array<std::uint8_t, 3> c = b < chosen.size() ? chosen[b]
                                                          : std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(b * 37 + 11),
                                                                                        static_cast<std::uint8_t>(b * 101 + 3),
                                                                                        static_cast<std::uint8_t>(b * 59 + 200)};
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) set(image, b % 16 * 4 + x, b / 16 * 4 + y, {c[0], c[1], c[2], 255});
    }
    return image;
}

// White paper with one-pixel black lines across and down and on a slant, and a red and a blue
// line crossing them: many blocks hold two colours, some three.
Image line_drawing() {
    Image image = blank(64, 64, {255, 255, 255, 255});
    for (std::uint32_t i = 0; i < 64; ++i) {
        for (std::uint32_t line : {5u, 22u, 40u}) {
            set(image, i, line, {0, 0, 0, 255});
            set(image, line + 3, i, {0, 0, 0, 255});
        }
        set(image, i, (i * 3 / 4 + 7) % 64, {20, 20, 30, 255});
        set(image, 50, i, {220, 30, 30, 255});
        set(image, i, 57, {30, 60, 200, 255});
    }
    return image;
}

// Smooth ramps: red across, green down, blue on the diagonal, steep enough to change by four
// steps a pixel.
Image gradients() {
    Image image = blank(64, 64, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            set(image, x, y,
                {static_cast<std::uint8_t>(x * 255 / 63), static_cast<std::uint8_t>(y * 255 / 63),
                 static_cast<std::uint8_t>((x + y) * 255 / 126), 255});
    return image;
}

// Blocks of saturated primaries and secondaries, alone and in pairs split down, across, on the
// diagonal and in a one-pixel checker; and checkers of a red and a blue, each in two shades.
Image saturated_primaries() {
    Image image = blank(64, 64, {0, 0, 0, 255});
    const std::array<std::array<std::uint8_t, 4>, 6> colour{
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}}};
    const std::array<std::array<std::uint8_t, 4>, 4> shaded{
        {{236, 32, 32, 255}, {172, 0, 0, 255}, {32, 32, 236, 255}, {0, 0, 172, 255}}};
    for (std::uint32_t b = 0; b < 256; ++b) {
        const auto& first = colour[b % 6];
        const auto& second = colour[(b / 6 + 1 + b % 6) % 6];
        const std::uint32_t split = b / 43;
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                const std::uint32_t px = b % 16 * 4 + x, py = b / 16 * 4 + y;
                if (split == 5) {
                    set(image, px, py, shaded[(x + y) % 2 * 2 + (x / 2 + y) % 2]);
                    continue;
                }
                const bool other = split == 1 ? x >= 2 : split == 2 ? y >= 2 : split == 3 ? x > y : split == 4 && (x + y) % 2 == 1;
                set(image, px, py, other ? second : first);
            }
    }
    return image;
}

// A colour ramp under alpha: blocks of alpha 0, 128 and 255, and blocks that hold all three.
Image alpha_blocks() {
    Image image = gradients();
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::uint32_t b = x / 4 + y / 4 * 16;
            const std::array<std::uint8_t, 3> levels{0, 128, 255};
            image.at(x, y)[3] = b % 4 == 3 ? levels[(x + y) % 3] : levels[b % 4 % 3];
        }
    return image;
}

// ---- Round trips -----------------------------------------------------------------------------

struct RoundTrip {
    Bytes decoded;
    Bytes encoded;
};

RoundTrip round_trip(const Image& image, EncodedFormat format, AlphaMode alpha) {
    const auto encoded =
        si::encode_blocks({image.width, image.height, image.rgba}, format, alpha, mode_for(format, alpha));
    EXPECT_TRUE(encoded);
    if (!encoded) return {};
    EXPECT_EQ(encoded->size(), image.width / 4 * (image.height / 4) * 16);
    const auto decoded = decode(format, *encoded, image.width, image.height);
    EXPECT_TRUE(decoded) << "the decoder refused the encoder's blocks";
    if (!decoded) return {};
    return {*decoded, *encoded};
}

// Set KORVEL_BLOCK_REPORT to print the figures the bounds below were set from.
bool report() { return std::getenv("KORVEL_BLOCK_REPORT") != nullptr; }

// The quality each format keeps on images chosen to break encoders. Solid blocks come back within
// ±1 in ASTC and BC7 and within ±2 in ETC2, whose planar block of one colour has six bits of red
// and blue.
TEST(BlockEncoding, SyntheticImagesMeetTheirBounds) {
    struct Bounds {
        double astc, etc2, bc7;
        double of(EncodedFormat f) const { return f == EncodedFormat::Astc ? astc : f == EncodedFormat::Etc2 ? etc2 : bc7; }
    };
    struct Case {
        std::string_view name;
        std::function<Image()> make;
        AlphaMode alpha;
        Bounds min_psnr;
        std::optional<Bounds> max_difference;
    };
    const Case cases[] = {
        {"solid blocks", solid_blocks, AlphaMode::Opaque, {60, 46, 60}, Bounds{1, 2, 1}},
        {"line drawing", line_drawing, AlphaMode::Opaque, {55, 32, 40}, {}},
        {"gradients", gradients, AlphaMode::Opaque, {40, 47, 42}, {}},
        {"saturated primaries", saturated_primaries, AlphaMode::Opaque, {50, 37, 48}, {}},
        {"alpha 0, 128 and 255", alpha_blocks, AlphaMode::Translucent, {39, 49, 36}, {}},
    };
    for (const auto& c : cases) {
        const Image image = c.make();
        const int channels = c.alpha == AlphaMode::Opaque ? 3 : 4;
        for (EncodedFormat format : formats) {
            const RoundTrip rt = round_trip(image, format, c.alpha);
            if (rt.decoded.empty()) continue;
            const double psnr = blocks::psnr(image.rgba, rt.decoded, image.width, image.width, image.height, channels);
            const int worst = blocks::max_difference(image.rgba, rt.decoded, image.width, image.width, image.height, channels);
            if (report()) std::cout << c.name << " " << name_of(format) << ": " << psnr << " dB, max " << worst << "\n";
            EXPECT_GE(psnr, c.min_psnr.of(format)) << c.name << " in " << name_of(format);
            if (c.max_difference) {
                EXPECT_LE(worst, c.max_difference->of(format)) << c.name << " in " << name_of(format);
            }
        }
    }
}

TEST(BlockEncoding, OpaqueImagesKeepAlpha255Exactly) {
    // An opaque image's alpha bytes are not read: these say 0.
    Image image = line_drawing();
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 0;
    for (EncodedFormat format : formats) {
        const RoundTrip rt = round_trip(image, format, AlphaMode::Opaque);
        ASSERT_FALSE(rt.decoded.empty()) << name_of(format);
        for (std::size_t i = 3; i < rt.decoded.size(); i += 4) ASSERT_EQ(rt.decoded[i], 255) << name_of(format) << " at " << i;
    }
}

// ASTC codec contexts are shared between threads: threads encoding at the same time, more than
// the contexts kept idle, and threads that come and go all give the blocks one thread gives.
TEST(BlockEncoding, AstcFromManyThreadsMatchesOneThread) {
    const Image image = line_drawing();
    const si::RgbaPixels pixels{image.width, image.height, image.rgba};
    const auto expected = si::encode_blocks(pixels, EncodedFormat::Astc, AlphaMode::Opaque, EncoderMode::General);
    ASSERT_TRUE(expected);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::optional<Bytes>> got(6);
        std::vector<std::thread> threads;
        for (auto& slot : got)
            threads.emplace_back([&, out = &slot] {
                for (int i = 0; i < 4; ++i) {
                    *out = si::encode_blocks(pixels, EncodedFormat::Astc, AlphaMode::Opaque, EncoderMode::General);
                    if (*out != expected) return;
                }
            });
        for (auto& thread : threads) thread.join();
        for (const auto& blocks : got) EXPECT_EQ(blocks, expected) << "round " << round;
    }
}

// A constant-colour (void-extent) block of LDR colour given in 16 bits a channel.
Bytes constant_block(std::array<std::uint16_t, 4> rgba) {
    Bytes block{0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (std::uint16_t c : rgba) {
        block.push_back(static_cast<std::uint8_t>(c & 0xFF));
        block.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return block;
}

// The host's decoding takes an sRGB block's top 8 bits, as the standard's sRGB decoding and the
// drivers that decode ASTC in software do: rounding the 16-bit value would give 0x13 for 0x12FF.
// Encoded images come back close to their pixels, and sizes off the block grid are refused.
TEST(AstcDecoding, ConstantBlocksKeepTheirTopBitsAndSizesMustFitTheBlocks) {
    const Bytes block = constant_block({0x12FF, 0xFFFF, 0x0080, 0x8000});
    const auto texels = si::decode_astc_blocks(block, 4, 4);
    ASSERT_TRUE(texels);
    ASSERT_EQ(texels->size(), 64u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ((Bytes{(*texels)[i * 4], (*texels)[i * 4 + 1], (*texels)[i * 4 + 2], (*texels)[i * 4 + 3]}),
                  (Bytes{0x12, 0xFF, 0x00, 0x80}))
            << "texel " << i;

    // Reserved bits left clear change nothing.
    Bytes loose = block;
    loose[1] = 0xF1;
    EXPECT_EQ(si::decode_astc_blocks(loose, 4, 4), texels);

    const Image image = line_drawing();
    const auto encoded = si::encode_blocks({image.width, image.height, image.rgba}, EncodedFormat::Astc, AlphaMode::Opaque,
                                           EncoderMode::General);
    ASSERT_TRUE(encoded);
    const auto decoded = si::decode_astc_blocks(*encoded, image.width, image.height);
    ASSERT_TRUE(decoded);
    // The test kit's own decoder, which may round differently, agrees within one.
    const auto theirs = blocks::decode_astc_srgb(*encoded, image.width, image.height);
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->size(), decoded->size());
    int most = 0;
    for (std::size_t i = 0; i < decoded->size(); ++i) most = std::max(most, std::abs(int((*decoded)[i]) - int((*theirs)[i])));
    EXPECT_LE(most, 1);

    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
    };
    for (const Case c : {Case{0, 4, 16}, Case{4, 0, 16}, Case{6, 4, 32}, Case{4, 4, 15}, Case{4, 4, 32}, Case{8, 8, 16}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.bytes) + " bytes");
        EXPECT_FALSE(si::decode_astc_blocks(Bytes(c.bytes, 0), c.width, c.height));
    }
}

// The encoders' idle codec contexts can go at any time: encodings and decodings after it make
// a context again and give the same bytes.
TEST(AstcDecoding, ReleasingTheIdleContextsChangesNoBytes) {
    const Image image = line_drawing();
    const si::RgbaPixels pixels{image.width, image.height, image.rgba};
    const auto before = si::encode_blocks(pixels, EncodedFormat::Astc, AlphaMode::Opaque, EncoderMode::General);
    ASSERT_TRUE(before);
    const auto decoded = si::decode_astc_blocks(*before, image.width, image.height);
    si::release_idle_encoders();
    EXPECT_EQ(si::encode_blocks(pixels, EncodedFormat::Astc, AlphaMode::Opaque, EncoderMode::General), before);
    si::release_idle_encoders();
    EXPECT_EQ(si::decode_astc_blocks(*before, image.width, image.height), decoded);
}

// Smooth colour noise, as in photographs: most blocks hold colours that no single line through
// colour space fits, so the two-subset search runs on nearly every block.
Image photo_noise() {
    Image image = blank(64, 64, {0, 0, 0, 255});
    std::uint32_t state = 2027;
    auto next = [&] { return state = state * 1664525u + 1013904223u, static_cast<int>(state >> 26); };
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            set(image, x, y,
                {static_cast<std::uint8_t>(std::clamp(int(x * 3) + next(), 0, 255)),
                 static_cast<std::uint8_t>(std::clamp(int(y * 2) + next() * 2, 0, 255)),
                 static_cast<std::uint8_t>(std::clamp(190 - int(x + y) + next(), 0, 255)),
                 static_cast<std::uint8_t>(255 - (x * y) % 200)});
    return image;
}

std::uint64_t digest(const Bytes& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// The BC7 encoder's search is pinned block for block: however its work is arranged, an image
// comes back in the bytes it was first written in, which the model textures' cache and the
// one-thread comparison rely on.
TEST(BlockEncoding, Bc7KeepsItsBlocks) {
    struct Case {
        std::string_view name;
        Image (*make)();
        AlphaMode alpha;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"line drawing", line_drawing, AlphaMode::Opaque, 0xebb9b4d7544f495e},
        {"gradients", gradients, AlphaMode::Opaque, 0xfd547eda812cbba5},
        {"saturated primaries", saturated_primaries, AlphaMode::Opaque, 0x5ae8f79bc90ded1},
        {"photo noise", photo_noise, AlphaMode::Opaque, 0xbc8480f079b9b774},
        {"photo noise with alpha", photo_noise, AlphaMode::Translucent, 0x2949eaffa75e5f7c},
        {"alpha 0, 128 and 255", alpha_blocks, AlphaMode::Translucent, 0x8a6f7a54e5090713},
    };
    for (const auto& c : cases) {
        const Image image = c.make();
        const auto encoded = si::encode_blocks({image.width, image.height, image.rgba}, EncodedFormat::Bc7, c.alpha,
                                               mode_for(EncodedFormat::Bc7, c.alpha));
        ASSERT_TRUE(encoded) << c.name;
        EXPECT_EQ(digest(*encoded), c.expected) << c.name;
    }
}

TEST(BlockEncoding, WritesEveryModeItClaims) {
    // ETC2: every colour mode turns up across the opaque images, so the bits that make a block
    // read as T, H or planar are written for real (the round trips above prove them right).
    std::set<blocks::Etc2Mode> etc2;
    std::set<int> bc7_opaque;
    for (const auto& make : {solid_blocks, line_drawing, gradients, saturated_primaries}) {
        const Image image = make();
        const RoundTrip e = round_trip(image, EncodedFormat::Etc2, AlphaMode::Opaque);
        const RoundTrip b = round_trip(image, EncodedFormat::Bc7, AlphaMode::Opaque);
        for (std::size_t at = 0; at + 16 <= e.encoded.size(); at += 16) {
            etc2.insert(blocks::etc2_mode(std::span<const std::uint8_t, 16>(e.encoded.data() + at, 16)));
            bc7_opaque.insert(*blocks::bc7_mode(std::span<const std::uint8_t, 16>(b.encoded.data() + at, 16)));
        }
    }
    EXPECT_EQ(etc2.size(), 5u);
    EXPECT_EQ(bc7_opaque, (std::set<int>{1, 6}));
    // BC7 with alpha: mode 6 alone, the one of the two that carries alpha.
    const RoundTrip translucent = round_trip(alpha_blocks(), EncodedFormat::Bc7, AlphaMode::Translucent);
    for (std::size_t at = 0; at + 16 <= translucent.encoded.size(); at += 16)
        EXPECT_EQ(blocks::bc7_mode(std::span<const std::uint8_t, 16>(translucent.encoded.data() + at, 16)), 6);
}

// A block met again in an image is copied from its first encoding (BC7, ETC2), or only the
// image's distinct blocks go to the ASTC codec: every block of an image full of repeats (and of
// blocks that differ in one byte) is the block that encoding it alone gives.
TEST(BlockEncoding, RepeatedBlocksAreTheBlocksEncodedAlone) {
    Image repeats = line_drawing();
    // Near-repeats: the same block with one byte changed, row after row.
    for (std::uint32_t y = 0; y < repeats.height; y += 4) repeats.at(y % repeats.width, y)[y / 4 % 3] ^= 1;
    for (const auto& [image, alpha] : {std::pair{repeats, AlphaMode::Opaque}, std::pair{solid_blocks(), AlphaMode::Opaque},
                                       std::pair{alpha_blocks(), AlphaMode::Translucent}})
        for (EncodedFormat format : formats) {
            SCOPED_TRACE(name_of(format));
            const auto whole = si::encode_blocks({image.width, image.height, image.rgba}, format, alpha, mode_for(format, alpha));
            ASSERT_TRUE(whole);
            std::size_t at = 0;
            for (std::uint32_t by = 0; by < image.height; by += 4)
                for (std::uint32_t bx = 0; bx < image.width; bx += 4, at += 16) {
                    Bytes block;
                    for (std::uint32_t y = 0; y < 4; ++y)
                        block.insert(block.end(), image.rgba.begin() + (std::ptrdiff_t{by + y} * image.width + bx) * 4,
                                     image.rgba.begin() + (std::ptrdiff_t{by + y} * image.width + bx + 4) * 4);
                    const auto alone = si::encode_blocks({4, 4, block}, format, alpha, mode_for(format, alpha));
                    ASSERT_TRUE(alone);
                    ASSERT_TRUE(std::equal(alone->begin(), alone->end(), whole->begin() + static_cast<std::ptrdiff_t>(at)))
                        << "block " << bx / 4 << ", " << by / 4;
                }
        }
}

TEST(BlockEncoding, RefusesWhatItCannotEncode) {
    const Bytes eight(8 * 8 * 4, 200);
    struct Case {
        std::string_view name;
        si::RgbaPixels pixels;
        EncodedFormat format;
        AlphaMode alpha;
        EncoderMode mode;
    };
    const Case cases[] = {
        {"width 0", {0, 8, {}}, EncodedFormat::Bc7, AlphaMode::Opaque, EncoderMode::OpaqueBc7},
        {"width 6", {6, 8, std::span(eight).first(6 * 8 * 4)}, EncodedFormat::Etc2, AlphaMode::Opaque, EncoderMode::General},
        {"height 2", {8, 2, std::span(eight).first(8 * 2 * 4)}, EncodedFormat::Astc, AlphaMode::Opaque, EncoderMode::General},
        {"one byte short", {8, 8, std::span(eight).first(255)}, EncodedFormat::Bc7, AlphaMode::Opaque, EncoderMode::OpaqueBc7},
        {"opaque BC7 mode for ETC2", {8, 8, eight}, EncodedFormat::Etc2, AlphaMode::Opaque, EncoderMode::OpaqueBc7},
        {"opaque BC7 mode for ASTC", {8, 8, eight}, EncodedFormat::Astc, AlphaMode::Opaque, EncoderMode::OpaqueBc7},
        {"opaque BC7 mode with alpha", {8, 8, eight}, EncodedFormat::Bc7, AlphaMode::Translucent, EncoderMode::OpaqueBc7},
        {"alpha mode 1", {8, 8, eight}, EncodedFormat::Bc7, static_cast<AlphaMode>(1), EncoderMode::General},
        {"encoder mode 0", {8, 8, eight}, EncodedFormat::Bc7, AlphaMode::Opaque, static_cast<EncoderMode>(0)},
    };
    for (const auto& c : cases) EXPECT_FALSE(si::encode_blocks(c.pixels, c.format, c.alpha, c.mode)) << c.name;
    // General is fine for an opaque BC7 image too.
    EXPECT_TRUE(si::encode_blocks({8, 8, eight}, EncodedFormat::Bc7, AlphaMode::Opaque, EncoderMode::General));
}

// ---- Real drawings ---------------------------------------------------------------------------

// Up to two tiles of at most 258 by 258 pixels from an image: the top-left one, and the one with
// the most detail on a grid of tiles.
std::vector<std::array<std::uint32_t, 4>> tiles_of(const korvel_testkit::png::Image& image) {
    const std::uint32_t side = si::limits::tile_side;
    std::vector<std::array<std::uint32_t, 4>> out{{0, 0, std::min(image.width, side), std::min(image.height, side)}};
    double most = -1;
    std::array<std::uint32_t, 4> busiest{};
    for (std::uint32_t ty = 0; ty < image.height; ty += side)
        for (std::uint32_t tx = 0; tx < image.width; tx += side) {
            const std::uint32_t w = std::min(side, image.width - tx), h = std::min(side, image.height - ty);
            double detail = 0;
            for (std::uint32_t y = 1; y < h; y += 3)
                for (std::uint32_t x = 1; x < w; x += 3)
                    for (int c = 0; c < 3; ++c) {
                        const auto at = [&](std::uint32_t px, std::uint32_t py) {
                            return image.rgba[((static_cast<std::size_t>(ty) + py) * image.width + tx + px) * 4 + c];
                        };
                        detail += std::abs(at(x, y) - at(x - 1, y)) + std::abs(at(x, y) - at(x, y - 1));
                    }
            if (detail > most) {
                most = detail;
                busiest = {tx, ty, w, h};
            }
        }
    if (busiest != out.front()) out.push_back(busiest);
    return out;
}

struct RealTile {
    std::string name;
    std::uint32_t width, height;
    Bytes rgb;   // the tile's pixels for encode_tile
    Bytes rgba;  // the same with their alpha
    bool translucent = false;
};

std::vector<RealTile> real_tiles(std::vector<std::string>& unreadable) {
    std::vector<RealTile> tiles;
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !std::filesystem::is_directory(*root / "png")) return tiles;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "png"))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const auto image = korvel_testkit::png::read_rgba(path);
        if (!image) {
            unreadable.push_back(path.filename().string() + ": " + image.error());
            continue;
        }
        for (const auto& [x0, y0, w, h] : tiles_of(*image)) {
            RealTile t{path.filename().string() + " at " + std::to_string(x0) + "," + std::to_string(y0), w, h, {}, {}};
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint8_t* p = &image->rgba[((static_cast<std::size_t>(y0) + y) * image->width + x0 + x) * 4];
                    t.rgb.insert(t.rgb.end(), p, p + 3);
                    t.rgba.insert(t.rgba.end(), p, p + 4);
                    t.translucent = t.translucent || p[3] != 255;
                }
            tiles.push_back(std::move(t));
        }
    }
    return tiles;
}

// Tiles cut from real drawings and pictures go through the whole road of a sheet tile: encoded,
// written to a container, read back, decoded. Images with alpha also go through the block
// encoder with their alpha, as model textures would.
TEST(BlockEncoding, RealPngTiles) {
    std::vector<std::string> unreadable;
    const std::vector<RealTile> tiles = real_tiles(unreadable);
    if (tiles.empty()) GTEST_SKIP() << "no real PNG files (KORVEL_REAL_FIXTURES/png is absent)";
    for (const auto& u : unreadable) std::cout << "not decodable, left out: " << u << "\n";

    // The lowest figures come from the small dense test pictures; drawings stay far above them.
    const std::map<EncodedFormat, double> opaque_bound{
        {EncodedFormat::Astc, 35}, {EncodedFormat::Etc2, 25}, {EncodedFormat::Bc7, 35}};
    const std::map<EncodedFormat, double> alpha_bound{
        {EncodedFormat::Astc, 32}, {EncodedFormat::Etc2, 26}, {EncodedFormat::Bc7, 22}};
    for (const RealTile& t : tiles) {
        for (EncodedFormat format : formats) {
            const auto code = static_cast<std::uint8_t>(format);
            const auto tile = si::encode_tile({t.width, t.height, t.rgb}, code);
            ASSERT_TRUE(tile) << t.name << ": " << tile.error().text();
            const auto file = korvel_content::sheet_container::write_tile(*tile);
            ASSERT_TRUE(file) << t.name;
            const auto back = si::read_container(*file);
            ASSERT_TRUE(back) << t.name;
            EXPECT_EQ(*back, *tile) << t.name;
            const auto decoded = decode(format, back->data, back->padded_width, back->padded_height);
            ASSERT_TRUE(decoded) << t.name;
            const Bytes reference = *si::expand_rgba({t.width, t.height, t.rgb});
            const double psnr = blocks::psnr(reference, *decoded, back->padded_width, t.width, t.height, 3);
            if (report()) std::cout << t.name << " " << name_of(format) << ": " << psnr << " dB\n";
            EXPECT_GE(psnr, opaque_bound.at(format)) << t.name << " in " << name_of(format);
        }
        if (!t.translucent) continue;
        // The block encoder takes whole blocks: the tile's top-left part of them.
        Image image{t.width / 4 * 4, t.height / 4 * 4, {}};
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const auto row = t.rgba.begin() + static_cast<std::ptrdiff_t>(y) * t.width * 4;
            image.rgba.insert(image.rgba.end(), row, row + image.width * 4);
        }
        for (EncodedFormat format : formats) {
            const RoundTrip rt = round_trip(image, format, AlphaMode::Translucent);
            if (rt.decoded.empty()) continue;
            const double psnr = blocks::psnr(image.rgba, rt.decoded, image.width, image.width, image.height, 4);
            if (report()) std::cout << t.name << " with alpha " << name_of(format) << ": " << psnr << " dB\n";
            EXPECT_GE(psnr, alpha_bound.at(format)) << t.name << " with alpha in " << name_of(format);
        }
    }
}

}  // namespace
}  // namespace sheet_image_encoding_test

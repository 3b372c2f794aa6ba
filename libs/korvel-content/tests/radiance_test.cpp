// Radiance HDR images: the accepted layout and each refusal with its text, flat and run-length
// scanlines, the texel budget, and the reduction to at most 2,048 texels wide.

#include "korvel_content/radiance.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/texture_writers.hpp"

namespace radiance_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_content;
namespace writers = korvel_testkit::texture;

// Red goes in the lowest byte and the exponent in the highest, so rgbe(1, 2, 3, 128) is
// 0x80030201. Each argument is widened to 32 unsigned bits before its shift; a plain uint8_t would
// be promoted to int, and 128 << 24 does not fit in a signed 32-bit value.
std::uint32_t rgbe(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t e) {
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{e} << 24;
}

// Builds texels row by row. Red changes with every column, green after three columns and blue
// stays at 7, so the components differ in how well they run-length encode. The exponent 120 + y
// tells the rows apart. Red and green wrap at 256: column 256 has red 0 and green 85.
std::vector<std::uint32_t> pattern(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> texels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            texels.push_back(rgbe(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x / 3), 7,
                                  static_cast<std::uint8_t>(120 + y)));
    return texels;
}

// The fields not named here keep the defaults of HdrFile, so callers get its usual header and
// resolution line.
writers::HdrFile image(std::uint32_t width, std::uint32_t height, writers::Scanlines scanlines) {
    return {.width = width, .height = height, .texels = pattern(width, height), .scanlines = scanlines};
}

TEST(RadianceHdr, FlatAndRunLengthScanlinesReadBack) {
    for (const auto scanlines : {writers::Scanlines::Flat, writers::Scanlines::RunLength}) {
        for (const auto& [w, h] : {std::pair{3u, 2u}, {8u, 3u}, {300u, 2u}, {2048u, 1u}}) {
            // Widths below 8 have no run-length form: the reader takes such scanlines as flat, as
            // the width 7 case in RunLengthPackets shows. Only the 3x2 image is skipped here.
            if (scanlines == writers::Scanlines::RunLength && w < 8) continue;
            SCOPED_TRACE(testing::Message() << w << "x" << h << (scanlines == writers::Scanlines::Flat ? " flat" : " rle"));
            writers::HdrFile file = image(w, h, scanlines);
            Bytes bytes = writers::write(file);
            bytes.insert(bytes.end(), {1, 2, 3});  // ignored after the last scanline
            const auto decoded = radiance::decode_hdr(bytes);
            // The streamed error() is evaluated only when the assertion fails, so it is not called
            // on a result that holds an image. The assertion also has to come before the
            // dereferences below.
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            EXPECT_EQ(decoded->width, w);
            EXPECT_EQ(decoded->height, h);
            // Texels can be compared one to one because no width in the list is above 2048, so no
            // reduction takes place.
            EXPECT_EQ(decoded->texels, file.texels);
        }
    }
}

TEST(RadianceHdr, HeaderLinesThatAreAccepted) {
    // Overwrites size and texels so that the cases differ only in their header text. An ASSERT
    // inside a lambda leaves just the lambda, so the remaining cases still run after one fails.
    const auto accepted = [](writers::HdrFile file, const char* name) {
        file.width = 2;
        file.height = 1;
        file.texels = {rgbe(1, 2, 3, 128), rgbe(4, 5, 6, 129)};
        const auto decoded = radiance::decode_hdr(writers::write(file));
        ASSERT_TRUE(decoded.has_value()) << name << ": " << decoded.error();
        EXPECT_EQ(decoded->texels, file.texels) << name;
    };
    accepted({.identification = "#?RADIANCE and more"}, "identification that goes on");
    accepted({.identification = "#?RGBE"}, "#?RGBE");
    accepted({.header = {}}, "no format line");
    // A bare FORMAT without an equals sign counts as an unrelated line and is skipped, whereas
    // "FORMAT=" with nothing after it is refused in the Refusals test.
    accepted({.header = {"EXPOSURE=1.0", "FORMAT=32-bit_rle_rgbe", "# comment", "FORMAT"}}, "other lines");
    accepted({.line_end = "\r\n"}, "carriage returns");
    // This text replaces the generated resolution line, so it has to name the same 2x1 size that
    // the lambda sets.
    accepted({.resolution = "-Y\t1   +X +2"}, "tabs, spaces and a plus sign");
}

TEST(RadianceHdr, Refusals) {
    const auto text = [](std::string_view s) { return korvel_testkit::ascii(s); };
    // Messages are compared whole, including the echoed resolution line. The "#?RGB" file is
    // otherwise a complete 1x1 image, so its identification alone causes the refusal. 16384 × 8192
    // is 134,217,728 texels: both sides pass the per-side limit of 16384 and only the product is
    // too large. In the last case a flat scanline of 2 texels needs 2 × 4 = 8 bytes and gets 7.
    const struct {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"no line feed", text("#?RADIANCE"), "HDR header is missing"},
        {"empty", {}, "HDR header is missing"},
        {"five characters of #?RGBE", text("#?RGB\n\n-Y 1 +X 1\n\x01\x01\x01\x80"), "not a Radiance HDR image"},
        {"XYZE", writers::write({.header = {"FORMAT=32-bit_rle_xyze"}}), "HDR pixel format is not RGBE"},
        {"format line of seven characters", writers::write({.header = {"FORMAT="}}), "HDR pixel format is not RGBE"},
        {"header without an empty line", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), "HDR header is not terminated"},
        {"header ends inside a line", text("#?RADIANCE\nGAMMA=1"), "HDR header is not terminated"},
        {"resolution without a line feed", text("#?RADIANCE\n\n-Y 1 +X 1"), "HDR resolution is missing"},
        {"resolution not UTF-8", text("#?RADIANCE\n\n-Y 1 +X \xff\n"), "HDR resolution is not text"},
        {"+Y first", writers::write({.resolution = "+Y 1 +X 1"}), "unsupported HDR orientation +Y 1 +X 1"},
        {"-X third", writers::write({.resolution = "-Y 1 -X 1"}), "unsupported HDR orientation -Y 1 -X 1"},
        {"five tokens", writers::write({.resolution = "-Y 1 +X 1 1"}), "unsupported HDR orientation -Y 1 +X 1 1"},
        {"height 0", writers::write({.resolution = "-Y 0 +X 8"}), "unsupported HDR size -Y 0 +X 8"},
        {"height 16385", writers::write({.resolution = "-Y 16385 +X 8"}), "unsupported HDR size -Y 16385 +X 8"},
        {"lone plus", writers::write({.resolution = "-Y + +X 8"}), "unsupported HDR size -Y + +X 8"},
        {"16384 × 8192", writers::write({.resolution = "-Y 8192 +X 16384"}),
         "HDR image 16384x8192 exceeds the texel budget"},
        // Past the budget check, whose limit it meets exactly: the scanlines are missing.
        {"16384 × 4096", writers::write({.resolution = "-Y 4096 +X 16384", .raw_scanlines = Bytes{}}),
         "HDR scanline is truncated"},
        {"flat scanline one byte short", writers::write({.width = 2, .raw_scanlines = Bytes(7, 1)}),
         "HDR scanline is truncated"},
    };
    for (const auto& c : cases) {
        const auto decoded = radiance::decode_hdr(c.file);
        // Stops the whole test at the first file that is wrongly accepted, because error() may
        // only be read from a failed result.
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), c.message) << c.name;
    }
}

TEST(RadianceHdr, RunLengthPackets) {
    // A scanline of 128 texels: 02 02 00 80, then four components of packets.
    const auto scanline = [](const Bytes& red) {
        // The marker is 2, 2 and then the width with its high byte first: 0 × 256 + 128 = 128.
        Bytes raw{2, 2, 0, 128};
        raw.insert(raw.end(), red.begin(), red.end());
        // A count above 128 is a run of count − 128 copies of the next byte. 255 gives 127 nines
        // and 0x81 one more, which fills the 128 texels; a single run cannot, as its longest
        // length is 127. The loop covers green, blue and exponent, leaving red to the caller.
        for (int component = 1; component < 4; ++component) raw.insert(raw.end(), {0x80 + 127, 9, 0x81, 9});
        return writers::write({.width = 128, .raw_scanlines = raw});
    };
    // 128 is the largest literal count, not a run of length 0: the 128 bytes after it are copied
    // as they stand.
    Bytes literals{128};
    for (int i = 0; i < 128; ++i) literals.push_back(static_cast<std::uint8_t>(i));
    const auto copied = radiance::decode_hdr(scanline(literals));
    ASSERT_TRUE(copied.has_value()) << copied.error();
    EXPECT_EQ(copied->texels[5], rgbe(5, 9, 9, 9));
    EXPECT_EQ(copied->texels[127], rgbe(127, 9, 9, 9));

    // A run of 1 (129 − 128) followed by a run of 127 fills the scanline exactly. Texels 0 and 1
    // lie on either side of the border between the two packets.
    const auto repeated = radiance::decode_hdr(scanline({129, 44, 0x80 + 127, 45}));
    ASSERT_TRUE(repeated.has_value()) << repeated.error();
    EXPECT_EQ(repeated->texels[0], rgbe(44, 9, 9, 9));
    EXPECT_EQ(repeated->texels[1], rgbe(45, 9, 9, 9));

    // These packets are all for red, and no other component follows, so the refusal has to come
    // while red is being read. Both "past the end" cases fill 127 texels and then ask for 2 more,
    // 129 in a scanline of 128. The truncated ones stop where a count, a run value or a literal
    // byte is due.
    const struct {
        const char* name;
        Bytes red;
        std::string message;
    } refused[] = {
        {"count 0", {0, 1}, "HDR run exceeds its scanline"},
        {"run past the end", {0x80 + 127, 1, 0x82, 1}, "HDR run exceeds its scanline"},
        {"literals past the end", {0x80 + 127, 1, 2, 1, 1}, "HDR run exceeds its scanline"},
        {"count missing", {0x80 + 120, 1}, "HDR scanline is truncated"},
        {"run value missing", {0x80 + 120}, "HDR scanline is truncated"},
        {"literal data cut", {0x80 + 127, 1, 1}, "HDR scanline is truncated"},
    };
    for (const auto& r : refused) {
        Bytes raw{2, 2, 0, 128};
        raw.insert(raw.end(), r.red.begin(), r.red.end());
        EXPECT_EQ(radiance::decode_hdr(writers::write({.width = 128, .raw_scanlines = raw})).error(), r.message)
            << r.name;
    }

    // A scanline of width 7 is flat even when it starts like a run-length one; so is one whose
    // marker names another width.
    const std::vector<std::uint32_t> seven{rgbe(2, 2, 0, 7), 1, 2, 3, 4, 5, 6};
    // The first texel's bytes are 2, 2, 0, 7, a marker that even names the right width. It must
    // still come back as a texel, because the width is below 8.
    EXPECT_EQ(radiance::decode_hdr(writers::write({.width = 7, .texels = seven})).value().texels, seven);
    std::vector<std::uint32_t> nine(9, 5);
    // Here the marker says 8 while the image is 9 wide, so the four bytes are texel data.
    nine[0] = rgbe(2, 2, 0, 8);
    EXPECT_EQ(radiance::decode_hdr(writers::write({.width = 9, .texels = nine})).value().texels, nine);
}

TEST(RadianceHdr, WideImagesAreHalvedToAtMost2048) {
    const auto uniform = [](std::uint32_t w, std::uint32_t h) {
        return writers::write({.width = w, .height = h, .texels = std::vector<std::uint32_t>(std::size_t{w} * h, rgbe(200, 100, 50, 130)),
                               .scanlines = writers::Scanlines::RunLength});
    };
    const struct {
        // Each step halves both sides and rounds down, so 4097x2 becomes 2048x1. Halving stops
        // once a single row is left, even if the image is still wider than 2048: 4096x1 is
        // unchanged, and 8200x4 goes through 4100x2 to 2050x1.
        std::uint32_t w, h, reduced_w, reduced_h;
    } cases[] = {{4096, 2048, 2048, 1024}, {4097, 2, 2048, 1}, {4096, 1, 4096, 1}, {8200, 4, 2050, 1}, {2048, 3, 2048, 3}};
    for (const auto& c : cases) {
        const auto decoded = radiance::decode_hdr(uniform(c.w, c.h));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(decoded->width, c.reduced_w) << c.w << "x" << c.h;
        EXPECT_EQ(decoded->height, c.reduced_h) << c.w << "x" << c.h;
        ASSERT_EQ(decoded->texels.size(), std::size_t{c.reduced_w} * c.reduced_h);
        // The average of equal texels is the texel (its mantissas normalised, as these are).
        EXPECT_EQ(decoded->texels.back(), rgbe(200, 100, 50, 130));
    }

    // Averages are of values: an exponent of 0 is black. Three texels of 127.5 / 256 and one
    // black average to 0.3735…, which is 191 × 2^-9.
    std::vector<std::uint32_t> texels(4100 * 2, 0);
    // Index 4100 is the first texel of the second row, so these three and the black texel 4101
    // form the 2x2 block behind reduced texel 0.
    texels[0] = texels[1] = texels[4100] = rgbe(127, 127, 127, 128);
    // Dividing by 4 takes 2 off the exponent, 140 to 138, and leaves the mantissas 200, 0 and 3 as
    // they were.
    texels[2] = rgbe(200, 0, 3, 140);  // with three black texels: 50.125 × 2^-4 → 200 × 2^-6
    const auto halved = radiance::decode_hdr(writers::write({.width = 4100, .height = 2, .texels = texels}));
    ASSERT_TRUE(halved.has_value()) << halved.error();
    EXPECT_EQ(halved->width, 2050u);
    EXPECT_EQ(halved->texels[0], rgbe(191, 191, 191, 127));
    EXPECT_EQ(halved->texels[1], rgbe(200, 0, 3, 138));
    // Reduced texel 2 comes from columns 4 and 5, which are black in both rows, and black is
    // written as four zero bytes.
    EXPECT_EQ(halved->texels[2], 0u);
}

// A dimension is 1 to 16384 in decimal digits with at most one leading plus. Leading zeros do not
// mean octal: "0016" is 16. 4294967297 is 2^32 + 1, which would pass as 1 if the value wrapped at
// 32 bits.
TEST(RadianceHdr, ParseDimension) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"1", 1u},          {"+16384", 16384u},  {"0016", 16u},     {"16384", 16384u}, {"16385", std::nullopt},
        {"0", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"-5", std::nullopt}, {"", std::nullopt},
        {"1e3", std::nullopt}, {"++1", std::nullopt}, {"99999999999", std::nullopt}, {"4294967297", std::nullopt},
    };
    for (const auto& [token, expected] : cases) EXPECT_EQ(radiance::parse_dimension(token), expected) << token;
}

}  // namespace
}  // namespace radiance_test

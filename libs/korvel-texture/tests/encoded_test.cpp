// PNG and JPEG sources decoded to RGBA: every PNG profile against libpng's own readings, the
// refusals with their texts, JPEG against a bare libjpeg reading, and every real PNG file.

#include "korvel_texture/texture/encoded.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "korvel_testkit/image_reference.hpp"
#include "korvel_testkit/jpeg_writer.hpp"
#include "korvel_testkit/png_writer.hpp"

namespace encoded_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_texture;
namespace encoded = korvel_texture::texture::encoded;
namespace png = korvel_testkit::png;
namespace jpeg = korvel_testkit::jpeg;
namespace reference = korvel_testkit::image_reference;

// PNG and JPEG files written by the test kit, or read from a directory of real ones, are decoded
// to RGBA and compared with what libpng and libjpeg read from the same bytes. For PNG one helper
// does the whole comparison, taking the size from the file's header and giving the decoder a
// budget of exactly the output's length. Refusals are tables of file, declared size, budget and
// full message, run through one loop for both decoders. The constant here is a budget of 1 GiB,
// for cases meant to fail for another reason.
constexpr std::uint64_t plenty = 1ull << 30;

// One call that must fail, with the exact text expected. The declared size is kept apart from the
// file so that the two can disagree.
struct Refusal {
    const char* name;
    Bytes file;
    Extent declared;
    std::uint64_t budget;
    std::string message;
};

using Decoder = TextResult<std::vector<std::uint8_t>> (*)(std::span<const std::uint8_t>, Extent, std::uint64_t);

// A fatal assertion leaves this function, so a case that unexpectedly decodes skips the rest of
// its table; a wrong text is reported and the loop goes on.
void expect_refusals(Decoder decode, std::span<const Refusal> cases) {
    for (const Refusal& c : cases) {
        const auto decoded = decode(c.file, c.declared, c.budget);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), c.message) << c.name;
    }
}

// Reads four bytes, high byte first, as PNG stores its numbers. They are widened before shifting,
// since a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller must make sure
// that the bytes exist.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The size a PNG file's IHDR gives.
Extent header_extent(const Bytes& file) { return {be32(file, 16), be32(file, 20)}; }

// libpng's own reading as RGBA: the simplified reader for 8-bit files, the expanded samples cut
// to their high byte for 16-bit ones (the simplified reader would take those for linear light).
std::optional<Bytes> libpng_rgba(const Bytes& file) {
    const Bytes plain = reference::without_colour_chunks(file);
    // Byte 24 is the bit depth in IHDR: 8 bytes of signature, 8 of chunk length and type, then 4
    // each for width and height.
    if (file[24] != 16) {
        auto rgba = reference::png_simplified_rgba(plain);
        if (!rgba) return std::nullopt;
        return std::move(rgba->pixels);
    }
    const auto read = reference::png_expanded_samples(plain);
    // An empty result means that libpng refused the file, which the caller reports separately from
    // differing pixels.
    if (!read) return std::nullopt;
    Bytes out;
    const std::size_t n = static_cast<std::size_t>(read->channels);
    // Samples are interleaved, so a step of one pixel is the channel count.
    for (std::size_t at = 0; at < read->samples.size(); at += n) {
        const auto high = [&](std::size_t i) { return static_cast<std::uint8_t>(read->samples[at + i] >> 8); };
        // One or two channels are grey, repeated into red, green and blue; the second or fourth
        // channel, where present, is alpha, and otherwise alpha is 255. A sample of 0x12FF becomes
        // 0x12, cut and not rounded.
        if (n <= 2)
            out.insert(out.end(), {high(0), high(0), high(0), n == 2 ? high(1) : std::uint8_t{255}});
        else
            out.insert(out.end(), {high(0), high(1), high(2), n == 4 ? high(3) : std::uint8_t{255}});
    }
    return out;
}

// The fatal assertions return from this helper alone, so a caller looping over files goes on to
// the next one. `what` is attached to every failure, as the lines reported are the same for all
// files.
void expect_like_libpng(const Bytes& file, const std::string& what) {
    SCOPED_TRACE(what);
    const Extent extent = header_extent(file);
    // The width is widened first so that the product is computed in 64 bits. With no byte to spare
    // in the budget, a decoder that counted more than the RGBA output would be refused.
    const auto ours = encoded::decode_png(file, extent, std::uint64_t{extent.width} * extent.height * 4);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    const auto theirs = libpng_rgba(file);
    ASSERT_TRUE(theirs.has_value()) << "libpng refused the file";
    ASSERT_EQ(ours->size(), theirs->size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both images.
    EXPECT_TRUE(*ours == *theirs) << "pixels differ";
}

TEST(DecodePng, EveryProfileInterlacedOrNotMatchesLibpng) {
    const std::pair<std::uint8_t, std::vector<int>> profiles[] = {
        {png::colour::grey, {1, 2, 4, 8, 16}},  {png::colour::grey_alpha, {8, 16}}, {png::colour::rgb, {8, 16}},
        {png::colour::rgba, {8, 16}},          {png::colour::indexed, {1, 2, 4, 8}},
    };
    for (const auto& [type, depths] : profiles)
        for (const int depth : depths)
            for (const bool interlaced : {false, true}) {
                // 13 × 7 is no multiple of 8 either way, so rows of 1-, 2- and 4-bit samples end
                // inside a byte (13, 26 and 52 bits) and the Adam7 passes cover incomplete 8 × 8
                // tiles.
                png::Picture picture = png::pattern(type, static_cast<std::uint8_t>(depth), 13, 7);
                picture.interlaced = interlaced;
                expect_like_libpng(png::write(picture), "type " + std::to_string(type) + " depth " +
                                                            std::to_string(depth) + (interlaced ? " Adam7" : ""));
            }
}

TEST(DecodePng, TransparencyChunksBecomeAlpha) {
    // Indexed: alpha for the first entries; grey and RGB: the one transparent value.
    png::Picture indexed = png::pattern(png::colour::indexed, 4, 9, 5);
    // Four alphas for a palette that 4-bit indices can make longer; entries past the fourth count
    // as opaque.
    indexed.transparency = Bytes{0, 128, 255, 17};
    expect_like_libpng(png::write(indexed), "indexed");
    png::Picture grey = png::pattern(png::colour::grey, 2, 9, 5);
    // The transparent value takes two bytes whatever the depth and is given in the file's own
    // samples: here 1 of 0 to 3, not the 85 it is scaled to.
    grey.transparency = Bytes{0, 1};
    expect_like_libpng(png::write(grey), "grey 2-bit");
    png::Picture rgb = png::pattern(png::colour::rgb, 8, 9, 5);
    // Taking the colour of the first pixel makes sure that at least one pixel matches.
    rgb.transparency = Bytes{0, rgb.samples[0], 0, rgb.samples[1], 0, rgb.samples[2]};
    expect_like_libpng(png::write(rgb), "rgb");

    // 16-bit grey: the transparent value is matched on all 16 bits, then cut to its high byte.
    const png::Picture grey16{.width = 3, .height = 1, .colour_type = png::colour::grey, .bit_depth = 16,
                              .samples = {0x1234, 0x12FF, 0xABCD}, .transparency = Bytes{0x12, 0x34}};
    const auto decoded = encoded::decode_png(png::write(grey16), {3, 1}, 12);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // The first two samples both become 0x12, but the first alone equals 0x1234 and gets alpha 0.
    // Matching after the cut would make both transparent.
    EXPECT_EQ(*decoded, (Bytes{0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}));
}

TEST(DecodePng, Refusals) {
    const Bytes file = png::write(png::pattern(png::colour::rgb, 8, 256, 256));
    Bytes bad_crc = png::write(png::pattern(png::colour::grey, 8, 4, 4));
    // The closing IEND chunk is 12 bytes long, so the 13th byte from the end is the last of the
    // CRC before it. Flipping one bit is sure to make it wrong.
    bad_crc[bad_crc.size() - 13] ^= 1;  // the last IDAT chunk's CRC
    // The declared size is held to the limit before it is compared with the file: 8193 × 256
    // differs from the file too, yet gets the limit's text. To reach the codec's own limit, the
    // 8193-wide file is declared 8192 wide.
    const Refusal cases[] = {
        {"256 × 256 declared 256 × 128", file, {256, 128}, plenty, "PNG dimensions differ from the declared texture size"},
        {"declared 8193 wide", file, {8193, 256}, plenty, "Texture dimensions exceed the 8192-pixel limit"},
        {"budget one byte short", file, {256, 256}, 256 * 256 * 4 - 1, "Decoded texture budget exceeded"},
        {"not a PNG", korvel_testkit::ascii("GIF89a and some more bytes"), {4, 4}, plenty,
         "PNG: Not a PNG file"},
        {"wider than the codec's limit", png::write(png::pattern(png::colour::grey, 1, 8193, 1)), {8192, 1}, plenty,
         "PNG: Invalid IHDR data"},  // after its warning "Image width exceeds user limit in IHDR"
        {"image data cut short", Bytes(file.begin(), file.begin() + 200), {256, 256}, plenty,
         "PNG: unexpected end of PNG data"},
        {"damaged image data", bad_crc, {4, 4}, plenty, "PNG: IDAT: CRC error"},
    };
    expect_refusals(encoded::decode_png, cases);
}

TEST(ExpandSamples, GreyAndColourWithAndWithoutAlpha) {
    // The last argument is the length of the output in bytes: two grey samples make two pixels, 8
    // bytes.
    EXPECT_EQ(encoded::expand_samples(Bytes{7, 9}, 1, 8), (Bytes{7, 7, 7, 255, 9, 9, 9, 255}));
    EXPECT_EQ(encoded::expand_samples(Bytes{7, 9}, 2, 4), (Bytes{7, 7, 7, 9}));
    EXPECT_EQ(encoded::expand_samples(Bytes{1, 2, 3}, 3, 4), (Bytes{1, 2, 3, 255}));
    EXPECT_EQ(encoded::expand_samples(Bytes{1, 2, 3, 4}, 4, 4), (Bytes{1, 2, 3, 4}));
    const std::string mismatch = "PNG sample count differs from its dimensions";
    EXPECT_EQ(encoded::expand_samples(Bytes{1, 2, 3}, 2, 8).error(), mismatch);  // not whole pixels
    EXPECT_EQ(encoded::expand_samples(Bytes{1, 2, 3}, 3, 8).error(), mismatch);  // one pixel, two expected
    // Zero channels and zero bytes would agree with each other, but samples cannot be divided into
    // pixels of no channels, so this is refused like any other mismatch.
    EXPECT_EQ(encoded::expand_samples(Bytes{1, 2, 3}, 0, 0).error(), mismatch);
}

std::vector<std::uint8_t> libjpeg_rgba(const Bytes& file) {
    const auto rgb = reference::libjpeg_rgb(file);
    std::vector<std::uint8_t> out;
    // A failed reading gives an empty vector, which cannot equal a decoded picture, so the
    // comparison fails instead of passing unnoticed.
    if (!rgb) return out;
    for (std::size_t i = 0; i < rgb->pixels.size(); i += 3)
        out.insert(out.end(), {rgb->pixels[i], rgb->pixels[i + 1], rgb->pixels[i + 2], 255});
    return out;
}

TEST(DecodeJpeg, MatchesLibjpegWithOpaqueAlpha) {
    // 40 × 24 fills whole 8 × 8 blocks, whereas 33 × 17 and 16 × 9 end in partial ones whose
    // padding must be dropped.
    jpeg::Picture progressive = jpeg::pattern(40, 24);
    progressive.progressive = true;
    const std::pair<const char*, jpeg::Picture> pictures[] = {
        {"rgb", jpeg::pattern(33, 17)}, {"grey", jpeg::pattern(16, 9, 1)}, {"progressive", progressive}};
    for (const auto& [name, picture] : pictures) {
        const Bytes file = jpeg::write(picture);
        const auto decoded = encoded::decode_jpeg(file, {picture.width, picture.height},
                                                  std::uint64_t{picture.width} * picture.height * 4);
        ASSERT_TRUE(decoded.has_value()) << name << ": " << decoded.error();
        // Byte for byte, with no tolerance. The grey picture is compared as RGB too, since the
        // reference gives three samples per pixel.
        EXPECT_TRUE(*decoded == libjpeg_rgba(file)) << name;
    }
}

TEST(DecodeJpeg, Refusals) {
    const Bytes file = jpeg::write(jpeg::pattern(32, 16));
    // A height of 0 gets the same text as one above the limit, ahead of the comparison with the
    // file. The CMYK file is declared at its true size with ample budget, so the refusal is the
    // codec's.
    const Refusal cases[] = {
        {"32 × 16 declared 32 × 32", file, {32, 32}, plenty, "JPEG dimensions differ from the declared texture size"},
        {"declared 0 high", file, {32, 0}, plenty, "Texture dimensions exceed the 8192-pixel limit"},
        {"budget one byte short", file, {32, 16}, 32 * 16 * 4 - 1, "Decoded texture budget exceeded"},
        {"CMYK", jpeg::write(jpeg::pattern(8, 8, 4)), {8, 8}, plenty, "JPEG: Unsupported color conversion request"},
        {"not a JPEG", korvel_testkit::ascii("GIF89a"), {8, 8}, plenty, "JPEG: Not a JPEG file: starts with 0x47 0x49"},
    };
    expect_refusals(encoded::decode_jpeg, cases);
}

// Every PNG made by other programs decodes at its header's size like libpng reads it, or fails
// with the codec's text.
TEST(RealPng, EveryFileDecodesAtItsHeadersSize) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !std::filesystem::is_directory(*root / "png"))
        GTEST_SKIP() << "no real PNG files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    // Files expected to fail, by name, with the text they must give. They are left out of the
    // comparison, which requires both readers to succeed.
    const std::map<std::string, std::string> failing = {
        {"png-001-xcrn0g04.png", "PNG: PNG file corrupted by ASCII conversion"},
    };
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "png")) {
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().filename().string();
        // Counted before the known failures branch off, so they are included.
        ++seen;
        const Bytes file = korvel_testkit::read_file(entry.path());
        if (const auto known = failing.find(name); known != failing.end()) {
            const Extent extent = header_extent(file);
            EXPECT_EQ(encoded::decode_png(file, extent, plenty).error(), known->second) << name;
            continue;
        }
        expect_like_libpng(file, name);
    }
    // Without this a directory holding no PNG files would pass with nothing tested.
    EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace encoded_test

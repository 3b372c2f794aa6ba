// Pictures stored in projects: PNG and JPEG decoding against the decoders' own readings, the
// limits and profile refusals with their texts, and box-filter reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <zlib.h>

#include "image/decoders.hpp"
#include "korvel_testkit/image_reference.hpp"
#include "korvel_testkit/jpeg_writer.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/image/file.hpp"
#include "real_png.hpp"

namespace image_test {
namespace {

using korvel_testkit::Bytes;
using namespace korvel_vuve;
namespace png = korvel_testkit::png;
namespace jpeg = korvel_testkit::jpeg;
namespace reference = korvel_testkit::image_reference;

// Shared by the refusals for colour type and depth, interlacing, tRNS and animation. A pixel that
// is not opaque has its own text, because it can be found only after the samples have been read.
constexpr std::string_view profile_text =
    "PNG needs noninterlaced 8-bit RGB/opaque RGBA or 1/2/4/8-bit indexed/grayscale; no transparency or animation";

// Kinds are compared by name so that a failed check prints a readable word. The ASSERT ends this
// helper alone, and its message reads the picture just when there is one.
void expect_failure(const VuveResult<image::RgbImage>& result, VuveErrorKind kind, std::string_view message) {
    ASSERT_FALSE(result.has_value()) << "decoded " << result->width << "x" << result->height;
    EXPECT_EQ(kind_name(result.error().kind), kind_name(kind));
    EXPECT_EQ(result.error().message, message);
}

// The reference reading can itself refuse a file and then returns no picture. That is reported on
// its own, so a refusal by the reference is not mistaken for a difference in pixels.
void expect_same_as(const image::RgbImage& ours, const std::optional<reference::Rgb>& theirs) {
    ASSERT_TRUE(theirs.has_value()) << "the reference reading refused the picture";
    EXPECT_EQ(ours.width, theirs->width);
    EXPECT_EQ(ours.height, theirs->height);
    EXPECT_TRUE(ours.pixels == theirs->pixels) << "pixels differ";
}

// Every profile the decoder accepts, at odd sizes so that packed rows end inside a byte, with
// every filter, against libpng's own reading to RGB.
TEST(PngDecode, AcceptedProfilesEqualLibpng) {
    const struct {
        std::uint8_t colour_type;
        std::uint8_t depth;
    } profiles[] = {
        {png::colour::grey, 1},    {png::colour::grey, 2},    {png::colour::grey, 4},    {png::colour::grey, 8},
        {png::colour::indexed, 1}, {png::colour::indexed, 2}, {png::colour::indexed, 4}, {png::colour::indexed, 8},
        {png::colour::rgb, 8},     {png::colour::rgba, 8},
    };
    for (const auto& profile : profiles) {
        // At 13 pixels a 1-bit row fills 2 bytes and leaves 3 bits over, a 2-bit row fills 4 and
        // leaves 6 bits, and a 4-bit row fills 7 and leaves 4. A width of 64 ends on a byte at
        // each of these depths, and 1 x 1 is the smallest picture.
        for (const auto& [width, height] : {std::pair{13u, 7u}, std::pair{1u, 1u}, std::pair{64u, 33u}}) {
            SCOPED_TRACE(::testing::Message() << "colour type " << int(profile.colour_type) << ", depth "
                                            << int(profile.depth) << ", " << width << "x" << height);
            const Bytes file = png::write(png::pattern(profile.colour_type, profile.depth, width, height));
            const auto decoded = image::decode_embedded_image(file);
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
            ASSERT_EQ(decoded->pixels.size(), std::size_t{width} * height * 3);
            expect_same_as(*decoded, reference::png_simplified(file));
        }
    }
}

TEST(PngDecode, LayoutOfTheDataDoesNotMatter) {
    png::Picture picture = png::pattern(png::colour::rgb, 8, 40, 30);
    const auto whole = image::decode_embedded_image(png::write(picture));
    ASSERT_TRUE(whole.has_value());
    // From here the file changes but the samples do not: the data is cut into 7-byte chunks,
    // stored without compression and left unfiltered, with two ancillary chunks added. A decoder
    // that relied on one data chunk, or let those extra chunks touch the pixels, would give a
    // different picture.
    picture.idat_bytes = 7;
    picture.deflate = png::Deflate::Stored;
    picture.filters = false;
    picture.extra_chunks = {{"tEXt", korvel_testkit::ascii("Comment\0x")}, {"pHYs", Bytes(9, 0)}};
    const auto split = image::decode_embedded_image(png::write(picture));
    ASSERT_TRUE(split.has_value()) << split.error().message;
    EXPECT_EQ(*split, *whole);
}

TEST(PngDecode, GreyLevelsSpanTheByte) {
    // A sample is scaled by 255 / (2^depth - 1), so black and white reach 0 and 255 exactly: the
    // step is 255 at 1 bit, 255 / 3 = 85 at 2 bits and 255 / 15 = 17 at 4 bits. Shifting the bits
    // up instead would leave 2-bit white at 192.
    const struct {
        std::uint8_t depth;
        std::set<std::uint8_t> values;
    } cases[] = {
        {1, {0, 255}},
        {2, {0, 85, 170, 255}},
        {4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.depth));
        const auto decoded = image::decode_embedded_image(png::write(png::pattern(png::colour::grey, c.depth, 31, 9)));
        ASSERT_TRUE(decoded.has_value());
        // Equality of the sets checks both directions: no value outside the list appears, and each
        // listed level occurs somewhere in the 31 x 9 picture.
        EXPECT_EQ(std::set<std::uint8_t>(decoded->pixels.begin(), decoded->pixels.end()), c.values);
    }
}

TEST(PngDecode, OpaqueRgbaKeepsItsColours) {
    png::Picture picture = png::pattern(png::colour::rgba, 8, 3, 2);
    const auto decoded = image::decode_embedded_image(png::write(picture));
    ASSERT_TRUE(decoded.has_value());
    // The expected bytes are the samples with each fourth one, alpha, left out: 3 x 2 pixels have
    // 24 samples and leave 18 bytes. The colours must come through unchanged, neither blended nor
    // multiplied by alpha.
    Bytes expected;
    for (std::size_t i = 0; i < picture.samples.size(); ++i)
        if (i % 4 != 3) expected.push_back(static_cast<std::uint8_t>(picture.samples[i]));
    EXPECT_EQ(decoded->pixels, expected);
}

// The picture is taken by value, so changing it leaves the caller's base picture as it was; the
// refusal table derives many cases from one indexed picture this way.
png::Picture with(png::Picture picture, const std::function<void(png::Picture&)>& change) {
    change(picture);
    return picture;
}

// The size is in bytes, not entries, so that palettes which are no whole number of RGB entries can
// be made: 768 bytes are 256 entries, 771 are one entry too many, and 10 stop inside the fourth.
// Values wrap after 255.
Bytes palette_of(std::size_t bytes) {
    Bytes out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(i);
    return out;
}

// Every refusal of the profile, the palette and the dimensions under the embedded limits.
TEST(PngDecode, RefusalsUnderTheEmbeddedLimits) {
    const auto indexed = png::pattern(png::colour::indexed, 8, 8, 8);
    // Rows with an empty message must decode; their kind is a filler that is not looked at. A tRNS
    // chunk is refused for being there, even if it makes nothing transparent. The 9-byte palette
    // is valid in itself, with three entries, and fails when a pixel asks for a later one. In the
    // alpha case sample 4 * 9 + 3 = 39 belongs to pixel 9 of 16, so checking the first pixel would
    // not be enough.
    const struct {
        std::string_view name;
        png::Picture picture;
        VuveErrorKind kind;
        std::string_view message;  // empty: decodes
    } cases[] = {
        {"1024 x 1024", png::pattern(png::colour::grey, 1, 1024, 1024), VuveErrorKind::Internal, ""},
        {"1025 x 1", png::pattern(png::colour::grey, 8, 1025, 1), VuveErrorKind::ResourceLimit,
         "PNG dimensions/pixel limit exceeded"},
        {"1 x 1025", png::pattern(png::colour::grey, 8, 1, 1025), VuveErrorKind::ResourceLimit,
         "PNG dimensions/pixel limit exceeded"},
        {"grey with alpha", png::pattern(png::colour::grey_alpha, 8, 4, 4), VuveErrorKind::Unsupported, profile_text},
        {"16-bit grey", png::pattern(png::colour::grey, 16, 4, 4), VuveErrorKind::Unsupported, profile_text},
        {"16-bit RGB", png::pattern(png::colour::rgb, 16, 4, 4), VuveErrorKind::Unsupported, profile_text},
        {"16-bit RGBA", png::pattern(png::colour::rgba, 16, 4, 4), VuveErrorKind::Unsupported, profile_text},
        {"4-bit RGB", png::pattern(png::colour::rgb, 4, 4, 4), VuveErrorKind::Unsupported, profile_text},
        {"Adam7", with(png::pattern(png::colour::rgb, 8, 9, 9), [](auto& p) { p.interlaced = true; }),
         VuveErrorKind::Unsupported, profile_text},
        {"Adam7 1-bit grey", with(png::pattern(png::colour::grey, 1, 9, 9), [](auto& p) { p.interlaced = true; }),
         VuveErrorKind::Unsupported, profile_text},
        {"tRNS that makes nothing transparent",
         with(png::pattern(png::colour::rgb, 8, 4, 4), [](auto& p) { p.transparency = Bytes{0, 1, 0, 2, 0, 3}; }),
         VuveErrorKind::Unsupported, profile_text},
        {"tRNS of a palette", with(indexed, [](auto& p) { p.transparency = Bytes{255}; }), VuveErrorKind::Unsupported,
         profile_text},
        {"acTL", with(png::pattern(png::colour::rgb, 8, 4, 4), [](auto& p) { p.animation = std::pair{1u, 0u}; }),
         VuveErrorKind::Unsupported, profile_text},
        {"palette of 768 bytes", with(indexed, [](auto& p) { p.palette = palette_of(768); }), VuveErrorKind::Internal, ""},
        {"palette of 771 bytes", with(indexed, [](auto& p) { p.palette = palette_of(771); }), VuveErrorKind::Malformed,
         "invalid PNG palette"},
        {"palette of 0 bytes", with(indexed, [](auto& p) { p.palette = Bytes{}; }), VuveErrorKind::Malformed,
         "invalid PNG palette"},
        {"palette of 10 bytes", with(indexed, [](auto& p) { p.palette = palette_of(10); }), VuveErrorKind::Malformed,
         "invalid PNG palette"},
        {"no palette", with(indexed, [](auto& p) { p.palette.reset(); }), VuveErrorKind::Malformed,
         "invalid PNG palette"},
        {"index past a short palette", with(indexed, [](auto& p) { p.palette = palette_of(9); }),
         VuveErrorKind::Malformed, "PNG palette index out of range"},
        {"palette on an RGB picture is ignored",
         with(png::pattern(png::colour::rgb, 8, 4, 4), [](auto& p) { p.palette = palette_of(10); }),
         VuveErrorKind::Internal, ""},
        {"alpha 254", with(png::pattern(png::colour::rgba, 8, 4, 4), [](auto& p) { p.samples[4 * 9 + 3] = 254; }),
         VuveErrorKind::Unsupported, "PNG transparency is outside the opaque raster profile"},
        // The dimensions come first, then the profile, then the palette.
        {"too wide and 16-bit", png::pattern(png::colour::rgb, 16, 1025, 1), VuveErrorKind::ResourceLimit,
         "PNG dimensions/pixel limit exceeded"},
        {"Adam7 with a bad palette",
         with(indexed, [](auto& p) { p.interlaced = true, p.palette = palette_of(10); }), VuveErrorKind::Unsupported,
         profile_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = png::write(c.picture);
        const auto decoded = image::decode_embedded_image(file);
        if (c.message.empty()) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
            // Accepted pictures are compared in full, so the indexed picture with 256 entries and
            // the RGB picture with an ignored palette must also have the right colours.
            expect_same_as(*decoded, reference::png_simplified(file));
        } else {
            expect_failure(decoded, c.kind, c.message);
        }
    }
}

// Works on a copy, and at() throws for a position outside the data, so a wrong offset in a case
// stops the test instead of writing past the buffer.
Bytes corrupt(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// The size must not exceed the length of the input, since the end iterator is formed without a
// check.
Bytes cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); }

// Inputs that are not whole PNG pictures: ours or libpng's description behind "PNG: ".
TEST(PngDecode, DamagedInput) {
    const Bytes good = png::write(png::pattern(png::colour::rgb, 8, 16, 16));
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), so
    // this file is 33 bytes long. The offsets in the cases below build on that 33.
    const Bytes header_only = [] {
        Bytes out = png::signature();
        const Bytes ihdr = png::ihdr(4, 4, 8, png::colour::rgb);
        out.insert(out.end(), ihdr.begin(), ihdr.end());
        return out;
    }();
    const auto then = [](Bytes out, const Bytes& more) {
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    // Byte 32 is the last of the header's CRC, and flipping a bit with ^ 1 is sure to change it.
    // The gAMA chunk has 13 data bytes like IHDR, so the type is what gives it away. The cut tEXt
    // chunk keeps 30 of its 52 bytes. Offset 33 + 8 + 2 skips the header and the next chunk's
    // length and type, and lands on the third byte of its data.
    const struct {
        std::string_view name;
        Bytes input;
        std::string_view message;  // the whole text, or its start when it ends in "*"
    } cases[] = {
        {"two bytes", Bytes{0x89, 'P'}, "PNG: truncated PNG header"},
        {"JPEG with a damaged first byte", corrupt(jpeg::write(jpeg::pattern(8, 8)), 0, 0xFE), "PNG: PNG signature mismatch"},
        {"damaged signature", corrupt(good, 4, 0x0A), "PNG: PNG signature mismatch"},
        {"other first chunk", then(png::signature(), png::chunk("gAMA", Bytes(13, 0))), "PNG: PNG does not start with IHDR"},
        {"damaged header CRC", corrupt(good, 32, good[32] ^ 1), "PNG: PNG header CRC mismatch"},
        {"zero width", then(png::signature(), png::ihdr(0, 4, 8, png::colour::rgb)),
         "PNG: PNG header dimensions out of range"},
        {"header only", header_only, "PNG: PNG ends before its image data"},
        {"IEND before IDAT", then(header_only, png::chunk("IEND", {})), "PNG: PNG has no image data"},
        {"chunk cut short", cut(then(header_only, png::chunk("tEXt", Bytes(40, 'a'))), 33 + 30),
         "PNG: truncated PNG chunk"},
        {"image data cut short", cut(good, good.size() - 40), "PNG: *"},
        {"damaged image data", corrupt(good, 33 + 8 + 2, 0xFF), "PNG: *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = image::decode_embedded_image(c.input);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(kind_name(decoded.error().kind), "Malformed");
        // A trailing star means that the rest of the wording is the decoder's own and is not
        // pinned. The star is dropped and the remainder compared as a prefix, so "PNG: *" asks for
        // a text that starts with "PNG: ".
        if (c.message.ends_with('*'))
            EXPECT_TRUE(decoded.error().message.starts_with(c.message.substr(0, c.message.size() - 1)))
                << decoded.error().message;
        else
            EXPECT_EQ(decoded.error().message, c.message);
    }
}

// The byte limits of other callers' records, each at its boundary.
TEST(PngDecode, CallerLimits) {
    const Bytes grey = png::write(png::pattern(png::colour::grey, 8, 10, 10));  // 100 raw bytes, 400 to expand
    const Bytes rgb = png::write(png::pattern(png::colour::rgb, 8, 10, 10));    // 300 raw bytes
    const image::DecodeLimits roomy{.max_encoded_bytes = 1 << 20, .max_decoded_bytes = 1 << 20,
                                    .decoder_memory_bytes = 1 << 20, .max_side = 64, .max_pixels = 4096};
    // Each case starts from the roomy limits and changes one field, so a refusal can be put down
    // to that field alone.
    const auto limits = [&](const std::function<void(image::DecodeLimits&)>& change) {
        image::DecodeLimits out = roomy;
        change(out);
        return out;
    };
    // Grey is checked twice against max_decoded_bytes. The raw frame needs 100 bytes, and
    // expansion is counted at 4 bytes a pixel, 400 in all. At 399 the frame fits but the expansion
    // does not; at 99 both are too large, and the text shows that the frame is checked first. RGB
    // needs no expansion, so its 300 bytes are the whole demand.
    const struct {
        std::string_view name;
        // A reference, so the cases do not copy the encoded files; grey and rgb must outlive the
        // table.
        const Bytes& input;
        image::DecodeLimits limits;
        std::string_view message;  // empty: decodes; "PNG: *": any decoder text
    } cases[] = {
        {"encoded size at the limit", rgb, limits([&](auto& l) { l.max_encoded_bytes = rgb.size(); }), ""},
        {"encoded size one over", rgb, limits([&](auto& l) { l.max_encoded_bytes = rgb.size() - 1; }),
         "PNG encoded input limit exceeded"},
        {"pixels at the limit", rgb, limits([](auto& l) { l.max_pixels = 100; }), ""},
        {"pixels one over", rgb, limits([](auto& l) { l.max_pixels = 99; }), "PNG dimensions/pixel limit exceeded"},
        {"side one over", rgb, limits([](auto& l) { l.max_side = 9; }), "PNG dimensions/pixel limit exceeded"},
        {"RGB frame at the limit", rgb, limits([](auto& l) { l.max_decoded_bytes = 300; }), ""},
        {"RGB frame one over", rgb, limits([](auto& l) { l.max_decoded_bytes = 299; }), "PNG decoded buffer limit exceeded"},
        {"grey expansion at the limit", grey, limits([](auto& l) { l.max_decoded_bytes = 400; }), ""},
        {"grey expansion one over", grey, limits([](auto& l) { l.max_decoded_bytes = 399; }),
         "PNG sample expansion exceeds pixel-buffer limit"},
        {"grey frame one over", grey, limits([](auto& l) { l.max_decoded_bytes = 99; }), "PNG decoded buffer limit exceeded"},
        {"decoder memory too small for the inflater", rgb, limits([](auto& l) { l.decoder_memory_bytes = 8192; }),
         "PNG: *"},
        {"decoder memory too small to start", rgb, limits([](auto& l) { l.decoder_memory_bytes = 64; }), "PNG: *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = image::decode(c.input, c.limits);
        if (c.message.empty()) {
            EXPECT_TRUE(decoded.has_value()) << decoded.error().message;
            continue;
        }
        ASSERT_FALSE(decoded.has_value());
        // Running out of decoder memory must count as a resource limit although its text starts
        // with "PNG: " like that of damaged data, which is Malformed. The kind therefore cannot be
        // told from the prefix.
        EXPECT_EQ(kind_name(decoded.error().kind), "ResourceLimit") << decoded.error().message;
        if (c.message == "PNG: *")
            EXPECT_TRUE(decoded.error().message.starts_with("PNG: ")) << decoded.error().message;
        else
            EXPECT_EQ(decoded.error().message, c.message);
    }
}

// A compressed text chunk that inflates far past the decoder's allowance costs no more than the
// allowance: libpng drops the chunk and the picture decodes.
TEST(PngDecode, DecoderMemoryBoundsCompressedText) {
    // Twenty million equal letters shrink to some twenty thousand bytes, as deflate reaches about
    // a thousand to one. The file stays far below the encoded size limit, and the cost would arise
    // only on inflating the chunk.
    const std::string text(20'000'000, 'a');
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes ztxt = korvel_testkit::ascii("Comment");
    // A zTXt chunk holds its keyword, a zero byte to end it, and a compression method, where 0
    // means deflate. The compressed text must start right after these two bytes.
    ztxt.insert(ztxt.end(), {0, 0});
    const std::size_t at = ztxt.size();
    // The buffer first gets the worst-case size; compress2 then stores the real length in size,
    // and the second resize trims the rest. Without it the chunk would end in unused zero bytes.
    ztxt.resize(at + size);
    ASSERT_EQ(compress2(ztxt.data() + at, &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9), Z_OK);
    ztxt.resize(at + size);
    png::Picture picture = png::pattern(png::colour::rgb, 8, 4, 4);
    picture.extra_chunks = {{"zTXt", ztxt}};
    const auto decoded = image::decode_embedded_image(png::write(picture));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->width, 4u);
}

TEST(PngDecode, ExpansionSteps) {
    // Three pixels of one bit leave five bits of each byte unused. Row 0 reads 1, 0, 1 from the
    // first byte and row 1 reads 0, 1, 0 from the second. Had the bits run on without a break, row
    // 1 would read 0, 0, 0. The third byte belongs to no row.
    const Bytes raw = {0b1010'0000, 0b0101'0000, 0xFF};
    // With a row length of 2, the bytes 7, 8, 9 hold one whole row; the 9 starts a second that is
    // incomplete, so that row stays black. Index 1 needs palette bytes 3 to 5, which a 5-byte
    // palette does not have. Four pixels count as 16 bytes against a limit of 15. 65536 x 65536 is
    // 2^32, one more than 32 bits can hold, and is refused whatever max_decoded allows.
    const struct {
        std::string_view name;
        Bytes raw;
        std::uint64_t row_length;
        std::uint32_t width, height;
        std::uint8_t depth, colour_type;
        Bytes palette;
        std::uint64_t max_decoded;
        std::string_view message;
        Bytes expected;
    } cases[] = {
        {"1-bit rows start on a byte", raw, 1, 3, 2, 1, png::colour::grey, {}, 1000, "",
         {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
        {"a trailing partial row is ignored", Bytes{7, 8, 9}, 2, 2, 2, 8, png::colour::grey, {}, 1000, "",
         {7, 7, 7, 8, 8, 8, 0, 0, 0, 0, 0, 0}},
        {"palette entries as R, G, B", Bytes{1, 0}, 2, 2, 1, 8, png::colour::indexed, {1, 2, 3, 4, 5, 6}, 1000, "",
         {4, 5, 6, 1, 2, 3}},
        {"index just past the palette", Bytes{2}, 1, 1, 1, 8, png::colour::indexed, {1, 2, 3, 4, 5, 6}, 1000,
         "PNG palette index out of range", {}},
        {"a palette cut inside an entry", Bytes{1}, 1, 1, 1, 8, png::colour::indexed, {1, 2, 3, 4, 5}, 1000,
         "PNG palette index out of range", {}},
        {"16-bit samples", Bytes(4), 4, 2, 1, 16, png::colour::grey, {}, 1000, "16-bit PNG samples are unsupported", {}},
        {"four bytes a pixel are counted", Bytes(4), 4, 2, 2, 8, png::colour::grey, {}, 15,
         "PNG sample expansion exceeds pixel-buffer limit", {}},
        {"sample count past 32 bits", Bytes{}, 0, 65536, 65536, 8, png::colour::grey, {}, ~0ull,
         "PNG sample count exceeds limit", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The step is called directly, so inputs can be tried that a whole file would not bring
        // this far, such as a buffer shorter than its rows or a picture size with no data behind
        // it.
        const auto out = image::expand_to_rgb(c.raw, c.row_length, c.width, c.height, c.depth, c.colour_type, c.palette,
                                              c.max_decoded);
        if (c.message.empty()) {
            ASSERT_TRUE(out.has_value()) << out.error().message;
            EXPECT_EQ(out->pixels, c.expected);
        } else {
            ASSERT_FALSE(out.has_value());
            EXPECT_EQ(out.error().message, c.message);
        }
    }
}

// The header reader on its own: the 33 bytes pinned by hand, and each refusal.
TEST(PngHeader, ReadsTheHandLaidFile) {
    const Bytes file = korvel_testkit::from_hex(png::grey_1x1_hex);
    const auto header = image::read_png_header(file);
    ASSERT_TRUE(header.has_value()) << header.error().message;
    // The comparison covers the whole header, so fields not named here must come out at their
    // defaults.
    EXPECT_EQ(*header, (image::PngHeader{.width = 1, .height = 1, .bit_depth = 8}));
    const auto decoded = image::decode_embedded_image(file);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    // The one grey sample 0x80 is repeated for red, green and blue.
    EXPECT_EQ(decoded->pixels, (Bytes{0x80, 0x80, 0x80}));
    // Thirty-two bytes lack just the last byte of the header's CRC, which is enough to refuse
    // them. The header reader gives the bare text; in whole decoding the same text appears behind
    // "PNG: ".
    EXPECT_EQ(kind_name(image::read_png_header(cut(file, 32)).error().kind), "Malformed");
    EXPECT_EQ(image::read_png_header(cut(file, 32)).error().message, "truncated PNG header");
}

// JPEG loses detail, so the result is compared with libjpeg's reading of the same file and not
// with the samples that were written. The widths 37 and 99 and the heights 5 and 40 include sizes
// that end inside a block, and 1024 x 1024 sits on the size limit.
TEST(JpegDecode, EqualsLibjpeg) {
    const struct {
        std::string_view name;
        jpeg::Picture picture;
    } cases[] = {
        {"RGB 1024 x 1024", jpeg::pattern(1024, 1024)},
        {"RGB 37 x 5", jpeg::pattern(37, 5)},
        {"greyscale", jpeg::pattern(64, 48, 1)},
        {"progressive", [] {
             auto p = jpeg::pattern(99, 40);
             p.progressive = true;
             return p;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = jpeg::write(c.picture);
        const auto decoded = image::decode_embedded_image(file);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        expect_same_as(*decoded, reference::libjpeg_rgb(file));
    }
}

TEST(JpegDecode, Limits) {
    // Pads a small picture to an exact file size, so the two cases around 4 MiB (4 * 1,048,576 =
    // 4,194,304 bytes) differ in length and not in what there is to decode.
    const auto padded = [](std::size_t size) {
        auto p = jpeg::pattern(64, 64);
        p.pad_to = size;
        return jpeg::write(p);
    };
    const Bytes small = jpeg::write(jpeg::pattern(16, 16));
    // A side of 1025 is Malformed here and not a ResourceLimit as for PNG, because the refusal
    // comes in the decoder's own words behind "JPEG: ". Code that tells the two kinds apart must
    // allow for this. The encoded size and the scan count have texts without that prefix.
    const struct {
        std::string_view name;
        Bytes input;
        VuveErrorKind kind;
        std::string_view message;  // empty: decodes; ending in "*": its start
    } cases[] = {
        {"4 MiB", padded(4'194'304), VuveErrorKind::Internal, ""},
        {"4 MiB and one byte", padded(4'194'305), VuveErrorKind::ResourceLimit, "JPEG encoded input limit exceeded"},
        {"1025 wide", jpeg::write(jpeg::pattern(1025, 8)), VuveErrorKind::Malformed,
         "JPEG: Maximum supported image dimension is 1024 pixels"},
        {"1025 high", jpeg::write(jpeg::pattern(8, 1025)), VuveErrorKind::Malformed,
         "JPEG: Maximum supported image dimension is 1024 pixels"},
        {"three bytes", Bytes{0xFF, 0xD8, 0xFF}, VuveErrorKind::Malformed, "JPEG: *"},
        {"cut inside the headers", cut(small, 100), VuveErrorKind::Malformed, "JPEG: *"},
        {"568 scans", [] {
             // The picture is only 16 x 16 but is split into 568 scans. Decoding work grows with
             // the number of scans, so neither the file size nor the dimensions would stop it, and
             // the limit of 500 has to.
             auto p = jpeg::pattern(16, 16);
             p.scan_per_coefficient = true;
             return jpeg::write(p);
         }(),
         VuveErrorKind::WorkLimit, "JPEG exceeds the 500-scan limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = image::decode_embedded_image(c.input);
        if (c.message.empty()) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
            // The padded file at the limit must also give the right pixels, so the padding may not
            // disturb the reading.
            expect_same_as(*decoded, reference::libjpeg_rgb(c.input));
            continue;
        }
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(kind_name(decoded.error().kind), kind_name(c.kind)) << decoded.error().message;
        if (c.message.ends_with('*'))
            EXPECT_TRUE(decoded.error().message.starts_with(c.message.substr(0, c.message.size() - 1)))
                << decoded.error().message;
        else
            EXPECT_EQ(decoded.error().message, c.message);
    }
}

// A raster of one value, with a buffer of exactly width * height * 3 bytes. Downscaling needs that
// length to match, and the tests that use this helper look at sizes and buffers rather than
// colours.
image::RgbImage raster(std::uint32_t width, std::uint32_t height, std::uint8_t value = 9) {
    return {Bytes(std::size_t{width} * height * 3, value), width, height};
}

TEST(Downscale, TargetSizes) {
    // One scale serves both sides, the smaller of the two ratios, and each result is rounded and
    // kept at 1 or more. 4000 x 1000 into 1000 x 1000 scales by 1/4 and gives 1000 x 250. 1 x 1000
    // into 10 x 10 scales by 1/100, and the width of 0.01 becomes 1. For 3 x 2 into 2 x 0 the
    // height limit counts as 1, the scale is 1/2, and 1.5 rounds up to 2.
    const struct {
        std::uint32_t width, height, box_width, box_height;
        std::uint32_t new_width, new_height;
    } cases[] = {
        {4000, 1000, 1000, 1000, 1000, 250},
        {1, 1000, 10, 10, 1, 10},
        {1000, 1, 10, 10, 10, 1},
        {3, 2, 2, 0, 2, 1},  // a maximum of 0 counts as 1
        {999, 1000, 100, 100, 100, 100},  // 99.9 rounds up, within the box
        {10, 10, 10, 10, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " into " << c.box_width << "x" << c.box_height);
        const auto out = image::downscale_to_fit(raster(c.width, c.height), c.box_width, c.box_height);
        EXPECT_EQ(out.width, c.new_width);
        EXPECT_EQ(out.height, c.new_height);
        EXPECT_EQ(out.pixels.size(), std::size_t{c.new_width} * c.new_height * 3);
    }
}

TEST(Downscale, BoxesAverageWithRounding) {
    // 3 × 1 into 2 × 1: boxes of columns [0, 1) and [1, 3).
    const image::RgbImage in{{10, 0, 255, 20, 1, 255, 31, 2, 254}, 3, 1};
    // The second box averages 25.5, 1.5 and 254.5, which round up to 26, 2 and 255; plain integer
    // division would give 25, 1 and 254. The first box holds a single column and keeps its values.
    const auto out = image::downscale_to_fit(in, 2, 1);
    EXPECT_EQ(out.pixels, (Bytes{10, 0, 255, 26, 2, 255}));  // (20 + 31 + 1) / 2, (1 + 2 + 1) / 2, (509 + 1) / 2
}

TEST(Downscale, UnchangedRastersKeepTheirBuffer) {
    // The last raster claims 20 x 20, which needs 1,200 bytes and does not fit the box, but has 7.
    // It must come back as it is, since averaging it would read past the end of the buffer.
    const struct {
        std::string_view name;
        image::RgbImage in;
    } cases[] = {
        {"inside the box", raster(10, 5)},
        {"no width", {Bytes{}, 0, 5}},
        {"buffer of the wrong length", {Bytes(7), 20, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The test works on a copy so that c.in remains for the final comparison. The buffer
        // address is noted before the move; finding the same address in the result shows that the
        // pixels were handed through and not copied.
        image::RgbImage in = c.in;
        const auto* buffer = in.pixels.data();
        const auto out = image::downscale_to_fit(std::move(in), 10, 10);
        EXPECT_EQ(out.pixels.data(), buffer);
        EXPECT_EQ(out, c.in);
    }
}

TEST(TextureSize, Table) {
    constexpr std::string_view refusal = "Texture dimensions exceed the 8192-pixel limit";
    // 8192 * 8192 * 4 = 268,435,456 bytes, so a side of exactly 8192 is allowed. One more on
    // either side is refused, and so is a side of 0, with the same text.
    EXPECT_EQ(texture::checked_rgba8_size(8192, 8192), 268'435'456u);
    EXPECT_EQ(texture::checked_rgba8_size(1, 1), 4u);
    EXPECT_EQ(texture::checked_rgba8_size(8193, 1).error(), refusal);
    EXPECT_EQ(texture::checked_rgba8_size(1, 8193).error(), refusal);
    EXPECT_EQ(texture::checked_rgba8_size(0, 16).error(), refusal);
}

TEST(EmbeddedFile, ReadsAndRefuses) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "picture.png", png::write(png::pattern(png::colour::rgb, 8, 5, 4)));
    const auto decoded = image::decode_embedded_file(dir / "picture.png");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->width, 5u);

    // One byte past 4 MiB: reading from a file must apply the same limit, and give the same text,
    // as decoding from memory.
    auto big = jpeg::pattern(8, 8);
    big.pad_to = 4'194'305;
    korvel_testkit::write_file(dir / "big.jpg", jpeg::write(big));
    EXPECT_EQ(image::decode_embedded_file(dir / "big.jpg").error().message, "JPEG encoded input limit exceeded");

    // A file that cannot be read is an Io error and not a damaged picture. The message must name
    // the path; what follows the last colon depends on the system and is left open.
    const auto missing = image::decode_embedded_file(dir / "missing.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(kind_name(missing.error().kind), "Io");
    EXPECT_TRUE(missing.error().message.starts_with("cannot read " + (dir / "missing.png").string() + ": "));
}

// Every PNG made by other programs: the outcome its header calls for, and a decoded picture equal
// to libpng's reading of its stored samples.
TEST(RealPng, EveryFileDecodesOrFailsAsItsHeaderSays) {
    const auto files = real_png::files();
    if (files.empty()) GTEST_SKIP() << real_png::skip_text;
    const std::string dims = "PNG dimensions/pixel limit exceeded";
    // Maps a file name to the message its decoding must give; the empty text stands for a picture
    // that decodes. Several of these files are refused for their dimensions, which the decoder
    // checks before the profile.
    const std::map<std::string, std::string> expected = {
        {"png-001-xcrn0g04.png", "PNG: PNG signature mismatch"},
        {"png-003-corner_mc_q_xi_event_65.png", dims},
        {"png-004-pdf_before_after_panel.png", dims},
        {"png-006-Diligencia_Final_Height_Map_(ASTER_30m).png", dims},
        {"png-007-DevOpsDays_Flat_2016.png", std::string(profile_text)},
        {"png-009-left_1-1.png", dims},
        {"png-010-top_1-1.png", dims},
        {"png-011-basi0g16.png", std::string(profile_text)},
        {"png-012-basi2c16.png", std::string(profile_text)},
        {"png-014-basn3p01.png", ""},
        {"png-015-basn6a16.png", std::string(profile_text)},
        {"png-017-tbbn3p08.png", std::string(profile_text)},
    };
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const Bytes file = korvel_testkit::read_file(path);
        const auto decoded = image::decode_embedded_image(file);
        real_png::expect_outcome(decoded, expected, name);
        // Chunks that describe colour are removed for the reference, because libpng's simplified
        // reading converts to sRGB by them, while the decoder returns the samples as stored. With
        // the chunks left in, a correct picture could seem to differ.
        if (decoded) expect_same_as(*decoded, reference::png_simplified(reference::without_colour_chunks(file)));
    }
}

}  // namespace
}  // namespace image_test

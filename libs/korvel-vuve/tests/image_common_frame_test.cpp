// The common raster tile's frame inflated whole: which pictures take that way, and for every
// picture the same outcome as libpng's row-by-row reading (pixels, or kind and text).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <zlib.h>

#include "image/decoders.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/raster.hpp"
#include "real_png.hpp"

namespace {

using korvel_testkit::Bytes;
using namespace korvel_vuve;
namespace png = korvel_testkit::png;
namespace sheet = korvel_testkit::raster_sheet;

// Room for every real file: only the reading itself is compared.
constexpr image::DecodeLimits roomy{
    .max_encoded_bytes = 1u << 30,
    .max_decoded_bytes = 1u << 30,
    .decoder_memory_bytes = 1u << 30,
    .max_side = 16384,
    .max_pixels = 1u << 28,
};

// Decodes the same bytes twice, with the whole-frame way allowed and with it switched off.
// Failures must agree in kind and text too, so callers cannot tell which way a picture went.
void expect_same_outcome(std::span<const std::uint8_t> file, const image::DecodeLimits& limits) {
    const auto whole = image::decode_with(file, limits, true);
    const auto rows = image::decode_with(file, limits, false);
    // The message is built just when the two outcomes differ. Exactly one of them then holds an
    // error, and the condition picks that one.
    ASSERT_EQ(whole.has_value(), rows.has_value()) << (whole ? rows.error().message : whole.error().message);
    if (rows) {
        EXPECT_EQ(whole->width, rows->width);
        EXPECT_EQ(whole->height, rows->height);
        EXPECT_TRUE(whole->pixels == rows->pixels) << "pixels differ";
    } else {
        EXPECT_EQ(kind_name(whole.error().kind), kind_name(rows.error().kind));
        EXPECT_EQ(whole.error().message, rows.error().message);
    }
}

// Whether the picture's frame is read at once, and what it holds then.
bool read_at_once(const Bytes& file, std::uint64_t working_memory = 1u << 30) {
    const auto chunks = image::scan_png_chunks(file);
    if (!chunks) return false;
    const image::PngHeader& h = chunks->header;
    // Three channels are assumed for colour types other than 6. For grey or indexed pictures the
    // buffer size is therefore nominal, which does no harm as long as read_common_frame turns
    // those pictures down.
    const std::size_t channels = h.colour_type == 6 ? 4 : 3;
    std::vector<std::uint8_t> raw(std::size_t{h.width} * h.height * channels);
    return image::read_common_frame(file, chunks->image_data, h, working_memory, raw);
}

// Pseudo-random pixels that use every branch of every filter.
png::Picture noisy(std::uint8_t colour_type, std::uint32_t width, std::uint32_t height) {
    png::Picture p{.width = width, .height = height, .colour_type = colour_type, .bit_depth = 8};
    const std::uint32_t channels = colour_type == png::colour::rgba ? 4 : 3;
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; i < width * height * channels; ++i) {
        // The fixed seed makes the picture the same on each run. The multiplication wraps at 32
        // bits, and the top byte is taken because the low bits of such a generator repeat after
        // short periods.
        state = state * 1103515245u + 12345u;
        // In an RGBA picture each fourth sample is alpha and is set to 255, so the picture stays
        // opaque and is not refused for transparency.
        p.samples.push_back(channels == 4 && i % 4 == 3 ? 255 : static_cast<std::uint16_t>(state >> 24));
    }
    return p;
}

// A picture laid by hand from its filtered rows, deflated with the given window.
Bytes by_hand(std::uint32_t width, std::uint32_t height, const Bytes& filtered, int window_bits = 15) {
    // Positive window bits produce a zlib stream, as PNG requires, and the window size is recorded
    // in its header: 15 declares 32 KiB and 14 declares 16 KiB.
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, which lets a single deflate call with Z_FINISH
    // complete the stream; the buffer is cut to the real length afterwards.
    Bytes stream(deflateBound(&z, static_cast<uLong>(filtered.size())));
    z.next_in = const_cast<Bytef*>(filtered.data());
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    deflate(&z, Z_FINISH);
    stream.resize(z.total_out);
    deflateEnd(&z);
    Bytes out = png::signature();
    for (const Bytes& part : {png::ihdr(width, height, 8, png::colour::rgb), png::chunk("IDAT", stream),
                              png::chunk("IEND", {})})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Rows of 3 × width bytes, each after its filter byte, the pixels running up from `first`.
Bytes filtered_rows(std::uint32_t width, std::uint32_t height, std::uint8_t filter) {
    // The bytes pushed here are already filtered, so the decoder derives the pixels from them by
    // undoing the filter. With filter 1, row 1 reads 1, 7, 20, 33 and so on. PNG defines filters 0
    // to 4, which makes 5 an unknown one.
    Bytes out;
    for (std::uint32_t y = 0; y < height; ++y) {
        out.push_back(filter);
        for (std::uint32_t i = 0; i < width * 3; ++i) out.push_back(static_cast<std::uint8_t>(y * 7 + i * 13));
    }
    return out;
}

// Four bytes more than the header calls for: 20 x 5 RGB needs 5 rows of 61 bytes, 305 in all, and
// the stream then inflates to 309.
Bytes with_extra(Bytes rows) {
    rows.insert(rows.end(), {1, 2, 3, 4});
    return rows;
}

// The IDAT chunk's last CRC byte changed.
Bytes damaged_crc(Bytes file) {
    const auto chunks = image::scan_png_chunks(file);
    // image_data is the position of the chunk's length field. Four length bytes and four type
    // bytes precede the data and four CRC bytes follow it, so the last CRC byte lies at length + 8
    // + 3 from here.
    const std::size_t at = chunks->image_data;
    const std::uint32_t length = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                 std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    file[at + 8 + length + 3] ^= 1;
    return file;
}

png::Picture with(png::Picture p, const std::function<void(png::Picture&)>& change) {
    change(p);
    return p;
}

TEST(PngCommonFrame, WhichPicturesTakeItAndTheSameOutcomeAsRowByRow) {
    // at_once says whether read_common_frame takes the picture, not whether it decodes. The
    // translucent RGBA picture is taken although its alpha is 7, so opacity is not judged there.
    // The short stream holds 4 rows, 244 bytes, where 305 are needed, and is left to libpng, which
    // then decides the outcome and its text.
    const struct {
        std::string name;
        Bytes file;
        bool at_once;
    } cases[] = {
        {"source tile", sheet::tile_png(512, 512, 5), true},
        {"shortened edge tile", sheet::tile_png(488, 88, 2), true},
        {"flat tile", sheet::flat_png(512, 512, {250, 250, 240}), true},
        {"noisy RGB tile", png::write(noisy(png::colour::rgb, 512, 512)), true},
        {"noisy opaque RGBA", png::write(noisy(png::colour::rgba, 61, 17)), true},
        {"one pixel", png::write(png::pattern(png::colour::rgb, 8, 1, 1)), true},
        {"data over many chunks", png::write(with(png::pattern(png::colour::rgb, 8, 64, 33), [](auto& p) { p.idat_bytes = 9; })),
         true},
        {"stored blocks", png::write(with(png::pattern(png::colour::rgba, 8, 40, 30), [](auto& p) {
             p.deflate = png::Deflate::Stored;
         })),
         true},
        {"translucent RGBA", png::write(with(noisy(png::colour::rgba, 8, 8), [](auto& p) { p.samples[3] = 7; })), true},
        {"indexed", png::write(png::pattern(png::colour::indexed, 8, 16, 16)), false},
        {"grey", png::write(png::pattern(png::colour::grey, 8, 16, 16)), false},
        {"16-bit RGB", png::write(png::pattern(png::colour::rgb, 16, 16, 16)), false},
        {"interlaced RGB", png::write(with(png::pattern(png::colour::rgb, 8, 16, 16), [](auto& p) { p.interlaced = true; })),
         false},
        {"every filter by hand", by_hand(20, 5, filtered_rows(20, 5, 4)), true},
        {"16 KiB window", by_hand(20, 5, filtered_rows(20, 5, 1), 14), false},
        {"data beyond the last row", by_hand(20, 5, with_extra(filtered_rows(20, 5, 2))), false},
        {"data short of the last row", by_hand(20, 5, Bytes(filtered_rows(20, 4, 3))), false},
        {"unknown filter", by_hand(20, 5, filtered_rows(20, 5, 5)), false},
        {"damaged image data CRC", damaged_crc(sheet::tile_png(64, 64, 1)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_at_once(c.file), c.at_once);
        expect_same_outcome(c.file, roomy);
        // The second set of limits is the one for tile images; where it refuses a picture, both
        // ways must refuse it with the same kind and text.
        expect_same_outcome(c.file, raster::limits::tile_image);
    }
}

// The filtered frame (and a joined stream) must fit the decoder's working memory beside what
// libpng's reading of the rows would take, or libpng reads the picture as before.
TEST(PngCommonFrame, WorkingMemoryBoundsTheFrame) {
    const Bytes whole = sheet::tile_png(100, 10, 3);
    // A row is 100 * 3 + 1 = 301 bytes, so ten rows take 3,010. The allowance beside them is
    // 65,536 + 2 * 428 = 66,392. The picture is taken at 69,402 bytes and left to libpng at
    // 69,401.
    const std::uint64_t filtered = 10 * (100 * 3 + 1), beside = 65'536 + 2 * (300 + 128);
    EXPECT_TRUE(read_at_once(whole, filtered + beside));
    EXPECT_FALSE(read_at_once(whole, filtered + beside - 1));
    // With 20 data bytes to a chunk the compressed stream is in pieces and must be joined first,
    // which needs memory of its own. The size of the whole file is more than the joined stream can
    // take, so adding it is enough.
    const Bytes split = png::write(with(png::pattern(png::colour::rgb, 8, 100, 10), [](auto& p) { p.idat_bytes = 20; }));
    EXPECT_FALSE(read_at_once(split, filtered + beside));
    EXPECT_TRUE(read_at_once(split, filtered + beside + split.size()));
    // A decoder held short of memory fails as it did.
    for (const std::uint64_t memory : {std::uint64_t{4096}, std::uint64_t{40'000}, filtered + beside}) {
        SCOPED_TRACE(memory);
        image::DecodeLimits limits = roomy;
        // The smallest allowances leave little or no room for libpng's own work, so this also
        // compares the failures that come from running out of memory.
        limits.decoder_memory_bytes = memory;
        expect_same_outcome(whole, limits);
    }
}

TEST(PngCommonFrame, RealFilesReadAsRowByRow) {
    const auto files = real_png::files();
    if (files.empty()) GTEST_SKIP() << real_png::skip_text;
    int at_once = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = korvel_testkit::read_file(path);
        at_once += read_at_once(file);
        expect_same_outcome(file, roomy);
        // The embedded limits are much tighter than the roomy ones, so large files reach the size
        // refusals here, and those must agree as well.
        expect_same_outcome(file, image::limits::embedded);
    }
    // The folder's large RGB and RGBA pictures take the new way.
    EXPECT_GE(at_once, 2);
}

}  // namespace

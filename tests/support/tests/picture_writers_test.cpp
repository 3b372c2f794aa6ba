// The PNG writer against a file laid out by hand and against libpng's own reading of every
// colour type, depth and interlacing it writes; the JPEG writer's padding.

#include "korvel_testkit/jpeg_writer.hpp"
#include "korvel_testkit/png_writer.hpp"

#include <gtest/gtest.h>

#include <setjmp.h>

#include <cstring>

#include <png.h>

namespace picture_writers_test {
namespace {

using korvel_testkit::Bytes;
namespace png = korvel_testkit::png;

// Checks written pictures in two ways: fixed bytes for a tiny PNG, and for the rest a round trip
// in which libpng decodes from memory and the samples are compared. The file and a read position
// travel through libpng as its opaque I/O pointer, which the read callback advances. A decoding
// error jumps back to the C-style reader, which returns 0, and the vector code around it turns
// that into an empty result. The JPEG check looks at the total size and the leading markers.
struct Reading {
    const Bytes* file;
    std::size_t at;
};

// The position never passes the end, so the subtraction cannot wrap, whereas adding the count to
// the position could overflow. png_error does not return: it jumps to the setjmp in libpng_rows_c,
// so a short file never reaches the copy.
void read_bytes(png_structp p, png_bytep out, std::size_t count) {
    auto* reading = static_cast<Reading*>(png_get_io_ptr(p));
    if (count > reading->file->size() - reading->at) png_error(p, "short");
    std::memcpy(out, reading->file->data() + reading->at, count);
    reading->at += count;
}

// libpng's low-level reading, interlace passes combined and packed samples one to a byte; holds
// only C objects across libpng's longjmp.
int libpng_rows_c(Reading* reading, png_bytepp rows) {
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // Both pointers are set before this point and not changed until cleanup, so they still have
    // defined values after a jump back.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        return 0;
    }
    png_set_read_fn(p, reading, read_bytes);
    png_read_info(p, info);
    png_set_packing(p);
    png_set_interlace_handling(p);
    // Applies the transformations requested above to the row layout, so they must be set before it
    // and the rows read after it.
    png_read_update_info(p, info);
    png_read_image(p, rows);
    // Reads on to the end chunk, so damage after the image data also makes the reading fail.
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    return 1;
}

std::vector<std::uint16_t> samples_libpng_reads(const png::Picture& picture, const Bytes& file) {
    const std::size_t per_row = std::size_t{picture.width} * png::channels(picture.colour_type);
    const std::size_t sample_bytes = picture.bit_depth == 16 ? 2 : 1;
    // Sized for unpacked samples: 11 × 13 RGBA at 16 bits is 44 samples or 88 bytes a row, 1144
    // bytes in all. The row pointers below point into this buffer, so it must not be resized while
    // libpng writes.
    Bytes pixels(per_row * sample_bytes * picture.height);
    std::vector<png_bytep> rows;
    for (std::uint32_t y = 0; y < picture.height; ++y) rows.push_back(pixels.data() + y * per_row * sample_bytes);
    Reading reading{&file, 0};
    if (libpng_rows_c(&reading, rows.data()) == 0) return {};
    std::vector<std::uint16_t> out;
    // PNG stores 16-bit samples high byte first, so bytes 12 34 become 0x1234 on a host of either
    // byte order.
    for (std::size_t i = 0; i < pixels.size(); i += sample_bytes)
        out.push_back(sample_bytes == 2 ? static_cast<std::uint16_t>(pixels[i] << 8 | pixels[i + 1]) : pixels[i]);
    return out;
}

TEST(PngWriter, MatchesTheHandLaidFile) {
    const png::Picture picture{.width = 1, .height = 1, .colour_type = png::colour::grey, .bit_depth = 8,
                               .samples = {0x80}, .filters = false, .deflate = png::Deflate::Stored};
    EXPECT_EQ(korvel_testkit::to_hex(png::write(picture)),
              korvel_testkit::to_hex(korvel_testkit::from_hex(png::grey_1x1_hex)));
}

TEST(PngWriter, LibpngReadsBackEverySample) {
    // The depths PNG allows for each colour type: 15 pairs, and 60 pictures with both interlacings
    // and both deflate modes.
    const struct {
        std::uint8_t colour_type;
        std::vector<std::uint8_t> depths;
    } types[] = {
        {png::colour::grey, {1, 2, 4, 8, 16}}, {png::colour::rgb, {8, 16}},      {png::colour::indexed, {1, 2, 4, 8}},
        {png::colour::grey_alpha, {8, 16}},    {png::colour::rgba, {8, 16}},
    };
    for (const auto& type : types)
        for (const std::uint8_t depth : type.depths)
            for (const bool interlaced : {false, true})
                for (const png::Deflate deflate : {png::Deflate::Zlib, png::Deflate::Stored}) {
                    SCOPED_TRACE(testing::Message() << "colour type " << int(type.colour_type) << ", depth " << int(depth)
                                                    << (interlaced ? ", Adam7" : "")
                                                    << (deflate == png::Deflate::Stored ? ", stored" : ""));
                    // Neither side is a multiple of eight, so Adam7 meets incomplete blocks at the
                    // edges, and at depth 1 a row of 11 pixels leaves five bits of its second byte
                    // unused.
                    png::Picture picture = png::pattern(type.colour_type, depth, 11, 13);
                    picture.interlaced = interlaced;
                    picture.deflate = deflate;
                    picture.idat_bytes = 50;
                    EXPECT_EQ(samples_libpng_reads(picture, png::write(picture)), picture.samples);
                }
}

TEST(JpegWriter, PaddingReachesTheExactSize) {
    // A COM segment takes at most 65537 bytes, two of marker and 65535 counted by its length
    // field. The larger sizes therefore go past what a single segment can fill.
    for (const std::size_t size : {std::size_t{5000}, std::size_t{65537 + 4000}, std::size_t{200'003}}) {
        auto picture = korvel_testkit::jpeg::pattern(16, 16);
        picture.pad_to = size;
        const Bytes file = korvel_testkit::jpeg::write(picture);
        EXPECT_EQ(file.size(), size);
        EXPECT_EQ(korvel_testkit::to_hex(Bytes(file.begin(), file.begin() + 4)), "ffd8fffe");  // SOI, then a COM segment
    }
}

}  // namespace
}  // namespace picture_writers_test

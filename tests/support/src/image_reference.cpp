/*
 * Decodes PNG and JPEG bytes with libpng and libjpeg into plain pixel or sample structs. The inner
 * decoders return 1 or 0, and get their output memory from a callback whose context pointer is the
 * caller's result; the public functions turn a 0 into an empty optional. PNG can be read in two
 * ways: converted to 8-bit RGB or RGBA, or expanded with its 16-bit depth kept. Two more helpers
 * read a PNG's size without decoding its pixels and copy a PNG without its colour chunks.
 */
#include "korvel_testkit/image_reference.hpp"

#include <setjmp.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include <jpeglib.h>
#include <png.h>

namespace korvel_testkit::image_reference {

namespace {

// The manager must stay the first member: the error handler gets a pointer to it and casts that to
// the whole struct to reach the jump buffer.
struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// An error_exit handler must not return to libjpeg, and the default one ends the process. The jump
// lands in libjpeg_c, which cleans up and returns 0.
void on_jpeg_error(j_common_ptr common) { longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1); }
// Drops warnings and traces, so damage that libjpeg merely warns about still gives a decoded
// image.
void on_jpeg_message(j_common_ptr, int) {}

// Holds only C objects across libjpeg's longjmp; `allocate` gives room for the frame once its
// size is known.
using Allocate = unsigned char* (*)(void* context, std::uint32_t width, std::uint32_t height);

int libjpeg_c(const Bytes* jpeg, Allocate allocate, void* context) {
    jpeg_decompress_struct decoder;
    JpegErrors errors;
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    errors.manager.emit_message = on_jpeg_message;
    // Set before the decoder is created, because that call can already report an error. After a
    // jump the caller's buffer may be partly filled, and libjpeg_rgb discards it.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return 0;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
    jpeg_read_header(&decoder, TRUE);
    // Has to sit between these two calls: reading the header picks a default colour space, and
    // starting fixes it along with the output size. RGB output makes three bytes per pixel hold
    // for grey images too.
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    unsigned char* pixels = allocate(context, decoder.output_width, decoder.output_height);
    while (decoder.output_scanline < decoder.output_height) {
        // libjpeg advances output_scanline as it reads. In an image 10 pixels wide, row 2 starts
        // at byte 2 * 10 * 3 = 60.
        JSAMPROW row = pixels + std::size_t{decoder.output_scanline} * decoder.output_width * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return 1;
}

template <class Image>
std::optional<Image> simplified(const Bytes& png, png_uint_32 format) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    // The format must be set before the buffer is sized, since PNG_IMAGE_SIZE depends on it: a 4
    // by 2 image needs 24 bytes as RGB and 32 as RGBA.
    image.format = format;
    Image out{Bytes(PNG_IMAGE_SIZE(image)), image.width, image.height};
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

struct PngInput {
    const Bytes* file;
    std::size_t at;
};

// png_error does not return, so a short input never reaches the copy. As at cannot pass the file's
// size, the subtraction does not wrap.
void read_png_bytes(png_structp png, png_bytep out, std::size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > input->file->size() - input->at) png_error(png, "short");
    std::memcpy(out, input->file->data() + input->at, count);
    input->at += count;
}

// Holds only C objects across libpng's longjmp; `allocate` gives room for the rows once the
// frame's size is known.
using AllocateRows = png_bytep (*)(void* context, png_uint_32 width, png_uint_32 height, int channels, int depth,
                                   std::size_t row_bytes);

int expanded_c(PngInput* input, AllocateRows allocate, void* context) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, input, read_png_bytes);
    png_read_info(png, info);
    // Expansion turns palettes into RGB, small grey depths into 8 bits and a transparency chunk
    // into alpha. Row size, channels and depth must be asked for after png_read_update_info, or
    // they would describe the file's layout instead.
    png_set_expand(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    png_bytep pixels = allocate(context, png_get_image_width(png, info), height, png_get_channels(png, info),
                                png_get_bit_depth(png, info), row_bytes);
    // An interlaced image takes seven passes over the same rows, each filling in more pixels, so
    // the buffer must be kept between passes. Other images take one.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + y * row_bytes, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
}

}  // namespace

std::optional<Rgb> png_simplified(const Bytes& png) { return simplified<Rgb>(png, PNG_FORMAT_RGB); }

std::optional<Rgba> png_simplified_rgba(const Bytes& png) { return simplified<Rgba>(png, PNG_FORMAT_RGBA); }

// After expansion the depth is 8 or 16, so rows have no padding bits and the raw bytes can be
// walked as one run of samples. PNG stores 16-bit samples high byte first: 0x12, 0x34 becomes
// 0x1234.
std::optional<Samples> png_expanded_samples(const Bytes& png) {
    struct Reading {
        Samples samples;
        Bytes raw;
    } reading;
    const AllocateRows allocate = [](void* context, png_uint_32 width, png_uint_32 height, int channels, int depth,
                                     std::size_t row_bytes) {
        auto* r = static_cast<Reading*>(context);
        r->samples.width = width;
        r->samples.height = height;
        r->samples.channels = channels;
        r->samples.bit_depth = depth;
        r->raw.assign(row_bytes * height, 0);
        return r->raw.data();
    };
    PngInput input{&png, 0};
    if (expanded_c(&input, allocate, &reading) == 0) return std::nullopt;
    Samples& out = reading.samples;
    const std::size_t count = std::size_t{out.width} * out.height * static_cast<std::size_t>(out.channels);
    out.samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.samples.push_back(out.bit_depth == 16 ? static_cast<std::uint16_t>(reading.raw[2 * i] << 8 | reading.raw[2 * i + 1])
                                                  : reading.raw[i]);
    return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const Bytes& png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    const std::pair size{image.width, image.height};
    // Frees the read state by hand, because png_image_finish_read, which would release it, is not
    // called.
    png_image_free(&image);
    return size;
}

// Needs at least the 8 signature bytes. Kept chunks are copied whole with their own checksums, so
// dropping others does not invalidate them.
Bytes without_colour_chunks(const Bytes& png) {
    Bytes out(png.begin(), png.begin() + 8);
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                     std::uint32_t{png[at + 2]} << 8 | png[at + 3];
        // A chunk is its data plus 12 bytes of length, type and checksum, so one with 4 data bytes
        // spans 16. The end is clipped to the file for a chunk that claims more than is there.
        const std::size_t end = std::min(png.size(), at + 12 + std::size_t{length});
        const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        if (type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP")
            out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    // Fewer than 12 bytes left over cannot be a chunk and are copied as they are.
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
    return out;
}

std::optional<Rgb> libjpeg_rgb(const Bytes& jpeg) {
    Rgb out;
    const Allocate allocate = [](void* context, std::uint32_t width, std::uint32_t height) {
        auto* rgb = static_cast<Rgb*>(context);
        rgb->width = width;
        rgb->height = height;
        rgb->pixels.resize(std::size_t{width} * height * 3);
        return rgb->pixels.data();
    };
    if (libjpeg_c(&jpeg, allocate, &out) == 0) return std::nullopt;
    return out;
}

}  // namespace korvel_testkit::image_reference

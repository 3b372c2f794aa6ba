/*
 * Encodes packed pixels into a PNG held in memory by driving libpng's write calls in their
 * required order: header, rows, end. The callbacks reach one PngOut, which collects the output
 * bytes and the error text. libpng reports an error by jumping back to the setjmp point, where the
 * write structures are freed and the text is returned.
 */
#include "platform/png_writer.hpp"

#include <png.h>

#include <csetjmp>

namespace platform::png {

namespace {

struct PngOut {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write(std::uint32_t width, std::uint32_t height, Channels channels,
                                                            std::span<const std::uint8_t> pixels,
                                                            std::optional<int> compression_level) {
    // Widened before multiplying, so the product is not cut to 32 bits. An RGBA image 2 wide and 3
    // high has rows of 8 bytes and needs exactly 24 bytes of pixels.
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::uint8_t>(channels);
    if (width == 0 || height == 0 || pixels.size() != row * height)
        return std::unexpected(std::string("PNG encoder failed: the pixels do not fit the image size"));
    PngOut out;
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, &out,
        [](png_structp p, png_const_charp message) {
            // The message is copied before the jump, since libpng requires that an error handler
            // does not return.
            static_cast<PngOut*>(png_get_error_ptr(p))->error = message;
            png_longjmp(p, 1);
        },
        [](png_structp, png_const_charp) {});
    if (!png) return std::unexpected(std::string("PNG encoder failed: out of memory"));
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first reached; an error in a later libpng call comes back here with 1. A
    // failed info allocation takes the same way out with no message recorded, hence the "out of
    // memory" text.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected("PNG encoder failed: " + (out.error.empty() ? std::string("out of memory") : out.error));
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto& sink = static_cast<PngOut*>(png_get_io_ptr(p))->bytes;
            sink.insert(sink.end(), data, data + length);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, width, height, 8, channels == Channels::Rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (compression_level) png_set_compression_level(png, *compression_level);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, pixels.data() + static_cast<std::size_t>(y) * row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::move(out.bytes);
}

}  // namespace platform::png

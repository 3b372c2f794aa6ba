#include "korvel_testkit/image_reference.hpp"

#include <setjmp.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include <jpeglib.h>
#include <png.h>

namespace korvel_testkit::image_reference {

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void on_jpeg_error(j_common_ptr common) { longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1); }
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
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return 0;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    unsigned char* pixels = allocate(context, decoder.output_width, decoder.output_height);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = pixels + std::size_t{decoder.output_scanline} * decoder.output_width * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return 1;
}

}  // namespace

std::optional<Rgb> png_simplified(const Bytes& png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Rgb out{Bytes(PNG_IMAGE_SIZE(image)), image.width, image.height};
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const Bytes& png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    const std::pair size{image.width, image.height};
    png_image_free(&image);
    return size;
}

Bytes without_colour_chunks(const Bytes& png) {
    Bytes out(png.begin(), png.begin() + 8);
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                     std::uint32_t{png[at + 2]} << 8 | png[at + 3];
        const std::size_t end = std::min(png.size(), at + 12 + std::size_t{length});
        const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        if (type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP")
            out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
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

/*
 * Decodes a PNG file into 8-bit RGBA pixels with libpng's simplified API, returning libpng's
 * message on failure.
 */
#include "korvel_testkit/png_pixels.hpp"

#include <png.h>

namespace korvel_testkit::png {

std::expected<Image, std::string> read_rgba(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::unexpected(std::string(image.message));
    // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it. The zero row
    // stride below means tightly packed rows.
    image.format = PNG_FORMAT_RGBA;
    Image out{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return std::unexpected(std::move(message));
    }
    return out;
}

}  // namespace korvel_testkit::png

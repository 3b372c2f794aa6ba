/*
 * Writes an RGBA picture to a PNG file through libpng, one row at a time, and turns any failure
 * into false.
 */
#include "screenshot.hpp"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace probe_screenshot {

bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error in the calls below by jumping back here with a nonzero value, so
    // this branch cleans up after both failed setup and failed writing.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        // With width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(&row[x * 3], &rgba[(static_cast<std::size_t>(y) * width + x) * 4], 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show only here.
    return std::fclose(f) == 0;
}

}  // namespace probe_screenshot

#pragma once
// Pixels of real PNG files for tests, decoded with libpng (any colour type, bit depth and
// interlacing, converted to 8-bit RGBA).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::png {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;  // rows top to bottom, 4 bytes per pixel
};

// The file's pixels, or the decoder's message when it cannot read them.
std::expected<Image, std::string> read_rgba(const std::filesystem::path& path);

}  // namespace korvel_testkit::png

#pragma once
// A JPEG writer for test fixtures, through libjpeg's compressor: greyscale or RGB, baseline or
// progressive, CMYK, and comment segments that bring the file to an exact size.

#include <cstdint>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::jpeg {

struct Picture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int components = 3;                 // 1 (greyscale), 3 (RGB) or 4 (CMYK)
    std::vector<std::uint8_t> samples;  // width × height × components, row-major
    int quality = 90;
    bool progressive = false;
    // Progressive, one scan per coefficient of each component, each refined in three steps: for
    // RGB 1 + 3 × 63 × 3 = 568 scans.
    bool scan_per_coefficient = false;
    // The file's total size, reached with COM segments right after SOI (0: none). Throws
    // std::invalid_argument when the picture alone is larger or the gap is below four bytes.
    std::size_t pad_to = 0;
};

Bytes write(const Picture& picture);

// Smooth gradients with some detail, so that the file is of a realistic size.
Picture pattern(std::uint32_t width, std::uint32_t height, int components = 3);

}  // namespace korvel_testkit::jpeg

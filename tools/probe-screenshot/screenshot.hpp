#pragma once
// A window picture as a PNG file, for the probes' `show` steps.
#include <cstdint>
#include <string>
#include <vector>

namespace probe_screenshot {

// Writes `rgba` (width × height × 4 bytes, rows top to bottom) as an 8-bit RGB PNG at `path`
// (alpha dropped). False when the file cannot be written.
bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

}  // namespace probe_screenshot

#pragma once
// Deflate in the zlib format at level 6, the one compression of exported PDF streams.

#include <cstdint>
#include <span>
#include <vector>

#include "korvel_content/sheet_pdf/output.hpp"

namespace korvel_content::sheet_pdf {

inline constexpr int deflate_level = 6;

OutputResult<std::vector<std::uint8_t>> deflate(std::span<const std::uint8_t> data);

}  // namespace korvel_content::sheet_pdf

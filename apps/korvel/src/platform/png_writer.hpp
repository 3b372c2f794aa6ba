#pragma once
// The program's one PNG writer (libpng): 8-bit RGB or RGBA rows, not interlaced, kept in memory.
// The home page's preview records and the agents' captures write through it.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::png {

enum class Channels : std::uint8_t { Rgb = 3, Rgba = 4 };

// Writes `height` rows of `width` pixels, each row `width` × channels bytes, packed. A
// compression level of none keeps the encoder's default. A failure of the encoder's header or
// data step is "PNG encoder failed: " and the encoder's message.
std::expected<std::vector<std::uint8_t>, std::string> write(std::uint32_t width, std::uint32_t height, Channels channels,
                                                            std::span<const std::uint8_t> pixels,
                                                            std::optional<int> compression_level = std::nullopt);

}  // namespace platform::png

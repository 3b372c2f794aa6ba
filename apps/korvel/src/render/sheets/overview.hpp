#pragma once
// The overview of a sheet (a small RGB picture of the whole sheet) as one texture, bounded by
// the device's texture limit.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/tk.hpp"

namespace render::sheets::overview {

namespace texts {
inline constexpr std::string_view too_large = "Overview exceeds the graphics device texture limit";
inline constexpr std::string_view invalid_pixels = "Invalid overview RGB pixels";
}  // namespace texts

// An RGB picture, 3 bytes a pixel, rows from the top.
struct OverviewInput {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// The uploaded overview: the texture "overview" (freed with this record), its size in pixels and
// the largest texture coordinate.
struct OverviewTexture {
    ui::tk::TextureHandle texture;
    std::pair<std::uint32_t, std::uint32_t> size{0, 0};
    ui::tk::Vec2 uv_max{1, 1};
};

// Checks the picture against the device's largest side and its byte count, then makes it an
// opaque texture with linear filtering and clamped edges.
std::expected<OverviewTexture, std::string> upload(ui::tk::Context& ctx, std::uint32_t max_texture_side,
                                                   const OverviewInput& input);

}  // namespace render::sheets::overview

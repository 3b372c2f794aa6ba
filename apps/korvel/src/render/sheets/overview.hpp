#pragma once
// The overview of a sheet (a small RGB picture of the whole sheet) as one texture, bounded by
// the device's texture limit.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/sheets/texture_memory.hpp"
#include "korvel_ui/tk.hpp"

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

// The uploaded overview: the texture "overview" (freed with this record), its drawing memory
// lease (none without drawing memory in the data store; returned after the texture is freed),
// its size in pixels and the largest texture coordinate.
struct OverviewTexture {
    std::optional<texture_memory::DrawingTextureLease> lease;
    ui::tk::TextureHandle texture;
    std::pair<std::uint32_t, std::uint32_t> size{0, 0};
    ui::tk::Vec2 uv_max{1, 1};
};

// Checks the picture against the device's largest side and its byte count, reserves its drawing
// memory (a refusal is the answer), then makes it an opaque texture with linear filtering and
// clamped edges.
std::expected<OverviewTexture, std::string> upload(ui::tk::Context& ctx, std::uint32_t max_texture_side,
                                                   const OverviewInput& input);

}  // namespace render::sheets::overview

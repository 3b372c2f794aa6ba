#include "render/sheets/overview.hpp"

#include "korvel_ui/textures.hpp"

namespace render::sheets::overview {

std::expected<OverviewTexture, std::string> upload(ui::tk::Context& ctx, std::uint32_t max_texture_side,
                                                   const OverviewInput& input) {
    // Within the device's limit, and not empty.
    if (input.width < 1 || input.width > max_texture_side || input.height < 1 || input.height > max_texture_side)
        return std::unexpected(std::string(texts::too_large));
    // Exactly three bytes a pixel.
    if (input.pixels.size() != std::uint64_t{input.width} * input.height * 3)
        return std::unexpected(std::string(texts::invalid_pixels));
    auto reserved = texture_memory::reserve(ctx, input.width, input.height);
    if (!reserved) return std::unexpected(reserved.error().message);
    // Opaque RGBA.
    ui::RgbaImage rgba{input.width, input.height, std::vector<std::uint8_t>(std::size_t{input.width} * input.height * 4)};
    const std::uint8_t* from = input.pixels.data();
    std::uint8_t* to = rgba.pixels.data();
    for (std::size_t i = 0, n = std::size_t{input.width} * input.height; i < n; ++i, from += 3, to += 4)
        to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 255;
    OverviewTexture out;
    out.texture = ui::texture_from_rgba(ctx, "overview", std::move(rgba), {.linear = true, .srgb = true, .repeat = false});
    out.size = {input.width, input.height};
    if (*reserved) {
        // The texture exists: its bytes are held now. On failure the record goes, and the texture
        // with it.
        if (auto advanced = (*reserved)->advance(korvel_content::reservation::ResourceLifetime::Retained); !advanced)
            return std::unexpected(advanced.error().message);
        out.lease = std::move(*reserved);
    }
    return out;
}

}  // namespace render::sheets::overview

#pragma once
// Pictures made into UI textures: a new texture from an RGBA image, and an existing texture's
// image replaced in place.
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace ui {

// Premultiplied RGBA8, rows from the top; pixels.size() is width × height × 4.
struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const RgbaImage&) const = default;
};

// Registers `image` as a new texture named `name`; the handle frees it.
tk::TextureHandle texture_from_rgba(tk::Context& ctx, std::string_view name, RgbaImage image, tk::TextureOptions options);

// Replaces the whole image and the options of the texture behind `texture`.
void set_texture_image(tk::Context& ctx, const tk::TextureHandle& texture, RgbaImage image, tk::TextureOptions options);

}  // namespace ui

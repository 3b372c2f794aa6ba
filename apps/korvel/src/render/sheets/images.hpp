#pragma once
// Whole pictures shown as single textures beside the sheet tiles: the program's own pictures
// (window icon, logos, home illustration, the emboss and the drawing material of the plan
// surroundings), decoded from the PNG files the program carries, and the two pictures that are
// resampled to the display's pixel size (the home illustration and the header picture).
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "korvel_ui/textures.hpp"
#include "korvel_ui/tk.hpp"

namespace render::sheets::images {

namespace limits {
// What the PNG decoder of the program's own pictures may allocate; the decoded RGBA picture
// counts against the same figure.
inline constexpr std::uint64_t decoder_allocation = 536'870'912;
// The home illustration's texture, per side.
inline constexpr std::uint32_t illustration_side = 2048;
}  // namespace limits

namespace texts {
inline constexpr std::string_view product = "Cannot read embedded Tavlix image: ";
inline constexpr std::string_view emboss = "Cannot read embedded emboss: ";
inline constexpr std::string_view material = "Cannot read embedded drawing material: ";
}  // namespace texts

// The stored PNG files, as the program carries them.
namespace artwork {
std::span<const std::uint8_t> window_icon();        // 256 × 256
std::span<const std::uint8_t> logo_light();         // 424 × 120
std::span<const std::uint8_t> logo_dark();          // 424 × 120
std::span<const std::uint8_t> home_illustration();  // 1792 × 2000 (896 × 1000 points)
std::span<const std::uint8_t> emboss();             // 1792 × 2000, its alpha is the mask
std::span<const std::uint8_t> drawing_material();   // 256 × 256, the paper grain
}  // namespace artwork

// A PNG file to 8-bit straight RGBA (palettes, transparency chunks and small depths expanded,
// 16-bit samples cut to their high byte); failures are the decoder's message.
std::expected<ui::RgbaImage, std::string> decode_rgba(std::span<const std::uint8_t> png);

// A product picture, straight RGBA; failure: "Cannot read embedded Tavlix image: " and why.
std::expected<ui::RgbaImage, std::string> embedded_picture(std::span<const std::uint8_t> png);
// The same picture premultiplied for the user interface.
std::expected<ui::RgbaImage, std::string> embedded_ui_picture(std::span<const std::uint8_t> png);

// Premultiplies every pixel in place: alpha 0 gives all zeros, alpha 255 keeps the pixel, any
// other alpha rounds each colour channel c to c × alpha ÷ 255, to nearest. A picture whose data
// is not width × height × 4 bytes is a programming error.
void premultiply(ui::RgbaImage& picture);

// The two pictures of the plan surroundings, straight RGBA: the emboss (whose alpha the
// surroundings use as their mask) and the paper grain.
struct SurroundPictures {
    ui::RgbaImage emboss;
    ui::RgbaImage material;
};
std::expected<SurroundPictures, std::string> surround_pictures();

// A picture drawn at the display's pixel size: the decoded (premultiplied) picture, its size in
// points, the texture it was last rendered into (none at first) and that texture's pixel size.
struct ScaledPicture {
    std::string name;  // the texture's name
    ui::RgbaImage picture;
    ui::tk::Vec2 logical_size;
    ui::tk::TextureHandle texture;
    std::pair<std::uint32_t, std::uint32_t> pixel_size{0, 0};
};

// Resamples a premultiplied picture to `width` × `height` (each at least 1).
ui::RgbaImage resample(const ui::RgbaImage& picture, std::uint32_t width, std::uint32_t height);

// The home illustration (896 × 1000 points) centred in `available`, as large as fits inside
// 24-point margins and at most 720 points high; nothing when there is no room. Its texture
// "tavlix-home-illustration" is resampled only when the pixel size changes, at most 2,048
// pixels a side.
void home_illustration(ScaledPicture& picture, ui::tk::Context& ctx, const ui::tk::Painter& painter,
                       ui::tk::Rect available, ui::tk::Colour tint);

// The header picture in its two variants (0 and 1), both kept at the logical size × the
// display's pixels per point (limited to 0.5 to 8, 1 when not finite); resampled only when that
// size changes. Gives the texture of the variant `variant` selects.
ui::tk::TextureId header_image(std::array<ScaledPicture, 2>& variants, ui::tk::Context& ctx, bool variant);

}  // namespace render::sheets::images

#pragma once
// The surroundings of a sheet on the plan canvas: the embossed page illustration centred in the
// canvas while the view is not fitted, made from the program's two drawing materials (the emboss
// mask and the paper grain) and the colour blend they share with the micro-grain.
#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_base/poison_mutex.hpp"
#include "korvel_ui/textures.hpp"
#include "korvel_ui/tk.hpp"
#include "render/sheets/grain.hpp"

namespace ui::plan_surround {

using Rgba8 = render::sheets::Rgba8;

namespace limits {
inline constexpr float page_width = 560;   // points
inline constexpr float page_height = 625;  // points
inline constexpr std::uint32_t pixel_side = 2048;
inline constexpr std::size_t recent_images = 4;
inline constexpr double lanczos_radius = 3;
}  // namespace limits

// Per channel (weight × top + (255 − weight) × base + 127) / 255, 255 where the sum passes
// 65,152; all four channels.
Rgba8 blend(Rgba8 base, Rgba8 top, std::uint8_t weight);

// The alpha of each pixel of a straight RGBA image of width × height, row by row; an image of
// another size gives zeros where it has no pixel.
std::vector<std::uint8_t> alpha_mask(std::uint32_t width, std::uint32_t height, const ui::RgbaImage& image);

// A single-channel 8-bit image resized with the Lanczos filter of radius 3 (each axis on its own,
// widened by the reduction factor when shrinking), rounded and kept within 0..255.
std::vector<std::uint8_t> lanczos_resize(const std::vector<std::uint8_t>& source, std::uint32_t source_width,
                                         std::uint32_t source_height, std::uint32_t width, std::uint32_t height);

// The embossed page of a canvas: its rectangle in points (560 × 625 scaled by at most 1 to fit),
// centred on the canvas, and its offset from the canvas's top-left corner.
struct Page {
    ui::tk::Rect rect;
    ui::tk::Vec2 offset;
};
Page page_of(ui::tk::Rect canvas);
// The page's pixel size at `pixels_per_point`: each side rounded, at least 1 and at most 2,048.
std::array<std::uint16_t, 2> pixel_size(ui::tk::Vec2 page_size, float pixels_per_point);

// The emboss's light and dark colours over `background`: light adds 16 on a dark background
// (its largest colour channel below 128), else 3; dark takes 24 away; every channel saturates.
std::array<Rgba8, 2> emboss_colours(Rgba8 background);

// The program's two drawing materials: the emboss mask (the alpha of the 1792 × 2000 emboss
// picture) and the 256 × 256 straight RGBA paper grain.
struct Materials {
    std::vector<std::uint8_t> mask;
    std::uint32_t mask_width = 0, mask_height = 0;
    ui::RgbaImage grain;
};

// What a generated page image depends on.
struct EmbossKey {
    ui::tk::Vec2 offset;
    std::array<std::uint16_t, 2> pixels{};
    Rgba8 background;
    ui::tk::Vec2 page_size;
    bool operator==(const EmbossKey&) const = default;
};

// The embossed page of `key.pixels` over the grain: the mask resized to the pixel size, a light
// copy moved one point right and down, a dark copy in place, both at half the mask's weight;
// straight RGBA, opaque.
ui::RgbaImage generate(const Materials& materials, const EmbossKey& key);

// The materials with the images generated last, most recent first (at most 4), shared behind one
// lock by every canvas.
struct DrawingMaterials {
    Materials materials;
    struct Recent {
        EmbossKey key;
        ui::RgbaImage image;
    };
    std::deque<Recent> recent;
    std::uint64_t generated = 0;  // how many images were generated (not copied from the list)
};
using SharedMaterials = std::shared_ptr<korvel_base::PoisonMutex<DrawingMaterials>>;

// The materials made from the pictures the program carries, decoded once; failure: "Cannot read
// embedded drawing material: " and why.
std::expected<SharedMaterials, std::string> builtin_materials();
// Materials made from given pictures (the emboss, whose alpha is the mask, and the grain).
SharedMaterials materials_from(const ui::RgbaImage& emboss, ui::RgbaImage grain);

// The image of `key`: copied from the recent list when it is there, else generated and put first
// in it. Fails only when the lock was poisoned by a holder that failed.
std::expected<ui::RgbaImage, std::string> image_for(const SharedMaterials& materials, const EmbossKey& key);

// One canvas's texture "drawing-emboss" and the key of the image it holds.
struct EmbossTexture {
    ui::tk::TextureHandle texture;
    std::optional<EmbossKey> key;
};

// Paints the embossed page of this frame over `canvas`; the texture is replaced only when the
// pixel size, the offset or the colour changed.
std::expected<void, std::string> emboss(EmbossTexture& state, const SharedMaterials& materials, ui::tk::Context& ctx,
                                        const ui::tk::Painter& painter, ui::tk::Rect canvas, Rgba8 background);

}  // namespace ui::plan_surround

/*
 * Turns the PNG files linked into the program into RGBA pictures, and draws two of them at the
 * display's own pixel size. decode_rgba yields straight alpha, which the surroundings keep;
 * embedded_ui_picture premultiplies, as resample expects. home_illustration and header_image work
 * out a pixel size, let render_at resample into the texture of a ScaledPicture, and reuse that
 * texture until the pixel size changes.
 */
#include "render/sheets/images.hpp"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "korvel_texture/codecs.hpp"
#include "korvel_texture/texture/encoded.hpp"

// Placed in read-only data by the build (artwork_data.S).
#define KORVEL_ARTWORK(name) extern "C" const std::uint8_t korvel_artwork_##name##_begin[], korvel_artwork_##name##_end[];
// Each picture is a pair of symbols around its bytes, declared as arrays of unknown length because
// only their addresses matter; the spans below run from one to the other.
KORVEL_ARTWORK(window_icon)
KORVEL_ARTWORK(logo_light)
KORVEL_ARTWORK(logo_dark)
KORVEL_ARTWORK(home_illustration)
KORVEL_ARTWORK(emboss)
KORVEL_ARTWORK(drawing_material)
#undef KORVEL_ARTWORK

namespace render::sheets::images {

namespace artwork {
#define KORVEL_ARTWORK_SPAN(name) \
    std::span<const std::uint8_t> name() { return {korvel_artwork_##name##_begin, korvel_artwork_##name##_end}; }
KORVEL_ARTWORK_SPAN(window_icon)
KORVEL_ARTWORK_SPAN(logo_light)
KORVEL_ARTWORK_SPAN(logo_dark)
KORVEL_ARTWORK_SPAN(home_illustration)
KORVEL_ARTWORK_SPAN(emboss)
KORVEL_ARTWORK_SPAN(drawing_material)
#undef KORVEL_ARTWORK_SPAN
}  // namespace artwork

namespace {

using ui::tk::Rect;
using ui::tk::Vec2;

// The program's pictures are its own; the side limit is libpng's default, the allocation limit
// the one that matters.
constexpr std::uint32_t decoder_max_side = 1'000'000;

std::unexpected<std::string> failure(std::string_view prefix, std::string_view why) {
    return std::unexpected(std::string(prefix) + std::string(why));
}

constexpr ui::tk::TextureOptions picture_options{.linear = true, .srgb = true, .repeat = false};

std::pair<std::uint32_t, std::uint32_t> pixels_of(Vec2 points, float ppp, std::uint32_t low, std::uint32_t high) {
    auto side = [&](float v) {
        const double px = std::round(static_cast<double>(v) * ppp);
        if (!(px >= low)) return low;  // also not a number
        // The limit is applied before the cast, since converting a double that does not fit the
        // integer type is undefined.
        return px > high ? high : static_cast<std::uint32_t>(px);
    };
    return {side(points.x), side(points.y)};
}

// Renders `picture` at `size` into its texture, creating the texture on first use.
void render_at(ScaledPicture& picture, ui::tk::Context& ctx, std::pair<std::uint32_t, std::uint32_t> size) {
    ui::RgbaImage image = resample(picture.picture, size.first, size.second);
    if (picture.texture)
        ui::set_texture_image(ctx, picture.texture, std::move(image), picture_options);
    else
        picture.texture = ui::texture_from_rgba(ctx, picture.name, std::move(image), picture_options);
    // Callers compare this size with the one they need, so it has to describe what the texture now
    // holds.
    picture.pixel_size = size;
}

}  // namespace

std::expected<ui::RgbaImage, std::string> decode_rgba(std::span<const std::uint8_t> png) {
    korvel_texture::codecs::PngReading reading(png, limits::decoder_allocation, decoder_max_side, korvel_png_expand_to_8);
    if (!reading.open()) return std::unexpected(std::string(reading.state().message));
    const korvel_png_reading& header = reading.state();
    const std::uint64_t channels = static_cast<std::uint64_t>(header.channels);
    // The row length must match exactly: the samples are expanded as one tightly packed run, and
    // padding at the end of a row would shift the pixels after it.
    if (header.bit_depth != 8 || channels < 1 || channels > 4 || header.row_bytes != header.width * channels)
        return std::unexpected(std::string("PNG samples are not 8-bit after expansion"));
    // Both the samples and the RGBA picture are allocated; both count.
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    // Dividing the limit avoids a product that could overflow, and bounds both allocations below.
    // With 4 channels each pixel costs 8 bytes, so 67,108,864 pixels (8192 × 8192) just pass.
    if (pixels > limits::decoder_allocation / (4 + channels))
        return std::unexpected(std::string("PNG picture exceeds the decoder's allocation limit"));
    auto samples = korvel_texture::codecs::zeroed_bytes(pixels * channels);
    if (!samples) return std::unexpected("Cannot allocate PNG samples: " + samples.error());
    if (!reading.read_frame(*samples)) return std::unexpected(std::string(reading.state().message));
    auto rgba = korvel_texture::texture::encoded::expand_samples(*samples, static_cast<std::uint32_t>(channels), pixels * 4);
    if (!rgba) return std::unexpected(rgba.error());
    return ui::RgbaImage{header.width, header.height, std::move(*rgba)};
}

std::expected<ui::RgbaImage, std::string> embedded_picture(std::span<const std::uint8_t> png) {
    auto picture = decode_rgba(png);
    if (!picture) return failure(texts::product, picture.error());
    return picture;
}

std::expected<ui::RgbaImage, std::string> embedded_ui_picture(std::span<const std::uint8_t> png) {
    auto picture = embedded_picture(png);
    // A failure passes through unchanged, with the prefix embedded_picture gave it.
    if (picture) premultiply(*picture);
    return picture;
}

void premultiply(ui::RgbaImage& picture) {
    std::uint64_t bytes = 0;
    // Checked arithmetic keeps a huge size from wrapping round to a small byte count that would
    // pass the length test.
    if (__builtin_mul_overflow(std::uint64_t{picture.width}, std::uint64_t{picture.height}, &bytes) ||
        __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes) || picture.pixels.size() < bytes)
        std::abort();  // a picture whose data does not match its size was never made here
    // (t + ((t + 128) >> 8) + 128) >> 8 with t = c × m is c × m ÷ 255 rounded to nearest for
    // every m, 0 and 255 included, and stays within 16 bits. Each colour byte is multiplied by
    // its pixel's alpha and the alpha byte by 255, which keeps it: four pixels at a time.
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
    using Words16 = std::uint16_t __attribute__((vector_size(32)));
    std::uint8_t* p = picture.pixels.data();
    std::uint64_t i = 0;
    // The byte count is a multiple of 4, so at most three whole pixels are left for the loop after
    // this one.
    for (; i + 16 <= bytes; i += 16) {
        Pixels4 px;
        std::memcpy(&px, p + i, 16);
        static_assert(std::endian::native == std::endian::little, "alpha is the high byte of a pixel");
        const Pixels4 a = px >> 24;
        // Copies the alpha into the three colour bytes and puts 255 in the alpha byte: alpha 128
        // gives the multiplier 0xFF808080.
        const Pixels4 m = a | (a << 8) | (a << 16) | 0xFF000000u;
        Bytes16 v, alpha;
        std::memcpy(&v, &px, 16);
        std::memcpy(&alpha, &m, 16);
        // The bytes are widened first because a product reaches 65,025. For colour 200 and alpha
        // 128, t is 25,600 and the next line gives (25,600 + 100 + 128) >> 8 = 100.
        const Words16 t = __builtin_convertvector(v, Words16) * __builtin_convertvector(alpha, Words16);
        const Bytes16 out = __builtin_convertvector((t + ((t + 128) >> 8) + 128) >> 8, Bytes16);
        std::memcpy(p + i, &out, 16);
    }
    // Same rounding as the vector loop, so a pixel's result does not depend on its position. The
    // alpha byte is only read, which keeps it valid for all three colours.
    for (; i < bytes; i += 4)
        for (int k = 0; k < 3; ++k) {
            const auto t = static_cast<std::uint16_t>(p[i + k] * p[i + 3]);
            p[i + k] = static_cast<std::uint8_t>((t + ((t + 128) >> 8) + 128) >> 8);
        }
}

// Stops at the first picture that fails, and the prefix tells which one it was.
std::expected<SurroundPictures, std::string> surround_pictures() {
    auto emboss = decode_rgba(artwork::emboss());
    if (!emboss) return failure(texts::emboss, emboss.error());
    auto material = decode_rgba(artwork::drawing_material());
    if (!material) return failure(texts::material, material.error());
    return SurroundPictures{std::move(*emboss), std::move(*material)};
}

ui::RgbaImage resample(const ui::RgbaImage& picture, std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    ui::RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    // At an equal size the pixels are copied unfiltered, so the picture stays exact.
    if (picture.width == width && picture.height == height) {
        out.pixels = picture.pixels;
        return out;
    }
    // An empty source has nothing to filter; the result keeps the requested size with all bytes
    // zero, which is fully transparent.
    if (picture.width == 0 || picture.height == 0) return out;
    // The picture is premultiplied, so every channel is filtered alike.
    stbir_resize_uint8(picture.pixels.data(), static_cast<int>(picture.width), static_cast<int>(picture.height), 0,
                       out.pixels.data(), static_cast<int>(width), static_cast<int>(height), 0, 4);
    return out;
}

void home_illustration(ScaledPicture& picture, ui::tk::Context& ctx, const ui::tk::Painter& painter, Rect available,
                       ui::tk::Colour tint) {
    // The tighter side sets the scale. For 1000 × 800 points the width allows 720 / 896 ≈ 0.80 and
    // the height 720 / 1000 = 0.72, so the picture becomes about 645 × 720. Less than 48 points on
    // a side makes the quotient negative, which becomes 0 and draws nothing.
    const float s = std::max(0.0f, std::min(std::min(available.width() - 48, 720.0f) / 896, std::min(available.height() - 48, 720.0f) / 1000));
    if (!(s > 0)) return;
    const Vec2 size{896 * s, 1000 * s};
    const Vec2 c = available.center();
    const Rect rect{{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}};
    // The sides are limited separately: at 3 pixels per point 645 × 720 points ask for 1935 × 2160
    // pixels and get 1935 × 2048. The whole texture is still stretched over rect, so the
    // proportions on screen hold.
    const auto pixels = pixels_of(size, ctx.pixels_per_point(), 1, limits::illustration_side);
    if (!picture.texture || pixels != picture.pixel_size) render_at(picture, ctx, pixels);
    painter.image(picture.texture.id(), rect, Rect{{0, 0}, {1, 1}}, tint);
}

ui::tk::TextureId header_image(std::array<ScaledPicture, 2>& variants, ui::tk::Context& ctx, bool variant) {
    const float raw = ctx.pixels_per_point();
    const float p = std::isfinite(raw) ? std::clamp(raw, 0.5f, 8.0f) : 1.0f;
    // A side that rounds to 0 still gets one pixel: a texture has no empty image.
    const auto pixels = pixels_of(variants[0].logical_size, p, 1, 65'535);
    // Both variants are rendered together at the first one's size, so checking one pixel_size
    // covers both and switching variants needs no resampling.
    if (pixels != variants[0].pixel_size || !variants[0].texture || !variants[1].texture)
        for (ScaledPicture& v : variants) render_at(v, ctx, pixels);
    return variants[variant ? 1 : 0].texture.id();
}

}  // namespace render::sheets::images

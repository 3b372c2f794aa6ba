/*
 * Paints an embossed page behind the sheet from a mask and a grain picture. Each frame, emboss
 * fits the page to the canvas and describes the wanted image by a key; while the key stays the
 * same, the canvas's texture is simply drawn again. On a change, image_for looks in a short list
 * shared by all holders of the materials, and only a miss there runs generate, which resizes the
 * mask and blends a light and a dark copy over the tinted grain. The list and the materials are
 * used only under their lock.
 */
#include "ui/sheet/plan_surround.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "render/sheets/images.hpp"

namespace ui::plan_surround {

namespace {

// Without repeat, linear filtering at the page's border does not mix in colour from the opposite
// edge.
constexpr ui::tk::TextureOptions emboss_options{.linear = true, .srgb = true, .repeat = false};

// The sum is formed as an int, so it can leave the byte range before it is clamped: 10 - 24 gives
// 0 and 250 + 16 gives 255.
std::uint8_t add_saturated(std::uint8_t value, int by) {
    return static_cast<std::uint8_t>(std::clamp(int{value} + by, 0, 255));
}

double lanczos(double x) {
    x = std::abs(x);
    // The formula would divide zero by zero here; 1 is its limit. At the other whole distances the
    // kernel is zero, so resizing to the same size keeps the pixels.
    if (x < 1e-9) return 1;
    if (x >= limits::lanczos_radius) return 0;
    const double px = std::numbers::pi * x;
    return limits::lanczos_radius * std::sin(px) * std::sin(px / limits::lanczos_radius) / (px * px);
}

// For each output position along one axis: the first source index and the normalised weights.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    // The weights of all positions lie in one array. Position i reads count[i] source values from
    // first[i] on, with the weights that start at offset[i].
    std::vector<std::size_t> offset;
    std::vector<float> weights;
};

Taps taps_for(std::uint32_t source, std::uint32_t target) {
    Taps taps;
    const double ratio = double(source) / double(target);
    // When enlarging, the kernel keeps its radius of 3 source pixels; when shrinking, it widens
    // with the ratio so that no source pixel is passed over.
    const double scale = std::max(ratio, 1.0);
    const double support = limits::lanczos_radius * scale;
    for (std::uint32_t i = 0; i < target; ++i) {
        // Pixel centres lie at half positions. From 8 to 4 pixels the ratio is 2 and the support
        // 6, so output 0 has its centre at 0.5 and takes the sources 0 to 6: index 7 is 6.5 away,
        // and negative indices are cut off.
        const double centre = (i + 0.5) * ratio - 0.5;
        const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support) + 1));
        const auto hi = static_cast<std::int64_t>(std::min(double(source) - 1, std::ceil(centre + support) - 1));
        taps.first.push_back(static_cast<std::uint32_t>(lo));
        taps.offset.push_back(taps.weights.size());
        double sum = 0;
        const std::size_t start = taps.weights.size();
        for (std::int64_t j = lo; j <= hi; ++j) {
            const double w = lanczos((double(j) - centre) / scale);
            taps.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (hi < lo) {
            // A position beyond the source (it cannot happen for sizes of at least one) takes the
            // nearest edge.
            taps.first.back() = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::llround(centre), 0, source - 1));
            taps.weights.push_back(1);
            sum = 1;
        }
        // Dividing by the sum keeps an even area at its value, also at the edges, where part of
        // the kernel falls outside the source.
        if (sum != 0)
            for (std::size_t k = start; k < taps.weights.size(); ++k) taps.weights[k] = static_cast<float>(taps.weights[k] / sum);
        taps.count.push_back(static_cast<std::uint32_t>(taps.weights.size() - start));
    }
    return taps;
}

}  // namespace

Rgba8 blend(Rgba8 base, Rgba8 top, std::uint8_t weight) {
    auto mix = [weight](std::uint8_t b, std::uint8_t t) {
        // Adding 127 rounds to the nearest value. Base 100, top 200 and weight 127 give 25,400 +
        // 12,800 + 127 = 38,327, and divided by 255 that is 150.
        const std::uint32_t sum = std::uint32_t{weight} * t + (255u - weight) * b + 127u;
        return sum > 65'152u ? std::uint8_t{255} : static_cast<std::uint8_t>(sum / 255u);
    };
    return {mix(base.r, top.r), mix(base.g, top.g), mix(base.b, top.b), mix(base.a, top.a)};
}

std::vector<std::uint8_t> alpha_mask(std::uint32_t width, std::uint32_t height, const ui::RgbaImage& image) {
    std::vector<std::uint8_t> mask(std::size_t{width} * height, 0);
    for (std::uint32_t y = 0; y < std::min(height, image.height); ++y)
        for (std::uint32_t x = 0; x < std::min(width, image.width); ++x) {
            // The source index uses the image's own width and the mask index the requested one, so
            // rows stay aligned when the two differ. The size check below covers a pixel array
            // shorter than its dimensions promise.
            const std::size_t at = (std::size_t{y} * image.width + x) * 4 + 3;
            if (at < image.pixels.size()) mask[std::size_t{y} * width + x] = image.pixels[at];
        }
    return mask;
}

std::vector<std::uint8_t> lanczos_resize(const std::vector<std::uint8_t>& source, std::uint32_t source_width,
                                         std::uint32_t source_height, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out(std::size_t{width} * height, 0);
    // Empty sizes or a source that is too short give an all-zero result of the requested size, not
    // an error; the taps also rely on sizes of at least one.
    if (source_width == 0 || source_height == 0 || width == 0 || height == 0 ||
        source.size() < std::size_t{source_width} * source_height)
        return out;
    const Taps across = taps_for(source_width, width);
    const Taps down = taps_for(source_height, height);
    // Rows first, into source_height × width, then columns.
    std::vector<float> rows(std::size_t{source_height} * width);
    for (std::uint32_t y = 0; y < source_height; ++y) {
        const std::uint8_t* line = source.data() + std::size_t{y} * source_width;
        float* target = rows.data() + std::size_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* w = across.weights.data() + across.offset[x];
            const std::uint8_t* s = line + across.first[x];
            float sum = 0;
            for (std::uint32_t k = 0; k < across.count[x]; ++k) sum += w[k] * float(s[k]);
            target[x] = sum;
        }
    }
    std::vector<float> column(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(column.begin(), column.end(), 0.0f);
        const float* w = down.weights.data() + down.offset[y];
        // Whole rows are added up one after another instead of walking down each column, which
        // keeps the memory access sequential.
        for (std::uint32_t k = 0; k < down.count[y]; ++k) {
            const float* line = rows.data() + std::size_t{down.first[y] + k} * width;
            for (std::uint32_t x = 0; x < width; ++x) column[x] += w[k] * line[x];
        }
        std::uint8_t* target = out.data() + std::size_t{y} * width;
        // Overshoot is cut only now: -3.2 becomes 0 and 260.7 becomes 255.
        for (std::uint32_t x = 0; x < width; ++x)
            target[x] = static_cast<std::uint8_t>(std::clamp(std::lround(column[x]), 0l, 255l));
    }
    return out;
}

Page page_of(ui::tk::Rect canvas) {
    // The tighter side decides. A canvas of 1120 × 500 gives min(2, 0.8) = 0.8, so the page is 448
    // × 500 and its offset is (336, 0).
    float k = std::min(canvas.width() / limits::page_width, canvas.height() / limits::page_height);
    if (std::isnan(k)) k = canvas.width() / limits::page_width;
    k = std::min(k, 1.0f);
    const ui::tk::Vec2 size{limits::page_width * k, limits::page_height * k};
    const ui::tk::Vec2 min = canvas.center() - size * 0.5f;
    return {ui::tk::Rect::from_min_size(min, size), min - canvas.min};
}

std::array<std::uint16_t, 2> pixel_size(ui::tk::Vec2 page_size, float pixels_per_point) {
    auto side = [&](float points) {
        const float pixels = std::round(points * pixels_per_point);
        // Written as a negation so that NaN also ends up as 1. The upper limit is applied before
        // the conversion, which keeps the value within 16 bits: 625 points at 4 pixels each make
        // 2,500 and are cut to 2,048.
        if (!(pixels >= 1)) return std::uint16_t{1};
        return static_cast<std::uint16_t>(std::min<float>(pixels, limits::pixel_side));
    };
    return {side(page_size.x), side(page_size.y)};
}

std::array<Rgba8, 2> emboss_colours(Rgba8 bg) {
    // A background of (100, 120, 90) counts as dark and gives light (116, 136, 106) and dark (76,
    // 96, 66). Alpha is shifted too, but generate writes opaque pixels whatever it is.
    const int step = std::max({bg.r, bg.g, bg.b}) < 128 ? 16 : 3;
    const Rgba8 light{add_saturated(bg.r, step), add_saturated(bg.g, step), add_saturated(bg.b, step), add_saturated(bg.a, step)};
    const Rgba8 dark{add_saturated(bg.r, -24), add_saturated(bg.g, -24), add_saturated(bg.b, -24), add_saturated(bg.a, -24)};
    return {light, dark};
}

ui::RgbaImage generate(const Materials& materials, const EmbossKey& key) {
    const std::uint32_t width = std::max<std::uint32_t>(key.pixels[0], 1), height = std::max<std::uint32_t>(key.pixels[1], 1);
    const auto mask = lanczos_resize(materials.mask, materials.mask_width, materials.mask_height, width, height);
    const double pw = key.page_size.x, ph = key.page_size.y;
    // One point in whole pixels, the distance the light copy is moved: 1,120 pixels for 560 points
    // give 2. It is at least 1, so the two copies never coincide.
    const auto depth = static_cast<std::uint32_t>(
        std::clamp<double>(std::round(pw > 0 ? width / pw : 1), 1, limits::pixel_side));
    const auto [light, dark] = emboss_colours(key.background);
    // The lookup below assumes rows of 256 pixels with four bytes each; a grain of any other shape
    // is left out and the plain background is used.
    const bool grain_usable = materials.grain.width == 256 && materials.grain.height == 256 &&
                              materials.grain.pixels.size() >= 256u * 256u * 4u;
    auto grain_coordinate = [](double position) {
        // The remainder keeps the sign of the position, so -10 becomes 246. A tiny negative value
        // can round up to exactly 256 after the addition, which the clamp brings back to 255.
        double at = std::fmod(position, 256.0);
        if (at < 0) at += 256;
        if (!std::isfinite(at)) at = 0;
        return static_cast<std::uint32_t>(std::clamp(std::trunc(at), 0.0, 255.0));
    };
    std::vector<std::uint32_t> grain_x(width);
    // Pixels are turned back into points and moved by the page's offset, so the grain is fixed to
    // the canvas corner, not to the page. At 2 pixels per point and no offset, pixels 0 and 1 both
    // read grain column 0.
    for (std::uint32_t x = 0; x < width; ++x) grain_x[x] = grain_coordinate(x * pw / width + key.offset.x);

    ui::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t gy = grain_coordinate(y * ph / height + key.offset.y);
        std::uint8_t* out = image.pixels.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            Rgba8 c = key.background;
            c.a = 255;
            if (grain_usable)
                c = render::sheets::grain_tint(key.background, &materials.grain.pixels[(std::size_t{gy} * 256 + grain_x[x]) * 4]);
            // The light copy goes on first, so the dark one covers it where they overlap. The
            // comparison with depth also keeps the unsigned subtractions from wrapping.
            if (x >= depth && y >= depth)
                c = blend(c, light, mask[std::size_t{y - depth} * width + (x - depth)] / 2);
            c = blend(c, dark, mask[std::size_t{y} * width + x] / 2);
            out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = 255;
        }
    }
    return image;
}

SharedMaterials materials_from(const ui::RgbaImage& emboss_picture, ui::RgbaImage grain) {
    DrawingMaterials shared;
    shared.materials.mask = alpha_mask(emboss_picture.width, emboss_picture.height, emboss_picture);
    shared.materials.mask_width = emboss_picture.width;
    shared.materials.mask_height = emboss_picture.height;
    shared.materials.grain = std::move(grain);
    return std::make_shared<korvel_base::PoisonMutex<DrawingMaterials>>(std::move(shared));
}

std::expected<SharedMaterials, std::string> builtin_materials() {
    // The static is initialised once, even with several threads calling. A failure is kept as well
    // and returned by each later call; on success all callers share the same materials and lock.
    static const std::expected<SharedMaterials, std::string> built = []() -> std::expected<SharedMaterials, std::string> {
        auto pictures = render::sheets::images::surround_pictures();
        if (!pictures) return std::unexpected(pictures.error());
        return materials_from(pictures->emboss, std::move(pictures->material));
    }();
    return built;
}

std::expected<ui::RgbaImage, std::string> image_for(const SharedMaterials& materials, const EmbossKey& key) {
    // The lock is held while the image is generated, so a second canvas asking for the same key
    // waits and then finds it in the list.
    auto guard = materials->lock();
    if (!guard) return std::unexpected(std::string("drawing materials unavailable after a failure"));
    DrawingMaterials& shared = **guard;
    for (const auto& recent : shared.recent)
        if (recent.key == key) return recent.image;
    ui::RgbaImage image = generate(shared.materials, key);
    // The list keeps a copy and the caller gets the other. A hit does not move its entry forward,
    // so the image generated longest ago is dropped first, even if it was used recently.
    shared.recent.push_front({key, image});
    while (shared.recent.size() > limits::recent_images) shared.recent.pop_back();
    ++shared.generated;
    return image;
}

std::expected<void, std::string> emboss(EmbossTexture& state, const SharedMaterials& materials, ui::tk::Context& ctx,
                                        const ui::tk::Painter& painter, ui::tk::Rect canvas, Rgba8 background) {
    const Page page = page_of(canvas);
    // The pixel size is part of the key, so a change of the display scale makes a new image
    // although the page keeps its size in points.
    const EmbossKey key{page.offset, pixel_size(page.rect.size(), ctx.pixels_per_point()), background, page.rect.size()};
    if (!state.texture || state.key != key) {
        auto image = image_for(materials, key);
        // On failure the state is untouched and nothing is painted; since the key still differs,
        // the next frame tries again.
        if (!image) return std::unexpected(image.error());
        if (state.texture)
            ui::set_texture_image(ctx, state.texture, std::move(*image), emboss_options);
        else
            state.texture = ui::texture_from_rgba(ctx, "drawing-emboss", std::move(*image), emboss_options);
        // Stored only after the texture holds the new image, so the key always describes what the
        // texture shows.
        state.key = key;
    }
    // White as the tint leaves the image's colours unchanged.
    painter.image(state.texture.id(), page.rect, ui::tk::Rect{{0, 0}, {1, 1}}, ui::tk::Colour::rgb(255, 255, 255));
    return {};
}

}  // namespace ui::plan_surround

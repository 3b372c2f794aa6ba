// The embossed surround of the plan canvas: the shared blend, the page's place and pixel size,
// the Lanczos resize of the mask, the generated image and the recent images behind the lock.
#include "ui/sheet/plan_surround.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace plan_surround_test {
namespace {

namespace surround = ui::plan_surround;
using surround::Rgba8;
using namespace ui_test;

// Takes 0xRRGGBB and always gives full alpha; the casts keep the low byte of each shift, so
// 0x2D3135 becomes {0x2D, 0x31, 0x35, 255}.
Rgba8 hex(std::uint32_t rgb) { return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255}; }

TEST(PlanSurround, BlendAndEmbossColours) {
    struct Case {
        Rgba8 base, top;
        std::uint8_t weight;
        Rgba8 expected;
    };
    // Weight 0 must return the base and 255 the top exactly. The last row shows that alpha is
    // mixed like a colour and that the division rounds: red is (64 × 250 + 191 × 10 + 127) / 255 =
    // 70, alpha (191 × 255 + 127) / 255 = 191.
    const Case blends[] = {
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 0, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 255, {255, 255, 255, 255}},
        // (128 × 200 + 127 × 100 + 127) / 255 = 150
        {{100, 100, 100, 100}, {200, 200, 200, 200}, 128, {150, 150, 150, 150}},
        {{10, 20, 30, 255}, {250, 240, 230, 0}, 64, {70, 75, 80, 191}},
    };
    for (const auto& c : blends) EXPECT_EQ(surround::blend(c.base, c.top, c.weight), c.expected) << int(c.weight);

    struct Colours {
        std::uint32_t background, light, dark;
    };
    // The dark copy lies 24 below the background in each row (0x2D - 0x18 = 0x15), while the light
    // step depends on the largest channel: 0x80FFFF counts as light and gains 3, 0x7F7F7F gains
    // 16.
    const Colours colours[] = {
        {0x2D3135, 0x3D4145, 0x15191D},  // dark: the light copy adds 16
        {0xF3F3F6, 0xF6F6F9, 0xDBDBDE},  // light: 3
        {0x7F7F7F, 0x8F8F8F, 0x676767},  // the largest channel below 128 is dark
        {0x80FFFF, 0x83FFFF, 0x68E7E7},  // saturates at 255
        {0x101010, 0x202020, 0x000000},  // and at 0
    };
    for (const auto& c : colours) {
        const auto [light, dark] = surround::emboss_colours(hex(c.background));
        // The colours are rebuilt channel by channel because hex() sets alpha to 255, and the dark
        // copy carries 231.
        EXPECT_EQ(light, (Rgba8{hex(c.light).r, hex(c.light).g, hex(c.light).b, 255})) << std::hex << c.background;
        EXPECT_EQ(dark, (Rgba8{hex(c.dark).r, hex(c.dark).g, hex(c.dark).b, 231})) << std::hex << c.background;
    }
}

TEST(PlanSurround, PageIsCentredAndAtMostFullSize) {
    struct Case {
        Rect canvas;
        Vec2 size, offset;
    };
    // The page keeps the proportion 560 to 625. A canvas 280 wide gives a height of 280 × 625 /
    // 560 = 312.5, which leaves (1000 - 312.5) / 2 = 343.75 above it. The offset counts from the
    // canvas corner, so the corner (10, 20) doesn't show in it.
    const Case cases[] = {
        {Rect::from_min_size({0, 0}, {1120, 1250}), {560, 625}, {280, 312.5f}},
        {Rect::from_min_size({10, 20}, {280, 1000}), {280, 312.5f}, {0, 343.75f}},
        {Rect::from_min_size({0, 0}, {560, 625}), {560, 625}, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto page = surround::page_of(c.canvas);
        EXPECT_EQ(page.rect.size(), c.size);
        EXPECT_EQ(page.offset, c.offset);
        // Unlike the offset, the rectangle is in the canvas's own coordinates, so the two centres
        // can be compared directly.
        EXPECT_EQ(page.rect.center(), c.canvas.center());
    }
    using Pixels = std::array<std::uint16_t, 2>;
    EXPECT_EQ(surround::pixel_size({560, 625}, 2), (Pixels{1120, 1250}));
    // Half a pixel rounds up, 312.5 to 313.
    EXPECT_EQ(surround::pixel_size({280, 312.5f}, 1), (Pixels{280, 313}));
    // 2240 × 2500 is over the cap on both sides; cutting each to 2048 gives up the page's
    // proportion.
    EXPECT_EQ(surround::pixel_size({560, 625}, 4), (Pixels{2048, 2048}));  // each side on its own
    // A side that rounds to nothing still gets one pixel, so an image is never empty.
    EXPECT_EQ(surround::pixel_size({0.2f, 0}, 1), (Pixels{1, 1}));
}

TEST(PlanSurround, LanczosKeepsFlatAreasAndAveragesFineDetail) {
    // A flat image shows whether the filter weights add up to one at every output pixel, borders
    // included; any other sum would move 77. The sizes cover unchanged, smaller and larger output.
    const std::vector<std::uint8_t> flat(40 * 30, 77);
    for (auto [w, h] : {std::pair{40u, 30u}, {17u, 9u}, {101u, 77u}}) {
        const auto out = surround::lanczos_resize(flat, 40, 30, w, h);
        ASSERT_EQ(out.size(), std::size_t{w} * h);
        for (auto v : out) ASSERT_EQ(v, 77) << w << "x" << h;
    }
    // Same size is the identity; halving alternating columns of 0 and 254 gives their mean.
    std::vector<std::uint8_t> stripes(64 * 8);
    // The row length is even, so the parity of the running index is also the parity of the column,
    // and all rows are alike.
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i % 2) ? 254 : 0;
    EXPECT_EQ(surround::lanczos_resize(stripes, 64, 8, 64, 8), stripes);
    const auto halved = surround::lanczos_resize(stripes, 64, 8, 32, 8);
    // Four columns at each end are left out, because there the filter reaches past the image and
    // no longer sees as many 0s as 254s.
    for (std::size_t x = 4; x < 28; ++x) EXPECT_NEAR(halved[x], 127, 1) << x;
    // A step keeps its sides and rings a little beside the edge (values stay within 0..255).
    std::vector<std::uint8_t> step(64, 0);
    // The edge lies between source columns 31 and 32, so after doubling it falls between 63 and
    // 64. The ends are far enough from it to stay exact, and the two loose bounds beside it mirror
    // each other (255 - 100 = 155).
    for (std::size_t x = 32; x < 64; ++x) step[x] = 255;
    const auto up = surround::lanczos_resize(step, 64, 1, 128, 1);
    EXPECT_EQ(up[0], 0);
    EXPECT_EQ(up[127], 255);
    EXPECT_GT(up[64], 100);
    EXPECT_LT(up[63], 155);
}

// Materials with a mask of `value` everywhere and a plain grain of alpha 0 (the background).
surround::SharedMaterials flat_materials(std::uint8_t value, std::uint32_t w = 56, std::uint32_t h = 62) {
    ui::RgbaImage emboss{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0)};
    for (std::size_t i = 3; i < emboss.pixels.size(); i += 4) emboss.pixels[i] = value;
    ui::RgbaImage grain{256, 256, std::vector<std::uint8_t>(256 * 256 * 4, 0)};
    return surround::materials_from(emboss, grain);
}

TEST(PlanSurround, GeneratedPageCarriesTheLightCopyOnePointDownRight) {
    const Rgba8 bg = hex(0x2D3135);
    auto materials = flat_materials(255);
    const surround::EmbossKey key{{0, 0}, {20, 22}, bg, {10, 11}};  // 2 pixels per point: depth 2
    // Copies the materials while the temporary guard holds the lock, which is released at the end
    // of this statement; generate() then works on the copy.
    const auto image = (**materials->lock()).materials;
    const ui::RgbaImage page = surround::generate(image, key);
    ASSERT_EQ(page.width, 20u);
    ASSERT_EQ(page.height, 22u);
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &page.pixels[(std::size_t{y} * page.width + x) * 4];
        return Rgba8{p[0], p[1], p[2], p[3]};
    };
    const auto [light, dark] = surround::emboss_colours(bg);
    // A full mask of 255 takes part in the blend with weight 127. Mixing in the dark copy's alpha
    // of 231 would leave about 243, so the expected alpha is put back to 255, as the page is
    // opaque.
    Rgba8 only_dark = surround::blend({bg.r, bg.g, bg.b, 255}, dark, 127);
    only_dark.a = 255;
    // The order counts: light goes on the background first and dark over it.
    Rgba8 both = surround::blend(surround::blend({bg.r, bg.g, bg.b, 255}, light, 127), dark, 127);
    both.a = 255;
    EXPECT_EQ(at(0, 0), only_dark);
    EXPECT_EQ(at(1, 5), only_dark);  // x below the depth
    EXPECT_EQ(at(5, 1), only_dark);  // y below the depth
    // The first pixel where both coordinates reach the depth of 2, so the shifted light copy
    // begins here.
    EXPECT_EQ(at(2, 2), both);
    EXPECT_EQ(at(19, 21), both);

    // The grain shows through where the mask is empty, lined up with the canvas grain.
    auto empty = flat_materials(0);
    // The guard is kept in a variable because the grain is edited in place and read again below;
    // generate() takes the materials themselves and so can run under it.
    auto guard = empty->lock();
    auto& grain = (**guard).materials.grain;
    grain.pixels[(std::size_t{7} * 256 + 5) * 4 + 3] = 255;  // grain pixel (5, 7)
    // The first pair shifts the grain: page pixel (2, 0) reads grain pixel (5, 7), the one made
    // opaque above.
    const surround::EmbossKey shifted{{3, 7}, {10, 10}, bg, {10, 10}};
    const ui::RgbaImage plain = surround::generate((**guard).materials, shifted);
    const std::uint8_t* tinted = &plain.pixels[(std::size_t{0} * 10 + 2) * 4];  // (2 + 3, 0 + 7)
    const Rgba8 expected = render::sheets::grain_tint(bg, &grain.pixels[(std::size_t{7} * 256 + 5) * 4]);
    EXPECT_EQ((Rgba8{tinted[0], tinted[1], tinted[2], tinted[3]}), expected);
    // The neighbour reads grain pixel (6, 7), still alpha 0, and so keeps the background; a wrong
    // shift would fail one of the two checks.
    EXPECT_EQ(plain.pixels[(std::size_t{0} * 10 + 3) * 4], bg.r);
}

TEST(PlanSurround, RecentImagesServeColoursSwitchedBackAndForth) {
    auto materials = flat_materials(128);
    const surround::EmbossKey a{{0, 0}, {28, 31}, hex(0x2D3135), {28, 31}};
    surround::EmbossKey b = a;
    b.background = hex(0xF3F3F6);
    // Takes the lock for this one expression, so it is free again when image_for() is called next.
    auto generated = [&] { return (**materials->lock()).generated; };
    const auto first = surround::image_for(materials, a);
    ASSERT_TRUE(first);
    ASSERT_TRUE(surround::image_for(materials, b));
    const auto again = surround::image_for(materials, a);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    // Three requests, two images: the second request for `a` came from the recent list.
    EXPECT_EQ(generated(), 2u);

    // Four more keys push `a` out of the list of four; it is then made again.
    for (std::uint16_t w = 10; w < 14; ++w) {
        surround::EmbossKey other = a;
        other.pixels = {w, 10};
        ASSERT_TRUE(surround::image_for(materials, other));
    }
    EXPECT_EQ((**materials->lock()).recent.size(), 4u);
    ASSERT_TRUE(surround::image_for(materials, a));
    // Two images before the loop, four in it and one for `a` again make seven.
    EXPECT_EQ(generated(), 7u);

    // `a` has just been made and is in the recent list, yet a poisoned lock yields no image at
    // all.
    materials->poison();
    EXPECT_FALSE(surround::image_for(materials, a));
}

TEST(PlanSurround, EmbossTextureIsReplacedOnlyWhenItsKeyChanges) {
    Frames f;
    auto materials = flat_materials(200);
    surround::EmbossTexture state;
    Rect canvas = Rect::from_min_size({0, 0}, {280, 1000});
    const Rgba8 bg = hex(0xF3F3F6);
    // Captures the canvas by reference, so assigning a new one below changes what the next frame
    // draws.
    auto frame = [&] {
        f.run([&](Ui& ui) { ASSERT_TRUE(surround::emboss(state, materials, ui.ctx(), ui.painter(), canvas, bg)); });
    };
    frame();
    ASSERT_TRUE(state.texture);
    const TextureId first = state.texture.id();
    EXPECT_EQ(f.ctx->textures().size(first), (std::pair<std::uint32_t, std::uint32_t>{280, 313}));
    frame();
    EXPECT_EQ(state.texture.id(), first);
    // The second frame had the same key and must not have generated anything.
    EXPECT_EQ((**materials->lock()).generated, 1u);
    // Without this flag the loop would also pass if no shape used the texture.
    bool painted = false;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::Image && s.texture == first) {
            painted = true;
            EXPECT_EQ(s.rect, Rect::from_min_size({0, 343.75f}, {280, 312.5f}));
        }
    EXPECT_TRUE(painted);

    // A canvas moved by a pan of the sheet alone keeps the page; a resized canvas moves it.
    canvas = Rect::from_min_size({0, 0}, {560, 1000});
    frame();
    EXPECT_EQ(state.texture.id(), first);  // replaced in place
    EXPECT_EQ(f.ctx->textures().size(first), (std::pair<std::uint32_t, std::uint32_t>{560, 625}));
    // The new size must not leave a second texture under the same name.
    EXPECT_EQ(f.ctx->textures().count("drawing-emboss"), 1u);
    EXPECT_EQ((**materials->lock()).generated, 2u);
}

TEST(PlanSurround, BuiltInMaterialsDecode) {
    auto materials = surround::builtin_materials();
    ASSERT_TRUE(materials) << materials.error();
    const auto guard = (*materials)->lock();
    ASSERT_TRUE(guard);
    // 1792 / 2000 equals 560 / 625, so the mask has the page's proportion.
    EXPECT_EQ((**guard).materials.mask_width, 1792u);
    EXPECT_EQ((**guard).materials.mask_height, 2000u);
    EXPECT_EQ((**guard).materials.grain.width, 256u);
}

}  // namespace
}  // namespace plan_surround_test

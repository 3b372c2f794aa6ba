// The paper grain behind sheets: its tint, built once per background colour, repeated at one
// texture pixel per point.
#include <gtest/gtest.h>

#include "render/sheets/grain.hpp"
#include "render/sheets/images.hpp"
#include "ui_frames.hpp"

namespace grain_test {
namespace {

using render::sheets::DrawingGrain;
using render::sheets::Rgba8;
using namespace ui_test;
using Bytes = std::vector<std::uint8_t>;

// The mix is (weight × grain + (255 − weight) × background + 127) / 255 for each channel, and the
// result is opaque. For alpha 128 the weight is 83, so red is (83 × 0 + 172 × 243 + 127) / 255 =
// 164. The alpha 1 row matters because a weight of 1 would already give 242 instead of 243.
TEST(DrawingGrain, TintWeighsAboutTwoThirdsOfTheGrainsAlpha) {
    const Rgba8 bg{243, 243, 246, 255};
    struct Case {
        const char* name;
        std::uint8_t grain[4];
        Rgba8 expected;
    };
    // Alpha 255 weighs 165: (165 × 0 + 90 × 243 + 127) / 255 = 86.
    const Case cases[] = {
        {"alpha 0 is the background", {0, 0, 0, 0}, bg},
        {"alpha 255 is a 165/255 mix", {0, 255, 100, 255}, {86, 251, 152, 255}},
        {"alpha 128: weight 83", {0, 0, 0, 128}, {164, 164, 166, 255}},
        {"alpha 1: weight 0", {0, 0, 0, 1}, bg},
    };
    for (const auto& c : cases) EXPECT_EQ(render::sheets::grain_tint(bg, c.grain), c.expected) << c.name;
}

TEST(DrawingGrain, IsBuiltOncePerColourAndRepeatsAcrossTheRectangle) {
    ui::RgbaImage pattern{256, 256, std::vector<std::uint8_t>(256 * 256 * 4)};
    // The cast wraps at 256, the width of a row, so every row is the same ramp of alpha from 0 to
    // 255 over black. Pixel 0 therefore has alpha 0 and shows the bare background.
    for (std::size_t i = 0; i < pattern.pixels.size(); i += 4) pattern.pixels[i + 3] = static_cast<std::uint8_t>(i / 4);
    DrawingGrain grain(pattern);
    Frames f;
    const Rect rect = Rect::from_min_size({0, 0}, {512, 300});
    auto paint = [&](Rgba8 colour) { return f.run([&](Ui& ui) { grain.paint(ui.ctx(), ui.painter(), rect, colour); }); };

    auto out = paint({10, 20, 30, 255});
    ASSERT_TRUE(grain.texture());
    // The id is kept from the first paint to show later that a change of colour reuses the texture
    // instead of making another.
    const TextureId id = grain.texture().id();
    ASSERT_EQ(out.textures.set.size(), 1u);
    EXPECT_EQ(out.textures.set[0].first, id);
    EXPECT_EQ(out.textures.set[0].second->options, (TextureOptions{true, true, true}));
    EXPECT_EQ(out.textures.set[0].second->width, 256u);
    // Pixel 0 has alpha 0: exactly the background, opaque.
    EXPECT_EQ((Bytes(out.textures.set[0].second->rgba.begin(), out.textures.set[0].second->rgba.begin() + 4)), (Bytes{10, 20, 30, 255}));
    std::vector<Shape> painted;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::Image) painted.push_back(s);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].texture, id);
    EXPECT_EQ(painted[0].rect, rect);
    EXPECT_EQ(painted[0].uv, (Rect{{0, 0}, {2, 300.0f / 256}})) << "512 points show the pattern twice across";
    // The tint is already in the texture's pixels, so the shape is drawn in plain white.
    EXPECT_EQ(painted[0].colour, Colour::rgb(255, 255, 255));

    out = paint({10, 20, 30, 255});
    EXPECT_TRUE(out.textures.set.empty()) << "the same colour builds nothing";
    out = paint({200, 20, 30, 255});
    ASSERT_EQ(out.textures.set.size(), 1u);
    EXPECT_EQ(out.textures.set[0].first, id) << "a new colour replaces the texture's image";
    // Pixel 0 has alpha 0, so its red is the new background's own 200. A stale image would still
    // hold 10 here.
    EXPECT_EQ(out.textures.set[0].second->rgba[0], 200);
    EXPECT_EQ(f.ctx->textures().count("drawing-micrograin"), 1u);
}

TEST(DrawingGrain, TheProgramsGrainIsFaintOverEveryBackground) {
    auto pattern = render::sheets::images::embedded_picture(render::sheets::images::artwork::drawing_material());
    ASSERT_TRUE(pattern);
    // At most a 165/255 mix, and mostly much less: the grain never hides the background.
    int strongest = 0;
    // Starts at 3 and steps by 4 to read the alpha bytes alone.
    for (std::size_t i = 3; i < pattern->pixels.size(); i += 4) strongest = std::max<int>(strongest, pattern->pixels[i]);
    EXPECT_GT(strongest, 0);
    // An alpha of 159 weighs about 103 of 255, so even the strongest grain pixel leaves the
    // background about three fifths of the mix.
    EXPECT_LT(strongest, 160);
}

}  // namespace
}  // namespace grain_test

// The program's own pictures: every stored file decodes at its size, decoding and its failure
// texts, the rounding premultiplication, and the two pictures resampled to the display (the home
// illustration and the header picture).
#include <gtest/gtest.h>

#include <cmath>

#include "korvel_testkit/image_reference.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "render/sheets/images.hpp"
#include "ui_frames.hpp"

namespace images_test {
namespace {

namespace images = render::sheets::images;
using korvel_testkit::Bytes;
using namespace ui_test;

// The stored files are read-only spans, while the test kit takes owned bytes; the copy can also be
// cut short to make a damaged file.
Bytes bytes_of(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

TEST(EmbeddedPictures, EachStoredFileDecodesAtItsSizeAsLibpngReadsIt) {
    struct Case {
        const char* name;
        // Holds the accessor itself, so the same call feeds both the program's decoder and the
        // reference decoder.
        std::span<const std::uint8_t> (*file)();
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"window icon", images::artwork::window_icon, 256, 256},
        {"light logo", images::artwork::logo_light, 424, 120},
        {"dark logo", images::artwork::logo_dark, 424, 120},
        {"home illustration", images::artwork::home_illustration, 1792, 2000},
        {"emboss", images::artwork::emboss, 1792, 2000},
        {"drawing material", images::artwork::drawing_material, 256, 256},
    };
    for (const auto& c : cases) {
        auto picture = images::embedded_picture(c.file());
        ASSERT_TRUE(picture) << c.name << ": " << picture.error();
        EXPECT_EQ(picture->width, c.width) << c.name;
        EXPECT_EQ(picture->height, c.height) << c.name;
        // The second decoder is independent of the one under test, so equal pixels rule out a
        // shared mistake in channel order, alpha or colour handling.
        auto reference = korvel_testkit::image_reference::png_simplified_rgba(bytes_of(c.file()));
        ASSERT_TRUE(reference) << c.name;
        EXPECT_EQ(picture->pixels, reference->pixels) << c.name;
    }
    // The emboss's alpha is a mask: it has ink and empty paper.
    auto emboss = images::embedded_picture(images::artwork::emboss());
    ASSERT_TRUE(emboss);
    std::uint8_t lowest = 255, highest = 0;
    // Alpha is the fourth byte of each pixel, so the walk starts at 3 and steps by 4. The two
    // limits start at opposite ends, so that the first value replaces them.
    for (std::size_t i = 3; i < emboss->pixels.size(); i += 4) lowest = std::min(lowest, emboss->pixels[i]), highest = std::max(highest, emboss->pixels[i]);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 255);
}

TEST(EmbeddedPictures, OtherProfilesExpandToRgbaAndDamageGivesTheProductPrefix) {
    namespace png = korvel_testkit::png;
    png::Picture grey_alpha{.width = 2, .height = 1, .colour_type = png::colour::grey_alpha, .bit_depth = 8, .samples = {10, 20, 200, 0}};
    // One 16-bit sample for each channel: 0x1234 must become 0x12. There is no alpha in the file,
    // so it is filled with 255.
    png::Picture deep{.width = 1, .height = 1, .colour_type = png::colour::rgb, .bit_depth = 16, .samples = {0x1234, 0xABCD, 0xFF01}};
    // The transparency chunk has one entry for a palette of two. The first colour takes alpha 7
    // and the second, which has no entry, is opaque.
    png::Picture indexed{.width = 2, .height = 1, .colour_type = png::colour::indexed, .bit_depth = 1, .samples = {0, 1},
                         .palette = Bytes{1, 2, 3, 4, 5, 6}, .transparency = Bytes{7}};
    struct Case {
        const char* name;
        png::Picture picture;
        Bytes rgba;
    };
    const Case cases[] = {
        {"grey and alpha", grey_alpha, {10, 10, 10, 20, 200, 200, 200, 0}},
        {"16-bit samples keep their high byte", deep, {0x12, 0xAB, 0xFF, 255}},
        {"palette with a transparency chunk", indexed, {1, 2, 3, 7, 4, 5, 6, 255}},
    };
    for (const auto& c : cases) {
        auto picture = images::decode_rgba(png::write(c.picture));
        ASSERT_TRUE(picture) << c.name << ": " << picture.error();
        EXPECT_EQ(picture->pixels, c.rgba) << c.name;
    }

    Bytes damaged = bytes_of(images::artwork::window_icon());
    // 100 bytes keep the PNG signature and header but cut off the rest, so the failure comes from
    // reading the body and not from an unknown format.
    damaged.resize(100);
    for (auto decode : {images::embedded_picture, images::embedded_ui_picture}) {
        auto failed = decode(damaged);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().starts_with("Cannot read embedded Tavlix image: ")) << failed.error();
        // The text must be longer than the product prefix, so that the reason for the failure
        // follows it.
        EXPECT_GT(failed.error().size(), images::texts::product.size());
    }
}

TEST(EmbeddedPictures, PremultiplicationRoundsToNearestForEveryChannelAndAlpha) {
    // One pixel for each pair of channel value and alpha: the value picks the row and alpha the
    // column. Red rises while green falls, so a mix-up of the two would show.
    ui::RgbaImage all{256, 256, {}};
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) all.pixels.insert(all.pixels.end(), {std::uint8_t(c), std::uint8_t(255 - c), 7, std::uint8_t(a)});
    images::premultiply(all);
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) {
            const std::uint8_t* p = &all.pixels[(static_cast<std::size_t>(c) * 256 + a) * 4];
            // Adding 0.5 before the floor rounds to nearest. Value 1 at alpha 128 is 0.502, which
            // gives 1 where plain truncation would give 0.
            const auto expect = [&](int v) { return static_cast<int>(std::floor(v * a / 255.0 + 0.5)); };
            ASSERT_EQ(p[0], expect(c)) << c << " at alpha " << a;
            ASSERT_EQ(p[1], expect(255 - c)) << c << " at alpha " << a;
            ASSERT_EQ(p[3], a);
        }
    // The three edges: full red at alpha 128 becomes 128, alpha 0 clears the colour, and alpha 255
    // leaves it unchanged.
    ui::RgbaImage edges{3, 1, {255, 0, 0, 128, 9, 8, 7, 0, 9, 8, 7, 255}};
    images::premultiply(edges);
    EXPECT_EQ(edges.pixels, (Bytes{128, 0, 0, 128, 0, 0, 0, 0, 9, 8, 7, 255}));

    // The picture for the interface comes already premultiplied, so its caller must not do it
    // again; doing so would darken each half-transparent pixel.
    auto ui_picture = images::embedded_ui_picture(images::artwork::logo_light());
    auto straight = images::embedded_picture(images::artwork::logo_light());
    ASSERT_TRUE(ui_picture && straight);
    images::premultiply(*straight);
    EXPECT_EQ(ui_picture->pixels, straight->pixels);
}

TEST(EmbeddedPictures, SurroundPicturesAreTheEmbossAndTheGrain) {
    auto pictures = images::surround_pictures();
    ASSERT_TRUE(pictures) << pictures.error();
    EXPECT_EQ(std::pair(pictures->emboss.width, pictures->emboss.height), std::pair(1792u, 2000u));
    EXPECT_EQ(std::pair(pictures->material.width, pictures->material.height), std::pair(256u, 256u));
    // Straight, not premultiplied: the emboss keeps colour where its alpha is 0 only if stored so.
    EXPECT_EQ(pictures->material.pixels, images::embedded_picture(images::artwork::drawing_material())->pixels);
}

// A frame at `ppp` pixels per point on a screen of `size` points.
FullOutput frame_at(Frames& f, float ppp, Vec2 size, const std::function<void(Ui&)>& body) {
    RawInput raw;
    raw.screen_rect = Rect{{0, 0}, size};
    raw.native_pixels_per_point = ppp;
    // The clock moves on by 50 ms for each frame and is kept in the fixture, so repeated calls on
    // the same Frames see rising times.
    raw.time = f.time += 0.05;
    f.ctx->begin_frame(std::move(raw));
    f.ctx->root("test-root", body);
    return f.ctx->end_frame();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> uploaded(const FullOutput& out, TextureId id) {
    // Looks only at what this frame sent. No value means that the texture was not uploaded in this
    // frame, not that it does not exist; the tests use this to tell painting from resampling.
    for (const auto& [tid, image] : out.textures.set)
        if (tid == id) return std::pair{image->width, image->height};
    return std::nullopt;
}

images::ScaledPicture illustration() {
    // Decoded once and kept for all cases, as the picture has 1792 × 2000 pixels. The returned
    // picture starts without a texture, so one case cannot reuse another's.
    static const ui::RgbaImage decoded = *images::embedded_ui_picture(images::artwork::home_illustration());
    return {"tavlix-home-illustration", decoded, {896, 1000}, {}, {0, 0}};
}

TEST(HomeIllustration, FitsInsideItsMarginsAtMost720HighAndIsResampledOnlyWhenItsSizeChanges) {
    struct Case {
        const char* name;
        Vec2 available;
        float ppp;
        std::optional<Vec2> size;  // points; none: nothing painted
        std::pair<std::uint32_t, std::uint32_t> pixels;
    };
    // A margin of 24 points on each side explains the sizes: 500 - 48 = 452 wide, and 452 × 1000 /
    // 896 = 504.46 high, while 48 points leave nothing. The height stops at 720, giving a width of
    // 645.12. Pixels are points times the scale, rounded, with each side held to 2048: at scale 3
    // the height of 2160 is cut, but the width stays 1935.
    const Case cases[] = {
        {"48 points wide", {48, 900}, 1, std::nullopt, {}},
        {"48 points high", {900, 48}, 1, std::nullopt, {}},
        {"2,000 × 2,000", {2000, 2000}, 1, Vec2{645.12f, 720}, {645, 720}},
        {"2,000 × 2,000 at 3 pixels a point", {2000, 2000}, 3, Vec2{645.12f, 720}, {1935, 2048}},
        {"narrow", {500, 2000}, 2, Vec2{452, 504.46429f}, {904, 1009}},
    };
    for (const auto& c : cases) {
        Frames f;
        auto picture = illustration();
        const Rect available = Rect::from_min_size({10, 20}, c.available);
        auto out = frame_at(f, c.ppp, {2100, 2100}, [&](Ui& ui) {
            images::home_illustration(picture, ui.ctx(), ui.painter(), available, Colour::rgb(200, 210, 220));
        });
        std::vector<Shape> painted;
        for (const auto& s : f.ctx->shapes())
            if (s.kind == Shape::Image) painted.push_back(s);
        // With no room left, nothing is painted and no texture is made either.
        if (!c.size) {
            EXPECT_TRUE(painted.empty()) << c.name;
            EXPECT_FALSE(picture.texture) << c.name;
            continue;
        }
        ASSERT_EQ(painted.size(), 1u) << c.name;
        EXPECT_NEAR(painted[0].rect.width(), c.size->x, 1e-3) << c.name;
        EXPECT_NEAR(painted[0].rect.height(), c.size->y, 1e-3) << c.name;
        EXPECT_NEAR(painted[0].rect.center().x, available.center().x, 1e-3) << c.name;
        EXPECT_NEAR(painted[0].rect.center().y, available.center().y, 1e-3) << c.name;
        // The colour given by the caller is the tint of the painted image and must arrive
        // unchanged.
        EXPECT_EQ(painted[0].colour, Colour::rgb(200, 210, 220)) << c.name;
        EXPECT_EQ(uploaded(out, picture.texture.id()), c.pixels) << c.name;
        EXPECT_EQ(f.ctx->textures().options(picture.texture.id()), (TextureOptions{true, true, false})) << c.name;

        // The same size again: painted, not resampled; another size: the same texture replaced.
        const TextureId first = picture.texture.id();
        out = frame_at(f, c.ppp, {2100, 2100}, [&](Ui& ui) {
            images::home_illustration(picture, ui.ctx(), ui.painter(), available, Colour::rgb(200, 210, 220));
        });
        EXPECT_FALSE(uploaded(out, first)) << c.name;
        // Half the scale changes the pixel size, so a new upload is due. It must go to the same
        // texture id; a new id at each change would leave the old textures behind.
        out = frame_at(f, c.ppp * 0.5f, {2100, 2100}, [&](Ui& ui) {
            images::home_illustration(picture, ui.ctx(), ui.painter(), available, Colour::rgb(200, 210, 220));
        });
        EXPECT_EQ(picture.texture.id(), first) << c.name;
        EXPECT_TRUE(uploaded(out, first)) << c.name;
        EXPECT_EQ(f.ctx->textures().count("tavlix-home-illustration"), 1u) << c.name;
    }
}

TEST(HeaderImage, FollowsPixelsPerPointBetweenItsLimitsAndAnswersTheChosenVariant) {
    struct Case {
        float ppp;
        std::pair<std::uint32_t, std::uint32_t> pixels;
    };
    // A 106 × 30 point picture.
    const Case cases[] = {{0.25f, {53, 15}}, {0.5f, {53, 15}}, {1, {106, 30}}, {1.5f, {159, 45}}, {12, {848, 240}}};
    for (const auto& c : cases) {
        Frames f;
        // Index 0 is the light variant and index 1 the dark one, matching the false and true
        // passed below. Each keeps its own texture and size.
        std::array<images::ScaledPicture, 2> variants{
            images::ScaledPicture{"header-light", *images::embedded_ui_picture(images::artwork::logo_light()), {106, 30}, {}, {0, 0}},
            images::ScaledPicture{"header-dark", *images::embedded_ui_picture(images::artwork::logo_dark()), {106, 30}, {}, {0, 0}}};
        TextureId light, dark;
        // Both variants are asked for in one frame, so the upload list must hold both, and neither
        // may take the other's texture.
        auto out = frame_at(f, c.ppp, {800, 600}, [&](Ui& ui) {
            light = images::header_image(variants, ui.ctx(), false);
            dark = images::header_image(variants, ui.ctx(), true);
        });
        EXPECT_NE(light, dark);
        EXPECT_EQ(light, variants[0].texture.id());
        EXPECT_EQ(dark, variants[1].texture.id());
        EXPECT_EQ(uploaded(out, light), c.pixels) << c.ppp;
        EXPECT_EQ(uploaded(out, dark), c.pixels) << c.ppp;
        // Asked again at the same scale: nothing is resampled.
        out = frame_at(f, c.ppp, {800, 600}, [&](Ui& ui) { (void)images::header_image(variants, ui.ctx(), false); });
        // The texture keeps its pixels between frames, so a second request at the same scale must
        // send nothing for it.
        EXPECT_TRUE(out.textures.set.empty() || !uploaded(out, light)) << c.ppp;
    }
}

}  // namespace
}  // namespace images_test

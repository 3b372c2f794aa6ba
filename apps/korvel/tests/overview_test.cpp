// The sheet overview texture: the device's side limit, the byte count, and the opaque texture
// that goes with its record.
#include <gtest/gtest.h>

#include "render/sheets/overview.hpp"
#include "ui_frames.hpp"

namespace {

namespace overview = render::sheets::overview;
using namespace ui_test;

overview::OverviewInput rgb(std::uint32_t w, std::uint32_t h) {
    overview::OverviewInput in{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
    for (std::size_t i = 0; i < in.pixels.size(); ++i) in.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return in;
}

TEST(OverviewUpload, RefusesWhatTheDeviceCannotHoldAndWrongByteCounts) {
    struct Case {
        const char* name;
        overview::OverviewInput input;
        std::uint32_t max_side;
        std::optional<std::string_view> failure;
    };
    auto short_by_one = rgb(100, 100);
    short_by_one.pixels.pop_back();
    auto long_by_one = rgb(10, 10);
    long_by_one.pixels.push_back(0);
    const Case cases[] = {
        {"exactly the largest side", rgb(64, 3), 64, std::nullopt},
        {"one pixel wider", rgb(65, 3), 64, overview::texts::too_large},
        {"one pixel taller", rgb(3, 65), 64, overview::texts::too_large},
        {"no width", rgb(0, 3), 64, overview::texts::too_large},
        {"no height", rgb(3, 0), 64, overview::texts::too_large},
        {"29,999 bytes for 100 × 100", short_by_one, 8192, overview::texts::invalid_pixels},
        {"one byte too many", long_by_one, 8192, overview::texts::invalid_pixels},
    };
    for (const auto& c : cases) {
        Frames f;
        std::expected<overview::OverviewTexture, std::string> result = std::unexpected(std::string());
        auto out = f.run([&](Ui& ui) { result = overview::upload(ui.ctx(), c.max_side, c.input); });
        if (c.failure) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.failure) << c.name;
            EXPECT_EQ(f.ctx->textures().count("overview"), 0u) << c.name << ": a failed upload leaves no texture";
            EXPECT_TRUE(out.textures.set.empty()) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << result.error();
            EXPECT_EQ(result->size, std::pair(c.input.width, c.input.height)) << c.name;
        }
    }
}

TEST(OverviewUpload, MakesAnOpaqueLinearClampedTextureFreedWithItsRecord) {
    Frames f;
    std::optional<overview::OverviewTexture> first, second;
    auto input = rgb(5, 4);
    auto out = f.run([&](Ui& ui) {
        first = *overview::upload(ui.ctx(), 8192, input);
        second = *overview::upload(ui.ctx(), 8192, rgb(2, 2));
    });
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->texture.id(), second->texture.id()) << "two overviews live side by side";
    EXPECT_EQ(first->uv_max, (Vec2{1, 1}));
    EXPECT_EQ(f.ctx->textures().options(first->texture.id()), (TextureOptions{true, true, false}));
    std::shared_ptr<const ImageData> image;
    for (const auto& [id, data] : out.textures.set)
        if (id == first->texture.id()) image = data;
    ASSERT_TRUE(image);
    ASSERT_EQ(image->rgba.size(), 5u * 4 * 4);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(image->rgba[i * 4], input.pixels[i * 3]);
        EXPECT_EQ(image->rgba[i * 4 + 1], input.pixels[i * 3 + 1]);
        EXPECT_EQ(image->rgba[i * 4 + 2], input.pixels[i * 3 + 2]);
        EXPECT_EQ(image->rgba[i * 4 + 3], 255);
    }
    const TextureId gone = first->texture.id();
    first.reset();
    out = f.run([](Ui&) {});
    EXPECT_EQ(out.textures.free, std::vector<TextureId>{gone});
    EXPECT_EQ(f.ctx->textures().count("overview"), 1u);
}

}  // namespace

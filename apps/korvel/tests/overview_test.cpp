// The sheet overview texture: the device's side limit, the byte count, and the opaque texture
// that goes with its record.
#include <gtest/gtest.h>

#include "korvel_content/reservation.hpp"
#include "render/sheets/overview.hpp"
#include "render/sheets/texture_memory.hpp"
#include "ui_frames.hpp"

namespace overview_test {
namespace {

namespace overview = render::sheets::overview;
using namespace ui_test;

// Makes an input with three bytes per pixel. The width is widened to size_t before multiplying, so
// the product is not computed in 32 bits.
overview::OverviewInput rgb(std::uint32_t w, std::uint32_t h) {
    overview::OverviewInput in{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
    // A repeating pattern modulo 256, in which neighbouring bytes differ: byte 37 holds 259 - 256
    // = 3. Swapped channels or shifted pixels would therefore show up in the comparison.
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
    // A side of zero gets the same text as one that is too long. Its byte count of 0 is correct
    // for its size, so the size check is what refuses it. The two wrong byte counts come with a
    // roomy limit of 8192 for the same reason: only one rule can apply.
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
        // Starts as an error with an empty text, since the real result is assigned inside the
        // frame; if the upload never ran, both branches below would fail.
        std::expected<overview::OverviewTexture, std::string> result = std::unexpected(std::string());
        auto out = f.run([&](Ui& ui) { result = overview::upload(ui.ctx(), c.max_side, c.input); });
        if (c.failure) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.failure) << c.name;
            EXPECT_EQ(f.ctx->textures().count("overview"), 0u) << c.name << ": a failed upload leaves no texture";
            // The frame's output is checked as well as the live textures, because a texture made
            // and dropped within the frame could still be sent to the device.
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
    // Both are made under the same name in one frame, so the name is a label for counting and not
    // a key that the second upload would overwrite.
    EXPECT_NE(first->texture.id(), second->texture.id()) << "two overviews live side by side";
    EXPECT_EQ(first->uv_max, (Vec2{1, 1}));
    EXPECT_EQ(f.ctx->textures().options(first->texture.id()), (TextureOptions{true, true, false}));
    std::shared_ptr<const ImageData> image;
    // The output carries both textures, so the first is picked by its id and not by its position.
    for (const auto& [id, data] : out.textures.set)
        if (id == first->texture.id()) image = data;
    ASSERT_TRUE(image);
    ASSERT_EQ(image->rgba.size(), 5u * 4 * 4);
    // All 5 × 4 = 20 pixels: three source bytes become four, with the colours unchanged and alpha
    // filled in as 255. Pixel 2, for example, goes from bytes 6 to 8 to bytes 8 to 10.
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(image->rgba[i * 4], input.pixels[i * 3]);
        EXPECT_EQ(image->rgba[i * 4 + 1], input.pixels[i * 3 + 1]);
        EXPECT_EQ(image->rgba[i * 4 + 2], input.pixels[i * 3 + 2]);
        EXPECT_EQ(image->rgba[i * 4 + 3], 255);
    }
    // Copied before the record goes, since the id is needed to recognise the texture in the free
    // list.
    const TextureId gone = first->texture.id();
    first.reset();
    // An empty frame is enough to report the release. The second overview is still held, which
    // leaves a count of 1.
    out = f.run([](Ui&) {});
    EXPECT_EQ(out.textures.free, std::vector<TextureId>{gone});
    EXPECT_EQ(f.ctx->textures().count("overview"), 1u);
}

// With drawing memory the overview's bytes are held in the ledger while the texture lives; a
// refusal is the answer and leaves no texture; without drawing memory there is no lease.
TEST(OverviewUpload, HoldsItsDrawingMemoryOrFailsWithTheRefusal) {
    using korvel_content::reservation::ResourceCategory;
    using korvel_content::reservation::ResourceLedger;
    using korvel_content::reservation::ResourceLifetime;
    namespace memory = render::sheets::texture_memory;
    // 100 × 100: 256 × 2 × 100 staging + 19 × 10,000 + 4,096 host bytes, 40,000 device bytes.
    constexpr std::uint64_t host_bytes = 245'296, device_bytes = 40'000;

    {
        Frames f;
        std::optional<overview::OverviewTexture> shown;
        f.run([&](Ui& ui) { shown = *overview::upload(ui.ctx(), 8192, rgb(100, 100)); });
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->lease) << "no drawing memory in the data store";
    }
    {
        Frames f;
        ResourceLedger ledger(1 << 20, 1 << 20, false);
        // Done before the frame, because the upload finds the drawing memory through the context,
        // and without it would succeed with no lease, as in the block above.
        const auto drawing = memory::store(*f.ctx, ledger);
        std::optional<overview::OverviewTexture> shown;
        f.run([&](Ui& ui) { shown = *overview::upload(ui.ctx(), 8192, rgb(100, 100)); });
        ASSERT_TRUE(shown && shown->lease);
        EXPECT_EQ(shown->lease->lease().category(), ResourceCategory::GpuTextures);
        EXPECT_EQ(shown->lease->lease().lifetime(), ResourceLifetime::Retained);
        auto held = *ledger.snapshot(false);
        // The staging part comes from rows of 100 × 4 = 400 bytes, each rounded up to 2 × 256 =
        // 512. The device part is the plain 100 × 100 × 4.
        EXPECT_EQ(held.lifetime(ResourceLifetime::Retained).host, host_bytes);
        EXPECT_EQ(held.lifetime(ResourceLifetime::Retained).device, device_bytes);
        // Without completion counters the bytes come back as soon as the record goes.
        shown.reset();
        EXPECT_EQ(ledger.snapshot(false)->host_used, 0u);
    }
    {
        Frames f;
        // The host limit is one byte short and the device limit is ample, so it is the host figure
        // alone that causes the refusal.
        ResourceLedger ledger(host_bytes - 1, 1 << 20, false);
        const auto drawing = memory::store(*f.ctx, ledger);
        std::expected<overview::OverviewTexture, std::string> result = std::unexpected(std::string());
        auto out = f.run([&](Ui& ui) { result = overview::upload(ui.ctx(), 8192, rgb(100, 100)); });
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().empty());
        EXPECT_EQ(f.ctx->textures().count("overview"), 0u) << "a refused upload leaves no texture";
        EXPECT_TRUE(out.textures.set.empty());
        // The rejected request is kept with its full host and device figures, not just the one
        // byte that was lacking.
        EXPECT_EQ(memory::take_rejected(drawing), std::pair(host_bytes, device_bytes));
        // A refusal takes all or nothing: no part of the host bytes stays booked.
        EXPECT_EQ(ledger.snapshot(false)->host_used, 0u);
    }
}

}  // namespace
}  // namespace overview_test

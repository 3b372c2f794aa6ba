// Native sheet images: upload figures and refusals, the bounded upload queue, textures made only
// for tiles still wanted and released once dropped, and readiness with a frame marker stamped
// once, from the device's prepared textures or the headless frame step.
#include <gtest/gtest.h>

#include "host/gpu.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/host.hpp"
#include "render/sheets/images/native.hpp"
#include "ui_frames.hpp"

namespace native_images_test {
namespace {

namespace images = render::sheets::images;
using korvel_content::sheet_image::NativeSheetTile;
using namespace ui_test;

// The usual support in these tests. Its only set flag selects block format 0, which is also the
// default code of tile(), so default tiles and default hosts match.
constexpr images::BlockSupport astc{true, false, false};

// Builds a well-formed tile. Each side is rounded up to a multiple of 4, so 258 becomes 260, 1
// becomes 4 and 0 stays 0. The data has one byte per padded pixel, which is 16 bytes per 4 × 4
// block; a 1 × 7 tile has 4 × 8 = 32 bytes.
NativeSheetTile tile(std::uint32_t w, std::uint32_t h, std::uint8_t code = 0) {
    const std::uint32_t pw = (w + 3) / 4 * 4, ph = (h + 3) / 4 * 4;
    return NativeSheetTile{std::vector<std::uint8_t>(std::size_t{pw} * ph, 0x5A), w, h, pw, ph, code};
}

// A context with a native sheet host installed by one `prepare`.
struct Host {
    // Declared before images, which is constructed from it; members are initialised in declaration
    // order, so swapping the two would hand over an object not yet built.
    korvel_render::completion::GpuCompletion completion;
    images::Images images{completion};
    Frames frames;
    // Runs one whole frame and returns its output, where tests read the textures set and freed and
    // any repaint request. Calling it again updates the support and works off the pending uploads.
    FullOutput prepare(images::BlockSupport support = astc) {
        return frames.run([&](Ui& ui) { images::prepare(images, ui.ctx(), support); });
    }
    std::expected<images::UploadResult, std::string> upload(NativeSheetTile t) { return images::upload(*frames.ctx, std::move(t)); }
};

TEST(NativeImages, BlockFormatFollowsTheDevice) {
    struct Case {
        images::BlockSupport support;
        std::uint8_t code;
    };
    // Code 0 wins whenever the first flag is set, then code 2, then code 1; 255 stands for no
    // format. With the last two flags set the answer is therefore 2, not 1.
    const Case cases[] = {
        {{true, true, true}, 0}, {{false, true, true}, 2}, {{false, false, true}, 1}, {{false, false, false}, 255}, {{true, false, false}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(korvel_render::host::preferred_compression(images::feature_bits(c.support)), c.code);

    Host h;
    EXPECT_EQ(images::block_format(*h.frames.ctx).error(), images::texts::no_block_format) << "no host in the data store";
    h.prepare({true, true, false});
    EXPECT_EQ(images::block_format(*h.frames.ctx), 0);
    // A later prepare replaces the support given earlier, so the format found a moment ago is
    // gone.
    h.prepare({false, false, false});
    EXPECT_EQ(images::block_format(*h.frames.ctx).error(), images::texts::no_block_format);
    EXPECT_EQ(h.upload(tile(8, 8)).error(), images::texts::format_mismatch) << "a device without any format takes no tile";
}

TEST(NativeImages, UploadFiguresOfAFullAndASmallTile) {
    Host h;
    h.prepare();
    auto full = h.upload(tile(258, 258));
    ASSERT_TRUE(full) << full.error();
    // Both sides pad from 258 to 260, and 260 × 260 at one byte per pixel is 67,600. The scales
    // below cut off the two padding pixels, so they are never sampled.
    EXPECT_EQ(full->device_bytes, 67'600u);
    // A row has 65 blocks of 16 bytes, 1,040 bytes, which rounds up to 5 × 256 = 1,280; there are
    // 65 block rows. The sum counts the tile's own data, these padded rows and a fixed 4,096.
    EXPECT_EQ(full->host_bytes, 154'896u);  // 67,600 + 256 × 5 × 65 + 4,096
    EXPECT_FLOAT_EQ(full->uv_scale_x, 258.0f / 260.0f);
    EXPECT_FLOAT_EQ(full->uv_scale_y, 258.0f / 260.0f);
    EXPECT_EQ(full->block_format, 0);
    // Upload only queues the tile. The image handle exists at once, but its texture comes with a
    // later prepare and its readiness later still.
    EXPECT_FALSE(full->image->ready());
    EXPECT_EQ(full->image->frame_marker(), 0u);
    EXPECT_FALSE(full->image->texture_id()) << "no texture before prepare";

    auto small = h.upload(tile(1, 7));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->device_bytes, 32u);
    // One block per row is 16 bytes and still takes a full 256, and height 7 pads to 8, which
    // gives two block rows: 32 + 512 + 4,096 = 4,640.
    EXPECT_EQ(small->host_bytes, 32u + 256 * 1 * 2 + 4'096);
    EXPECT_FLOAT_EQ(small->uv_scale_x, 0.25f);
    EXPECT_FLOAT_EQ(small->uv_scale_y, 7.0f / 8.0f);
}

TEST(NativeImages, UploadRefusals) {
    auto short_data = tile(8, 8);
    short_data.data.pop_back();
    auto wrong_padding = tile(6, 6);
    wrong_padding.padded_width = 12;
    // The data is resized to match the wrong padding, so the byte count agrees with 12 × 8 and
    // only the padding rule, which wants 8 for a width of 6, can refuse the tile.
    wrong_padding.data.resize(12 * 8);
    struct Case {
        const char* name;
        NativeSheetTile tile;
        std::string_view text;
    };
    // The 259-pixel tile is otherwise well formed, so it is the side limit that refuses it; 258 is
    // accepted elsewhere in these tests. The last tile is valid in itself and fails only against
    // the host's format 0.
    const Case cases[] = {
        {"data one byte short", short_data, images::texts::invalid_upload},
        {"padding beyond the next multiple of 4", wrong_padding, images::texts::invalid_upload},
        {"259 pixels wide", tile(259, 4), images::texts::invalid_upload},
        {"no height", tile(4, 0), images::texts::invalid_upload},
        {"another block format", tile(8, 8, 2), images::texts::format_mismatch},
    };
    Host h;
    EXPECT_EQ(h.upload(tile(8, 8)).error(), images::texts::host_unavailable) << "no host in the data store yet";
    EXPECT_EQ(h.upload(short_data).error(), images::texts::invalid_upload) << "the tile is checked first";
    h.prepare();
    for (const auto& c : cases) EXPECT_EQ(h.upload(c.tile).error(), c.text) << c.name;
    // Comes after the table because poisoning lasts: from here on a valid tile is refused, and the
    // block format is no longer reported either.
    h.images.state().poison();
    EXPECT_EQ(h.upload(tile(8, 8)).error(), images::texts::queue_unavailable);
    EXPECT_EQ(images::block_format(*h.frames.ctx).error(), images::texts::no_block_format);
}

TEST(NativeImages, TheThirtyThirdPendingUploadIsRefusedUntilTheNextPrepare) {
    Host h;
    h.prepare();
    // Holds every result so the images stay alive. A tile whose image was dropped gets no texture,
    // and the count of 32 below would fall short.
    std::vector<images::UploadResult> held;
    for (int i = 0; i < 32; ++i) {
        auto r = h.upload(tile(258, 258));
        ASSERT_TRUE(r) << i;
        held.push_back(*r);
    }
    // The limit is on the number of pending tiles and not on their bytes, since even a 4 × 4 tile
    // is refused.
    EXPECT_EQ(h.upload(tile(4, 4)).error(), images::texts::queue_full);
    auto out = h.prepare();
    EXPECT_EQ(out.textures.set.size(), 32u) << "textures are made in one batch";
    EXPECT_TRUE(h.upload(tile(4, 4)));
}

TEST(NativeImages, TexturesOnlyForTilesStillHeldAndReleasedAfterTheirTileGoes) {
    Host h;
    h.prepare();
    auto kept = *h.upload(tile(258, 100));
    (void)*h.upload(tile(8, 8));  // dropped before prepare: never a texture
    auto later = *h.upload(tile(16, 16));
    auto out = h.prepare();
    // Three tiles were queued, but the result of the second was discarded at once, so only two
    // textures are made. They come in upload order, which is why entry 0 belongs to kept.
    ASSERT_EQ(out.textures.set.size(), 2u);
    const TextureId id = out.textures.set[0].first;
    const auto data = out.textures.set[0].second;
    EXPECT_EQ(kept.image->texture_id(), id);
    EXPECT_EQ(data->width, 260u);
    // A height of 100 is already a multiple of 4 and stays, while the width pads to 260. The rgba
    // field carries the compressed blocks here, one byte per pixel instead of four.
    EXPECT_EQ(data->height, 100u);
    EXPECT_EQ(data->compression, BlockCompression::Astc4x4Srgb);
    EXPECT_EQ(data->rgba.size(), 260u * 100);
    EXPECT_TRUE(data->options.srgb);
    EXPECT_EQ(h.frames.ctx->textures().compression(id), BlockCompression::Astc4x4Srgb);
    EXPECT_TRUE(out.repaint_delay.has_value()) << "textures not yet ready ask for another frame";

    // The id is read out first, as the handle is emptied on the next line and the freed texture
    // could not be named afterwards.
    const auto later_id = *later.image->texture_id();
    // Drops the last holder of the image. The texture is not released on the spot; the next
    // prepare notices and lists it as free.
    later = {};
    out = h.prepare();
    EXPECT_EQ(out.textures.free, std::vector<TextureId>{later_id});
    EXPECT_FALSE(h.frames.ctx->textures().size(later_id));
    EXPECT_TRUE(h.frames.ctx->textures().size(id));
}

TEST(NativeImages, ReadyOnlyOnceTheDeviceHasTheTextureAndStampedOnce) {
    Host h;
    auto device = host::gpu::make_null_device();
    h.prepare();
    auto a = *h.upload(tile(32, 32));
    // One complete frame in its working order: count the submission, prepare, then render, which
    // is what gives the device the textures in the output.
    auto frame = [&] {
        h.completion.submitted->fetch_add(1);
        auto out = h.prepare();
        device->render(out, 1, 1);
        return out;
    };
    // The frame that registers the texture has not handed it to the device yet.
    h.completion.submitted->fetch_add(1);
    auto out = h.prepare();
    // Acknowledging before render finds nothing, because the device learns of the texture only
    // from the frame's output.
    images::acknowledge(h.images, device->prepared_textures());
    EXPECT_FALSE(a.image->ready()) << "the device has no texture yet";
    device->render(out, 1, 1);
    const std::uint64_t frame_now = h.completion.submitted->load();
    images::acknowledge(h.images, device->prepared_textures());
    ASSERT_TRUE(a.image->ready());
    // The marker is the submission count at the acknowledgement plus 2. The image is ready now,
    // but its marker is reached only once the completed count gets that far.
    EXPECT_EQ(a.image->frame_marker(), frame_now + 2);
    EXPECT_GE(h.completion.wake_at->load(), frame_now + 2);
    EXPECT_FALSE(a.image->marker_reached());

    frame();
    images::acknowledge(h.images, device->prepared_textures());
    EXPECT_EQ(a.image->frame_marker(), frame_now + 2) << "acknowledged in one frame, not stamped again in the next";
    // A repaint is requested only while some texture awaits readiness; with the single image
    // acknowledged, the request stops.
    EXPECT_FALSE(frame().repaint_delay.has_value()) << "nothing waits for readiness";
    // Reaching the marker exactly is enough; the completed count need not go past it.
    h.completion.completed->store(frame_now + 2);
    EXPECT_TRUE(a.image->marker_reached());
}

TEST(NativeImages, HeadlessFrameStepMarksEveryLiveImageReady) {
    Host h;
    h.prepare();
    auto a = *h.upload(tile(8, 8));
    auto b = *h.upload(tile(8, 8));
    images::acknowledge_all(h.images);
    EXPECT_FALSE(a.image->ready()) << "pending uploads have no texture yet";
    h.prepare();
    // This image already has its texture when its holder goes, so the headless step has to pass
    // over an entry whose image no longer exists.
    b = {};
    images::acknowledge_all(h.images);
    EXPECT_TRUE(a.image->ready());
    // No submission was counted in this test, so the marker is 0 + 2.
    EXPECT_EQ(a.image->frame_marker(), 2u);
}

}  // namespace

namespace {

TEST(NativeImages, APoisonedHostMakesNoFurtherTextures) {
    Host h;
    h.prepare();
    auto a = *h.upload(tile(8, 8));
    // Poisoned while the tile is still queued, so the following prepare leaves it there and makes
    // no texture.
    h.images.state().poison();
    auto out = h.prepare();
    EXPECT_TRUE(out.textures.set.empty());
    images::acknowledge_all(h.images);
    // Both ways of acknowledging are tried, and neither may mark an image on a poisoned host.
    images::acknowledge(h.images, {TextureId{1}});
    EXPECT_FALSE(a.image->ready());
    EXPECT_FALSE(a.image->texture_id());
}

}  // namespace
}  // namespace native_images_test

// The OpenGL device under a virtual X server with the software rasteriser: the block formats it
// reports, and for each one a sheet tile drawn at 1:1 and read back, which must equal the test
// kit's own decoding of the same blocks within ±1. The driver's decoder thus checks our
// encoders independently. Skipped when no display can be made.
#include <gtest/gtest.h>

#include <SDL.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/drawing_support.hpp"
#include "host/gpu.hpp"
#include "host/sheet_images.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_content/sheet_image.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/block_decoders.hpp"
#include "korvel_testkit/gl_window.hpp"
#include "render/sheets/images/native.hpp"

namespace gl_device_test {
namespace {

namespace blocks = korvel_testkit::blocks;
using korvel_content::sheet_image::NativeSheetTile;

constexpr int window_side = 300;

// The host's device over a core context on the virtual display: 4.5, else 3.3, as the windowed
// host asks.
class GlWindow {
public:
    GlWindow() : window_("block textures", window_side, {{4, 5}, {3, 3}}) {
        if (!window_.ok()) {
            why_ = window_.why();
            return;
        }
        auto device = host::gpu::make_gl_device(false);
        if (!device) {
            why_ = device.error();
            return;
        }
        device_ = std::move(*device);
    }
    ~GlWindow() { device_.reset(); }
    host::gpu::Device* device() const { return device_.get(); }
    const std::string& why() const { return why_; }

private:
    korvel_testkit::GlWindow window_;
    std::unique_ptr<host::gpu::Device> device_;
    std::string why_;
};

// A 258 × 258 picture with smooth gradients, hard edges and fine detail, so that the encoders
// use several of their block modes.
std::vector<std::uint8_t> picture(std::uint32_t side) {
    std::vector<std::uint8_t> rgb(std::size_t{side} * side * 3);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint8_t* p = &rgb[(std::size_t{y} * side + x) * 3];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(((x / 8 + y / 8) % 2) ? 230 : 20);
            if (x > 128 && y > 128) p[0] = p[1] = p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
            if (x == y || x + y == side) p[0] = p[1] = p[2] = 0;
        }
    return rgb;
}

std::optional<korvel_testkit::Bytes> decode(const NativeSheetTile& tile) {
    switch (tile.block_format) {
    case korvel_content::sheet_image::astc_4x4_srgb: return blocks::decode_astc_srgb(tile.data, tile.padded_width, tile.padded_height);
    case korvel_content::sheet_image::bc7_srgb: return blocks::decode_bc7(tile.data, tile.padded_width, tile.padded_height);
    case korvel_content::sheet_image::etc2_rgba8_srgb: return blocks::decode_etc2_rgba8(tile.data, tile.padded_width, tile.padded_height);
    default: return std::nullopt;
    }
}

// A frame of one textured quad over the whole window's clip; the frame owns the vertices and
// indices its mesh points at, so it stays where it was made.
struct QuadFrame {
    std::vector<std::byte> vertices;
    std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3};
    ui::tk::FullOutput output;

    QuadFrame() = default;
    QuadFrame(const QuadFrame&) = delete;
    QuadFrame& operator=(const QuadFrame&) = delete;

    // Corners as x, y, u, v; every vertex coloured `shade` in all four channels.
    void add_quad(const float (&corners)[4][4], std::uint8_t shade, ui::tk::TextureId id) {
        for (const auto& c : corners) {
            const std::size_t at = vertices.size();
            vertices.resize(at + 20);
            std::memcpy(&vertices[at], c, 16);
            std::memset(&vertices[at + 16], shade, 4);
        }
        ui::tk::Mesh mesh;
        mesh.clip = ui::tk::Rect{{0, 0}, {float(window_side), float(window_side)}};
        mesh.texture = id;
        mesh.vertices = vertices;
        mesh.indices = indices;
        output.meshes.push_back(mesh);
    }
};

// One frame that draws the tile's texture at 1:1 in the top-left corner, its texture
// coordinates cut to the tile inside its padding, as the tile renderer draws it.
struct TileFrame : QuadFrame {
    TileFrame(const NativeSheetTile& tile, ui::tk::TextureId id) {
        const float w = static_cast<float>(tile.width), h = static_cast<float>(tile.height);
        const float u = w / static_cast<float>(tile.padded_width), v = h / static_cast<float>(tile.padded_height);
        const float corners[4][4] = {{0, 0, 0, 0}, {w, 0, u, 0}, {w, h, u, v}, {0, h, 0, v}};
        output.textures.set.emplace_back(
            id, std::make_shared<const ui::tk::ImageData>(ui::tk::ImageData{tile.padded_width, tile.padded_height, tile.data,
                                                                            ui::tk::TextureOptions{true, true, false},
                                                                            render::sheets::images::compression_of(tile.block_format)}));
        add_quad(corners, 0xFF, id);
    }
};

TEST(GlDeviceBlockTextures, EveryOfferedFormatDrawsAsTheTestKitDecodesIt) {
    GlWindow window;
    if (!window.device()) GTEST_SKIP() << "no OpenGL window: " << window.why();
    host::gpu::Device& device = *window.device();
    const auto offered = device.block_compression();
    std::vector<std::uint8_t> codes;
    if (offered.astc) codes.push_back(korvel_content::sheet_image::astc_4x4_srgb);
    if (offered.bc) codes.push_back(korvel_content::sheet_image::bc7_srgb);
    if (offered.etc2) codes.push_back(korvel_content::sheet_image::etc2_rgba8_srgb);
    ASSERT_FALSE(codes.empty()) << "the device offers no block format: " << device.adapter().name;
    // OpenGL 4.3 and later have BC7 and ETC2 in their core.
    EXPECT_TRUE(offered.bc);
    EXPECT_TRUE(offered.etc2);

    constexpr std::uint32_t side = 258;
    const auto rgb = picture(side);
    std::uint64_t next_id = 100;
    for (std::uint8_t code : codes) {
        SCOPED_TRACE("block format " + std::to_string(code));
        auto tile = korvel_content::sheet_image::encode_tile({side, side, rgb}, code);
        ASSERT_TRUE(tile) << tile.error().message;
        const auto expected = decode(*tile);
        ASSERT_TRUE(expected) << "the test kit cannot decode the tile";

        const ui::tk::TextureId id{next_id++};
        TileFrame frame(*tile, id);
        device.render(frame.output, window_side, window_side);
        ASSERT_TRUE(device.prepared_textures().contains(id));
        const auto shown = host::gpu::read_back(window_side, window_side);

        int worst = 0;
        std::uint32_t worst_x = 0, worst_y = 0;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int got = shown[(std::size_t{y} * window_side + x) * 4 + c];
                    const int want = (*expected)[(std::size_t{y} * tile->padded_width + x) * 4 + c];
                    if (std::abs(got - want) > worst) {
                        worst = std::abs(got - want);
                        worst_x = x;
                        worst_y = y;
                    }
                }
        EXPECT_LE(worst, 1) << "largest difference at " << worst_x << ", " << worst_y;
        // Outside the tile the frame stays black: nothing of the padding is drawn.
        EXPECT_EQ(shown[(std::size_t{10} * window_side + side) * 4], 0);
        EXPECT_EQ(shown[(std::size_t{side} * window_side + 10) * 4], 0);

        ui::tk::FullOutput release;
        release.textures.free.push_back(id);
        device.render(release, window_side, window_side);
        EXPECT_FALSE(device.prepared_textures().contains(id));
    }
}

// The first frame's hand-over: the software rasteriser's largest texture side and its ASTC reach
// the project reader, by which drawings placed in a model are prepared.
TEST(GlDeviceFacts, TheFirstFrameHandsTheReaderTheTextureLimitAndCompression) {
    GlWindow window;
    if (!window.device()) GTEST_SKIP() << "no OpenGL window: " << window.why();
    const auto support = host::services::drawing_support(*window.device());
    EXPECT_EQ(support.texture_limit, 16'384u);
    EXPECT_EQ(support.flags.preferred, 0) << "ASTC";
    EXPECT_EQ(support.flags.bc, 1) << "S3TC, RGTC and BPTC";
    EXPECT_EQ(support.flags.etc2, 1);

    auto reader = korvel_app::reader::project_reading();
    auto* project_reader = reader.get();
    const korvel_content::reservation::ResourceLedger ledger = reader->ledger();
    auto app = korvel_app::application::Application::create(std::move(reader),
                                                            korvel_content::preparation_budget::PreparationBudget(ledger),
                                                            std::make_shared<korvel_app::application::work::WorkServices>());
    EXPECT_EQ(project_reader->drawing_support(), (std::pair<std::uint8_t, std::uint32_t>{255, 0})) << "nothing handed yet";
    host::services::hand_drawing_support(app, support);
    EXPECT_EQ(project_reader->drawing_support(), (std::pair<std::uint8_t, std::uint32_t>{0, 16'384}));
}

// The texels the driver holds for ASTC blocks it was given as blocks (decoded by the driver
// itself where it does not sample ASTC), read back from the texture.
std::vector<std::uint8_t> driver_texels(const std::vector<std::uint8_t>& blocks, std::uint32_t width, std::uint32_t height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height), 0, static_cast<GLsizei>(blocks.size()), blocks.data());
    std::vector<std::uint8_t> texels(std::size_t{width} * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return texels;
}

// Where the driver offers ASTC without sampling it (Mesa's software rasteriser), the device
// decodes tiles on the host and uploads the texels: the texture must hold exactly the bytes the
// driver's own decoding gives, for a real tile, for blocks of every kind (random bytes: every
// block mode, error blocks and constant-colour blocks) and for constant colours whose 16-bit
// values do not round to their top 8 bits.
TEST(GlDeviceBlockTextures, AstcDecodedOnTheHostHoldsTheDriversOwnTexels) {
    GlWindow window;
    if (!window.device()) GTEST_SKIP() << "no OpenGL window: " << window.why();
    host::gpu::Device& device = *window.device();
    if (!device.block_compression().astc) GTEST_SKIP() << "no ASTC: " << device.adapter().name;
    EXPECT_EQ(device.block_compression().astc_decoded, device.adapter().name.starts_with("llvmpipe"));

    struct Case {
        std::string name;
        std::vector<std::uint8_t> blocks;
        std::uint32_t width, height;
    };
    std::vector<Case> cases;
    auto tile = korvel_content::sheet_image::encode_tile({258, 258, picture(258)}, korvel_content::sheet_image::astc_4x4_srgb);
    ASSERT_TRUE(tile) << tile.error().message;
    cases.push_back({"a sheet tile", tile->data, tile->padded_width, tile->padded_height});
    std::vector<std::uint8_t> noise(16 * 64 * 64);
    std::uint32_t state = 143;
    for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    cases.push_back({"random blocks", noise, 256, 256});
    std::vector<std::uint8_t> constants;
    for (std::uint16_t c : {0x12FF, 0x0080, 0xFF7F, 0x8000}) {
        const std::uint8_t block[16] = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                        static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), 0x00, 0x7F, 0xFF, 0xFF};
        constants.insert(constants.end(), block, block + 16);
    }
    cases.push_back({"constant colours", constants, 16, 4});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto host = korvel_content::sheet_image::decode_astc_blocks(c.blocks, c.width, c.height);
        ASSERT_TRUE(host);
        const auto driver = driver_texels(c.blocks, c.width, c.height);
        ASSERT_EQ(host->size(), driver.size());
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < driver.size(); ++i)
            if ((*host)[i] != driver[i] && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << "first at texel " << first / 4 << ": host " << int((*host)[first]) << ", driver "
                                 << int(driver[first]);
    }

    // Through the device the tile goes up decoded and counts as prepared.
    const ui::tk::TextureId id{900};
    TileFrame frame(*tile, id);
    device.render(frame.output, window_side, window_side);
    EXPECT_TRUE(device.prepared_textures().contains(id));
}

TEST(GlDeviceBlockTextures, FencedFramesFinishWithoutWaiting) {
    GlWindow window;
    if (!window.device()) GTEST_SKIP() << "no OpenGL window: " << window.why();
    host::gpu::Device& device = *window.device();
    device.render(ui::tk::FullOutput{}, window_side, window_side);
    device.fence_frame(1);
    device.render(ui::tk::FullOutput{}, window_side, window_side);
    device.fence_frame(2);
    // The software rasteriser finishes quickly; the poll itself never waits.
    std::optional<std::uint64_t> done;
    for (int i = 0; i < 1000 && done != 2u; ++i) {
        if (auto d = device.poll_completed()) done = d;
        if (done != 2u) SDL_Delay(1);
    }
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(device.poll_completed(), std::nullopt);
}

}  // namespace

namespace {

// A frame of one white square over a clear colour, its texture set in the frame when asked.
struct SquareFrame : QuadFrame {
    SquareFrame(float side, std::uint8_t shade, bool with_texture) {
        const float corners[4][4] = {{10, 10, 0, 0}, {10 + side, 10, 1, 0}, {10 + side, 10 + side, 1, 1}, {10, 10 + side, 0, 1}};
        const ui::tk::TextureId id{7};
        if (with_texture)
            output.textures.set.emplace_back(id, std::make_shared<const ui::tk::ImageData>(
                                                     ui::tk::ImageData{1, 1, {255, 255, 255, 255}, ui::tk::TextureOptions{}}));
        output.clear = ui::tk::Colour::rgb(20, 40, 60);
        add_quad(corners, shade, id);
    }
};

// A frame that would draw exactly what the window shows is not drawn again (no buffer swap is
// needed); any change of what it draws, of a texture it samples or of the drawable's size, and a
// window that lost its picture, draw again.
TEST(GlDeviceFrames, AFrameThatDrawsWhatTheWindowShowsIsNotDrawnAgain) {
    GlWindow window;
    if (!window.device()) GTEST_SKIP() << "no OpenGL window: " << window.why();
    host::gpu::Device& device = *window.device();
    const SquareFrame first(100, 255, true), same(100, 255, false), darker(100, 128, false), retextured(100, 128, true);
    EXPECT_TRUE(device.render(first.output, window_side, window_side));
    const auto shown = host::gpu::read_back(window_side, window_side);
    EXPECT_EQ(shown[(std::size_t{50} * window_side + 50) * 4], 255);   // inside the square
    EXPECT_NE(shown[(std::size_t{200} * window_side + 200) * 4], 255);  // the clear colour
    EXPECT_FALSE(device.render(same.output, window_side, window_side));
    EXPECT_FALSE(device.render(same.output, window_side, window_side));
    EXPECT_TRUE(device.render(darker.output, window_side, window_side));
    EXPECT_FALSE(device.render(darker.output, window_side, window_side));
    EXPECT_TRUE(device.render(retextured.output, window_side, window_side));
    EXPECT_TRUE(device.render(darker.output, window_side - 1, window_side));
    EXPECT_FALSE(device.render(darker.output, window_side - 1, window_side));
    device.invalidate();
    EXPECT_TRUE(device.render(darker.output, window_side - 1, window_side));
    // A texture change the frame does not sample changes nothing it draws.
    SquareFrame elsewhere(100, 128, false);
    elsewhere.output.textures.set.emplace_back(ui::tk::TextureId{8}, std::make_shared<const ui::tk::ImageData>(ui::tk::ImageData{
                                                                         1, 1, {0, 0, 0, 255}, ui::tk::TextureOptions{}}));
    EXPECT_FALSE(device.render(elsewhere.output, window_side - 1, window_side));
}

// The model target drawn by the model device shows through the UI pass as a user texture; a
// UI frame that shows it is drawn again whenever the model device drew a new picture.
TEST(GlDeviceModel, TheModelTargetShowsThroughTheUiAsAUserTexture) {
    GlWindow window;
    if (!window.device()) GTEST_SKIP() << "no OpenGL window: " << window.why();
    host::gpu::Device& device = *window.device();
    auto model = device.model_device();
    ASSERT_TRUE(model) << model.error();
    namespace ed = korvel_render::engine::device;
    ASSERT_TRUE((*model)->ensure_target({100, 100, 4}));
    auto clear = [](float r, float g, float b) {
        auto linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
        ed::CameraPass camera;
        camera.clear = ed::Colour{linear(r), linear(g), linear(b), 1.0f};
        return std::vector<ed::CameraPass>{camera};
    };
    ASSERT_TRUE((*model)->render(clear(0.24f, 0.28f, 0.33f)));
    const ui::tk::TextureId id{host::gpu::user_texture_base};
    device.set_user_texture(id, (*model)->colour_texture());
    QuadFrame frame;
    const float corners[4][4] = {{0, 0, 0, 0}, {100, 0, 1, 0}, {100, 100, 1, 1}, {0, 100, 0, 1}};
    frame.add_quad(corners, 0xFF, id);
    auto shown_at = [&](std::uint32_t x, std::uint32_t y) {
        const auto shown = host::gpu::read_back(window_side, window_side);
        const std::size_t at = (std::size_t{y} * window_side + x) * 4;
        return std::array<int, 3>{shown[at], shown[at + 1], shown[at + 2]};
    };
    EXPECT_TRUE(device.render(frame.output, window_side, window_side));
    const auto first = shown_at(50, 50);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(first[i], (std::array<int, 3>{61, 71, 84})[i], 1) << "channel " << i;
    EXPECT_FALSE(device.render(frame.output, window_side, window_side)) << "nothing changed";
    ASSERT_TRUE((*model)->render(clear(1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(device.render(frame.output, window_side, window_side)) << "the model drew a new picture";
    EXPECT_EQ(shown_at(50, 50), (std::array<int, 3>{255, 255, 255}));
    device.set_user_texture(id, std::nullopt);
    EXPECT_TRUE(device.render(frame.output, window_side, window_side));
    EXPECT_NE(shown_at(50, 50), (std::array<int, 3>{255, 255, 255})) << "a forgotten texture is not drawn";
}

// The frame's submission through the device's fences: once the fence has signalled, the poll
// (the loop's, at most 1 ms apart) raises `completed` to the frame's serial and wakes the host.
TEST(GlDeviceModel, FencesCompleteAndWake) {
    GlWindow window;
    if (!window.device()) GTEST_SKIP() << "no OpenGL window: " << window.why();
    host::gpu::Device& device = *window.device();
    korvel_render::completion::GpuCompletion clock;
    auto woken = std::make_shared<std::atomic<int>>(0);
    const korvel_render::host::Wake wake = std::make_shared<const std::function<void()>>([woken] { ++*woken; });
    korvel_render::host::SubmissionLog log;
    host::sheet_images::DeviceQueue::Pending pending;
    for (int frame = 0; frame < 2; ++frame) {
        device.render(ui::tk::FullOutput{}, window_side, window_side);
        clock.raise_wake(clock.submitted->load() + 1);
        host::sheet_images::DeviceQueue queue(device, pending);
        korvel_render::host::complete_submissions(clock, queue, wake, log);
    }
    for (int i = 0; i < 5000 && !pending.callbacks.empty(); ++i) {
        SDL_Delay(1);
        host::sheet_images::DeviceQueue(device, pending).poll();
    }
    EXPECT_TRUE(pending.callbacks.empty());
    EXPECT_EQ(clock.completed->load(), 2u);
    EXPECT_GE(woken->load(), 1);
}

}  // namespace
}  // namespace gl_device_test

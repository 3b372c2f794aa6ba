// The sky's background pass on the processor: the light uniform's bytes, the render world's step
// (no sky while a detail image is missing on the device, one pipeline per format and sample
// count), the twins' promises that need no driver (the star cube is never read without stars) and
// the installed renderer handing the sky to the fake device.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "installed_renderer.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/model/effects.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/sky.hpp"
#include "korvel_render/model/sky_render.hpp"
#include "korvel_render/model/target.hpp"

namespace sky_render_test {
namespace {

namespace engine = korvel_render::engine;
namespace model = korvel_render::model;
namespace sky = korvel_render::model::sky;
namespace sr = korvel_render::model::sky::render;
using korvel_render::resource_memory::TextureFormat;

// Puts four bytes together with the least significant first, so the expected layout is
// little-endian whatever the host's own order. An offset of 4 reads bytes 4 to 7 with shifts of 0,
// 8, 16 and 24. Nothing checks the offset, which must be 44 at most.
float at(const std::array<std::uint8_t, sr::light_size>& bytes, std::size_t offset) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) bits |= std::uint32_t{bytes[offset + k]} << (8 * k);
    return std::bit_cast<float>(bits);
}

TEST(SkyRenderLight, FieldsAtTheirOffsetsAndPaddingZero) {
    const sky::Light light{{0.1f, 0.2f, 0.3f}, 0.4f, {0.5f, 0.6f, 0.7f}, 0.8f, 0.9f};
    const auto bytes = sr::light_bytes(light);
    static_assert(sr::light_size == 48);
    // Nine different values, so two swapped fields can't pass. Each triple and the scalar after it
    // fill 16 bytes, which puts the ninth value at 32.
    const std::pair<std::size_t, float> fields[] = {{0, 0.1f},  {4, 0.2f},  {8, 0.3f},  {12, 0.4f}, {16, 0.5f},
                                                    {20, 0.6f}, {24, 0.7f}, {28, 0.8f}, {32, 0.9f}};
    for (const auto& [offset, value] : fields) EXPECT_EQ(at(bytes, offset), value) << offset;
    // The last float ends at byte 36, and the twelve bytes left up to 48 must be zero. Other tests
    // compare whole blocks byte by byte, which needs padding with a fixed value.
    for (std::size_t k = 36; k < 48; ++k) EXPECT_EQ(bytes[k], 0) << k;
}

// A render world's view of a camera, drawing into `target` (a target image or a capture).
engine::ExtractedView view_of(engine::Entity camera, engine::Handle<engine::Image> target, std::uint32_t samples, bool hdr) {
    engine::ExtractedView v;
    v.camera = camera;
    v.target = target;
    v.samples = samples;
    v.hdr = hdr;
    return v;
}

// Only a handle, with no picture behind it. A test decides what counts as being on the device by
// adding an entry under the handle's identity to PreparedImages.
engine::Handle<engine::Image> image(std::uint32_t index) { return engine::Handle<engine::Image>::strong({index, 0}); }

TEST(SkyRenderPrepare, NoSkyUntilBothImagesAreOnTheDeviceThenItsBindings) {
    const engine::Entity camera{1, 0};
    const auto clouds = image(10), stars = image(11), target = image(1);
    sr::ExtractedDetails details;
    details.views[camera] = sky::Detail{clouds, stars, sky::light_from_sun(120, 20)};
    engine::PreparedImages images;
    // The target is prepared from the start, so a missing sky below can only come from the cloud
    // or star image.
    images.entries[target.identity()] = {64, 64, 1, 0};
    engine::PipelineCache cache;
    sr::Pipeline pipeline;
    // Builds the views afresh on each call, so a program set by an earlier call can't be mistaken
    // for a new one. The cache and the pipeline live outside and carry over, as they do from frame
    // to frame.
    auto run = [&] {
        engine::ExtractedViews views;
        views.views.push_back(view_of(camera, target, 1, false));
        views.views.push_back(view_of(engine::Entity{2, 0}, target, 1, false));  // no detail: nothing
        sr::prepare(details, views, images, cache, pipeline);
        EXPECT_FALSE(views.views[1].sky_program);
        return views.views[0].sky_program;
    };
    EXPECT_FALSE(run());
    // One image of the two is not enough: the next run must still give no sky.
    images.entries[clouds.identity()] = {512, 512, 1, 7};
    EXPECT_FALSE(run()) << "the star cube is not on the device yet";
    images.entries[stars.identity()] = {256, 256, 1, 8};
    const auto sky_program = run();
    ASSERT_TRUE(sky_program);
    const auto bytes = sr::light_bytes(details.views[camera].light);
    EXPECT_EQ(sky_program->block, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(sky_program->images[0], clouds);
    EXPECT_EQ(sky_program->images[1], stars);
    // Three runs with the same format and sample count leave one pipeline in the cache. The
    // program's pipeline is an index into that list.
    ASSERT_EQ(cache.pipelines().size(), 1u);
    EXPECT_EQ(cache.pipelines()[sky_program->pipeline].desc.label, "model_sky_background (sRGB colours, 1 sample)");
}

TEST(SkyRenderPrepare, OnePipelinePerFormatAndSampleCount) {
    const auto clouds = image(10), stars = image(11), target = image(1), capture = image(2);
    engine::PreparedImages images;
    images.entries[target.identity()] = {64, 64, 4, 0};
    images.entries[capture.identity()] = {32, 32, 1, 5};
    images.entries[clouds.identity()] = {512, 512, 1, 7};
    images.entries[stars.identity()] = {256, 256, 1, 8};
    struct Case {
        std::string_view name;
        engine::Handle<engine::Image> target;
        std::uint32_t samples;
        bool hdr;
        sr::Key key;
    };
    // The expected key follows from the view and its target together. HDR turns Rgba8Srgb into
    // Rgba16Float, while the capture gets floats and a single sample although its view asks for 4
    // samples and no HDR.
    const Case cases[] = {
        {"sRGB target, 4 samples", target, 4, false, {TextureFormat::Rgba8Srgb, 4}},
        {"HDR picture, 4 samples", target, 4, true, {TextureFormat::Rgba16Float, 4}},
        {"sRGB target, 1 sample", target, 1, false, {TextureFormat::Rgba8Srgb, 1}},
        {"a capture draws one sample of floats", capture, 4, false, {TextureFormat::Rgba16Float, 1}},
        {"the same key again", target, 4, true, {TextureFormat::Rgba16Float, 4}},
    };
    sr::ExtractedDetails details;
    engine::ExtractedViews views;
    // Each case gets a camera of its own, since the details are keyed by camera. Views are added
    // in the order of the cases, so an index below means the same case in both lists.
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const engine::Entity camera{i + 1, 0};
        details.views[camera] = sky::Detail{clouds, stars, {}};
        views.views.push_back(view_of(camera, cases[i].target, cases[i].samples, cases[i].hdr));
        EXPECT_EQ(sr::key_of(views.views.back(), images), cases[i].key) << cases[i].name;
    }
    engine::PipelineCache cache;
    sr::Pipeline pipeline;
    sr::prepare(details, views, images, cache, pipeline);
    // Five views but four keys, because the last case repeats the second.
    ASSERT_EQ(cache.pipelines().size(), 4u);
    EXPECT_EQ(views.views[4].sky_program->pipeline, views.views[1].sky_program->pipeline);
    // Both bounds stop before the last case, which shares its pipeline with case 1 and would fail
    // here. The six pairs among cases 0 to 3 must all differ.
    for (std::size_t i = 0; i + 1 < std::size(cases); ++i)
        for (std::size_t j = i + 1; j + 1 < std::size(cases); ++j)
            EXPECT_NE(views.views[i].sky_program->pipeline, views.views[j].sky_program->pipeline) << cases[i].name << " / " << cases[j].name;
    // A later frame finds every key specialised: nothing new is queued.
    sr::prepare(details, views, images, cache, pipeline);
    EXPECT_EQ(cache.pipelines().size(), 4u);
    EXPECT_EQ(pipeline.specialised.size(), 4u);
}

TEST(SkyRenderPrepare, EveryKeysProgramHasTheSameStagesUnderALabelOfItsOwn) {
    const auto all = sr::variants();
    ASSERT_EQ(all.size(), 8u);
    // The shader stages are compared with the first variant's, the labels pair by pair, so a label
    // names exactly one of the eight.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].vertex, all[0].vertex);
        EXPECT_EQ(all[i].fragment, all[0].fragment);
        for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i].label, all[j].label);
    }
}

TEST(SkyRenderTwins, WithoutStarsTheCubeIsNeverReadAndTheirRadianceIsZero) {
    int reads = 0;
    // Counts its calls and returns full brightness, so a zero result can't be put down to a dark
    // cube.
    const auto cube = [&](const sr::Vec3&) {
        ++reads;
        return 1.0f;
    };
    sky::Light light = sky::light_from_sun(0, 40);
    ASSERT_EQ(light.stars, 0.0f);
    // Directions below, on and above the horizon: the cube must stay unread in all of them, not
    // just where the ground would hide the stars.
    for (float y : {-0.5f, 0.0f, 0.3f, 0.9f})
        EXPECT_EQ(sr::star_radiance(light, {0.0f, y, -1.0f}, sr::horizon({0.0f, y, -1.0f}), 0.0f, cube), 0.0f);
    EXPECT_EQ(reads, 0);
    // Switching the stars on by hand, with the rest of the light unchanged, shows that the counter
    // works: one evaluation reads the cube exactly once.
    light.stars = 1;
    EXPECT_GT(sr::star_radiance(light, {0.0f, 0.6f, -0.8f}, sr::horizon({0.0f, 0.6f, -0.8f}), 0.0f, cube), 0.0f);
    EXPECT_EQ(reads, 1);
}

// A program that leaves out the glare or the stars is chosen only where they add nothing: over
// suns all round and at every height, seen from views level, looking up and looking down, a view
// said to show no glare has none at any pixel, and both answers occur. Stars show exactly while
// the light has them; a block too short to read shows everything.
TEST(SkyRenderTwins, AViewSaidToShowNoGlareHasNoneAtAnyPixel) {
    const int width = 32, height = 20;
    // The aspect ratio 1.6 is 32 / 20, matching the picture's size.
    const auto projection = engine::projection_matrix(engine::Projection{1.0f, 0.1f, std::nullopt}, 1.6f);
    // Counts both answers, so the test can't pass with the pixel loop never reached or with glare
    // never reported.
    int with_glare = 0, without = 0;
    for (const sr::Vec3 forward : {sr::Vec3{0, 0, -1}, sr::Vec3{0.6f, 0.8f, 0}, sr::Vec3{-0.5f, -0.3f, 0.81f}}) {
        // look_at places the camera in the world and its inverse is the view matrix. The View
        // below wants the inverses of projection and view, so this one is inverted once more
        // there.
        const auto view = engine::affine_inverse(engine::look_at({0, 0, 0}, forward, {0, 1, 0}).matrix);
        const sr::View values{*engine::device::inverse(projection), *engine::device::inverse(view), {0, 0, width, height}};
        // Six heights times 72 directions make 432 suns for each of the three views.
        for (float altitude : {-5.0f, 1.0f, 10.0f, 35.0f, 70.0f, 88.0f})
            for (float azimuth = 0; azimuth < 360; azimuth += 5) {
                const sky::Light light = sky::light_from_sun(azimuth, altitude);
                const auto parts = sr::parts_in_view(sr::light_bytes(light), values);
                EXPECT_EQ(parts.stars, light.stars > 0);
                (parts.glare ? with_glare : without) += 1;
                // Only the answer "no glare" is a promise. A view reported as having glare may
                // still show none, which costs work but doesn't change the picture.
                if (parts.glare) continue;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        // Adding 0.5 samples the centre of the pixel.
                        const sr::Vec3 d = sr::view_direction(sr::pixel_uv({x + 0.5f, y + 0.5f}, values), values);
                        // Compared with exact zero, not within a tolerance: a program without the
                        // glare must give the same pixel as one with it.
                        ASSERT_EQ(sr::solar_glare(light, d, 0.0f, 0.001f), (sr::Vec3{0, 0, 0}))
                            << "sun at " << azimuth << "°, " << altitude << "°, pixel " << x << "," << y;
                    }
            }
    }
    EXPECT_GT(with_glare, 20);
    EXPECT_GT(without, 200);
    sky::Light night = sky::light_from_sun(0, -30);
    ASSERT_GT(night.stars, 0.0f);
    EXPECT_TRUE(sr::parts_in_view(sr::light_bytes(night), {}).stars);
    // Eight bytes are fewer than the 48 of a light block, so nothing can be concluded from them
    // and both parts stay on.
    EXPECT_EQ(sr::parts_in_view(std::vector<std::uint8_t>(8, 0), {}), (sr::Parts{true, true}));
}

// The corners reach 3 so that the long edge, x + y = 2, passes through (1, 1). The square from -1
// to 1 then lies inside a single triangle.
TEST(SkyRenderTwins, TheTriangleCoversTheView) {
    EXPECT_EQ(sr::vertex(0), (sr::Vec4{-1, -1, 0, 1}));
    EXPECT_EQ(sr::vertex(1), (sr::Vec4{3, -1, 0, 1}));
    EXPECT_EQ(sr::vertex(2), (sr::Vec4{-1, 3, 0, 1}));
}

// ---- Installed on the fake device ----

TEST(SkyRenderInstalled, TheModelViewsSkyReachesTheDeviceOnceItsImagesAreThere) {
    korvel_render::testing::InstalledRenderer r;
    ASSERT_TRUE(r.installed);
    EXPECT_TRUE(model::pending_systems().empty());
    r.show(std::make_shared<model::bridge::Scene>(), 1);
    auto& bridge = r.app.get<model::bridge::ModelBridge>();
    bridge.viewport = {64, 48};
    bridge.samples = 1;
    // The fake device offers the atmosphere's limits; as if this engine drew it, physical daylight
    // is granted and the sky comes with it.
    r.app.get<model::effects::Capabilities>().atmosphere = true;
    const auto camera = r.app.world().with<model::target::ModelCamera>().front();
    std::optional<engine::device::SkyProgram> drawn;
    // The sky's images need some frames to reach the device, so up to 12 are drawn, stopping at
    // the first pass that carries a sky. The program is copied because the next frame replaces the
    // list of passes.
    for (int frame = 0; frame < 12 && !drawn; ++frame) {
        r.frame();
        for (const auto& pass : r.device->last_frame())
            if (pass.sky_program) drawn = pass.sky_program;
    }
    ASSERT_TRUE(drawn) << "no sky reached the device";
    // The expected block comes from the detail on the camera in the app's world, so this compares
    // both ends of the path from the app to the device.
    const auto* detail = r.app.world().get<sky::Detail>(camera);
    ASSERT_TRUE(detail);
    const auto bytes = sr::light_bytes(detail->light);
    EXPECT_EQ(drawn->block, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // On the device side the images are plain numbers. Both must be set and must differ, or clouds
    // and stars would read the same picture.
    EXPECT_NE(drawn->images[0], 0u);
    EXPECT_NE(drawn->images[1], 0u);
    EXPECT_NE(drawn->images[0], drawn->images[1]);
    EXPECT_NE(drawn->pipeline, 0u);
}

}  // namespace
}  // namespace sky_render_test

// The render world's environment-map probes on the fake device: a generated light's maps handed
// to the main world once its cube is on the device, prepared for the camera they light, released
// when the store lets them go, made again when the cube changes; refusals that leave a probe
// without maps; and the atmosphere's probe, drawn and filtered by a device that draws the
// atmosphere.
#include <gtest/gtest.h>

#include <memory>

#include "korvel_base/trace.hpp"
#include "korvel_render/engine/environment_probes.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"

namespace environment_probes_test {
namespace {

namespace engine = korvel_render::engine;
namespace ed = korvel_render::engine::device;
using korvel_render::resource_memory::TextureFormat;

// Makes a one-level cube of one byte value, four bytes per texel and all six faces in one run: a
// side of 64 gives 64 * 64 * 6 * 4 = 98,304 bytes. The side is widened first so that the product
// is not computed in 32 bits.
engine::Image cube(std::uint32_t side, std::uint8_t value) {
    engine::Image image;
    image.width = image.height = side;
    image.layers = 6;
    image.levels = {std::vector<std::uint8_t>(std::size_t{side} * side * 6 * 4, value)};
    return image;
}

// The fake device with an atmosphere it draws into cubes of its own, each drawing remembered.
class AtmosphereDevice final : public ed::Device {
public:
    // Holds all device state. The wrapper adds only the atmosphere, so images, meshes and
    // pipelines are counted here, drawn cubes included.
    ed::FakeDevice fake;
    // One entry per cube drawn, in order, so its size tells whether a frame drew the sky again.
    std::vector<std::pair<ed::Atmosphere, std::array<float, 3>>> drawn;
    std::optional<std::string> refuse_atmosphere;

    // No sky is computed: the arguments are remembered and a cube of zero bytes is made in its
    // place, enough to follow when cubes are drawn, filtered and released.
    std::expected<ed::ImageId, std::string> render_atmosphere_cube(const ed::Atmosphere& atmosphere, std::array<float, 3> eye,
                                                                   std::uint32_t size) override {
        if (refuse_atmosphere) return std::unexpected(*refuse_atmosphere);
        drawn.emplace_back(atmosphere, eye);
        ed::ImageData data;
        data.format = TextureFormat::Rgba16Float;
        data.width = data.height = size;
        data.layers = 6;
        // Four channels of 16-bit floats take 8 bytes per texel, so a size of 64 gives 64 * 64 * 6
        // * 8 = 196,608 bytes.
        data.levels = {std::vector<std::uint8_t>(std::size_t{size} * size * 6 * 8, 0)};
        // Uploaded to the fake like any other image, so that its id can be filtered there and the
        // cube appears in the image count.
        return fake.upload_image(data);
    }
    std::expected<std::pair<ed::ImageId, ed::ImageId>, std::string> filter_environment(ed::ImageId cube) override {
        return fake.filter_environment(cube);
    }
    // From here on each call goes straight to the fake, whose answer is returned unchanged.
    std::expected<ed::PipelineId, std::string> create_pipeline(const ed::PipelineDesc& d) override { return fake.create_pipeline(d); }
    ed::PipelineStatus pipeline_state(ed::PipelineId id) override { return fake.pipeline_state(id); }
    void release_pipeline(ed::PipelineId id) override { fake.release_pipeline(id); }
    std::expected<void, std::string> ensure_target(const ed::TargetDesc& d) override { return fake.ensure_target(d); }
    void release_target() override { fake.release_target(); }
    std::expected<ed::MeshId, std::string> upload_mesh(const ed::MeshData& m) override { return fake.upload_mesh(m); }
    void release_mesh(ed::MeshId id) override { fake.release_mesh(id); }
    std::expected<ed::ImageId, std::string> upload_image(const ed::ImageData& i) override { return fake.upload_image(i); }
    void release_image(ed::ImageId id) override { fake.release_image(id); }
    std::expected<ed::MaterialId, std::string> upload_material(const ed::MaterialData& m) override { return fake.upload_material(m); }
    void release_material(ed::MaterialId id) override { fake.release_material(id); }
    std::expected<void, std::string> render(const std::vector<ed::CameraPass>& c) override { return fake.render(c); }
    std::optional<ed::NativeTexture> colour_texture() const override { return fake.colour_texture(); }
    std::expected<std::vector<std::uint8_t>, std::string> read_colour() override { return fake.read_colour(); }
};

struct Rig {
    engine::App app;
    // The test keeps its own shared pointer to the device, to count and refuse from outside. The
    // asset plugins go in before the render plugins.
    explicit Rig(std::shared_ptr<ed::Device> device) {
        engine::add_asset_plugins(app);
        engine::add_render_plugins(app, std::move(device));
    }
    engine::Assets<engine::Image>& images() { return app.get<engine::Assets<engine::Image>>(); }
    engine::World& world() { return app.world(); }
    void frame() { app.run_frame(); }
    // The device image behind a handle of the store, as the render world prepared it; 0 for none.
    ed::ImageId prepared(const engine::Handle<engine::Image>& handle) {
        const auto& entries = app.render_app()->get<engine::PreparedImages>().entries;
        auto it = entries.find(handle.identity());
        return it == entries.end() ? 0 : it->second.id;
    }
    // Null until a frame has made the maps. The pointer leads into the world's own component, so
    // the tests copy the handles before they change the world further.
    const engine::GeneratedEnvironmentMaps* maps(engine::Entity probe) { return world().get<engine::GeneratedEnvironmentMaps>(probe); }
};

// The first frame brings the cube's pixels to the device, the second filters them there; each step
// is checked on its own.
TEST(EnvironmentProbes, AGeneratedLightsMapsComeAFrameAfterItsCubeAndLightTheCamera) {
    auto device = std::make_shared<ed::FakeDevice>();
    Rig rig(device);
    const auto source = rig.images().add(cube(64, 200));
    const auto probe = rig.world().spawn();
    rig.world().insert(probe, engine::GeneratedEnvironmentMapLight{source});
    rig.frame();
    EXPECT_EQ(device->filtered, 0u) << "the cube reaches the device first";
    EXPECT_FALSE(rig.maps(probe));
    rig.frame();
    EXPECT_EQ(device->filtered, 1u);
    const auto* maps = rig.maps(probe);
    ASSERT_TRUE(maps);
    // Images of the store, kept for the render world, already prepared with the filtered ones.
    for (const auto& [handle, side] : {std::pair{maps->diffuse, 16u}, std::pair{maps->specular, 64u}}) {
        const auto* record = rig.images().get(handle);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->width, side);
        EXPECT_EQ(record->layers, 6u);
        EXPECT_EQ(record->format, TextureFormat::Rgba16Float);
        EXPECT_TRUE(record->render_world_only);
        EXPECT_TRUE(record->levels.empty());
        const auto* on_device = device->image(rig.prepared(handle));
        ASSERT_TRUE(on_device);
        EXPECT_EQ(on_device->width, side);
    }
    // Five levels, fewer than the seven that a full chain from 64 down to 1 would have.
    EXPECT_EQ(device->image(rig.prepared(maps->specular))->levels.size(), 5u);
    // That component belongs to probes whose cube is drawn for them; here the cube is the test's
    // own.
    EXPECT_FALSE(rig.world().has<engine::GeneratedEnvironmentCube>(probe));
    // A camera lit by them draws with the device's maps.
    const auto diffuse = maps->diffuse, specular = maps->specular;
    engine::Image target;
    target.width = target.height = 8;
    // The camera draws into an image of the store, so the test needs no window.
    target.render_target = true;
    const auto camera = rig.world().spawn();
    rig.world().insert(camera, engine::Camera{true, 0, {rig.images().add(target), 8, 8, 1.0f}, std::nullopt});
    // The maps are put on the camera: the probe only produces them, and a camera is lit by what it
    // carries itself.
    rig.world().insert(camera, engine::EnvironmentMapLight{diffuse, specular, 2.0f});
    rig.frame();
    ASSERT_EQ(device->last_frame().size(), 1u);
    const auto& light = device->last_frame().front().lighting;
    EXPECT_EQ(light.diffuse_map, rig.prepared(diffuse));
    EXPECT_EQ(light.specular_map, rig.prepared(specular));
    EXPECT_GT(light.environment, 0.0f);
    // Counted once the target and the maps are all on the device, so that a leak during the idle
    // frames would show.
    const std::size_t held = device->images();
    for (int i = 0; i < 3; ++i) rig.frame();
    EXPECT_EQ(device->filtered, 1u) << "an unchanged cube is not filtered again";
    EXPECT_EQ(device->images(), held);
    // Removing them from the store releases the device's images.
    const auto ids = std::pair{rig.prepared(diffuse), rig.prepared(specular)};
    rig.world().remove<engine::EnvironmentMapLight>(camera);
    rig.images().remove(diffuse);
    rig.images().remove(specular);
    rig.frame();
    EXPECT_FALSE(device->image(ids.first));
    EXPECT_FALSE(device->image(ids.second));
    // Only the two maps go. The source cube and the camera's target stay, and the probe's
    // component still naming the maps does not keep them.
    EXPECT_EQ(device->images(), held - 2);
}

TEST(EnvironmentProbes, NewPixelsOrAnotherCubeMakeNewMapsAndFreeTheOldOnes) {
    auto device = std::make_shared<ed::FakeDevice>();
    Rig rig(device);
    const auto source = rig.images().add(cube(16, 10));
    const auto probe = rig.world().spawn();
    rig.world().insert(probe, engine::GeneratedEnvironmentMapLight{source});
    rig.frame();
    rig.frame();
    ASSERT_TRUE(rig.maps(probe));
    // A copy, since the component is replaced when the new maps are made, and the old handles are
    // needed to see that they left the store.
    const auto first = *rig.maps(probe);
    const std::size_t held = device->images();  // the cube and its two maps
    EXPECT_EQ(held, 3u);
    // New pixels under the same handle.
    ASSERT_TRUE(rig.images().insert(source, cube(16, 90)));
    rig.frame();
    EXPECT_EQ(device->filtered, 1u) << "the old pixels are not filtered while the new ones are on their way";
    rig.frame();
    EXPECT_EQ(device->filtered, 2u);
    ASSERT_TRUE(rig.maps(probe));
    const auto second = *rig.maps(probe);
    EXPECT_NE(second.diffuse, first.diffuse);
    EXPECT_NE(second.specular, first.specular);
    EXPECT_FALSE(rig.images().contains(first.diffuse)) << "the replaced maps leave the store";
    EXPECT_FALSE(rig.images().contains(first.specular));
    // The old maps left the store during the last frame; the device is given one more to let go of
    // its images.
    rig.frame();
    EXPECT_EQ(device->images(), held) << "and the device";
    // Another cube on the same probe.
    const auto other = rig.images().add(cube(8, 30));
    rig.world().insert(probe, engine::GeneratedEnvironmentMapLight{other});
    rig.frame();
    rig.frame();
    ASSERT_TRUE(rig.maps(probe));
    // The side of 8 is below the 16 a larger source gives, so the diffuse map is no larger than
    // its source.
    EXPECT_EQ(rig.images().get(rig.maps(probe)->specular)->width, 8u);
    EXPECT_EQ(rig.images().get(rig.maps(probe)->diffuse)->width, 8u);
    rig.frame();
    // 3 + 1 = 4: the first cube is no longer used by the probe but was not removed from the store,
    // so it stays beside the second cube and its two maps.
    EXPECT_EQ(device->images(), held + 1) << "two cubes and the maps of the second";
}

TEST(EnvironmentProbes, ARefusedFilterOrAGoneProbeLeavesNothingBehind) {
    auto device = std::make_shared<ed::FakeDevice>();
    Rig rig(device);
    const auto source = rig.images().add(cube(16, 10));
    const auto probe = rig.world().spawn();
    rig.world().insert(probe, engine::GeneratedEnvironmentMapLight{source});
    // The test never clears this, yet a later filter succeeds, so the refusal covers a single try.
    // A second try within the three frames would therefore have produced maps and been noticed.
    device->refuse_filter = "the device has no memory for the environment light";
    for (int i = 0; i < 3; ++i) rig.frame();
    EXPECT_FALSE(rig.maps(probe)) << "a refused source is not tried again until it changes";
    // Only the source cube is on the device: the refusal left no half-made maps.
    EXPECT_EQ(device->images(), 1u);
    ASSERT_TRUE(rig.images().insert(source, cube(16, 11)));
    rig.frame();
    rig.frame();
    EXPECT_EQ(device->filtered, 1u);
    ASSERT_TRUE(rig.maps(probe));
    // The probe goes: its maps are the store's, until they are removed from it.
    const auto maps = *rig.maps(probe);
    rig.world().despawn(probe);
    rig.frame();
    // One cube and two maps: despawning the probe alone frees nothing.
    EXPECT_EQ(device->images(), 3u);
    rig.images().remove(maps.diffuse);
    rig.images().remove(maps.specular);
    rig.frame();
    EXPECT_EQ(device->images(), 1u);
    // A plane is no cube; a probe of a cube not on the device waits for it.
    const auto plane = rig.images().add(engine::Image{1, 1, false, {1, 2, 3, 4}});
    const auto flat = rig.world().spawn();
    rig.world().insert(flat, engine::GeneratedEnvironmentMapLight{plane});
    const auto waiting = rig.world().spawn();
    // A reserved handle has no value, so no frame can bring it to the device.
    rig.world().insert(waiting, engine::GeneratedEnvironmentMapLight{rig.images().reserve_handle()});
    for (int i = 0; i < 2; ++i) rig.frame();
    EXPECT_FALSE(rig.maps(flat));
    EXPECT_FALSE(rig.maps(waiting));
    // Still the one filtering from before: neither probe reached the filter.
    EXPECT_EQ(device->filtered, 1u);
}

TEST(EnvironmentProbes, TheAtmospheresProbeDrawsTheSkyAndFiltersIt) {
    auto device = std::make_shared<AtmosphereDevice>();
    Rig rig(device);
    auto& world = rig.world();
    const auto probe = world.spawn();
    world.insert(probe, engine::AtmosphereEnvironmentMapLight{1.0f, {64, 64}, true});
    // A frame with the probe alone, before there is a planet or a sun.
    rig.frame();
    EXPECT_TRUE(device->drawn.empty()) << "no atmosphere in the world yet";
    const auto planet = world.spawn();
    world.insert(planet, engine::Atmosphere{6'360'000.0, 6'460'000.0, {0.3f, 0.3f, 0.3f}, {}});
    engine::Transform placed;
    // The centre lies 6,360,002 below the origin and the planet's radius is 6,360,000, so the
    // origin is 2 above the ground. The number is below 2^24, so a float holds it exactly and the
    // comparison with doubles can be exact.
    placed.matrix[13] = -6'360'002.0f;
    world.insert(planet, placed);
    const auto sun = world.spawn();
    world.insert(sun, engine::DirectionalLight{{1, 0.9f, 0.8f, 1}, 100'000.0f});
    world.insert(sun, engine::look_at({0, 0, 0}, {0, -1, -1}, {0, 1, 0}));  // from above and behind
    world.insert(sun, engine::SunDisk{0.05f, 3.0f});
    rig.frame();
    ASSERT_EQ(device->drawn.size(), 1u);
    // These are references into the list of drawings. Adding a second entry may move the first, so
    // they are used only before the sun moves.
    const auto& [atmosphere, eye] = device->drawn.front();
    EXPECT_EQ(atmosphere.planet_centre, (std::array<double, 3>{0, -6'360'002.0, 0}));
    EXPECT_EQ(atmosphere.bottom_radius, 6'360'000.0);
    // The light looks along (0, -1, -1), so the way to the sun is (0, 1, 1), and normalised each
    // part is 1 / sqrt(2), about 0.7071.
    EXPECT_NEAR(atmosphere.towards_sun[1], 0.7071f, 1e-4f);
    EXPECT_NEAR(atmosphere.towards_sun[2], 0.7071f, 1e-4f);
    EXPECT_FLOAT_EQ(atmosphere.sun[0], 100'000.0f);
    // Illuminance times colour: 100,000 * 1 for red and 100,000 * 0.8 = 80,000 for blue.
    EXPECT_FLOAT_EQ(atmosphere.sun[2], 80'000.0f);
    // The sun's disk component says 3.0, and the drawing must still be given 0; otherwise the sun
    // would light the scene twice, through the probe and through the light.
    EXPECT_EQ(atmosphere.sun_intensity, 0.0f) << "the probe holds the sky, the light the sun";
    EXPECT_FLOAT_EQ(atmosphere.sun_angular_size, 0.05f);
    // The probe has no transform, so its eye is at the origin.
    EXPECT_EQ(eye, (std::array<float, 3>{0, 0, 0}));
    rig.frame();
    const auto* maps = rig.maps(probe);
    const auto* drawn = world.get<engine::GeneratedEnvironmentCube>(probe);
    ASSERT_TRUE(maps && drawn);
    EXPECT_EQ(rig.images().get(drawn->image)->width, 64u);
    EXPECT_NE(rig.prepared(drawn->image), 0u);
    EXPECT_NE(rig.prepared(maps->specular), 0u);
    const auto first = *maps;
    rig.frame();
    EXPECT_EQ(device->drawn.size(), 1u) << "the same sky is not drawn again";
    // The sun moves: the sky is drawn and filtered again, the old images leave.
    world.insert(sun, engine::look_at({0, 0, 0}, {1, -0.2f, 0}, {0, 1, 0}));
    // One frame is enough here: the cube is drawn on the device itself, so no upload has to come
    // first and the filter can follow at once.
    rig.frame();
    EXPECT_EQ(device->drawn.size(), 2u);
    ASSERT_TRUE(rig.maps(probe));
    EXPECT_NE(rig.maps(probe)->diffuse, first.diffuse);
    EXPECT_FALSE(rig.images().contains(first.diffuse));
    rig.frame();
    EXPECT_EQ(device->fake.images(), 3u) << "one drawn cube and its maps";
}

TEST(EnvironmentProbes, WithoutAnAtmosphereOnTheDeviceTheProbeStaysWithoutMaps) {
    // Made before the first frame, so that no warning is missed.
    korvel_base::trace::ScopedCapture capture;
    // The plain fake refuses to draw an atmosphere, unlike the device above.
    auto device = std::make_shared<ed::FakeDevice>();
    Rig rig(device);
    auto& world = rig.world();
    world.insert(world.spawn(), engine::Atmosphere{});
    const auto sun = world.spawn();
    world.insert(sun, engine::DirectionalLight{});
    const auto probe = world.spawn();
    world.insert(probe, engine::AtmosphereEnvironmentMapLight{1.0f, {64, 64}, true});
    for (int i = 0; i < 3; ++i) {
        // The sun's direction changes each frame, its y going from -0.1 to -0.2 to -0.3, so each
        // frame has a reason to draw the sky afresh and is refused anew.
        world.insert(sun, engine::look_at({0, 0, 0}, {1, -0.1f * static_cast<float>(i + 1), 0}, {0, 1, 0}));
        rig.frame();
    }
    EXPECT_FALSE(rig.maps(probe));
    // Each new sun is tried again; the same refusal is told once.
    const auto warnings = capture.events_of("korvel_render::engine::environment");
    // Three refusals and one message: repeating the warning for each new sun would flood the log
    // while the sun moves.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "Atmosphere light could not be drawn");
    // A failed drawing must leave neither a cube on the probe nor an image on the device.
    EXPECT_FALSE(world.has<engine::GeneratedEnvironmentCube>(probe));
    EXPECT_EQ(device->filtered, 0u);
    EXPECT_EQ(device->images(), 0u);
}

}  // namespace
}  // namespace environment_probes_test

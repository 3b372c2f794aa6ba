// The render world's extraction of the atmosphere on the fake device: a camera with atmosphere
// settings under a planet gets the planet's radii, albedo and placement, its settings' aerial
// reach and samples, and the sun of its layers with that light's disk; a camera without the
// settings, or without a planet, gets none.
#include <gtest/gtest.h>

#include <memory>

#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"

namespace atmosphere_extraction_test {
namespace {

namespace engine = korvel_render::engine;
namespace ed = korvel_render::engine::device;

struct Stage {
    engine::App app;
    std::shared_ptr<ed::FakeDevice> device = std::make_shared<ed::FakeDevice>();
    engine::Entity camera, sun;

    Stage() {
        engine::add_asset_plugins(app);
        engine::add_render_plugins(app, device);
        const auto target = app.get<engine::Assets<engine::Image>>().add(engine::Image{32, 32, true, {}});
        auto& world = app.world();
        camera = world.spawn();
        world.insert(camera, engine::Camera{true, 0, {target, 32, 32}, ed::Colour{0, 0, 0, 1}});
        world.insert(camera, engine::look_at({0, 0, 10}, {0, 0, 0}, {0, 1, 0}));
        world.insert(camera, engine::Projection{});
        world.insert(camera, engine::Exposure{13.400439f});
        sun = world.spawn();
        world.insert(sun, engine::DirectionalLight{{1, 0.5f, 0.25f, 1}, 100'000.0f});
        // Shining along −z of its transform: towards the sun is +z, turned up to +y here.
        world.insert(sun, engine::look_at({0, 0, 0}, {0, -1, 0}, {0, 0, 1}));
        world.insert(sun, engine::SunDisk{0.05f, 7.0f});
    }
    std::optional<ed::Atmosphere> extracted() {
        for (int i = 0; i < 2; ++i) {
            app.run_schedule(engine::Schedule::PostUpdate);
            app.run_render_world();
            app.finish_render_world();
            app.end_frame();
        }
        if (device->last_frame().empty()) return std::nullopt;
        return device->last_frame().front().atmosphere;
    }
};

TEST(AtmosphereExtraction, TheCameraGetsItsPlanetSettingsAndSun) {
    Stage s;
    auto& world = s.app.world();
    engine::AtmosphereSettings settings;
    settings.aerial_view_max_distance = 10'000.0f;
    settings.sky_max_samples = 12;
    world.insert(s.camera, settings);
    const auto planet = world.spawn();
    world.insert(planet, engine::Atmosphere{6'000'000.0, 6'100'000.0, {0.2f, 0.3f, 0.4f}, {}});
    engine::Matrix placed = engine::identity;
    placed[13] = -6'000'004.0f;
    world.insert(planet, engine::Transform{placed});
    const auto a = s.extracted();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bottom_radius, 6'000'000.0);
    EXPECT_EQ(a->top_radius, 6'100'000.0);
    EXPECT_EQ(a->ground_albedo, (std::array<float, 3>{0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(a->planet_centre, (std::array<double, 3>{0, -6'000'004.0, 0}));
    EXPECT_EQ(a->metres_per_unit, 1.0);
    EXPECT_EQ(a->aerial_max_distance, 10'000.0f);
    EXPECT_EQ(a->max_samples, 12u);
    EXPECT_NEAR(a->towards_sun[1], 1.0f, 1e-5f);
    // The sun's light as the camera's lighting has it: colour × illuminance × exposure.
    const float k = 100'000.0f * engine::shading::exposure(13.400439f);
    EXPECT_NEAR(a->sun[0], k, 1e-3f * k);
    EXPECT_NEAR(a->sun[1], 0.5f * k, 1e-3f * k);
    EXPECT_NEAR(a->sun[2], 0.25f * k, 1e-3f * k);
    EXPECT_EQ(a->sun_angular_size, 0.05f);
    EXPECT_EQ(a->sun_intensity, 7.0f);
}

TEST(AtmosphereExtraction, NoSettingsNoPlanetOrNoSunOfTheCamerasLayers) {
    {
        Stage s;
        const auto planet = s.app.world().spawn();
        s.app.world().insert(planet, engine::Atmosphere{});
        EXPECT_FALSE(s.extracted()) << "no atmosphere settings on the camera";
    }
    {
        Stage s;
        s.app.world().insert(s.camera, engine::AtmosphereSettings{});
        EXPECT_FALSE(s.extracted()) << "no planet";
    }
    {
        // A sun on another layer lights nothing: the sky is dark and has no disk.
        Stage s;
        auto& world = s.app.world();
        world.insert(s.camera, engine::AtmosphereSettings{});
        world.insert(world.spawn(), engine::Atmosphere{});
        world.insert(s.sun, engine::RenderLayers::layer(3));
        const auto a = s.extracted();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->sun, (std::array<float, 3>{0, 0, 0}));
        EXPECT_EQ(a->sun_intensity, 0.0f);
    }
}

}  // namespace
}  // namespace atmosphere_extraction_test

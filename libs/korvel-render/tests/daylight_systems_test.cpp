// The physical-daylight systems over their own resources: the atmosphere switched on and off with
// its planet, probe and exposure; the authored environment light's probe and map pair; the sky's
// detail textures, light, glare and release, a broken texture and a refused lease.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "korvel_base/clock.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/atmosphere.hpp"
#include "korvel_render/model/authored_light.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/sky.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace daylight_systems_test {
namespace {

namespace engine = korvel_render::engine;
namespace model = korvel_render::model;
namespace atmosphere = korvel_render::model::atmosphere;
namespace authored_light = korvel_render::model::authored_light;
namespace sky = korvel_render::model::sky;
namespace fixed_memory = korvel_render::model::target::fixed_memory;
using korvel_content::reservation::ResourceLedger;
using model::target::ModelTarget;

// The resources the systems read, a model camera looking along −z from the origin and a granted
// physical-daylight target.
struct Systems {
    ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    std::shared_ptr<korvel_base::FakeClock> time = std::make_shared<korvel_base::FakeClock>();
    engine::App app;
    engine::Entity camera{};

    explicit Systems(ResourceLedger l = ResourceLedger{1'000'000'000, 2'000'000'000, false}) : ledger(std::move(l)) {
        app.insert(model::bridge::ModelBridge{ledger});
        app.insert(model::bridge::ModelReport{});
        app.insert(ModelTarget{});
        app.insert(fixed_memory::FixedMemory{});
        app.insert(korvel_render::completion::GpuCompletion{});
        app.insert(engine::Assets<engine::Image>{});
        app.insert(engine::Assets<engine::ScatteringMedium>{});
        app.insert(fixed_memory::Capabilities{true, true, true});
        sky::State s;
        s.clock = time;
        app.insert(std::move(s));
        app.insert(atmosphere::State{});
        app.insert(authored_light::State{});
        auto& w = app.world();
        camera = w.spawn();
        w.insert(camera, model::target::ModelCamera{});
        w.insert(camera, engine::Transform{});
        w.insert(camera, engine::Projection{0.785398f, 0.1f});
        auto scene = std::make_shared<model::bridge::Scene>();
        scene->bounds = {{0, 0, -5}, {10, 10, 15}};  // 20 high along z, the model's up axis
        scene->scale = 30;
        bridge().scene = scene;
        bridge().view_active = true;
        grant(true);
    }
    model::bridge::ModelBridge& bridge() { return app.get<model::bridge::ModelBridge>(); }
    fixed_memory::FixedMemory& memory() { return app.get<fixed_memory::FixedMemory>(); }
    ModelTarget& target() { return app.get<ModelTarget>(); }
    engine::Assets<engine::Image>& images() { return app.get<engine::Assets<engine::Image>>(); }
    korvel_render::completion::GpuCompletion& clock() { return app.get<korvel_render::completion::GpuCompletion>(); }
    // A granted 64 × 48 target with enhanced shading and, when asked, physical daylight.
    void grant(bool physical) {
        auto& m = memory();
        ASSERT_TRUE(m.admit(m.preview, ledger, clock(), 1000, 1000));
        fixed_memory::TargetConfig config;
        config.width = 64, config.height = 48;
        config.enhanced_shading = true;
        config.physical_daylight = physical;
        m.target = fixed_memory::TargetSlot{std::move(*m.preview), config};
        m.preview.reset();
    }
    engine::Result run(engine::Result (*system)(engine::App&)) {
        auto result = system(app);
        app.world().apply_commands();
        return result;
    }
    template <class T>
    std::vector<engine::Entity> with() {
        return app.world().with<T>();
    }
};

engine::Image cube_image() {
    engine::Image image;
    image.width = image.height = 4;
    image.layers = 6;
    image.format = korvel_render::resource_memory::TextureFormat::Rgba16Float;
    image.levels = {std::vector<std::uint8_t>(4 * 4 * 6 * 8)};
    return image;
}

TEST(AtmosphereSystem, OnPlacedProbedAndOff) {
    Systems s;
    auto& w = s.app.world();
    ASSERT_TRUE(s.run(atmosphere::sync));
    // On: the medium, the planet, the probe, the camera's tables and raised exposure.
    const auto planets = s.with<engine::Atmosphere>();
    ASSERT_EQ(planets.size(), 1u);
    const auto* planet = w.get<engine::Atmosphere>(planets[0]);
    EXPECT_EQ(planet->bottom_radius, 6'360'000.0);
    EXPECT_EQ(planet->top_radius, 6'460'000.0);
    EXPECT_EQ(planet->ground_albedo, (std::array<float, 3>{0.3f, 0.3f, 0.3f}));
    const auto& media = s.app.get<engine::Assets<engine::ScatteringMedium>>();
    ASSERT_EQ(media.size(), 1u);
    const auto first_medium = planet->medium;
    EXPECT_EQ(*media.get(first_medium), (engine::ScatteringMedium{true, 64, 64}));
    const auto probes = s.with<engine::AtmosphereEnvironmentMapLight>();
    ASSERT_EQ(probes.size(), 1u);
    const auto* probe = w.get<engine::AtmosphereEnvironmentMapLight>(probes[0]);
    EXPECT_EQ(probe->intensity, 1.0f);
    EXPECT_EQ(probe->size, (std::array<std::uint32_t, 2>{64, 64}));
    EXPECT_TRUE(probe->affects_lightmapped);
    const auto* tables = w.get<engine::AtmosphereSettings>(s.camera);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->transmittance_size, (std::array<std::uint32_t, 2>{128, 64}));
    EXPECT_EQ(tables->sky_view_size, (std::array<std::uint32_t, 2>{200, 100}));
    EXPECT_EQ(tables->aerial_view_size, (std::array<std::uint32_t, 3>{16, 16, 16}));
    EXPECT_EQ(tables->aerial_view_max_distance, 10'000.0f);
    EXPECT_EQ(w.get<engine::Exposure>(s.camera)->ev100, 13.400439f);
    EXPECT_TRUE(s.target().atmosphere_pending);
    // The next frame places the planet: the half height 10 lies below the radius 30.
    w.insert(s.camera, engine::Exposure{5});  // another system's write does not stick
    ASSERT_TRUE(s.run(atmosphere::sync));
    EXPECT_EQ(w.get<engine::Transform>(planets[0])->matrix[13], static_cast<float>(-6'360'010.0));
    EXPECT_EQ(w.get<engine::Exposure>(s.camera)->ev100, 13.400439f);
    EXPECT_TRUE(s.target().atmosphere_pending);
    // The engine has generated the probe's light: the three images reach the target.
    const auto diffuse = s.images().add(cube_image()), specular = s.images().add(cube_image()),
               environment = s.images().add(cube_image());
    w.insert(probes[0], engine::GeneratedEnvironmentMaps{diffuse, specular});
    w.insert(probes[0], engine::GeneratedEnvironmentCube{environment});
    s.target().presented->store(true);
    ASSERT_TRUE(s.run(atmosphere::sync));
    EXPECT_EQ(s.target().atmosphere_images, (std::vector{diffuse, specular, environment}));
    EXPECT_FALSE(s.target().atmosphere_pending);
    EXPECT_FALSE(s.target().is_presented());
    s.target().presented->store(true);
    ASSERT_TRUE(s.run(atmosphere::sync));
    EXPECT_TRUE(s.target().is_presented());  // unchanged images keep the frame
    // Off: the entities and the medium go, the exposure comes back, the images stay accounted.
    s.grant(false);
    ASSERT_TRUE(s.run(atmosphere::sync));
    EXPECT_TRUE(s.with<engine::Atmosphere>().empty());
    EXPECT_TRUE(s.with<engine::AtmosphereEnvironmentMapLight>().empty());
    EXPECT_EQ(media.size(), 0u);
    EXPECT_FALSE(w.has<engine::AtmosphereSettings>(s.camera));
    EXPECT_EQ(w.get<engine::Exposure>(s.camera)->ev100, 9.7f);
    EXPECT_EQ(s.target().atmosphere_images.size(), 3u);
    EXPECT_FALSE(s.target().atmosphere_pending);
    // On again: new ones, and the previous images leave the store.
    s.grant(true);
    ASSERT_TRUE(s.run(atmosphere::sync));
    ASSERT_EQ(s.with<engine::Atmosphere>().size(), 1u);
    EXPECT_NE(w.get<engine::Atmosphere>(s.with<engine::Atmosphere>()[0])->medium, first_medium);
    EXPECT_TRUE(s.target().atmosphere_images.empty());
    EXPECT_FALSE(s.images().get(diffuse));
    // A model of zero height puts the surface at the origin; a paused view switches it off.
    auto flat = std::make_shared<model::bridge::Scene>();
    flat->scale = 30;
    s.bridge().scene = flat;
    ASSERT_TRUE(s.run(atmosphere::sync));
    EXPECT_EQ(w.get<engine::Transform>(s.with<engine::Atmosphere>()[0])->matrix[13], -6'360'000.0f);
    s.app.get<model::bridge::ModelReport>().pause = "paused";
    ASSERT_TRUE(s.run(atmosphere::sync));
    EXPECT_TRUE(s.with<engine::Atmosphere>().empty());
    // Without exactly one model camera the system fails and changes nothing.
    w.despawn(s.camera);
    s.app.get<model::bridge::ModelReport>().pause.reset();
    const auto failed = s.run(atmosphere::sync);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("no entity"), std::string::npos);
    EXPECT_TRUE(s.with<engine::Atmosphere>().empty());
}

TEST(AuthoredLightSystem, ProbeFollowsTheEnvironmentRecord) {
    Systems s;
    s.grant(false);
    auto& w = s.app.world();
    const auto cube = s.images().add(cube_image());
    auto record = [&](std::uint64_t identity, std::optional<float> light) {
        s.target().environment_record = model::environment::EnvironmentRecord{std::nullopt, light, cube, identity, 0.5f};
    };
    // Skybox only: no probe, no maps.
    record(1, std::nullopt);
    ASSERT_TRUE(s.run(authored_light::sync));
    EXPECT_TRUE(s.with<engine::GeneratedEnvironmentMapLight>().empty());
    EXPECT_FALSE(s.target().authored_maps);
    // Image-based light: a probe of the cube at intensity 1, its maps missing until made.
    record(1, 2.0f);
    ASSERT_TRUE(s.run(authored_light::sync));
    auto probes = s.with<engine::GeneratedEnvironmentMapLight>();
    ASSERT_EQ(probes.size(), 1u);
    const auto* light = w.get<engine::GeneratedEnvironmentMapLight>(probes[0]);
    EXPECT_EQ(light->environment_map, cube);
    EXPECT_EQ(light->intensity, 1.0f);
    EXPECT_TRUE(light->affects_lightmapped);
    EXPECT_TRUE(s.target().maps_missing);
    EXPECT_FALSE(s.target().authored_maps);
    const auto diffuse = s.images().add(cube_image()), specular = s.images().add(cube_image());
    w.insert(probes[0], engine::GeneratedEnvironmentMaps{diffuse, specular});
    ASSERT_TRUE(s.run(authored_light::sync));
    EXPECT_FALSE(s.target().maps_missing);
    ASSERT_TRUE(s.target().authored_maps);
    EXPECT_EQ(*s.target().authored_maps, (model::target::ImagePair{diffuse, specular}));
    // Unchanged maps are not rewritten: the presented frame stands.
    s.target().presented->store(true);
    ASSERT_TRUE(s.run(authored_light::sync));
    EXPECT_TRUE(s.target().is_presented());
    // Another environment of the scene: the old probe and its maps go in the same frame.
    record(2, 2.0f);
    ASSERT_TRUE(s.run(authored_light::sync));
    EXPECT_FALSE(w.alive(probes[0]));
    EXPECT_FALSE(s.images().get(diffuse));
    EXPECT_FALSE(s.images().get(specular));
    EXPECT_EQ(s.with<engine::GeneratedEnvironmentMapLight>().size(), 1u);
    EXPECT_FALSE(s.target().authored_maps);
    EXPECT_TRUE(s.target().maps_missing);
    EXPECT_FALSE(s.target().is_presented());
    // Without the device's atmosphere capability, or without enhanced shading, no light.
    s.app.get<fixed_memory::Capabilities>().atmosphere = false;
    ASSERT_TRUE(s.run(authored_light::sync));
    EXPECT_TRUE(s.with<engine::GeneratedEnvironmentMapLight>().empty());
    EXPECT_FALSE(s.target().maps_missing);
}

// The sun straight ahead of the camera (which looks along −z): azimuth 90 degrees.
constexpr float ahead = 90.0f;

TEST(SkySystem, DetailLightGlareAndRelease) {
    korvel_base::trace::ScopedCapture capture;
    Systems s;
    auto& w = s.app.world();
    auto& report = s.app.get<model::bridge::ModelReport>();
    s.bridge().environment.azimuth = ahead;
    s.bridge().environment.altitude = 10;
    // The first frame decodes the uncompressed set (this bridge has no BC) under its lease.
    ASSERT_TRUE(s.run(sky::sync));
    const auto* detail = w.get<sky::Detail>(s.camera);
    ASSERT_TRUE(detail);
    ASSERT_TRUE(s.target().sky_images);
    EXPECT_EQ(s.target().sky_images->first, detail->clouds);
    const std::uint64_t bytes = 349'892 + 524'628;
    ASSERT_TRUE(s.memory().detail);
    EXPECT_EQ(s.memory().detail->lease.host_bytes(), 3 * bytes);
    EXPECT_EQ(s.memory().detail->lease.device_bytes(), bytes);
    const auto* clouds = s.images().get(detail->clouds);
    const auto* stars = s.images().get(detail->stars);
    ASSERT_TRUE(clouds && stars);
    EXPECT_EQ(clouds->format, korvel_render::resource_memory::TextureFormat::R8Unorm);
    EXPECT_EQ(clouds->width, 512u);
    EXPECT_EQ(clouds->layers, 1u);
    EXPECT_EQ(clouds->levels.size(), 10u);
    EXPECT_EQ(stars->width, 256u);
    EXPECT_EQ(stars->layers, 6u);
    EXPECT_EQ(stars->levels.size(), 9u);
    ASSERT_TRUE(clouds->sampler && stars->sampler);
    EXPECT_TRUE(clouds->sampler->repeat);
    EXPECT_FALSE(stars->sampler->repeat);
    EXPECT_EQ(clouds->sampler->max_anisotropy, 1u);
    EXPECT_TRUE(clouds->render_world_only && stars->render_world_only);
    // The sun in view animates the glare from the first frame's time and asks for 33 ms.
    s.time->advance(std::chrono::milliseconds(25'500));
    report.redraw_after = std::chrono::milliseconds(100);
    ASSERT_TRUE(s.run(sky::sync));
    detail = w.get<sky::Detail>(s.camera);
    auto expected = sky::light_from_sun(ahead, 10);
    expected.glare_phase = 1.5f * 0.2617994f;  // 25.5 s repeats as 1.5 s
    EXPECT_NEAR(detail->light.glare_phase, expected.glare_phase, 1e-5f);
    EXPECT_EQ(detail->light.sun_direction, expected.sun_direction);
    EXPECT_EQ(report.redraw_after, std::chrono::milliseconds(33));
    report.redraw_after = std::chrono::milliseconds(10);
    ASSERT_TRUE(s.run(sky::sync));
    EXPECT_EQ(report.redraw_after, std::chrono::milliseconds(10));  // a shorter one is kept
    // Behind the camera: phase 0 and no request.
    s.bridge().environment.azimuth = ahead + 180;
    report.redraw_after.reset();
    ASSERT_TRUE(s.run(sky::sync));
    EXPECT_EQ(w.get<sky::Detail>(s.camera)->light, sky::light_from_sun(ahead + 180, 10));
    EXPECT_FALSE(report.redraw_after);
    // Over budget: inactive, so the images, the lease and the camera's detail go.
    const auto pair = *s.target().sky_images;
    s.target().presented->store(true);
    s.memory().over_budget = true;
    ASSERT_TRUE(s.run(sky::sync));
    EXPECT_FALSE(w.has<sky::Detail>(s.camera));
    EXPECT_FALSE(s.target().sky_images);
    EXPECT_FALSE(s.images().get(pair.first));
    EXPECT_FALSE(s.images().get(pair.second));
    EXPECT_FALSE(s.memory().detail);
    EXPECT_FALSE(s.memory().retiring.empty());
    EXPECT_FALSE(s.target().is_presented());
    // Back within budget with BC: the compressed set, decoded anew.
    s.memory().over_budget = false;
    s.bridge().bc_compression = true;
    ASSERT_TRUE(s.run(sky::sync));
    ASSERT_TRUE(w.has<sky::Detail>(s.camera));
    EXPECT_EQ(s.images().get(w.get<sky::Detail>(s.camera)->clouds)->format, korvel_render::resource_memory::TextureFormat::Bc4);
    EXPECT_EQ(s.images().get(w.get<sky::Detail>(s.camera)->clouds)->width, 1024u);
    EXPECT_TRUE(capture.events_of("korvel_render::model::sky").empty());
}

// Broken embedded files: a clouds file cut short.
sky::DetailFiles broken_files(bool compressed) {
    auto files = sky::embedded_detail(compressed);
    files.clouds = files.clouds.first(200);
    return files;
}

TEST(SkySystem, BrokenTextureIsWarnedOnceAndNeverRetried) {
    korvel_base::trace::ScopedCapture capture;
    Systems s;
    s.app.get<sky::State>().files = broken_files;
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(s.run(sky::sync));
    EXPECT_FALSE(s.app.world().has<sky::Detail>(s.camera));
    EXPECT_FALSE(s.memory().detail);  // the lease taken for it went back
    // Off and on again: still not tried.
    s.grant(false);
    ASSERT_TRUE(s.run(sky::sync));
    s.grant(true);
    ASSERT_TRUE(s.run(sky::sync));
    const auto warnings = capture.events_of("korvel_render::model::sky");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "Sky detail texture could not be loaded: not a KTX 2.0 file");
}

TEST(SkySystem, RefusedLeaseWaits120Serials) {
    // Room for the target, not for three times the uncompressed set on the host.
    Systems s{ResourceLedger{2'000'000, 2'000'000, false}};
    auto& clock = s.clock();
    clock.submitted->store(10);
    clock.completed->store(10);
    ASSERT_TRUE(s.run(sky::sync));
    EXPECT_FALSE(s.app.world().has<sky::Detail>(s.camera));
    EXPECT_EQ(s.app.get<sky::State>().retry_serial, 130u);
    // Room again, but the GPU has not passed serial 130.
    ResourceLedger roomy{1'000'000'000, 2'000'000'000, false};
    s.bridge().ledger = roomy;
    clock.completed->store(129);
    ASSERT_TRUE(s.run(sky::sync));
    EXPECT_FALSE(s.app.world().has<sky::Detail>(s.camera));
    clock.completed->store(130);
    ASSERT_TRUE(s.run(sky::sync));
    EXPECT_TRUE(s.app.world().has<sky::Detail>(s.camera));
}

}  // namespace
}  // namespace daylight_systems_test

// The model view's light values: the sun's illuminance and ambient fill in every shading mode,
// the sun and ambient colours, the cascades, the clear colours, the sky light, the sun in view,
// the engine's sun disk and the planet under the atmosphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "installed_renderer.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/atmosphere.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/sky.hpp"

namespace lighting_values_test {
namespace {

namespace engine = korvel_render::engine;
namespace environment = korvel_render::model::environment;
namespace sky = korvel_render::model::sky;
namespace atmosphere = korvel_render::model::atmosphere;

float lin(float srgb) { return engine::device::decode_srgb(srgb); }

TEST(EnvironmentLighting, IlluminanceAndAmbientByMode) {
    // L 10,000 and F 350; at 20° day = 1 and twilight = 1, so f_sun = 1 and f_sky = 1.6.
    struct Case {
        float altitude;
        bool unlit, physical, hdr;
        float e, a;
    };
    const Case cases[] = {
        {20, true, true, true, 0, 0},                       // unlit zeroes both
        {20, false, true, true, 130'000, 13 * 350 * 1.6f},  // physical
        {0, false, true, true, 13 * 10'000 * 0.25f, 13 * 350 * (0.58f + 1.02f * sky::smoothstep(8.0f / 14))},
        {20, false, false, true, 10'000, 0.1f * 350 * 1.6f},
        {20, false, false, false, 10'000, 350},
        {0, false, false, true, 0, 0.1f * 350 * (0.58f + 1.02f * sky::smoothstep(8.0f / 14))},
        {0, false, false, false, 0, 350},
        {-8, false, false, true, 0, 0.1f * 350 * 0.58f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.altitude << " unlit " << c.unlit << " physical " << c.physical << " hdr " << c.hdr);
        const auto v = environment::lighting({240, c.altitude, 10'000, 350, c.unlit, c.physical, c.hdr});
        EXPECT_NEAR(v.illuminance, c.e, 0.05f);
        EXPECT_NEAR(v.ambient, c.a, 0.05f);
        EXPECT_NEAR(v.camera_ambient, c.hdr ? c.a * 0.45f : c.a, 0.05f);
    }
}

TEST(EnvironmentLighting, ColoursAndDirection) {
    // 20°: nearly white sun; −8°: no twilight, a neutral ambient.
    const auto high = environment::lighting({0, 20, 1, 1, false, false, true});
    EXPECT_NEAR(high.sun_colour[0], lin(1.0f), 1e-5);
    EXPECT_NEAR(high.sun_colour[1], lin(0.98f), 1e-5);
    EXPECT_NEAR(high.sun_colour[2], lin(0.94f), 1e-5);
    const auto low = environment::lighting({0, -8, 1, 1, false, false, true});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(low.ambient_colour[i], lin(0.96f), 1e-5);
    EXPECT_NEAR(low.sun_colour[1], lin(0.91f), 1e-5);
    const auto plain = environment::lighting({0, 20, 1, 1, false, false, false});
    EXPECT_EQ(plain.sun_colour, (engine::Colour{1, 1, 1, 1}));
    EXPECT_EQ(plain.ambient_colour, (engine::Colour{1, 1, 1, 1}));
    // The light travels away from the sky's sun direction: azimuth 90° at 0° comes from −z.
    const auto east = environment::lighting({90, 0, 1, 1, false, false, false});
    EXPECT_NEAR(east.direction[2], 1.0f, 1e-6);
    const auto s = sky::light_from_sun(90, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(east.direction[i], -s.sun_direction[i], 1e-6);
}

TEST(EnvironmentLighting, Cascades) {
    const auto none = environment::cascades(std::nullopt, std::nullopt);
    EXPECT_EQ(none.cascades, 2u);
    EXPECT_FLOAT_EQ(none.maximum_distance, 40);
    EXPECT_FLOAT_EQ(none.first_far, 10);
    EXPECT_FLOAT_EQ(none.overlap, 0.2f);
    EXPECT_FLOAT_EQ(none.minimum_distance, 0.01f);
    EXPECT_EQ(none.bounds, (std::vector<float>{10, 40}));
    const auto four = environment::cascades(std::nullopt, 4u);
    EXPECT_FLOAT_EQ(four.first_far, 5);
    ASSERT_EQ(four.bounds.size(), 4u);
    // A constant ratio from 5 to 40: 2 per cascade.
    EXPECT_NEAR(four.bounds[1], 10, 1e-4);
    EXPECT_NEAR(four.bounds[2], 20, 1e-4);
    EXPECT_FLOAT_EQ(four.bounds[3], 40);
    const auto large = environment::cascades(1000.0f, 3u);
    EXPECT_FLOAT_EQ(large.maximum_distance, 2000);
    EXPECT_FLOAT_EQ(large.first_far, 100);
    const auto tiny = environment::cascades(0.1f, std::nullopt);
    EXPECT_FLOAT_EQ(tiny.maximum_distance, 2);
    EXPECT_FLOAT_EQ(tiny.first_far, 1);
}

TEST(EnvironmentLighting, ClearColours) {
    namespace bg = environment::background;
    EXPECT_EQ(environment::clear_colour(bg::white, true, false), (engine::Colour{64, 64, 64, 1}));
    EXPECT_EQ(environment::clear_colour(bg::white, false, false), (engine::Colour{1, 1, 1, 1}));
    EXPECT_EQ(environment::clear_colour(bg::black, true, false), (engine::Colour{0, 0, 0, 1}));
    const auto gray = environment::clear_colour(bg::gray, false, false);
    EXPECT_NEAR(gray[0], 0.21404f, 1e-4);  // sRGB 0.5, not linear 0.5
    EXPECT_EQ(engine::device::encode_srgb(gray[0]), 128);
    EXPECT_EQ(environment::clear_colour(bg::sky, true, true), (engine::Colour{0, 0, 0, 1}));
    EXPECT_EQ(environment::clear_colour(bg::sky, true, false), (engine::Colour{1, 1, 1, 1}));
    EXPECT_EQ(environment::clear_colour(bg::gradient, false, false), (engine::Colour{1, 1, 1, 1}));
    EXPECT_EQ(environment::clear_colour(bg::environment, false, false), (engine::Colour{1, 1, 1, 1}));
}

TEST(SkyLight, FollowsTheSun) {
    const auto high = sky::light_from_sun(0, 24);
    EXPECT_EQ(high.cloud_color, (std::array<float, 3>{0.92f, 0.93f, 0.94f}));
    EXPECT_EQ(high.stars, 0.0f);
    const auto night = sky::light_from_sun(0, -15);
    EXPECT_EQ(night.stars, 1.0f);
    EXPECT_EQ(night.cloud_color, (std::array<float, 3>{0, 0, 0}));
    const auto horizon = sky::light_from_sun(0, 0);
    EXPECT_NEAR(horizon.cloud_color[0], 0.14784f, 1e-6);
    EXPECT_NEAR(horizon.cloud_color[1], 0.08096f, 1e-6);
    EXPECT_NEAR(horizon.cloud_color[2], 0.05632f, 1e-6);
    EXPECT_EQ(horizon.stars, 0.0f);
    EXPECT_EQ(horizon.glare_phase, 0.0f);
    EXPECT_FLOAT_EQ(horizon.disk_radius, 0.017452406f);
    const auto east = sky::light_from_sun(90, 0);
    EXPECT_NEAR(east.sun_direction[2], -1.0f, 1e-6);
}

TEST(SkyLight, SunInView) {
    // The camera looks along −z; a sun straight ahead is in view.
    sky::ViewOf view;
    view.fov_y = std::numbers::pi_v<float> / 2;  // t = 1
    view.aspect = 1;
    auto at = [](float x, float y, float z) {
        sky::Light l;
        const float n = std::sqrt(x * x + y * y + z * z);
        l.sun_direction = {x / n, y / n, z / n};
        return l;
    };
    EXPECT_TRUE(sky::sun_in_view(at(0, 0.2f, -1), view));
    EXPECT_FALSE(sky::sun_in_view(at(0, 0.2f, 1), view));  // behind
    // Widened by 0.35 tangent units: x 1.34 in, 1.36 out at depth 1.
    EXPECT_TRUE(sky::sun_in_view(at(1.34f, 0, -1), view));
    EXPECT_FALSE(sky::sun_in_view(at(1.36f, 0, -1), view));
    EXPECT_FALSE(sky::sun_in_view(at(0, 1.36f, -1), view));
    view.fov_y.reset();  // orthographic
    EXPECT_FALSE(sky::sun_in_view(at(0, 0.2f, -1), view));
    // A camera turned half round sees the sun behind the default one.
    sky::ViewOf turned = view;
    turned.fov_y = std::numbers::pi_v<float> / 2;
    turned.rotation = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    EXPECT_TRUE(sky::sun_in_view(at(0, 0.2f, 1), turned));
}

TEST(SkyLight, GlarePaceAndDisk) {
    using namespace std::chrono_literals;
    EXPECT_NEAR(sky::glare_phase(25s + 500ms), 1.5f * 0.2617994f, 1e-6);
    EXPECT_NEAR(sky::glare_phase(24s), 0.0f, 1e-6);
    std::optional<std::chrono::nanoseconds> none, longer = 1s, shorter = 10ms;
    sky::request_glare_redraw(none);
    sky::request_glare_redraw(longer);
    sky::request_glare_redraw(shorter);
    EXPECT_EQ(none, 33ms);
    EXPECT_EQ(longer, 33ms);
    EXPECT_EQ(shorter, 10ms);
    engine::SunDisk disk{0.0349066f, 54.4f};
    EXPECT_FALSE(sky::converge_disk(disk, false));
    EXPECT_TRUE(sky::converge_disk(disk, true));
    EXPECT_EQ(disk.intensity, 0.0f);
    disk.intensity = 54.4f + 1e-7f;  // within epsilon: not rewritten
    const float kept = disk.intensity;
    EXPECT_FALSE(sky::converge_disk(disk, false));
    EXPECT_EQ(disk.intensity, kept);
    EXPECT_FLOAT_EQ(disk.angular_size, 0.0349066f);
}

TEST(Atmosphere, PlanetPlacementAndExposure) {
    EXPECT_EQ(atmosphere::planet_y(5, 20), -6'360'005.0);
    EXPECT_EQ(atmosphere::planet_y(50, 20), -6'360'020.0);  // half height above the radius
    EXPECT_EQ(atmosphere::planet_y(0, 20), -6'360'000.0);   // flat model: surface at the origin
    EXPECT_EQ(atmosphere::planet_y(std::nan(""), 7), -6'360'007.0);
    EXPECT_EQ(atmosphere::surface_depth(-3, 7), 0.0);
    EXPECT_FLOAT_EQ(atmosphere::constants::exposure_on, 13.400439f);
    EXPECT_FLOAT_EQ(atmosphere::constants::exposure_off, 9.7f);
}

// The installed system on the fake device, which fills the target with the camera's clear colour.
TEST(EnvironmentInstalled, BackgroundsSunAndRelease) {
    korvel_render::testing::InstalledRenderer rig;
    ASSERT_TRUE(rig.installed);
    rig.show(std::make_shared<korvel_render::model::bridge::Scene>(), 1);
    auto& bridge = rig.app.get<korvel_render::model::bridge::ModelBridge>();
    bridge.viewport = {32, 24};
    bridge.environment.enhanced_shading = false;
    auto& w = rig.app.world();
    const auto camera = w.with<korvel_render::model::target::ModelCamera>().front();
    const auto sun = w.with<environment::ModelSun>().front();
    for (auto [background, expected] : {std::pair{environment::background::white, 255}, {environment::background::black, 0},
                                        {environment::background::gray, 128}}) {
        bridge.environment.background = background;
        rig.frame();
        rig.frame();
        EXPECT_FALSE(w.has<engine::Skybox>(camera));
        const auto pixels = rig.device->read_colour();
        ASSERT_TRUE(pixels && !pixels->empty());
        EXPECT_NEAR((*pixels)[0], expected, 1) << int(background);
    }
    // The sun: on the model's layer, lit with the manual illuminance, the cascades of the scene.
    EXPECT_EQ(w.get<engine::RenderLayers>(sun)->mask, 1u << 2);
    EXPECT_FLOAT_EQ(w.get<engine::DirectionalLight>(sun)->illuminance, bridge.environment.illuminance);
    EXPECT_EQ(w.get<engine::CascadeShadows>(sun)->bounds.size(), w.get<engine::CascadeShadows>(sun)->cascades);
    // The sun's forward axis points where the light travels.
    const auto& m = w.get<engine::Transform>(sun)->matrix;
    const auto v = environment::lighting({bridge.environment.azimuth, bridge.environment.altitude, 1, 1, false, false, false});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(-m[8 + i], v.direction[i], 1e-5);
    // Sky without physical daylight: a procedural skybox over the white clear colour.
    bridge.environment.background = environment::background::sky;
    rig.frame();
    ASSERT_TRUE(w.has<engine::Skybox>(camera));
    EXPECT_EQ(w.get<engine::Camera>(camera)->clear, (engine::Colour{1, 1, 1, 1}));
    EXPECT_TRUE(rig.app.get<korvel_render::model::target::fixed_memory::FixedMemory>().preview);
    // The view leaves: the sun goes dark, the skybox and its lease go.
    bridge.view_active = false;
    bridge.transition_trace = false;
    rig.frame();
    EXPECT_FALSE(w.has<engine::Skybox>(camera));
    EXPECT_EQ(w.get<engine::DirectionalLight>(sun)->illuminance, 0.0f);
    EXPECT_EQ(rig.app.get<engine::DirectionalLightShadowMap>().size, 1u);
    EXPECT_FALSE(rig.app.get<korvel_render::model::target::fixed_memory::FixedMemory>().preview);
}

}  // namespace
}  // namespace lighting_values_test

namespace lighting_values_test {
namespace {

// The embedded detail textures: their exact sizes, read back with their formats, faces and levels.
TEST(SkyDetail, EmbeddedFilesReadBack) {
    const auto bc = sky::embedded_detail(true), plain = sky::embedded_detail(false);
    EXPECT_EQ(bc.clouds.size(), 699'456u);
    EXPECT_EQ(bc.stars.size(), 1'049'024u);
    EXPECT_EQ(plain.clouds.size(), 349'892u);
    EXPECT_EQ(plain.stars.size(), 524'628u);
    struct Case {
        std::span<const std::uint8_t> file;
        std::uint32_t faces, format, side, levels;
    };
    for (const auto& c : {Case{bc.clouds, 1, 139, 1024, 11}, Case{bc.stars, 6, 139, 512, 10}, Case{plain.clouds, 1, 9, 512, 10},
                          Case{plain.stars, 6, 9, 256, 9}}) {
        const auto t = sky::decode_detail(c.file, c.faces, c.format == 139);
        ASSERT_TRUE(t) << t.error();
        EXPECT_EQ(t->vk_format, c.format);
        EXPECT_EQ(t->side, c.side);
        EXPECT_EQ(t->faces, c.faces);
        EXPECT_EQ(t->levels.size(), c.levels);
        // The pictures are not blank.
        EXPECT_NE(std::ranges::count(t->levels[0], 0), static_cast<std::ptrdiff_t>(t->levels[0].size()));
    }
    // The KTX2 header bytes: identifier, BC4's vkFormat 139 at byte 12, six faces for the stars.
    EXPECT_EQ(bc.clouds[0], 0xAB);
    EXPECT_EQ(bc.clouds[12], 139);
    EXPECT_EQ(bc.stars[36], 6);
    // Without compressed formats the BC4 set is refused; a broken file gives the reader's text.
    EXPECT_FALSE(sky::decode_detail(bc.clouds, 1, false));
    std::vector<std::uint8_t> broken(bc.clouds.begin(), bc.clouds.begin() + 200);
    const auto refused = sky::decode_detail(broken, 1, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not a KTX 2.0 file");
    EXPECT_FALSE(sky::decode_detail(plain.stars, 1, false));  // a cube is not a plane
}

// Each shadow cascade holds its slice of the view: the slice's corners map inside the light's
// clip box (x and y within -1 to 1, depth within 0 to 1), a point nearer the sun has the greater
// depth, a camera moved by a little shifts the map by whole texels only, and one moved by less
// than the map's grid step leaves it where it was.
TEST(ShadowCascades, EachSliceFitsItsMapAndTheMapMovesByWholeTexels) {
    const auto c = engine::build_cascades(4, 0.1f, 200.0f, 10.0f, 0.2f);
    const engine::Matrix projection{1.2f, 0, 0, 0, 0, 1.8f, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0};
    // The camera at (5, 2, 30) looking down -z, turned a little about y.
    const float a = 0.3f;
    const engine::Matrix world{std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 5, 2, 30, 1};
    const std::array<float, 3> sun{0.48f, 0.6f, 0.64f};
    constexpr std::uint32_t size = 2048;
    const auto cascades = engine::shadow_cascades(c, world, projection, sun, size, 200.0f);
    ASSERT_EQ(cascades.size(), 4u);
    auto clip = [](const engine::Matrix& m, std::array<double, 3> p) {
        std::array<double, 3> r{};
        for (int k = 0; k < 3; ++k) r[k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
        return r;
    };
    for (std::size_t i = 0; i < cascades.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(cascades[i].far_bound, c.bounds[i]);
        const double far = c.bounds[i], near = i == 0 ? c.minimum_distance : c.bounds[i - 1] * (1 - c.overlap);
        for (double d : {near, far})
            for (double sx : {-1.0, 1.0})
                for (double sy : {-1.0, 1.0}) {
                    const double vx = sx * d / 1.2, vy = sy * d / 1.8, vz = -d;
                    const std::array<double, 3> p{world[0] * vx + world[4] * vy + world[8] * vz + world[12],
                                                  world[1] * vx + world[5] * vy + world[9] * vz + world[13],
                                                  world[2] * vx + world[6] * vy + world[10] * vz + world[14]};
                    const auto q = clip(cascades[i].light_clip, p);
                    EXPECT_LE(std::abs(q[0]), 1.0 + 1e-4);
                    EXPECT_LE(std::abs(q[1]), 1.0 + 1e-4);
                    EXPECT_GE(q[2], -1e-4);
                    EXPECT_LE(q[2], 1.0 + 1e-4);
                    const auto nearer = clip(cascades[i].light_clip, {p[0] + sun[0], p[1] + sun[1], p[2] + sun[2]});
                    EXPECT_GT(nearer[2], q[2]);
                }
        // Texels grow with the cascade.
        if (i > 0) {
            EXPECT_GT(cascades[i].texel_world, cascades[i - 1].texel_world);
        }
    }
    engine::Matrix moved = world;
    moved[12] += 0.0137f;
    const auto shifted = engine::shadow_cascades(c, moved, projection, sun, size, 200.0f);
    ASSERT_EQ(shifted.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Same scale; the origin's place on the map moves by a whole number of texels (2 / size
        // of clip space each).
        EXPECT_FLOAT_EQ(shifted[i].texel_world, cascades[i].texel_world);
        for (int k : {12, 13}) {
            const double texels = (shifted[i].light_clip[k] - cascades[i].light_clip[k]) * size / 2.0;
            EXPECT_NEAR(texels, std::round(texels), 2e-2) << i << " " << k;
        }
    }
    // A view turned or moved by much less than a sixty-fourth of a map keeps every light clip bit
    // for bit (so that the device may keep the maps), and the slices still fit them.
    for (const auto& [turn, step] : {std::pair{1e-4f, 0.0f}, std::pair{-2e-4f, 0.0f}, std::pair{0.0f, 0.004f}}) {
        SCOPED_TRACE(testing::Message() << "turn " << turn << " step " << step);
        const float b = a + turn;
        const engine::Matrix near_by{std::cos(b), 0, -std::sin(b), 0, 0, 1, 0, 0, std::sin(b), 0, std::cos(b), 0, 5 + step, 2, 30, 1};
        const auto kept = engine::shadow_cascades(c, near_by, projection, sun, size, 200.0f);
        ASSERT_EQ(kept.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(kept[i].light_clip, cascades[i].light_clip) << i;
    }
    EXPECT_TRUE(engine::shadow_cascades(c, world, projection, {0, 0, 0}, size, 200.0f).empty()) << "no sun direction";
}

}  // namespace
}  // namespace lighting_values_test

// The model camera's effects: the device probe, the decisions from the admitted reservation, the
// bloom size, the day level and grading, the daylight cube against its formula, and the installed
// system on the fake device with its "shading" record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "installed_renderer.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/effects.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/target.hpp"

namespace effects_test {
namespace {

namespace engine = korvel_render::engine;
namespace ed = korvel_render::engine::device;
namespace model = korvel_render::model;
namespace effects = korvel_render::model::effects;
using model::target::fixed_memory::TargetConfig;

// The effects are checked from the inside out. Plain functions come first: what a device offers,
// what is decided from an admitted reservation, the bloom size, day level, grading, daylight
// texels and the "shading" record. Then Rig runs the installed renderer: a test changes the
// bridge, runs a frame and reads the outcome from the camera's components, the report, the target
// and the image store. The day level links the two halves, since it sets the light's intensity and
// decides when the generated cube is made again. The last test calls the bloom clean-up directly
// on a bare app.
TEST(EffectsProbe, CapabilityCombinations) {
    const ed::EffectLimits full{8, 32'768, 1024, true, true, true};
    // The three flags stand for ambient occlusion, the atmosphere and bloom, in that order.
    EXPECT_EQ(effects::offered(full), (effects::Capabilities{true, true, true}));
    auto five = full;
    five.storage_images_per_stage = 5;  // enough for ambient occlusion, not the atmosphere
    EXPECT_EQ(effects::offered(five), (effects::Capabilities{true, false, true}));
    // The plus sign turns each lambda into a plain function pointer. Without it the four would
    // have four different types and could not share one braced list.
    for (auto breaks : {+[](ed::EffectLimits& l) { l.compute_workgroup_storage = 0; },
                        +[](ed::EffectLimits& l) { l.compute_workgroup_size_x = 0; },
                        +[](ed::EffectLimits& l) { l.compute_shaders = false; },
                        +[](ed::EffectLimits& l) { l.rgba16f_storage = false; }}) {
        // A fresh copy each round, so exactly one limit is broken at a time; each of them alone
        // costs the atmosphere and leaves the other two effects.
        auto l = full;
        breaks(l);
        EXPECT_EQ(effects::offered(l), (effects::Capabilities{true, false, true}));
    }
    auto four = full;
    // Two limits drop together here, and none of the three effects is left.
    four.storage_images_per_stage = 4;
    four.rg11b10_renderable = false;
    EXPECT_EQ(effects::offered(four), (effects::Capabilities{false, false, false}));
    // Through a device: none without one, and none of what this engine does not draw.
    ed::FakeDevice device;
    device.effects = full;
    EXPECT_EQ(effects::probe(nullptr, {true, true, true}), effects::Capabilities{});
    EXPECT_EQ(effects::probe(&device, {true, true, true}), (effects::Capabilities{true, true, true}));
    // The second argument masks the device's offer field by field: all three offered and only the
    // first drawn leaves only the first.
    EXPECT_EQ(effects::probe(&device, {true, false, false}), (effects::Capabilities{true, false, false}));
    // This engine draws ambient occlusion, the atmosphere and bloom.
    EXPECT_EQ(effects::probe(&device), (effects::Capabilities{true, true, true}));
}

// Builds by hand the configuration an admission would grant. Ambient occlusion and physical
// daylight keep their defaults, so a test that needs them sets them itself.
TargetConfig reservation(std::uint32_t samples, bool hdr, bool taa = false, std::uint32_t height = 480) {
    TargetConfig c;
    c.width = 640;
    c.height = height;
    c.samples = samples;
    c.enhanced_shading = hdr;
    c.temporal_aa = taa;
    return c;
}

TEST(EffectsDecisions, AntialiasingAndLabels) {
    using E = effects::EdgeSmoothing;
    // samples, hdr and taa are what was granted, edge is what was asked for; the remaining two are
    // the expected decision.
    struct Case {
        std::uint32_t samples;
        bool hdr, taa;
        E edge;
        bool smaa;
        std::string_view label;
    };
    // Granted temporal smoothing wins over the sample count, as the row with 4 samples and "taa"
    // shows. Otherwise 2, 4 and 8 samples name their multisampling, and a count such as 3 gives
    // "off". At one sample, Automatic picks SMAA only with enhanced shading, while an explicit
    // request for SMAA gets it without.
    const Case cases[] = {
        {1, false, false, E::Smaa, true, "smaa"},  // SMAA without enhanced shading
        {1, false, false, E::Automatic, false, "off"},
        {1, true, false, E::Automatic, true, "smaa"},
        {1, true, false, E::Off, false, "off"},
        {1, false, false, E::Taa, true, "smaa"},  // asked, not granted: SMAA instead
        {1, true, true, E::Taa, false, "taa"},
        {4, true, true, E::Taa, false, "taa"},
        {2, true, false, E::Sample2, false, "msaa-2x"},
        {4, true, false, E::Sample4, false, "msaa-4x"},
        {8, true, false, E::Sample8, false, "msaa-8x"},
        {3, true, false, E::Automatic, false, "off"},
    };
    for (const auto& c : cases) {
        // No capabilities are passed, so these rows also show that the antialiasing choice does
        // not depend on them.
        const auto d = effects::decide(reservation(c.samples, c.hdr, c.taa), static_cast<std::uint8_t>(c.edge), {});
        EXPECT_EQ(d.smaa, c.smaa) << c.label << " " << c.samples;
        EXPECT_EQ(d.label, c.label) << c.samples;
    }
    // Without a reservation the result is the default one, whatever the device can do.
    const auto idle = effects::decide(std::nullopt, 5, {true, true, true});
    EXPECT_EQ(idle, effects::Decisions{});
    EXPECT_EQ(idle.label, "off");
    auto all = reservation(1, true);
    // Ambient occlusion and daylight need both the reservation's flag and the capability, so both
    // are given here.
    all.ambient_occlusion = all.physical_daylight = true;
    const auto d = effects::decide(all, 0, {true, true, true});
    EXPECT_TRUE(d.ssao && d.physical);
    EXPECT_EQ(d.bloom_mip, 256u);
    // The other two flags stay set in the reservation, so this shows that enhanced shading alone
    // switches everything off.
    all.enhanced_shading = false;  // nothing without high dynamic range
    const auto plain = effects::decide(all, 0, {true, true, true});
    EXPECT_FALSE(plain.ssao || plain.physical || plain.hdr);
    EXPECT_EQ(plain.bloom_mip, 0u);
}

TEST(EffectsDecisions, BloomDayLevelAndGrading) {
    // Both flags must be true and the height at least 8. Larger heights stop at 256, so 1080 gives
    // 256 and not 1024.
    EXPECT_EQ(effects::bloom_mip(true, true, 7), 0u);
    EXPECT_EQ(effects::bloom_mip(true, true, 8), 8u);
    EXPECT_EQ(effects::bloom_mip(true, true, 1080), 256u);
    EXPECT_EQ(effects::bloom_mip(true, false, 1080), 0u);
    EXPECT_EQ(effects::bloom_mip(false, true, 1080), 0u);
    // Altitudes from −8 to 6 spread over levels 0 to 32 and are clamped outside that range. For −1
    // this is (−1 + 8) / 14 × 32 = 16.
    EXPECT_EQ(effects::day_level(-8), 0);
    EXPECT_EQ(effects::day_level(-20), 0);
    EXPECT_EQ(effects::day_level(-1), 16);
    EXPECT_EQ(effects::day_level(6), 32);
    EXPECT_EQ(effects::day_level(40), 32);
    // The grading blends between night at s = 0 and day at s = 1, with s following the day level.
    const auto night = effects::grading(true, true, -8);
    EXPECT_FLOAT_EQ(night.shadows.lift, 0.02f);
    EXPECT_FLOAT_EQ(night.midtones.saturation, 0.85f);
    EXPECT_FLOAT_EQ(night.temperature, 0.0f);
    // Half way, s = 0.5: saturation is 0.85 + 0.15 × 0.5 = 0.925 and temperature 0.006 × 0.5 =
    // 0.003.
    const auto dusk = effects::grading(true, true, -1);
    EXPECT_FLOAT_EQ(dusk.highlights.saturation, 0.925f);
    EXPECT_FLOAT_EQ(dusk.temperature, 0.003f);
    const auto day = effects::grading(true, false, -8);  // without physical daylight s = 1
    EXPECT_FLOAT_EQ(day.shadows.lift, 0.0f);
    EXPECT_FLOAT_EQ(day.shadows.contrast, 0.97f);
    EXPECT_FLOAT_EQ(day.temperature, 0.006f);
    // With the first flag false the altitude has no effect and the grading stays neutral.
    EXPECT_EQ(effects::grading(false, true, 30), engine::ColorGrading{});
}

// Decodes a 16-bit float: one sign bit, five exponent bits, ten mantissa bits. Exponent 0 means
// zero or a subnormal, m × 2^−24; otherwise the value is (1 + m / 1024) × 2^(e − 15), so 0x3C00
// gives 1 and 0xC000 gives −2. Infinities and NaN are not handled, so the input must be finite.
float half_to_float(std::uint16_t h) {
    const int e = h >> 10 & 0x1F, m = h & 0x3FF;
    const float v = e == 0 ? std::ldexp(static_cast<float>(m), -24) : std::ldexp(1.0f + m / 1024.0f, e - 15);
    return h & 0x8000 ? -v : v;
}

TEST(EffectsDaylight, CubeTexelsFollowTheFormula) {
    // Texel (0, 0) of +X at level 32 without physical daylight, worked by hand: u = v = −15/16,
    // direction (1, 15/16, 15/16) / 1.6982, lobe k = 0.34, L = 2 × (0.42 + 0.24 × 0.5521 + 0.08 + 0.48 k²).
    const auto t = effects::daylight_texel(32, false, 0, 0, 0);
    // Texels are sampled at their centres: the first of 16 lies at 2 × 0.5 / 16 − 1 = −15/16, and
    // n is the length that normalises the direction.
    const float n = std::sqrt(1 + 2 * (15.0f / 16) * (15.0f / 16));
    const float dx = 1 / n, dy = (15.0f / 16) / n, dz = (15.0f / 16) / n;
    // A dot product with a fixed unit direction, cut off at zero so that directions facing away
    // from it add no light.
    const float k = std::max(0.0f, dx * 0.7779099f + dy * 0.2333730f - dz * 0.5834324f);
    const float L = 2.0f * (0.42f + 0.24f * dy + (0.08f + 0.48f * k * k));
    EXPECT_NEAR(t[0], L, 1e-5);
    // Green and blue are fixed shares of red at full day, which gives the warm tint; the alpha
    // below stays 1.
    EXPECT_NEAR(t[1], 0.94f * L, 1e-5);
    EXPECT_NEAR(t[2], 0.8f * L, 1e-5);
    EXPECT_EQ(t[3], 1.0f);
    // Night: q = 0, the colour is 0.91 L grey with I = 1.38 (25,000 with physical daylight).
    const auto dark = effects::daylight_texel(0, true, 3, 8, 8);
    // Equal red and blue show that the tint is gone at level 0, where blue was 0.8 of red at level
    // 32.
    EXPECT_NEAR(dark[0], dark[2], 1e-3);
    const auto image = effects::daylight_cube(16, true);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 16u);
    EXPECT_EQ(image.layers, 6u);
    ASSERT_EQ(image.levels.size(), 1u);
    // Each texel takes 8 bytes, four 16-bit floats, so the six faces need 16 × 16 × 6 × 8 = 12,288
    // bytes.
    ASSERT_EQ(image.levels[0].size(), 16u * 16 * 6 * 8);
    // Face −Z (5), texel (3, 9), as stored.
    const auto want = effects::daylight_texel(16, true, 5, 3, 9);
    std::uint16_t red = 0;
    // Faces follow one another, row by row: texel ((5 × 16 + 9) × 16 + 3) = 1427 starts at byte
    // 11,416. The copy avoids reading a 16-bit value through a byte pointer.
    std::memcpy(&red, image.levels[0].data() + ((5 * 16 + 9) * 16 + 3) * 8, 2);
    // The tolerance is relative because a 16-bit float keeps 11 significant bits, a rounding error
    // of up to about 0.0005 of the value.
    EXPECT_NEAR(half_to_float(red), want[0], want[0] / 1000);
}

TEST(EffectsShading, RecordKeys) {
    effects::Decisions d;
    d.active = d.hdr = true;
    d.label = "smaa";
    d.size = std::pair{640u, 480u};
    // Compared as exact text, so the order of the keys and the absence of spaces are checked along
    // with the values.
    EXPECT_EQ(korvel_base::json::to_text(effects::shading(true, d)),
              R"({"ambient_occlusion":false,"antialiasing":"smaa","enhanced":true,"environment_lighting":true,)"
              R"("physical_daylight":false,"render_size":[640,480],"requested":true,"tone_mapping":"khronos-pbr-neutral"})");
    // "requested" comes from the first argument and stays true, while the default decisions turn
    // all the rest off and leave the size null.
    EXPECT_EQ(korvel_base::json::to_text(effects::shading(true, effects::Decisions{})),
              R"({"ambient_occlusion":false,"antialiasing":"off","enhanced":false,"environment_lighting":false,)"
              R"("physical_daylight":false,"render_size":null,"requested":true,"tone_mapping":"reinhard"})");
}

// ---- Installed ----

struct Rig : korvel_render::testing::InstalledRenderer {
    // One sample per pixel leaves the edge smoothing to SMAA, and the viewport of 64 × 48 is the
    // render size the record is expected to show.
    Rig() {
        EXPECT_TRUE(installed);
        show(std::make_shared<model::bridge::Scene>(), 1);
        auto& b = bridge();
        b.viewport = {64, 48};
        b.samples = 1;
    }
    model::bridge::ModelBridge& bridge() { return app.get<model::bridge::ModelBridge>(); }
    model::bridge::ModelReport& report() { return app.get<model::bridge::ModelReport>(); }
    model::target::ModelTarget& target() { return app.get<model::target::ModelTarget>(); }
    // Takes the first model camera; there must be one, since front() on an empty list is
    // undefined.
    engine::Entity camera() { return app.world().with<model::target::ModelCamera>().front(); }
    template <class T>
    bool has() { return app.world().has<T>(camera()); }
    // Null when the diagnostics are not an object or have no such record. The pointer leads into
    // the report, so fetch it again after each frame.
    const korvel_base::json::Value* shading() {
        const auto* o = report().diagnostics.if_object();
        return o ? o->find("shading") : nullptr;
    }
    // Returns the value as JSON text, so strings keep their quotes and a null reads "null". An
    // empty result means that the record or the key is absent.
    std::string text(std::string_view key) {
        const auto* s = shading();
        const auto* v = s && s->if_object() ? s->if_object()->find(key) : nullptr;
        return v ? korvel_base::json::to_text(*v) : "";
    }
};

TEST(EffectsInstalled, EnhancedShadingGrantedAndWithdrawn) {
    Rig rig;
    rig.bridge().environment.altitude = -1;  // day level 16
    rig.frame();
    ASSERT_TRUE(rig.shading());
    EXPECT_EQ(rig.text("enhanced"), "true");
    EXPECT_EQ(rig.text("tone_mapping"), "\"khronos-pbr-neutral\"");
    EXPECT_EQ(rig.text("render_size"), "[64,48]");
    EXPECT_EQ(rig.text("antialiasing"), "\"smaa\"");
    EXPECT_TRUE(rig.has<engine::Hdr>());
    EXPECT_TRUE(rig.has<engine::Smaa>());
    EXPECT_FALSE(rig.has<engine::ScreenSpaceAmbientOcclusion>());  // the engine draws none yet
    EXPECT_FALSE(rig.has<engine::Bloom>());
    ASSERT_TRUE(rig.has<engine::EnvironmentMapLight>());
    EXPECT_EQ(*rig.app.world().get<engine::Tonemapping>(rig.camera()), engine::Tonemapping::KhronosPbrNeutral);
    const auto light = *rig.app.world().get<engine::EnvironmentMapLight>(rig.camera());
    // The last factor is the day level as a share, 16 / 32 = 0.5, which makes the expected
    // intensity 140 × 1.09 = 152.6.
    EXPECT_NEAR(light.intensity, 350 * 0.4f * (0.58f + 1.02f * 0.5f), 1e-3);
    ASSERT_TRUE(rig.target().environment_maps);
    // The handles are copied because the target drops its own when enhanced shading ends, and the
    // checks at the end still need them to look in the store.
    const auto maps = *rig.target().environment_maps;
    auto& images = rig.app.get<engine::Assets<engine::Image>>();
    ASSERT_TRUE(images.contains(maps.first));
    const auto* gradient = images.get(maps.second);
    EXPECT_EQ(gradient->width * gradient->height * gradient->layers, 6u);  // the gradient cube, a texel a face
    EXPECT_EQ(gradient->layers, 6u);
    // A change of altitude that keeps the level does not regenerate; the next level does, under
    // the same handle.
    auto& kept = rig.app.get<effects::State>();
    // A copy of the texels and not a reference, since the image is rewritten under the same handle
    // and would otherwise be compared with itself.
    const auto before = images.get(maps.first)->levels;
    // (−0.99 + 8) / 14 × 32 = 16.02 still rounds to 16, whereas −0.7 gives 16.69 and rounds to 17.
    rig.bridge().environment.altitude = -0.99f;
    rig.frame();
    EXPECT_EQ(kept.level, 16);
    rig.bridge().environment.altitude = -0.7f;  // level 17
    rig.frame();
    EXPECT_EQ(kept.level, 17);
    EXPECT_EQ(kept.diffuse, maps.first);
    EXPECT_NE(images.get(maps.first)->levels, before);
    EXPECT_EQ(rig.target().environment_maps, maps);
    // Enhanced shading off: the light and both generated images go in the same frame.
    rig.bridge().environment.enhanced_shading = false;
    rig.frame();
    EXPECT_EQ(rig.text("requested"), "false");
    EXPECT_EQ(rig.text("enhanced"), "false");
    EXPECT_EQ(rig.text("tone_mapping"), "\"reinhard\"");
    EXPECT_FALSE(rig.has<engine::EnvironmentMapLight>());
    EXPECT_FALSE(rig.has<engine::Hdr>());
    EXPECT_FALSE(rig.target().environment_maps);
    EXPECT_FALSE(images.contains(maps.first));
    EXPECT_FALSE(images.contains(maps.second));
    EXPECT_EQ(*rig.app.world().get<engine::Tonemapping>(rig.camera()), engine::Tonemapping::Reinhard);
    EXPECT_EQ(*rig.app.world().get<engine::ColorGrading>(rig.camera()), engine::ColorGrading{});
}

TEST(EffectsInstalled, RequestedButNotGrantedAndPaused) {
    Rig rig;
    // "requested" follows the environment's setting and not the grant, so it stays true while
    // "enhanced" turns false.
    rig.bridge().lighting = model::bridge::Lighting::Unlit;  // the admission asks no enhanced shading
    rig.frame();
    EXPECT_EQ(rig.text("requested"), "true");
    EXPECT_EQ(rig.text("enhanced"), "false");
    EXPECT_EQ(rig.text("tone_mapping"), "\"reinhard\"");
    EXPECT_FALSE(rig.has<engine::EnvironmentMapLight>());
    // No scene: effects inactive, "render_size" null, every effect removed.
    rig.bridge().lighting = model::bridge::Lighting::Lit;
    // This frame puts the effects on the camera, so that the pause below has something to remove.
    rig.frame();
    EXPECT_TRUE(rig.has<engine::Hdr>());
    rig.bridge().scene.reset();
    rig.frame();
    EXPECT_EQ(rig.text("render_size"), "null");
    EXPECT_EQ(rig.text("antialiasing"), "\"off\"");
    EXPECT_FALSE(rig.has<engine::Hdr>());
    EXPECT_FALSE(rig.has<engine::Smaa>());
    EXPECT_EQ(*rig.app.world().get<engine::DebandDither>(rig.camera()), engine::DebandDither::Disabled);
}

TEST(EffectsInstalled, ProbeOfTheFakeDevice) {
    // The fake device offers no effects' limits, so nothing is granted.
    Rig rig;
    EXPECT_EQ(rig.app.get<effects::Capabilities>(), effects::Capabilities{});
}

// Bloom's textures go, in the render world's clean-up, once no view that held them blooms; a
// view that still blooms keeps them, and a frame with nothing held frees nothing.
TEST(EffectsBloomTextures, FreedWhenTheViewsThatHeldThemNoLongerBloom) {
    engine::App render;
    auto device = std::make_shared<ed::FakeDevice>();
    render.insert(engine::RenderDevice{device});
    const engine::Entity a{1}, b{2};
    // Every view is high dynamic range, so only the presence of bloom settings tells one that
    // blooms from one that does not.
    auto view = [](engine::Entity camera, bool blooms) {
        engine::ExtractedView v;
        v.camera = camera;
        v.hdr = true;
        if (blooms) v.bloom = ed::Bloom{};
        return v;
    };
    render.insert(engine::ExtractedViews{{view(a, true), view(b, true)}});
    render.insert(engine::BloomTextures{{a, b}});
    ASSERT_TRUE(effects::release_bloom_textures(render));
    EXPECT_EQ(device->bloom_releases, 0u);
    render.get<engine::ExtractedViews>().views = {view(a, false), view(b, true)};
    ASSERT_TRUE(effects::release_bloom_textures(render));
    EXPECT_EQ(device->bloom_releases, 0u) << "the other view still blooms";
    // The view that stopped is struck off at once, but the device is asked to release only when no
    // holder is left.
    EXPECT_EQ(render.get<engine::BloomTextures>().views, (std::set<engine::Entity>{b}));
    // A holder missing from the extracted views counts as no longer blooming, so a removed camera
    // cannot keep the textures alive.
    render.get<engine::ExtractedViews>().views = {view(a, false)};  // b is no view any more
    ASSERT_TRUE(effects::release_bloom_textures(render));
    EXPECT_EQ(device->bloom_releases, 1u);
    EXPECT_TRUE(render.get<engine::BloomTextures>().views.empty());
    // With the holder set already empty, a further call must leave the release count at 1.
    ASSERT_TRUE(effects::release_bloom_textures(render));
    EXPECT_EQ(device->bloom_releases, 1u);
}

}  // namespace
}  // namespace effects_test

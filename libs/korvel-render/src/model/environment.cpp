// The model view's sun, ambient light and clear colour, and the environment record.
#include "korvel_render/model/environment.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "korvel_base/vecmath.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/sky.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::environment {

namespace {

// Turns the bridge's environment settings into sun, ambient light, clear colour and shadow
// cascades, and writes them to the world. The free functions work out values from their arguments;
// sync applies them, handing the scene's pictures from scene_pictures to background_step.
// BackgroundState's pending record carries the outcome: it is emptied at the start of sync, filled
// by background_step for a usable environment picture, and copied to the model target on the way
// out, errors included.
constexpr float degrees = std::numbers::pi_v<float> / 180.0f;

engine::Colour srgb(float r, float g, float b) {
    return {engine::device::decode_srgb(r), engine::device::decode_srgb(g), engine::device::decode_srgb(b), 1.0f};
}

// The rotation turning the forward axis (0, 0, −1) onto the unit vector d along the shortest
// arc, as the columns of a transform.
engine::Matrix facing(const std::array<float, 3>& d) {
    constexpr std::array<float, 3> f{0, 0, -1};
    const float dot = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
    // Quaternion (1 + cos θ, f × d) is a multiple of (cos θ/2, axis · sin θ/2), so scaling it to
    // unit length gives the half-angle form without trigonometry. For d = (0, −1, 0), w is 1 and
    // the axis (−1, 0, 0), a quarter turn down.
    float w = 1.0f + dot;
    std::array<float, 3> axis = korvel_base::vecmath::cross(f, d);
    // For d near (0, 0, 1) both w and the cross product vanish, and the division by length would
    // yield no usable rotation.
    if (w < 1e-6f) {  // opposite: half a turn about the up axis
        w = 0;
        axis = {0, 1, 0};
    }
    float x = axis[0], y = axis[1], z = axis[2];
    const float length = std::sqrt(w * w + x * x + y * y + z * z);
    w /= length, x /= length, y /= length, z /= length;
    // Column by column; the third column negated is d itself.
    return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),     0,
            2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),     0,
            2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y), 0,
            0,                       0,                       0,                       1};
}

}  // namespace

LightingValues lighting(const LightingInputs& in) {
    LightingValues v;
    const float a = in.azimuth * degrees, h = in.altitude * degrees;
    // Points from the sun towards the scene, the negative of the sun vector procedural_cube uses.
    // At altitude 90 it is about (0, −1, 0).
    v.direction = {-std::cos(a) * std::cos(h), -std::sin(h), std::sin(a) * std::cos(h)};
    v.day = sky::smoothstep(in.altitude / 20.0f);
    // The argument runs from 0 at −8° to 1 at 6°, so twilight begins below the horizon, while
    // day's argument starts at 0° and reaches 1 at 20°.
    v.twilight = sky::smoothstep((in.altitude + 8.0f) / 14.0f);
    const float f_sun = 0.25f + 0.75f * v.day;
    const float f_sky = 0.58f + 1.02f * v.twilight;
    const float L = in.illuminance, F = in.ambient;
    // Unlit is tested first and so overrides physical daylight.
    if (in.unlit) {
        v.illuminance = 0, v.ambient = 0;
    } else if (in.physical) {
        v.illuminance = 13 * L * f_sun, v.ambient = 13 * F * f_sky;
    } else if (in.altitude > 0) {
        // With hdr and day 0.5 the sun gets 0.625 L; ambient at twilight 1 gets 0.16 F.
        v.illuminance = in.hdr ? L * f_sun : L;
        v.ambient = in.hdr ? 0.1f * F * f_sky : F;
    } else {
        v.illuminance = 0;
        v.ambient = in.hdr ? 0.1f * F * f_sky : F;
    }
    // Independent of the branch above, so physical daylight with hdr is tinted too. Without hdr
    // both colours keep the defaults of LightingValues.
    if (in.hdr) {
        v.sun_colour = srgb(1.0f, 0.91f + 0.07f * v.day, 0.80f + 0.14f * v.day);
        v.camera_ambient = v.ambient * 0.45f;
        v.ambient_colour = srgb(0.96f + 0.04f * v.twilight, 0.96f + 0.01f * v.twilight, 0.96f - 0.06f * v.twilight);
    } else {
        v.camera_ambient = v.ambient;
    }
    return v;
}

engine::CascadeShadows cascades(std::optional<float> scene_radius, std::optional<std::uint32_t> granted_cascades) {
    const float r = scene_radius.value_or(10.0f);
    const std::uint32_t n = granted_cascades.value_or(2);
    // A radius of 10 gives maximum 40 and first 10; 0.1 gives 2 and 1; 1000 gives 2000 and 100.
    // The two clamps together keep first at or below half of maximum.
    const float maximum = std::min(std::max(4 * r, 2.0f), 2000.0f);
    float first = std::min(std::max(r, 1.0f), 100.0f);
    if (n == 4) first /= 2;
    return engine::build_cascades(n, 0.01f, maximum, first, 0.2f);
}

engine::Colour clear_colour(std::uint8_t background, bool hdr, bool physical) {
    switch (background) {
        case background::white: return hdr ? engine::Colour{64, 64, 64, 1} : engine::Colour{1, 1, 1, 1};
        case background::black: return {0, 0, 0, 1};
        case background::gray: return srgb(0.5f, 0.5f, 0.5f);
        case background::sky: return physical ? engine::Colour{0, 0, 0, 1} : engine::Colour{1, 1, 1, 1};
        // The gradient and environment backgrounds land here too.
        default: return {1, 1, 1, 1};
    }
}

// The scene's own environment pictures, remade only when the scene's list is another.
std::span<const EnvironmentPicture> scene_pictures(const korvel_app::model::scene::Scene& scene, ScenePictures& made) {
    const auto& list = scene.environments;
    // Compared by address, so a list edited in place would go unnoticed. The returned span views
    // made.pictures and lasts only until the next rebuild or reset.
    if (made.source == list.get()) return made.pictures;
    // Identities are never reused within the process, so that a picture of an earlier scene is
    // never taken for one of this scene's.
    static std::atomic<std::uint64_t> next_identity{1};
    made.pictures.clear();
    made.source = list.get();
    // Holding the list keeps its address from being reused by a later one, which the comparison
    // above would take for the same list.
    made.keep = list;
    if (!list) return made.pictures;
    made.pictures.reserve(list->size());
    for (const auto& entry : *list) {
        EnvironmentPicture picture;
        picture.width = entry.width;
        picture.height = entry.height;
        // A missing picture becomes an empty one, which usable_size rejects because it expects at
        // least one pixel.
        picture.shared = entry.rgbe ? entry.rgbe : std::make_shared<const std::vector<std::uint32_t>>();
        picture.rotation = entry.rotation;
        picture.identity = next_identity++;
        picture.skybox_intensity = entry.skybox_intensity;
        picture.light_intensity = entry.light_intensity;
        made.pictures.push_back(std::move(picture));
    }
    return made.pictures;
}

engine::Result sync(engine::App& app) {
    auto& bridge = app.get<bridge::ModelBridge>();
    auto& report = app.get<bridge::ModelReport>();
    auto& memory = app.get<target::fixed_memory::FixedMemory>();
    auto& clock = app.get<completion::GpuCompletion>();
    auto& images = app.get<engine::Assets<engine::Image>>();
    auto& target = app.get<target::ModelTarget>();
    auto& state = app.get<State>();
    auto& world = app.world();
    auto& background = state.background;
    // 1.
    background.pending.reset();
    // 14. The record follows the pending one, whatever else happens.
    auto publish = [&] {
        // Written and marked only on a difference, so an unchanged record does not signal a
        // change.
        if (target.environment_record != background.pending) {
            target.environment_record = background.pending;
            app.mark_changed<target::ModelTarget>();
        }
    };
    const auto& env = bridge.environment;
    const auto* granted = memory.target ? &memory.target->config : nullptr;
    const bool physical = granted && granted->physical_daylight;
    const bool hdr = granted && granted->enhanced_shading;
    // Live implies a scene, which the dereference of bridge.scene further down relies on.
    const bool live = bridge.scene && (bridge.view_active || bridge.transition_trace);
    const bool unlit = bridge.lighting == bridge::Lighting::Unlit;
    // 2.
    auto sun = engine::single<ModelSun, engine::DirectionalLight>(world, "model::environment::sync suns");
    if (!sun) {
        // Pending is still empty here, so a failed lookup withdraws the earlier record.
        publish();
        return std::unexpected(sun.error());
    }
    // 3–6.
    const auto values = lighting({env.azimuth, env.altitude, env.illuminance, env.ambient, unlit, physical, hdr});
    world.insert(*sun, engine::RenderLayers::layer(2));
    world.insert(*sun, engine::Transform{facing(values.direction)});
    auto& light = *world.get<engine::DirectionalLight>(*sun);
    light.illuminance = values.illuminance;
    light.colour = values.sun_colour;
    // 7.
    const auto& grant = memory.shadow;
    const bool grant_shadows = grant && grant->held.enabled;
    light.shadows = live && !unlit && grant_shadows && env.shadows && env.altitude > 0;
    light.contact_shadows = light.shadows && granted && granted->temporal_aa;
    auto& map = app.get<engine::DirectionalLightShadowMap>();
    // At least 1, even for a granted size of 0 or no grant.
    map.size = grant ? std::max<std::uint32_t>(grant->held.size, 1) : 1;
    // 8.
    std::optional<float> radius;
    if (bridge.scene) radius = bridge.scene->scale;
    std::optional<std::uint32_t> count;
    // Capped in 64 bits before narrowing; otherwise a count of 2^32 + 2 would turn into 2 instead
    // of 16.
    if (grant) count = static_cast<std::uint32_t>(std::min<std::uint64_t>(grant->held.cascades, 16));
    // An equal set of cascades is left untouched.
    if (auto built = cascades(radius, count); !world.has<engine::CascadeShadows>(*sun) ||
                                              !(*world.get<engine::CascadeShadows>(*sun) == built))
        world.insert(*sun, std::move(built));
    // 9.
    auto camera = engine::single<target::ModelCamera, engine::Camera>(world, "model::environment::sync cameras");
    if (!camera) {
        publish();
        return std::unexpected(camera.error());
    }
    // 10.
    if (!live) {
        light.illuminance = 0;
        map.size = 1;
        world.remove<engine::Skybox>(*camera);
        // The scene's pictures are not held past the live view.
        state.scene_pictures = {};
        // The result is kept so that the empty record is published before a failure is returned.
        auto released = release_background(memory, clock, images, background);
        publish();
        if (!released) return std::unexpected(released.error());
        return {};
    }
    // 11.
    engine::AmbientLight ambient{values.ambient_colour, values.camera_ambient};
    world.insert(*camera, ambient);
    // 12.
    world.get<engine::Camera>(*camera)->clear = clear_colour(env.background, hdr, physical);
    // 13.
    const std::span<const EnvironmentPicture> pictures = scene_pictures(*bridge.scene, state.scene_pictures);
    auto choice = background_step({bridge, report, memory, clock, images, pictures, physical, state.previews}, background);
    // Two levels: an error, or success with no choice, which leaves the skybox as it was, as when
    // the procedural cube gets no lease. A choice without an image removes the skybox.
    if (choice && *choice) {
        if ((*choice)->image)
            world.insert(*camera, engine::Skybox{*(*choice)->image, (*choice)->brightness});
        else
            world.remove<engine::Skybox>(*camera);
    }
    // Must follow background_step, which fills pending as its last act; on its error paths pending
    // is still empty.
    publish();
    if (!choice) return std::unexpected(choice.error());
    return {};
}

}  // namespace korvel_render::model::environment

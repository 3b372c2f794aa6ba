// The model camera's effects, decided every frame from the admitted reservation.
#include "korvel_render/model/effects.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/sky.hpp"
#include "korvel_render/model/target.hpp"

namespace korvel_render::model::effects {

using target::fixed_memory::TargetConfig;

// Judges by the device's limits alone; whether the engine draws the effect is added by probe.
Capabilities offered(const engine::device::EffectLimits& l) {
    Capabilities c;
    c.ambient_occlusion = l.storage_images_per_stage >= 5;
    c.atmosphere = l.storage_images_per_stage >= 6 && l.compute_workgroup_storage != 0 && l.compute_workgroup_size_x != 0 &&
                   l.compute_shaders && l.rgba16f_storage;
    c.rg11b10_renderable = l.rg11b10_renderable;
    return c;
}

// A capability holds only if the device offers it and the engine draws it. Without a device the
// default Capabilities are returned.
Capabilities probe(const engine::device::Device* device, EngineEffects drawn) {
    if (!device) return {};
    Capabilities c = offered(device->effect_limits());
    c.ambient_occlusion = c.ambient_occlusion && drawn.ambient_occlusion;
    c.atmosphere = c.atmosphere && drawn.atmosphere;
    c.rg11b10_renderable = c.rg11b10_renderable && drawn.bloom;
    return c;
}

// Gives the largest bloom mip dimension, with 0 meaning no bloom. A height of 1080 gives 256, 100
// gives 100 and 7 gives 0.
std::uint32_t bloom_mip(bool physical, bool rg11b10_renderable, std::uint32_t height) {
    return physical && rg11b10_renderable && height >= 8 ? std::min<std::uint32_t>(height, 256) : 0;
}

// Works from what was reserved, not from what was asked for: without a reservation the default
// Decisions stand, inactive. Ambient occlusion and physical daylight both require enhanced
// shading, which is what sets hdr.
Decisions decide(const std::optional<TargetConfig>& reservation, std::uint8_t edge_smoothing, const Capabilities& capabilities) {
    Decisions d;
    if (!reservation) return d;
    const auto& r = *reservation;
    d.active = true;
    d.hdr = r.enhanced_shading;
    d.ssao = d.hdr && r.ambient_occlusion;
    d.physical = d.hdr && r.physical_daylight;
    // SMAA is considered only where neither multisampling nor temporal antialiasing was reserved.
    // Where Sample4 was asked for but one sample reserved, SMAA takes its place, provided the
    // frame is hdr; with Smaa or Taa asked for it is on regardless of hdr.
    if (r.samples == 1 && !r.temporal_aa) {
        switch (static_cast<EdgeSmoothing>(edge_smoothing)) {
            case EdgeSmoothing::Smaa:
            case EdgeSmoothing::Taa: d.smaa = true; break;
            case EdgeSmoothing::Automatic:
            case EdgeSmoothing::Sample2:
            case EdgeSmoothing::Sample4:
            case EdgeSmoothing::Sample8: d.smaa = d.hdr; break;
            default: d.smaa = false;
        }
    }
    d.bloom_mip = bloom_mip(d.physical, capabilities.rg11b10_renderable, r.height);
    if (r.temporal_aa)
        d.label = "taa";
    else
        switch (r.samples) {
            case 2: d.label = "msaa-2x"; break;
            case 4: d.label = "msaa-4x"; break;
            case 8: d.label = "msaa-8x"; break;
            case 1: d.label = d.smaa ? "smaa" : "off"; break;
            default: d.label = "off";
        }
    d.size = std::pair{r.width, r.height};
    return d;
}

// Fades from night to day between -8 and 6 degrees: the input to the smoothing is 0 at -8, 0.5 at
// -1 and 1 at 6, and is clamped outside that range.
float day_factor(float altitude_degrees) { return sky::smoothstep(std::clamp((altitude_degrees + 8.0f) / 14.0f, 0.0f, 1.0f)); }

// Quantises the day factor to steps of 1/32, so that sync rebuilds the daylight cube only when a
// step is crossed and not at each small move of the sun. daylight_texel divides by the same 32.
std::uint8_t day_level(float altitude_degrees) {
    return static_cast<std::uint8_t>(std::clamp(std::round(32.0f * day_factor(altitude_degrees)), 0.0f, 255.0f));
}

// Without hdr the default grading is returned, which also undoes an earlier one as sync inserts
// the result each time. Only physical daylight follows the sun: from night to day the sections'
// first value goes from 0.85 to 1 and their last from 0.02 to 0. Otherwise the full day values
// hold.
engine::ColorGrading grading(bool hdr, bool physical, float altitude_degrees) {
    engine::ColorGrading g;
    if (!hdr) return g;
    const float s = physical ? day_factor(altitude_degrees) : 1.0f;
    g.temperature = 0.006f * s;
    for (auto* section : {&g.shadows, &g.midtones, &g.highlights})
        *section = {0.85f + 0.15f * s, 0.97f, 1.0f, 1.0f, 0.02f * (1.0f - s)};
    return g;
}

// Colour of one texel of the generated sky: a vertical gradient plus a lobe around a fixed
// direction, both scaled by the intensity. As q falls to 0 the lobe vanishes and the warm tint of
// 1, 0.94, 0.8 turns into an even grey of 0.91.
std::array<float, 4> daylight_texel(std::uint8_t level, bool physical, std::uint32_t face, std::uint32_t x, std::uint32_t y) {
    const float q = static_cast<float>(level) / 32.0f;
    const float night = 0.91f * (1 - q);
    // Runs from 25000 at night to 60000 by day when physical, otherwise from 1.38 to 2. At full
    // day the brightest direction reaches roughly 63800, close to 65504, the largest finite half
    // float, so there is little room to raise these factors.
    const float I = physical ? 35000.0f * q + 25000.0f : 0.62f * q + 1.38f;
    // Texel centres mapped to -1..1 for a face 16 texels wide: x = 0 gives -0.9375 and x = 15
    // gives 0.9375. The divisor has to follow the face size.
    const float u = (2.0f * x + 1) / 16.0f - 1, v = (2.0f * y + 1) / 16.0f - 1;
    std::array<float, 3> d;
    // Faces in the usual cube map order +X, -X, +Y, -Y, +Z, -Z, each with its own directions for u
    // and v; a wrong sign would show as a seam between faces.
    switch (face) {
        case 0: d = {1, -v, -u}; break;
        case 1: d = {-1, -v, u}; break;
        case 2: d = {u, 1, v}; break;
        case 3: d = {u, -1, -v}; break;
        case 4: d = {u, -v, 1}; break;
        default: d = {-u, -v, -1};
    }
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (auto& c : d) c /= length;
    // The constant vector has unit length, so this is the cosine of the angle to it, cut to 0 for
    // the half of the sky facing away.
    const float k = std::max(0.0f, d[0] * 0.7779099f + d[1] * 0.2333730f + d[2] * -0.5834324f);
    const float L = I * (0.42f + 0.24f * d[1] + q * (0.08f + 0.48f * k * k));
    return {L * (q + night), L * (0.94f * q + night), L * (0.8f * q + night), 1.0f};
}

// Packs the texels without padding, face by face and row by row, at 8 bytes for four half floats.
// There is a single mip level.
engine::Image daylight_cube(std::uint8_t level, bool physical) {
    engine::Image image;
    image.width = daylight_face;
    image.height = daylight_face;
    image.layers = 6;
    image.format = resource_memory::TextureFormat::Rgba16Float;
    std::vector<std::uint8_t> bytes(std::size_t{daylight_face} * daylight_face * 6 * 8, 0);
    std::size_t at = 0;
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t y = 0; y < daylight_face; ++y)
            for (std::uint32_t x = 0; x < daylight_face; ++x) {
                const auto c = daylight_texel(level, physical, f, x, y);
                const std::array<std::uint16_t, 4> h{environment::to_half(c[0]), environment::to_half(c[1]),
                                                     environment::to_half(c[2]), environment::to_half(c[3])};
                std::memcpy(bytes.data() + at, h.data(), 8);
                at += 8;
            }
    image.levels.push_back(std::move(bytes));
    return image;
}

// One texel for each face: the up colour on +Y, the down colour on -Y and the side colour on the
// other four. Channels are rounded to bytes, 0.91 becoming 232.
engine::Image gradient_cube() {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
    const std::array<float, 3> up{0.91f, 0.90f, 0.87f}, side{0.96f, 0.93f, 0.87f}, down{0.38f, 0.35f, 0.31f};
    engine::Image image;
    image.width = 1;
    image.height = 1;
    image.layers = 6;
    for (const auto* c : {&side, &side, &up, &down, &side, &side})
        image.rgba.insert(image.rgba.end(), {byte((*c)[0]), byte((*c)[1]), byte((*c)[2]), 255});
    return image;
}

// Keeps what was requested next to what was decided, so the report shows when enhanced shading was
// asked for but not reserved. The render size is null while there is no reservation.
korvel_base::json::Value shading(bool requested, const Decisions& d) {
    korvel_base::json::Object o;
    o.insert_or_assign("requested", requested);
    o.insert_or_assign("enhanced", d.hdr);
    o.insert_or_assign("ambient_occlusion", d.ssao);
    o.insert_or_assign("antialiasing", std::string(d.label));
    o.insert_or_assign("tone_mapping", std::string(d.hdr ? "khronos-pbr-neutral" : "reinhard"));
    o.insert_or_assign("environment_lighting", d.hdr);
    o.insert_or_assign("physical_daylight", d.physical);
    if (d.size)
        o.insert_or_assign("render_size", korvel_base::json::Array{d.size->first, d.size->second});
    else
        o.insert_or_assign("render_size", nullptr);
    return o;
}

// Stores the capabilities that sync reads later. With no render app or no render device the
// pointer stays null and probe gives the defaults.
engine::Result configure(engine::App& app) {
    const engine::device::Device* device = nullptr;
    if (auto* render = app.render_app())
        if (const auto* d = render->find<engine::RenderDevice>()) device = d->device.get();
    app.get<Capabilities>() = probe(device);
    app.mark_changed<Capabilities>();
    return {};
}

// Forgets the cameras whose extracted view no longer has both bloom and hdr. If no views were
// extracted at all, none counts as blooming and all are dropped. Once the list is empty the early
// return applies, so the device is asked to release only when the last camera goes.
engine::Result release_bloom_textures(engine::App& render) {
    auto* held = render.find<engine::BloomTextures>();
    if (!held || held->views.empty()) return {};
    const auto* views = render.find<engine::ExtractedViews>();
    auto still_blooms = [&](engine::Entity camera) {
        if (!views) return false;
        return std::any_of(views->views.begin(), views->views.end(),
                           [&](const engine::ExtractedView& v) { return v.camera == camera && v.bloom && v.hdr; });
    };
    const std::size_t before = held->views.size();
    std::erase_if(held->views, [&](engine::Entity camera) { return !still_blooms(camera); });
    // The device keeps one set of bloom textures for the views that bloom: they go once none does.
    if (held->views.size() != before && held->views.empty())
        if (const auto* device = render.find<engine::RenderDevice>(); device && device->device)
            device->device->release_bloom_textures();
    return {};
}

namespace {

// Inserts or removes a marker-like component when the decision differs; gives whether it queued.
template <class T>
bool converge(engine::World& world, engine::Entity camera, bool wanted, T value) {
    const bool has = world.has<T>(camera);
    if (wanted == has) return false;
    if (wanted)
        world.commands().insert(camera, std::move(value));
    else
        world.commands().remove<T>(camera);
    return true;
}

// Clearing physical matters as much as removing the images: it marks that no cube has been
// generated, so sync builds a new one when it next needs it.
void release_generated(engine::Assets<engine::Image>& images, State& state) {
    if (state.diffuse) images.remove(*state.diffuse);
    if (state.specular) images.remove(*state.specular);
    state.diffuse.reset();
    state.specular.reset();
    state.physical.reset();
}

}  // namespace

// Brings the camera's components in line with this frame's decisions. Failing to find a single
// model camera returns before anything is changed. Differences in the effects or in the chosen
// environment maps clear the presented state, while grading and light intensity are simply written
// again each time.
engine::Result sync(engine::App& app) {
    auto& world = app.world();
    // 1.
    auto camera = engine::single<target::ModelCamera>(world, "model::effects::sync cameras");
    if (!camera) return std::unexpected(camera.error());
    const auto& bridge = app.get<bridge::ModelBridge>();
    auto& report = app.get<bridge::ModelReport>();
    const auto& memory = app.get<target::fixed_memory::FixedMemory>();
    const auto& caps = app.get<Capabilities>();
    auto& target = app.get<target::ModelTarget>();
    auto& images = app.get<engine::Assets<engine::Image>>();
    auto& state = app.get<State>();
    auto& commands = world.commands();
    // 2–3.
    const bool active = bridge.scene && (bridge.view_active || bridge.transition_trace) && !report.pause && memory.target;
    std::optional<TargetConfig> reservation;
    if (active) reservation = memory.target->config;
    const Decisions d = decide(reservation, bridge.edge_smoothing, caps);
    // 4.
    bool changed = false;
    changed |= converge(world, *camera, d.hdr, engine::Hdr{});
    changed |= converge(world, *camera, d.smaa, engine::Smaa{engine::SmaaPreset::Ultra});
    // The normal prepass is taken away together with ambient occlusion.
    if (converge(world, *camera, d.ssao, engine::ScreenSpaceAmbientOcclusion{engine::AmbientOcclusionQuality::Ultra, 0.75f, 0.35f})) {
        if (!d.ssao) commands.remove<engine::NormalPrepass>(*camera);
        changed = true;
    }
    const auto* bloom = world.get<engine::Bloom>(*camera);
    // A missing component counts as 0, the same value that means no bloom, so one comparison
    // covers adding, removing and resizing. A height change from 200 to 240 replaces the
    // component; one from 720 to 1080 does not, as both give 256.
    if ((bloom ? bloom->max_mip_dimension : 0) != d.bloom_mip) {
        if (d.bloom_mip > 0)
            commands.insert(*camera, engine::Bloom{0.07f, 0.35f, 0.95f, 1.0f, 0.0f, 0.0f, true, d.bloom_mip, {1, 1}});
        else
            commands.remove<engine::Bloom>(*camera);
        changed = true;
    }
    if (changed) target.clear_presented();
    // 5.
    const float altitude = bridge.environment.altitude;
    commands.insert(*camera, grading(d.hdr, d.physical, altitude));
    // 6.
    if (!d.hdr) {
        // The stored maps double as the sign that the camera carries the light, so this clean-up
        // runs once and not in every frame without hdr.
        if (target.environment_maps) {
            target.environment_maps.reset();
            commands.remove<engine::EnvironmentMapLight>(*camera);
            release_generated(images, state);
            target.clear_presented();
        }
        world.insert(*camera, engine::Tonemapping::Reinhard);
        world.insert(*camera, engine::DebandDither::Disabled);
    } else {
        const float day = day_factor(altitude);
        const std::uint8_t level = day_level(altitude);
        const auto& record = target.environment_record;
        target::ImagePair chosen;
        float intensity = 0;
        // Authored maps win, but only with both a record and its light intensity. Dividing by the
        // mean luminance evens out bright and dark maps, with a floor that prevents division by
        // zero: ambient 1, light 1 and a mean of 0.5 give 0.96. The generated images are no longer
        // needed then.
        if (record && record->light_intensity && target.authored_maps) {
            chosen = *target.authored_maps;
            intensity = bridge.environment.ambient * 0.4f * 1.2f * *record->light_intensity / std::max(record->mean_luminance, 0.0001f);
            release_generated(images, state);
        } else {
            // Rebuilds the cube if none exists, the day level moved or the physical mode switched.
            if (!state.physical || level != state.level || d.physical != *state.physical) {
                auto cube = daylight_cube(level, d.physical);
                // The handle is reserved once and later cubes are placed under it, so a new day
                // level does not count as a change of maps below.
                if (!state.diffuse) state.diffuse = images.reserve_handle();
                if (auto placed = images.insert(*state.diffuse, std::move(cube)); !placed) return std::unexpected(placed.error());
                // Recorded only after the insert succeeded, so a failed one is tried again at the
                // next call.
                state.level = level;
                state.physical = d.physical;
            }
            if (!state.diffuse) return std::unexpected(std::string(texts::diffuse_missing));
            engine::Handle<engine::Image> specular;
            // The atmosphere's second image serves for reflections when it exists; otherwise a
            // small gradient is made once and kept.
            if (target.atmosphere_images.size() >= 2) {
                specular = target.atmosphere_images[1];
            } else {
                if (!state.specular) state.specular = images.add(gradient_cube());
                specular = *state.specular;
            }
            chosen = {*state.diffuse, specular};
            // Physical cubes hold values in the tens of thousands, which the 1/3500 brings down.
            // In the other mode the factor on ambient goes from 0.232 at night to 0.64 by day,
            // using the unrounded day factor, so brightness keeps moving smoothly between two cube
            // levels.
            intensity = d.physical ? bridge.environment.ambient * (1.0f / 3500.0f)
                                   : bridge.environment.ambient * 0.4f * (0.58f + 1.02f * day);
        }
        if (target.environment_maps != chosen) {
            target.environment_maps = chosen;
            target.clear_presented();
        }
        commands.insert(*camera, engine::EnvironmentMapLight{chosen.first, chosen.second, intensity, {0, 0, 0, 1}, true});
        world.insert(*camera, engine::Tonemapping::KhronosPbrNeutral);
        world.insert(*camera, engine::DebandDither::Enabled);
    }
    // 7.
    if (!report.diagnostics.is_object()) report.diagnostics = korvel_base::json::Object{};
    report.diagnostics.if_object()->insert_or_assign("shading", shading(bridge.environment.enhanced_shading, d));
    app.mark_changed<bridge::ModelReport>();
    return {};
}

}  // namespace korvel_render::model::effects

// The environment-map probes: their maps made on the device by extraction, from sources that the
// last frame's preparation put there, and handed to the main world's image store at once.
#include "korvel_render/engine/environment_probes.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvel_base/trace.hpp"
#include "korvel_render/engine/render.hpp"
#include "placement.hpp"

namespace korvel_render::engine {

namespace {

constexpr std::string_view probes_trace = "korvel_render::engine::environment";

// The atmosphere a probe sees and where from.
struct AtmosphereView {
    device::Atmosphere atmosphere;
    std::array<float, 3> eye{0, 0, 0};
    std::uint32_t side = 1;
    bool operator==(const AtmosphereView&) const = default;
};

// The store's handles of a probe's maps (and its drawn cube).
struct Published {
    Handle<Image> diffuse, specular;
    std::optional<Handle<Image>> cube;
};

struct Probe {
    // What the last attempt was made from, success or failure: the source cube's device image,
    // or the atmosphere's view. A source is tried once until it changes.
    device::ImageId tried_image = 0;
    std::optional<AtmosphereView> tried_view;
    std::optional<Published> published;
    std::string failure;  // the last one logged, not logged again while it repeats
};

struct EnvironmentProbes {
    std::map<Entity, Probe> probes;
};

// The atmosphere as the probe sees it from its position: the planet of the first entity with an
// atmosphere (placed by its transform; lengths in metres, one world unit a metre as the model
// places the planet) under the first directional light, without the sun's disk (the light
// itself gives the sun's share, the probe's cube holds the sky around it) and without exposure
// (the camera's image-based light applies its own).
std::optional<AtmosphereView> atmosphere_view(const World& world, Entity probe, const AtmosphereEnvironmentMapLight& light) {
    auto planet = placement::planet(world);
    if (!planet) return std::nullopt;
    AtmosphereView v;
    v.side = std::max(light.size[0], 1u);
    v.atmosphere = *planet;
    v.atmosphere.sun_intensity = 0.0f;
    if (const auto* m = placement::world_matrix(world, probe)) v.eye = {(*m)[12], (*m)[13], (*m)[14]};
    for (Entity e : world.with<DirectionalLight>()) {
        const auto& sun = *world.get<DirectionalLight>(e);
        if (const auto towards = placement::towards_sun(world, e)) v.atmosphere.towards_sun = *towards;
        v.atmosphere.sun = {sun.colour[0] * sun.illuminance, sun.colour[1] * sun.illuminance, sun.colour[2] * sun.illuminance};
        if (const auto* disk = world.get<SunDisk>(e)) v.atmosphere.sun_angular_size = disk->angular_size;
        break;
    }
    return v;
}

// A store record of a map made on the device: its size and format, no pixels.
Image record(std::uint32_t side) {
    Image image;
    image.width = image.height = side;
    image.format = resource_memory::TextureFormat::Rgba16Float;
    image.layers = 6;
    image.render_world_only = true;
    return image;
}

// The device's images for a probe: the maps filtered from its source (and the atmosphere drawn).
struct Made {
    device::ImageId cube = 0, diffuse = 0, specular = 0;
    std::uint32_t side = 1;  // of the cube filtered
};

// Main and render world, once the sources of last frame's assets are on the device: each probe
// whose source is there and new gets its maps made and handed to the store under new handles,
// already prepared; the maps they replace leave the store (and so the device).
void extract_probes(App& main, App& render) {
    auto* store = main.find<Assets<Image>>();
    auto* state = render.find<EnvironmentProbes>();
    auto* prepared = render.find<PreparedImages>();
    auto* device = render.find<RenderDevice>();
    const auto* changes = render.find<ExtractedAssets>();
    if (!store || !state || !prepared || !device || !device->device) return;
    auto& dev = *device->device;
    auto& world = main.world();
    // Probes whose entity or light is gone: what the store holds stays its own.
    std::erase_if(state->probes, [&](const auto& entry) {
        return !world.has<GeneratedEnvironmentMapLight>(entry.first) && !world.has<AtmosphereEnvironmentMapLight>(entry.first);
    });
    // A source whose change this frame brings is not on the device as it now is.
    auto changing = [&](const Handle<Image>& handle) {
        return changes && std::any_of(changes->images.begin(), changes->images.end(),
                                      [&](const auto& change) { return change.first == handle; });
    };
    auto failed = [](Probe& probe, std::string_view what, const std::string& reason) {
        if (probe.failure == reason) return;
        probe.failure = reason;
        korvel_base::trace::warn(probes_trace, what, {{"reason", reason}});
    };
    auto publish = [&](Entity entity, Probe& probe, const Made& made) {
        probe.failure.clear();
        if (probe.published) {
            store->remove(probe.published->diffuse);
            store->remove(probe.published->specular);
            if (probe.published->cube) store->remove(*probe.published->cube);
        }
        auto handed = [&](device::ImageId id, std::uint32_t side) {
            const Handle<Image> handle = store->reserve_handle();
            (void)store->insert(handle, record(side));
            prepared->entries[handle.identity()] = {side, side, 1, id};
            return handle;
        };
        Published p{handed(made.diffuse, generated_diffuse_side(made.side)), handed(made.specular, made.side), std::nullopt};
        world.insert(entity, GeneratedEnvironmentMaps{p.diffuse, p.specular});
        if (made.cube != 0) {
            p.cube = handed(made.cube, made.side);
            world.insert(entity, GeneratedEnvironmentCube{*p.cube});
        }
        probe.published = p;
    };
    for (Entity e : world.with<GeneratedEnvironmentMapLight>()) {
        auto& probe = state->probes[e];
        const auto& cube = world.get<GeneratedEnvironmentMapLight>(e)->environment_map;
        auto source = prepared->entries.find(cube.identity());
        if (source == prepared->entries.end() || source->second.id == 0 || source->second.id == probe.tried_image || changing(cube))
            continue;
        probe.tried_image = source->second.id;
        auto maps = dev.filter_environment(source->second.id);
        if (!maps) {
            failed(probe, "Environment light could not be filtered", maps.error());
            continue;
        }
        publish(e, probe, Made{0, maps->first, maps->second, source->second.width});
    }
    for (Entity e : world.with<AtmosphereEnvironmentMapLight>()) {
        if (world.has<GeneratedEnvironmentMapLight>(e)) continue;
        auto& probe = state->probes[e];
        const auto view = atmosphere_view(world, e, *world.get<AtmosphereEnvironmentMapLight>(e));
        if (!view || probe.tried_view == view) continue;
        probe.tried_view = view;
        auto cube = dev.render_atmosphere_cube(view->atmosphere, view->eye, view->side);
        if (!cube) {
            failed(probe, "Atmosphere light could not be drawn", cube.error());
            continue;
        }
        auto maps = dev.filter_environment(*cube);
        if (!maps) {
            dev.release_image(*cube);
            failed(probe, "Atmosphere light could not be filtered", maps.error());
            continue;
        }
        publish(e, probe, Made{*cube, maps->first, maps->second, view->side});
    }
}

}  // namespace

void add_environment_probes(App& app) {
    App* render = app.render_app();
    if (!render) return;
    render->insert(EnvironmentProbes{});
    app.add_extractor(extract_probes);
}

}  // namespace korvel_render::engine

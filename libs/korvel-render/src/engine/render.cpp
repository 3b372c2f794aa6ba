/*
 * Carries a scene from the main world to the device frame by frame. In the main app, systems
 * resolve world matrices and visibility; `extract` then hands changed assets, cameras and drawable
 * entities to the render world as resources. There, systems upload the assets, sort the items into
 * depth, opaque, transparent and shadow phases, jitter projections, build pipelines and submit
 * camera passes, sharing state through resources looked up by type. Assets must be prepared before
 * phases are queued, because queuing leaves out what the device lacks, and phases must be emptied
 * after rendering, because queuing appends to them.
 */
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/antialiasing.hpp"

#include "korvel_render/engine/environment_probes.hpp"
#include "korvel_render/engine/extended_material.hpp"
#include "korvel_render/engine/shading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "korvel_base/trace.hpp"
#include "korvel_base/vecmath.hpp"
#include "placement.hpp"

namespace korvel_render::engine {

namespace {

constexpr std::string_view trace_target = "korvel_render::engine";

using device::multiply;
using Vec3 = std::array<float, 3>;

using korvel_base::vecmath::cross;
using korvel_base::vecmath::normalise;
using korvel_base::vecmath::sub;

}  // namespace

namespace {
// Reverse-Z with no far plane: the near plane at depth 1, infinity at 0.
Matrix reverse_z(float fov_y, float aspect, float near) {
    // The cotangent of half the vertical angle, so a 90° view gives 1. Clip w becomes the distance
    // ahead of the camera and clip z the constant `near`, which makes depth near / distance: with
    // `near` at 0.1, a point 0.1 away gets 1 and a point 10 away gets 0.01.
    const float f = 1.0f / std::tan(fov_y / 2.0f);
    return Matrix{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, 0, -1, 0, 0, near, 0};
}
}  // namespace

// A matrix given outright wins over the field of view and the near plane and is used as it stands.
// `aspect` then has no effect, so such a matrix must already fit its target's shape.
Matrix projection_matrix(const Projection& projection, float aspect) {
    if (projection.matrix) return *projection.matrix;
    return reverse_z(projection.fov_y, aspect, projection.near);
}

// Judged by the row that yields clip w: it must take from view z (element 11) and have no constant
// part (element 15). `reverse_z` puts −1 and 0 there; an orthographic matrix has 0 and 1, so its w
// stays constant and the answer is false.
bool is_perspective(const Projection& projection) {
    if (!projection.matrix) return true;
    const Matrix& m = *projection.matrix;
    return m[15] == 0.0f && m[11] != 0.0f;
}

namespace placement {

// The propagated matrix comes first because the entity's own leaves its parents out; the own one
// serves entities that propagation has not reached yet. The pointer refers to the component
// itself, so read it before the world's components change.
const Matrix* world_matrix(const World& world, Entity e) {
    if (const auto* g = world.get<GlobalTransform>(e)) return &g->matrix;
    if (const auto* t = world.get<Transform>(e)) return &t->matrix;
    return nullptr;
}

std::optional<std::array<float, 3>> towards_sun(const World& world, Entity light) {
    std::array<float, 3> z{0, 0, 1};
    // Elements 8 to 10 are the third column of the column-major matrix, the image of the z axis.
    // It carries the entity's scale, which the division below takes out: (0, 3, 4) has length 5
    // and becomes (0, 0.6, 0.8).
    if (const auto* m = world_matrix(world, light)) z = {(*m)[8], (*m)[9], (*m)[10]};
    const float length = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    // Negated so that a NaN length, which compares false with everything, is turned away together
    // with zero before the division.
    if (!(length > 0)) return std::nullopt;
    return std::array<float, 3>{z[0] / length, z[1] / length, z[2] / length};
}

// Fills in what depends on the planet alone; `atmosphere_of` adds the sun and the camera's
// settings afterwards. With several atmospheres in the world, the first one the query gives is
// taken and the rest are ignored.
std::optional<device::Atmosphere> planet(const World& world) {
    const auto planets = world.with<Atmosphere>();
    if (planets.empty()) return std::nullopt;
    const auto& p = *world.get<Atmosphere>(planets.front());
    device::Atmosphere a;
    a.bottom_radius = p.bottom_radius;
    a.top_radius = p.top_radius;
    a.ground_albedo = p.ground_albedo;
    a.planet_centre = {0, 0, 0};
    if (const auto* m = world_matrix(world, planets.front())) a.planet_centre = {(*m)[12], (*m)[13], (*m)[14]};
    a.metres_per_unit = 1.0;
    return a;
}

}  // namespace placement

namespace {

using placement::GlobalTransform;
using placement::world_matrix;

// Both passes walk the tables side by side instead of looking each entity's components up: a
// scene of many entities pays for one pass over them a frame, not for a search of a table for
// every one. An entity that has no result component yet gets one after the walk.
Result propagate_transforms(App& app) {
    auto& world = app.world();
    // Climbs from the entity to its root, putting each parent's own matrix on the left: a child at
    // x = 2 under a parent at x = 1 ends at x = 3. It reads the parents' `Transform`, not their
    // `GlobalTransform`, so the order in which the walk meets entities does not matter.
    auto matrix_of = [&](Entity e, const Transform& own) {
        Matrix m = own.matrix;
        int depth = 0;
        // The cap of 64 parents ends the climb should the parent links form a loop. A parent
        // without a `Transform` adds nothing, but the climb goes on through it.
        for (auto p = world.parent(e); p && depth < 64; p = world.parent(*p), ++depth)
            if (const auto* t = world.get<Transform>(*p)) m = multiply(t->matrix, m);
        return m;
    };
    // An entity that has a global matrix but no longer a `Transform` keeps its last matrix, which
    // `world_matrix` goes on preferring.
    world.each<GlobalTransform, Transform>([&](Entity e, GlobalTransform& global, const Transform* own) {
        if (own) global.matrix = matrix_of(e, *own);
    });
    // Gathered first and inserted after, because inserting a `GlobalTransform` during the walk
    // would change a table that is being walked.
    std::vector<std::pair<Entity, Matrix>> fresh;
    world.each<Transform, GlobalTransform>([&](Entity e, const Transform& own, const GlobalTransform* global) {
        if (!global) fresh.emplace_back(e, matrix_of(e, own));
    });
    for (const auto& [e, m] : fresh) world.insert(e, GlobalTransform{m});
    return {};
}

// Whether an entity is drawn this frame: its own visibility and every parent's.
struct ViewVisibility {
    // Written by `check_visibility` and read by `item_of`, which takes an entity without this
    // component as visible.
    bool visible = true;
};

Result check_visibility(App& app) {
    auto& world = app.world();
    // The first hidden link decides, and a link without a `Visibility` counts as visible. The
    // depth starts at 1 for the entity itself, so at most 63 parents are looked at and a loop of
    // parents still ends.
    auto visible_from = [&](Entity e, const Visibility* own) {
        if (own && !own->visible) return false;
        int depth = 1;
        for (std::optional<Entity> p = world.parent(e); p && depth < 64; p = world.parent(*p), ++depth)
            if (const auto* v = world.get<Visibility>(*p); v && !v->visible) return false;
        return true;
    };
    // An entity that has lost its mesh keeps its old value here, which does no harm: `item_of`
    // makes no draw item without a mesh.
    world.each<ViewVisibility, Mesh3d, Visibility>([&](Entity e, ViewVisibility& view, const Mesh3d* mesh, const Visibility* own) {
        if (mesh) view.visible = visible_from(e, own);
    });
    // New entities wait in a list for the same reason as in `propagate_transforms`: the walk below
    // reads the very table that the inserts go into.
    std::vector<std::pair<Entity, bool>> fresh;
    world.each<Mesh3d, ViewVisibility, Visibility>([&](Entity e, const Mesh3d&, const ViewVisibility* view, const Visibility* own) {
        if (!view) fresh.emplace_back(e, visible_from(e, own));
    });
    for (const auto& [e, visible] : fresh) world.insert(e, ViewVisibility{visible});
    return {};
}

template <class T>
void take_changes(App& main, std::vector<std::pair<Handle<T>, std::optional<T>>>& out) {
    // Taking the events empties the store's list, so a change must reach the render world in this
    // frame's extraction. A main world without such a store has nothing to hand over.
    auto* store = main.find<Assets<T>>();
    if (!store) return;
    for (const auto& change : store->take_events()) {
        // The value is read now, not as it was at the time of the event. Two changes to one asset
        // in a frame therefore both carry the latest value, and an asset that has since been
        // removed arrives as an empty optional, which tells `prepare_assets` to release it.
        const T* value = store->get(change.handle);
        out.emplace_back(change.handle, value ? std::optional<T>(*value) : std::nullopt);
    }
}

// The images' changes. A render-world-only image gives its pixels up at its last change of the
// frame (earlier ones take a copy); once given up, a change that finds no pixels leaves the
// device's copy as it is.
void take_image_changes(App& main, std::vector<std::pair<Handle<Image>, std::optional<Image>>>& out) {
    auto* store = main.find<Assets<Image>>();
    if (!store) return;
    const auto events = store->take_events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& handle = events[i].handle;
        Image* value = store->get_unchanged(handle);
        // The image is gone from the store: an empty value makes `prepare_assets` release the
        // device's copy.
        if (!value) {
            out.emplace_back(handle, std::nullopt);
            continue;
        }
        // These keep their data in the main world, so a plain copy goes over. Render targets are
        // included whatever their flag says, as they must get past the check for missing pixels
        // below.
        if (!value->render_world_only || value->render_target) {
            out.emplace_back(handle, *value);
            continue;
        }
        // The pixels were handed over earlier. Passing on an empty image here would make
        // `prepare_assets` replace the good copy on the device with nothing.
        if (value->levels.empty() && value->rgba.empty()) continue;
        // Looks for a later event of the same image. For events A, B, A, the first A is copied, B
        // is its own last change, and the second A gives its pixels up.
        const bool last = std::none_of(events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end(),
                                       [&](const AssetChange<Image>& later) { return later.handle == handle; });
        if (!last) {
            out.emplace_back(handle, *value);
            continue;
        }
        // The pixels are moved out before the rest is copied, so `Image handed = *value` copies
        // just the small fields such as size and format. With the order reversed, the whole
        // picture would be duplicated, which is what this path avoids.
        auto levels = std::exchange(value->levels, {});
        auto rgba = std::exchange(value->rgba, {});
        Image handed = *value;
        handed.levels = std::move(levels);
        handed.rgba = std::move(rgba);
        out.emplace_back(handle, std::move(handed));
    }
}

// What extraction keeps of a view before the target's size is known.
using ViewLens = Projection;
// Keyed by camera entity. The lens is kept apart from the view because the aspect comes from the
// target's size, which `prepare_assets` settles later; `projection_of` joins the two.
struct ExtractedLenses {
    std::map<Entity, ViewLens> lenses;
};

// The light a camera sees: the first directional light on one of its layers (shining along its
// forward axis, −z) and the camera's ambient light, both scaled by the camera's exposure, with
// the camera's tone map. A camera with neither draws its materials' colours as given.
device::Lighting lighting_of(const World& world, Entity camera, std::uint32_t layers) {
    device::Lighting l;
    // A camera without an `Exposure` gets that component's default value, so lights are scaled by
    // an exposure either way.
    const float ev100 = world.has<Exposure>(camera) ? world.get<Exposure>(camera)->ev100 : Exposure{}.ev100;
    l.exposure = shading::exposure(ev100);
    if (const auto* m = world_matrix(world, camera)) l.eye = {(*m)[12], (*m)[13], (*m)[14]};
    bool lit = false;
    // The first light that shares a layer wins and the loop stops there. `shadows_of` and
    // `atmosphere_of` pick by the same rule and must go on doing so, or a view would get one
    // light's colour with another's shadow. A light without `RenderLayers` counts as on mask 1.
    for (Entity e : world.with<DirectionalLight>()) {
        const auto* own = world.get<RenderLayers>(e);
        if (((own ? own->mask : 1u) & layers) == 0) continue;
        const auto& light = *world.get<DirectionalLight>(e);
        // A light whose axis has no length still lights the view, from the default direction that
        // `device::Lighting` starts with.
        if (const auto towards = placement::towards_sun(world, e)) l.towards_sun = *towards;
        // Scaling here means the device gets light in exposed units: an illuminance of 10000 under
        // an exposure of 0.0001 reaches it as 1 times the light's colour.
        const float s = light.illuminance * l.exposure;
        l.sun = {light.colour[0] * s, light.colour[1] * s, light.colour[2] * s};
        lit = true;
        break;
    }
    if (const auto* ambient = world.get<AmbientLight>(camera)) {
        const float s = ambient->brightness * l.exposure;
        l.ambient = {ambient->colour[0] * s, ambient->colour[1] * s, ambient->colour[2] * s};
        lit = true;
    }
    // Set by a directional or an ambient light. An environment map does not set it, and is added
    // by `extract` after this call.
    l.lit = lit;
    if (const auto* map = world.get<Tonemapping>(camera)) {
        switch (*map) {
        case Tonemapping::None: l.tone_map = device::ToneMap::None; break;
        case Tonemapping::Reinhard: l.tone_map = device::ToneMap::Reinhard; break;
        case Tonemapping::KhronosPbrNeutral: l.tone_map = device::ToneMap::KhronosPbrNeutral; break;
        }
    }
    return l;
}

// The shadow of the first directional light on the camera's layers, when that light casts one.
std::optional<ExtractedView::Shadows> shadows_of(App& main, Entity camera, std::uint32_t layers) {
    (void)camera;
    const auto& world = main.world();
    // Ends at the first light on the camera's layers even when that light casts no shadow: going
    // on to a second one would shade the view with a light that `lighting_of` did not choose.
    for (Entity e : world.with<DirectionalLight>()) {
        const auto* own = world.get<RenderLayers>(e);
        if (((own ? own->mask : 1u) & layers) == 0) continue;
        const auto& light = *world.get<DirectionalLight>(e);
        if (!light.shadows) return std::nullopt;
        ExtractedView::Shadows s;
        // A light without `CascadeShadows` takes that component's default cascades; one whose list
        // of bounds is empty has no shadow at all.
        if (const auto* c = world.get<CascadeShadows>(e)) s.cascades = *c;
        if (s.cascades.bounds.empty()) return std::nullopt;
        const auto towards = placement::towards_sun(world, e);
        if (!towards) return std::nullopt;
        s.towards_sun = *towards;
        // The map size is one setting for the whole main world, not one per light, with the type's
        // default when the resource is missing. A map under 2 texels a side is treated as no
        // shadow.
        const auto* map = main.find<DirectionalLightShadowMap>();
        s.size = map ? map->size : DirectionalLightShadowMap{}.size;
        if (s.size < 2) return std::nullopt;
        s.depth_bias = light.depth_bias;
        s.normal_bias = light.normal_bias;
        return s;
    }
    return std::nullopt;
}

// The atmosphere a camera with atmosphere settings sees: the first planet's, placed by its
// entity's transform, lit by the view's sun (the first directional light on its layers, already
// scaled by the exposure) with that light's disk. World lengths are metres, as the engine's
// lights, shadows and atmosphere take them.
std::optional<device::Atmosphere> atmosphere_of(const World& world, Entity camera, std::uint32_t layers,
                                                const device::Lighting& lighting) {
    // The settings are what turns the atmosphere on for a camera: a planet in the world is not
    // enough, and neither are settings without a planet.
    const auto* settings = world.get<AtmosphereSettings>(camera);
    if (!settings) return std::nullopt;
    auto a = placement::planet(world);
    if (!a) return std::nullopt;
    a->aerial_max_distance = settings->aerial_view_max_distance;
    a->max_samples = settings->sky_max_samples;
    a->towards_sun = lighting.towards_sun;
    // Zeroed first, so a view with no directional light on its layers gets an atmosphere without
    // sunlight. A light without a `SunDisk` brings its colour but leaves the disk's intensity at
    // 0.
    a->sun = {0, 0, 0};
    a->sun_intensity = 0.0f;
    for (Entity l : world.with<DirectionalLight>()) {
        const auto* own = world.get<RenderLayers>(l);
        if (((own ? own->mask : 1u) & layers) == 0) continue;
        // Takes the value from `lighting`, where the exposure is already multiplied in. Using the
        // light's own illuminance here would leave sky and surfaces on different scales.
        a->sun = lighting.sun;
        if (const auto* disk = world.get<SunDisk>(l)) {
            a->sun_angular_size = disk->angular_size;
            a->sun_intensity = disk->intensity;
        }
        break;
    }
    return a;
}

// The render world's count of frames drawn with temporal anti-aliasing, which picks each
// frame's jitter.
struct TemporalFrames {
    // Advanced by `take_antialiasing` for a camera that has both temporal anti-aliasing and a
    // jitter, and kept in the render world so that it outlives the frame.
    std::uint64_t next = 0;
};

// A view's edge smoothing and temporal anti-aliasing: with temporal anti-aliasing the camera's
// jitter takes the frame's offset and its reset flag is read and cleared; a camera with a jitter
// but no anti-aliasing of its own keeps the offset it is given.
void take_antialiasing(World& world, Entity e, ExtractedView& v, App& render) {
    // Besides filling the view, this writes to the main world: it clears the reset flag and stores
    // the new offset in the camera's jitter component.
    v.occlusion_culling = world.has<OcclusionCulling>(e);
    v.edge_smoothing = world.has<Smaa>(e);
    auto* jitter = world.get<TemporalJitter>(e);
    if (auto* taa = world.get<TemporalAntiAliasing>(e)) {
        // The mere presence of a value turns the temporal resolve on in `render_views`; the value
        // itself says whether to drop the history. Clearing the flag right after reading it makes
        // a request last for one extraction.
        v.temporal_reset = taa->reset;
        taa->reset = false;
        if (jitter) {
            auto& frames = render.get<TemporalFrames>();
            jitter->offset = antialiasing::jitter(frames.next++);
        }
    }
    // Read after the block above, so a temporal camera passes on this frame's offset and not the
    // previous one.
    if (jitter) v.jitter = jitter->offset;
}

// What an entity carries that its draw item is made of.
struct ItemParts {
    // Null pointers stand for components the entity lacks. The struct lets the walk in `extract`
    // and the single lookup in `extract_item` share the rules of `item_of`.
    const Mesh3d* mesh = nullptr;
    const ViewVisibility* visibility = nullptr;
    const GlobalTransform* global = nullptr;
    const Transform* local = nullptr;
    const RenderLayers* layers = nullptr;
    bool no_frustum_culling = false;
    bool no_cpu_culling = false;
    bool no_batching = false;
    bool no_shadow = false;
};

// An entity yields no item when it is marked hidden or has no mesh. The model is the propagated
// matrix, else the entity's own, else the one an `ExtractedItem` starts with.
std::optional<ExtractedItem> item_of(Entity e, const Handle<StandardMaterial>& material, const ItemParts& parts) {
    if (parts.visibility && !parts.visibility->visible) return std::nullopt;
    if (!parts.mesh) return std::nullopt;
    ExtractedItem item;
    item.entity = e;
    item.mesh = parts.mesh->mesh;
    item.material = material;
    if (parts.global)
        item.model = parts.global->matrix;
    else if (parts.local)
        item.model = parts.local->matrix;
    if (parts.layers) item.layers = parts.layers->mask;
    // At most one of the two culling flags is set. An entity with neither marker is culled on the
    // CPU, `NoCpuCulling` alone hands it to the GPU, and `NoFrustumCulling` switches both off,
    // whether or not the other marker is there.
    item.frustum_culled = !parts.no_frustum_culling && !parts.no_cpu_culling;
    item.gpu_culled = !parts.no_frustum_culling && parts.no_cpu_culling;
    item.batched = !parts.no_batching;
    item.casts_shadow = !parts.no_shadow;
    return item;
}

// The step where both worlds are in reach. What the render systems need has to be copied or shared
// into render resources here, as they are given the render app alone.
void extract(App& main, App& render) {
    auto& world = main.world();
    // Meshes go over as shared pointers, not as copies, so a large mesh costs no copying here.
    // `clear_phases` drops these shares at the end of the frame.
    ExtractedAssets assets;
    if (auto* store = main.find<Assets<Mesh>>())
        for (const auto& change : store->take_events()) assets.meshes.emplace_back(change.handle, store->share(change.handle));
    take_changes(main, assets.materials);
    take_image_changes(main, assets.images);
    render.insert(std::move(assets));

    ExtractedViews views;
    ExtractedLenses lenses;
    for (Entity e : world.with<Camera>()) {
        const auto& camera = *world.get<Camera>(e);
        // A camera that is switched off or names no target image yields no view, and so no phases
        // and no pass.
        if (!camera.active || !camera.target.image) continue;
        ExtractedView v;
        v.camera = e;
        v.order = camera.order;
        v.target = *camera.target.image;
        if (const auto* msaa = world.get<Msaa>(e)) v.samples = msaa->samples;
        // The view matrix is the inverse of the camera's world matrix. The inverse used is for
        // affine matrices, so the camera's last row must be (0, 0, 0, 1).
        if (const auto* g = world.get<GlobalTransform>(e))
            v.view = affine_inverse(g->matrix);
        else if (const auto* t = world.get<Transform>(e))
            v.view = affine_inverse(t->matrix);
        v.clear = camera.clear;
        // Set before the calls below, which choose lights by `v.layers`. The lighting in turn
        // comes before the environment map, the sky and the atmosphere, which use its exposure or
        // its sun.
        if (const auto* layers = world.get<RenderLayers>(e)) v.layers = layers->mask;
        v.lighting = lighting_of(world, e, v.layers);
        if (const auto* map = world.get<EnvironmentMapLight>(e)) {
            v.environment_maps = std::pair{map->diffuse, map->specular};
            v.lighting.environment = map->intensity * v.lighting.exposure;
        }
        if (const auto* sky = world.get<Skybox>(e)) {
            v.sky = sky->image;
            v.sky_brightness = sky->brightness * v.lighting.exposure;
        }
        v.shadows = shadows_of(main, e, v.layers);
        v.hdr = world.has<Hdr>(e);
        if (const auto* g = world.get<ColorGrading>(e)) {
            auto section = [](const ColorGradingSection& k) {
                return device::GradingSection{k.saturation, k.contrast, k.gamma, k.gain, k.lift};
            };
            v.grading = {g->exposure, g->temperature, g->tint, g->hue, g->post_saturation, g->midtones_range,
                         section(g->shadows), section(g->midtones), section(g->highlights)};
        }
        // A camera without the component keeps the view's default; the component can turn
        // dithering on or off explicitly.
        if (const auto* d = world.get<DebandDither>(e)) v.deband = *d == DebandDither::Enabled;
        // The quality is cast by number, so the enumerators of the component's quality and of
        // `device::OcclusionQuality` must keep matching values: reordering one of them would
        // silently change the setting.
        if (const auto* ao = world.get<ScreenSpaceAmbientOcclusion>(e))
            v.ambient_occlusion = device::AmbientOcclusion{static_cast<device::OcclusionQuality>(ao->quality), ao->radius,
                                                           ao->object_thickness};
        if (const auto* b = world.get<Bloom>(e))
            v.bloom = device::Bloom{b->intensity, b->low_frequency_boost, b->low_frequency_boost_curvature, b->high_pass_frequency,
                                    b->prefilter_threshold, b->prefilter_threshold_softness, b->energy_conserving,
                                    b->max_mip_dimension, b->scale};
        v.atmosphere = atmosphere_of(world, e, v.layers, v.lighting);
        take_antialiasing(world, e, v, render);
        // A camera without a `Projection` gets the default lens, so each view has an entry in the
        // map.
        ViewLens lens;
        if (const auto* p = world.get<Projection>(e)) lens = *p;
        lenses.lenses[e] = lens;
        views.views.push_back(v);
    }
    // Lower orders come first, and cameras of equal order stay as the query gave them: orders 1,
    // 0, 0 become the second, the third, then the first. The order matters beyond drawing, as
    // `prepare_assets` sizes the device's target by the first view that draws into it.
    std::stable_sort(views.views.begin(), views.views.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    render.insert(std::move(views));
    render.insert(std::move(lenses));

    // One walk along the tables side by side, in entity order as a query gives them: a lookup of
    // each component of each entity would cost a search of its table, every frame, for every
    // entity the scene has.
    ExtractedItems items;
    // An upper bound: hidden entities and those without a mesh are left out below.
    items.items.reserve(world.count<MeshMaterial>());
    world.each<MeshMaterial, Mesh3d, ViewVisibility, GlobalTransform, Transform, RenderLayers, NoFrustumCulling, NoCpuCulling,
               NoAutomaticBatching, NotShadowCaster>(
        [&](Entity e, const MeshMaterial& material, const Mesh3d* mesh, const ViewVisibility* visibility, const GlobalTransform* global,
            const Transform* local, const RenderLayers* layers, const NoFrustumCulling* no_frustum, const NoCpuCulling* no_cpu,
            const NoAutomaticBatching* no_batching, const NotShadowCaster* no_shadow) {
            if (auto item = item_of(e, material.material, {mesh, visibility, global, local, layers, no_frustum != nullptr,
                                                           no_cpu != nullptr, no_batching != nullptr, no_shadow != nullptr}))
                items.items.push_back(*item);
        });
    render.insert(std::move(items));
}

// The render-target images the render world knows, with the size their device target has.
struct TargetImages {
    std::map<Handle<Image>, Image> images;
    // The target the device holds now, empty when there is none. `prepare_assets` compares it with
    // the wanted one, so an unchanged target is not made again.
    std::optional<std::pair<Handle<Image>, device::TargetDesc>> made;
    // Materials whose image is not on the device yet; each frame tries them again.
    std::map<Handle<StandardMaterial>, StandardMaterial> waiting_materials;
};

Result prepare_assets(App& app) {
    auto& dev = *app.get<RenderDevice>().device;
    auto& changes = app.get<ExtractedAssets>();
    auto& meshes = app.get<PreparedMeshes>();
    auto& materials = app.get<PreparedMaterials>();
    auto& images = app.get<PreparedImages>();
    auto& targets = app.get<TargetImages>();
    // The first failure is kept and returned at the very end. One bad asset therefore does not
    // keep the others from being uploaded, though later failures in the same frame are not
    // reported.
    std::optional<std::string> failure;
    auto keep_failure = [&](std::string text) {
        if (!failure) failure = std::move(text);
    };

    for (auto& [handle, value] : changes.meshes) {
        const auto id = handle.identity();
        // The old mesh goes before the new one is uploaded. A removed mesh, or one whose upload
        // fails, then has no entry, and the queue steps skip the items that name it.
        if (auto it = meshes.entries.find(id); it != meshes.entries.end()) {
            dev.release_mesh(it->second.id);
            meshes.entries.erase(it);
        }
        if (!value) continue;
        const auto& data = value->data;
        // The sizes count bytes for `allocate_meshes`. A quad of 4 vertices with positions,
        // normals and uvs holds 12 + 12 + 8 floats, 128 bytes; its 6 indices take 24 bytes at 32
        // bits or 12 at 16 bits.
        if (auto made = dev.upload_mesh(data))
            meshes.entries[id] = {*made, !data.indices.empty() || !data.indices16.empty(),
                                  (data.positions.size() + data.normals.size() + data.uvs.size()) * sizeof(float) +
                                      data.packed_normals.size() * sizeof(std::uint32_t),
                                  data.indices.size() * sizeof(std::uint32_t) +
                                      data.indices16.size() * sizeof(std::uint16_t),
                                  culling::local_bounds(data)};
        else
            keep_failure(made.error());
    }
    // Sampled images before materials, which name them.
    for (auto& [handle, value] : changes.images) {
        if (value && value->render_target) {
            // The device holds one sRGB colour target; a target of RGBA 16-bit floats is a
            // capture of its own, drawn into by the views that name it and sampled by materials.
            // A target of any other format is not made on the device, so the views that draw
            // into one are left out and materials that read one keep waiting.
            const auto id = handle.identity();
            // An id of 0 marks the entry of the device's one target, which is not an image that
            // can be released; it is dealt with at the end of this function.
            if (auto it = images.entries.find(id); it != images.entries.end() && it->second.id != 0) {
                dev.release_image(it->second.id);
                images.entries.erase(it);
            }
            if (value->format == resource_memory::TextureFormat::Rgba8Srgb) {
                // Just noted here. Whether the device makes this target is decided below, once all
                // the image changes are known.
                targets.images.insert_or_assign(handle, *value);
                continue;
            }
            // The image may have been an sRGB target before its format changed; left in the list,
            // it could still be picked as the device's target.
            targets.images.erase(handle);
            if (value->format == resource_memory::TextureFormat::Rgba16Float) {
                if (auto made = dev.create_capture({value->width, value->height}))
                    images.entries[id] = {value->width, value->height, 1, *made};
                else
                    keep_failure(made.error());
            }
            continue;
        }
        // An ordinary or removed image can no longer be the device's target, even if it was one
        // until now.
        targets.images.erase(handle);
        const auto id = handle.identity();
        if (auto it = images.entries.find(id); it != images.entries.end() && it->second.id != 0) {
            dev.release_image(it->second.id);
            images.entries.erase(it);
        }
        if (!value) continue;
        device::ImageData data{value->format, value->width, value->height, value->levels,
                               value->sampler.value_or(device::ImageSampler{}), value->layers};
        // An image without a list of mip levels has its single level in `rgba`.
        if (data.levels.empty()) data.levels.push_back(value->rgba);
        if (auto made = dev.upload_image(data))
            images.entries[id] = {value->width, value->height, 1, *made};
        else
            keep_failure(made.error());
    }
    // A material whose image is not on the device yet waits for it.
    auto upload_material = [&](const Handle<StandardMaterial>& handle, const StandardMaterial& value) {
        device::MaterialData data;
        data.base_colour = value.base_colour;
        data.metallic = value.metallic;
        data.perceptual_roughness = value.perceptual_roughness;
        data.reflectance = value.reflectance;
        // The first match wins: a transparent material blends even if it also has a mask, and
        // `alpha_to_coverage` counts only together with `alpha_mask`. On its own, it leaves the
        // material opaque.
        data.alpha_mode = value.transparent  ? device::AlphaMode::Blend
                          : value.alpha_mask && value.alpha_to_coverage ? device::AlphaMode::AlphaToCoverage
                          : value.alpha_mask ? device::AlphaMode::Mask
                                             : device::AlphaMode::Opaque;
        data.alpha_cutoff = value.alpha_cutoff;
        data.double_sided = value.double_sided;
        data.emissive = value.emissive;
        data.unlit = value.unlit;
        data.depth_bias = value.depth_bias;
        if (value.base_colour_texture) {
            auto image = images.entries.find(value.base_colour_texture->identity());
            // An entry with id 0 is the device's target, which has no image id to bind, so it
            // counts as not ready. Until the wait ends the material has no entry, and the items
            // that use it are not queued.
            if (image == images.entries.end() || image->second.id == 0) {
                targets.waiting_materials.insert_or_assign(handle, value);
                return;
            }
            data.base_colour_texture = image->second.id;
        }
        if (value.program) {
            const MaterialProgram& program = *value.program;
            for (std::size_t k = 0; k < program.images.size(); ++k) {
                // An empty slot is allowed and keeps the default of `data.images`; it does not
                // hold the material back.
                if (!program.images[k]) continue;
                auto image = images.entries.find(program.images[k]->identity());
                if (image == images.entries.end() || image->second.id == 0) {
                    targets.waiting_materials.insert_or_assign(handle, value);
                    return;
                }
                data.images[k] = image->second.id;
            }
            data.block = program.block;
            data.block_plane = program.block_plane;
            data.depth_compare = program.depth_compare;
            data.blending = program.blending;
        }
        // Taken off the list before the upload, so a material the device refuses is not tried
        // again each frame: it needs a new change to come back.
        targets.waiting_materials.erase(handle);
        // The transparency, program and depth bias are kept beside the device id because
        // `queue_phases` chooses phase, pipeline and draw order from them.
        if (auto made = dev.upload_material(data))
            materials.entries[handle.identity()] = {*made, value.transparent, value.program, value.depth_bias};
        else
            keep_failure(made.error());
    };
    for (auto& [handle, value] : changes.materials) {
        const auto id = handle.identity();
        if (auto it = materials.entries.find(id); it != materials.entries.end()) {
            dev.release_material(it->second.id);
            materials.entries.erase(it);
        }
        // Drops an older value that is still waiting. Otherwise a material removed while it waited
        // would come back as soon as its images arrived.
        targets.waiting_materials.erase(handle);
        if (value) upload_material(handle, *value);
    }
    // A waiting material comes in once every image it names is on the device.
    auto on_device = [&](const std::optional<Handle<Image>>& image) {
        if (!image) return true;
        auto it = images.entries.find(image->identity());
        return it != images.entries.end() && it->second.id != 0;
    };
    // Walks a copy of the map, because `upload_material` erases from the real one and would
    // invalidate the iterator of a walk over it. Images changed this frame are already handled, so
    // a material can come in during the same frame as its last image.
    for (const auto& [handle, value] : std::map(targets.waiting_materials)) {
        bool ready = on_device(value.base_colour_texture);
        if (value.program)
            for (const auto& image : value.program->images) ready = ready && on_device(image);
        if (ready) upload_material(handle, value);
    }

    // The device holds one target: the image the first view draws into, else any target image.
    std::optional<std::pair<Handle<Image>, device::TargetDesc>> want;
    // Views are sorted by camera order, so the first one that draws into an sRGB target decides
    // the target's size and sample count.
    for (const auto& view : app.get<ExtractedViews>().views) {
        if (auto it = targets.images.find(view.target); it != targets.images.end()) {
            want = std::pair{view.target, device::TargetDesc{it->second.width, it->second.height, view.samples}};
            break;
        }
    }
    // With no view drawing, the target stays available for the first known image. It keeps the
    // sample count it was made with: a target of 4 samples stays at 4 through a frame without
    // cameras, instead of being remade with 1 and then with 4 again.
    if (!want && !targets.images.empty()) {
        const auto& [handle, image] = *targets.images.begin();
        const std::uint32_t samples = targets.made && targets.made->first == handle ? targets.made->second.samples : 1;
        want = std::pair{handle, device::TargetDesc{image.width, image.height, samples}};
    }
    if (want != targets.made) {
        // The old target's entry goes first, and `made` is emptied before the attempt. If the
        // device then fails to make the new one, the two still differ next frame and it is tried
        // again.
        if (targets.made) images.entries.erase(targets.made->first.identity());
        targets.made.reset();
        if (!want) {
            dev.release_target();
        } else if (auto made = dev.ensure_target(want->second); made) {
            targets.made = want;
            // No id is given here, and the entry counts as id 0. `render_views` passes that on as
            // the capture, where 0 means the device's own target.
            images.entries[want->first.identity()] = {want->second.width, want->second.height, want->second.samples};
        } else {
            keep_failure(made.error());
        }
    }
    if (failure) return std::unexpected(*failure);
    return {};
}

// Keeps the allocator's account of slabs in step with the prepared meshes. It reads the entries
// that `prepare_assets` made, so it has to run after it.
Result allocate_meshes(App& app) {
    auto& allocator = app.get<MeshAllocator>();
    const auto& meshes = app.get<PreparedMeshes>();
    // Only the meshes that changed this frame can have come or gone: a frame pays for its
    // changes, not for every mesh the scene has. Should the allocator and the prepared meshes
    // ever count differently afterwards, the whole walk below puts them in step.
    if (const auto* changes = app.find<ExtractedAssets>()) {
        std::vector<gpu::AssetId> changed;
        changed.reserve(changes->meshes.size());
        for (const auto& change : changes->meshes) changed.push_back(change.first.identity());
        // A mesh changed several times in a frame appears several times in the list; sorting and
        // dropping repeats makes each id be looked at once.
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        std::vector<gpu::AssetId> gone;
        for (const auto& id : changed) {
            auto entry = meshes.entries.find(id);
            if (entry == meshes.entries.end()) {
                // Changed and no longer prepared: it was removed or its upload failed. It is freed
                // after the loop, so its space is not reused by meshes placed in this same loop.
                if (allocator.holds(id)) gone.push_back(id);
            } else if (!allocator.holds(id)) {
                allocator.place(id, entry->second.vertex_bytes, entry->second.index_bytes);
            }
        }
        for (const auto& id : gone) allocator.free(id);
        // Equal counts end the step here; the full walk below is for a mismatch, or for a render
        // world without extracted changes.
        if (allocator.held_count() == meshes.entries.size()) return {};
    }
    // One walk over both sorted sets, the prepared meshes and the held ones, instead of a search
    // of the other set for every mesh: a scene of many meshes pays for its changes, not twice its
    // size in searches, every frame.
    std::vector<std::pair<gpu::AssetId, const PreparedMeshes::Entry*>> placing;
    std::vector<gpu::AssetId> freeing;
    const std::vector<gpu::AssetId> held = allocator.held();
    auto h = held.begin();
    // Both sides must be sorted by the same order of ids for this merge to work. With A and C
    // prepared and A and B held, A is found in both; at C, the held B is smaller and is freed, and
    // C is placed.
    for (const auto& [id, entry] : meshes.entries) {
        for (; h != held.end() && *h < id; ++h) freeing.push_back(*h);
        if (h != held.end() && !(id < *h))
            ++h;
        else
            placing.emplace_back(id, &entry);
    }
    // Whatever is still held after the last prepared mesh matches nothing. With no prepared meshes
    // at all, this frees the whole set.
    freeing.insert(freeing.end(), h, held.end());
    for (const auto& [id, entry] : placing) allocator.place(id, entry->vertex_bytes, entry->index_bytes);
    for (const auto& id : freeing) allocator.free(id);
    return {};
}

// A view's projection from its lens and its target's aspect.
Matrix projection_of(const ExtractedView& view, const ExtractedLenses& lenses, const PreparedImages& images) {
    // A target of 1920 by 1080 gives 1.78. A target that is not on the device, or has no height,
    // gives 1, which avoids dividing by zero; such a view gets a projection even if it is not
    // drawn.
    auto it = images.entries.find(view.target.identity());
    const float aspect = it != images.entries.end() && it->second.height > 0
                             ? static_cast<float>(it->second.width) / static_cast<float>(it->second.height)
                             : 1.0f;
    ViewLens lens;
    if (auto l = lenses.lenses.find(view.camera); l != lenses.lenses.end()) lens = l->second;
    return projection_matrix(lens, aspect);
}

// What casts a view's shadow: every opaque or cut-out item on its layers that casts one, whether
// or not the view sees it (a wall behind the camera still shades the floor in front of it),
// batched as the opaque items are.
void queue_casters(std::vector<PhaseItem>& out, const ExtractedView& view, const std::vector<ExtractedItem>& items,
                   const PreparedMeshes& meshes, const PreparedMaterials& materials, CachedPipelineId pipeline) {
    // Maps a batch to its position in `out`, not to a pointer, since `out` may move its items as
    // it grows. The culling flag is part of the key because it holds for a whole phase item.
    std::map<std::tuple<gpu::AssetId, gpu::AssetId, bool>, std::size_t> batches;
    for (const auto& item : items) {
        if ((item.layers & view.layers) == 0 || !item.casts_shadow) continue;
        auto mesh = meshes.entries.find(item.mesh.identity());
        if (mesh == meshes.entries.end()) continue;
        auto m = materials.entries.find(item.material.identity());
        // Blended materials cast no shadow. A material still waiting for its images casts none
        // either, as it has no entry yet.
        if (m == materials.entries.end() || m->second.transparent) continue;
        // The GPU culls the copies of a GPU-culled caster against each cascade.
        const bool gpu_culled = item.gpu_culled && mesh->second.bounds.has_value();
        const PhaseItem phase_item{item.entity, pipeline, item.mesh, item.material, item.model, false, {}, gpu_culled};
        if (!item.batched) {
            out.push_back(phase_item);
            continue;
        }
        // `out.size()` is taken before the push, so it is the position the new item is about to
        // get. If the key is already there, nothing is inserted and `at` points to the first item
        // of the batch.
        auto [at, added] = batches.try_emplace({mesh->first, m->first, gpu_culled}, out.size());
        if (added) {
            out.push_back(phase_item);
        } else {
            PhaseItem& batch = out[at->second];
            // A lone item keeps its matrix in `model` with no instances. When the second copy
            // joins, the first one's matrix moves into the list and `model` becomes identity:
            // copies A, B and C end as identity with {A, B, C}. Since a copy is placed by model
            // times instance, leaving A in `model` would apply it twice.
            if (batch.instances.empty()) batch.instances.push_back(std::exchange(batch.model, identity));
            batch.instances.push_back(item.model);
        }
    }
}

Result queue_phases(App& app) {
    auto& cache = app.get<PipelineCache>();
    auto& opaque = app.get<OpaquePhases>();
    auto& transparent = app.get<TransparentPhases>();
    auto& depth = app.get<DepthPhases>();
    auto& shadows = app.get<ShadowPhases>();
    const auto& meshes = app.get<PreparedMeshes>();
    const auto& materials = app.get<PreparedMaterials>();
    const auto& lenses = app.get<ExtractedLenses>();
    const auto& images = app.get<PreparedImages>();
    const auto& items = app.get<ExtractedItems>().items;
    // Queued only when there is something to draw, so an empty scene asks for no pipeline. The 0
    // then stands in unused, because the loops over the items do not run.
    const CachedPipelineId forward = items.empty() ? 0 : cache.queue(shading::forward_pipeline());
    for (const auto& view : app.get<ExtractedViews>().views) {
        auto& o = opaque.views[view.camera];
        auto& t = transparent.views[view.camera];
        // Marks where this view's blended items begin, so the sort below touches those alone.
        const std::size_t first_transparent = t.size();
        auto& d = depth.views[view.camera];
        // Made from the projection without jitter, so culling does not flicker with the frame's
        // offset. It cannot use the view's stored projection, which `prepare_view_uniforms` fills
        // in later.
        const Matrix view_projection = multiply(projection_of(view, lenses, images), view.view);
        // The opaque item of each mesh and material that batched entities join, by position in
        // `o`; entities the GPU culls batch apart from those culled here.
        std::map<std::tuple<gpu::AssetId, gpu::AssetId, bool>, std::size_t> batches;
        const std::size_t first = o.size();
        for (const auto& item : items) {
            if ((item.layers & view.layers) == 0) continue;
            auto mesh = meshes.entries.find(item.mesh.identity());
            if (mesh == meshes.entries.end()) continue;
            auto m = materials.entries.find(item.material.identity());
            if (m == materials.entries.end()) continue;
            // An item is dropped here only if it asks for CPU culling and its mesh has bounds.
            // `ExtractedItem` stays untouched, so an entity culled for one camera is still tested
            // for the next and can still cast a shadow.
            if (item.frustum_culled && mesh->second.bounds &&
                culling::outside(culling::world_box(*mesh->second.bounds, item.model), view_projection))
                continue;
            // A material with a program is drawn with the program's own pipeline, the others share
            // the forward one. Queuing again is cheap in effect: the cache gives back the same id
            // for the same label.
            const CachedPipelineId pipeline = m->second.program ? cache.queue(m->second.program->main) : forward;
            // A mesh without bounds is never culled, on the GPU either.
            const bool gpu_culled = item.gpu_culled && mesh->second.bounds.has_value();
            const PhaseItem phase_item{item.entity, pipeline, item.mesh, item.material, item.model, false, {}, gpu_culled};
            if (m->second.transparent) {
                // Blended items stay one draw each: their order is the order they blend in.
                t.push_back(phase_item);
            } else if (!item.batched) {
                o.push_back(phase_item);
            } else {
                // Batches of the opaque phase follow the scheme of `queue_casters`: the first copy
                // opens an item, and later ones turn it into identity with a list of matrices.
                auto [at, added] = batches.try_emplace({mesh->first, m->first, gpu_culled}, o.size());
                if (added) {
                    o.push_back(phase_item);
                } else {
                    PhaseItem& batch = o[at->second];
                    if (batch.instances.empty()) batch.instances.push_back(std::exchange(batch.model, identity));
                    batch.instances.push_back(item.model);
                }
            }
        }
        // Blended items back to front: by the view depth of their bounds' centre (or their origin)
        // plus their material's depth bias, the farthest first; ties keep their order.
        {
            // Takes the z of the bounds' centre in view space from the view matrix's third row
            // (elements 2, 6, 10 and 14). The camera looks along −z, so farther means smaller and
            // an ascending sort draws the farthest first: −10 comes before −2. A depth bias of 9
            // lifts −10 to −1, which moves that item after the one at −2.
            auto key = [&](const PhaseItem& item) {
                std::array<float, 3> centre{0, 0, 0};
                if (auto mesh = meshes.entries.find(item.mesh.identity()); mesh != meshes.entries.end() && mesh->second.bounds)
                    for (int a = 0; a < 3; ++a) centre[a] = 0.5f * (mesh->second.bounds->first[a] + mesh->second.bounds->second[a]);
                const Matrix& m = item.model;
                float z = view.view[14];
                for (int a = 0; a < 3; ++a) {
                    const float world = m[a] * centre[0] + m[4 + a] * centre[1] + m[8 + a] * centre[2] + m[12 + a];
                    z += view.view[2 + 4 * a] * world;
                }
                return z + materials.entries.at(item.material.identity()).depth_bias;
            };
            // The keys are worked out once per item and sorted along with them, instead of being
            // computed anew in every comparison.
            std::vector<std::pair<float, PhaseItem>> keyed;
            for (auto it = t.begin() + static_cast<std::ptrdiff_t>(first_transparent); it != t.end(); ++it)
                keyed.emplace_back(key(*it), std::move(*it));
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            t.resize(first_transparent);
            for (auto& [k, item] : keyed) t.push_back(std::move(item));
        }
        // The depth prepass draws the opaque items again, a material of its own programs with its
        // depth program (or not at all without one).
        for (auto it = o.begin() + static_cast<std::ptrdiff_t>(first); it != o.end(); ++it) {
            const auto& program = materials.entries.at(it->material.identity()).program;
            if (!program) {
                d.push_back(*it);
            } else if (program->depth) {
                d.push_back(*it);
                // The copy keeps mesh, material and matrices and changes only its pipeline, so the
                // prepass covers the same geometry as the opaque draw.
                d.back().pipeline = cache.queue(*program->depth);
            }
        }
        // Casters are gathered from all items, not from the phases above, which have already lost
        // what the camera does not see.
        if (view.shadows) queue_casters(shadows.views[view.camera], view, items, meshes, materials, forward);
    }
    return {};
}

Result prepare_view_uniforms(App& app) {
    const auto& lenses = app.get<ExtractedLenses>();
    const auto& images = app.get<PreparedImages>();
    for (auto& view : app.get<ExtractedViews>().views) {
        view.projection = projection_of(view, lenses, images);
        // The projection is kept as it was before the jitter, since the temporal resolve and the
        // shadow cascades in `render_views` need it steady.
        view.unjittered_projection = view.projection;
        auto it = images.entries.find(view.target.identity());
        // The offset needs the target's size in pixels, so a view whose target has no entry stays
        // without jitter; `render_views` skips it anyway. This step must come after
        // `prepare_assets`, which settles that size.
        if (view.jitter && it != images.entries.end())
            view.projection = antialiasing::jittered(view.projection, *view.jitter, it->second.width, it->second.height);
    }
    return {};
}

Result process_pipelines(App& app) {
    // Placed after queuing, so a pipeline asked for this frame is started in the same frame. One
    // that is not ready yet keeps its items out of the pass and is asked about again next frame.
    app.get<PipelineCache>().process(*app.get<RenderDevice>().device);
    return {};
}

Result render_views(App& app) {
    const auto& cache = app.get<PipelineCache>();
    const auto& images = app.get<PreparedImages>().entries;
    const auto& meshes = app.get<PreparedMeshes>().entries;
    const auto& materials = app.get<PreparedMaterials>().entries;
    std::vector<device::CameraPass> passes;
    // Turns ids of phase items into device ids. The `at` lookups rely on queuing having let
    // through only meshes and materials with an entry, and on nothing being released in between.
    auto add = [&](device::CameraPass& pass, device::Pass kind, const std::vector<PhaseItem>& items) {
        for (const auto& item : items) {
            // An item whose pipeline is not built yet is left out of this frame.
            if (!cache.ready_render_pipeline(item.pipeline)) continue;
            pass.items.push_back({kind, cache.pipelines()[item.pipeline].device_id, meshes.at(item.mesh.identity()).id,
                                  materials.at(item.material.identity()).id, item.model, item.depth_write, item.instances,
                                  item.gpu_culled});
        }
    };
    for (const auto& view : app.get<ExtractedViews>().views) {
        // Without an entry the target is neither the device's own nor a capture, so there is
        // nothing to draw into.
        if (!images.contains(view.target.identity())) continue;
        // A camera that sees no layer has nothing to draw: the model camera while a scene is still
        // being admitted, whose picture is not shown before it sees the scene. The background and
        // the screen effects over an empty view would cost a full-view pass each for nothing.
        if (view.layers == 0) continue;
        device::CameraPass pass;
        // 0 for the device's own target, otherwise the id of a capture. Several settings below
        // depend on the difference.
        pass.capture = images.at(view.target.identity()).id;
        pass.view = view.view;
        pass.projection = view.projection;
        pass.clear = view.clear;
        pass.lighting = view.lighting;
        // The image-based light and the sky come in once their images are on the device.
        pass.lighting.environment = 0;
        // Both maps must be ready. With one of them missing the strength stays at 0, so the view
        // is drawn without image-based light instead of with half of it.
        if (view.environment_maps) {
            auto diffuse = images.find(view.environment_maps->first.identity());
            auto specular = images.find(view.environment_maps->second.identity());
            if (diffuse != images.end() && specular != images.end() && diffuse->second.id != 0 && specular->second.id != 0) {
                pass.lighting.diffuse_map = diffuse->second.id;
                pass.lighting.specular_map = specular->second.id;
                pass.lighting.environment = view.lighting.environment;
            }
        }
        if (view.sky)
            if (auto sky = images.find(view.sky->identity()); sky != images.end() && sky->second.id != 0)
                pass.sky = device::Sky{sky->second.id, view.sky_brightness};
        // A sky of its own program: only with its pipeline built and both images on the device.
        if (view.sky_program && cache.ready_render_pipeline(view.sky_program->pipeline)) {
            device::SkyProgram sky{cache.pipelines()[view.sky_program->pipeline].device_id, view.sky_program->block, {}};
            // Once one image is missing, `ready` stays false for the rest of the loop and the sky
            // is left out as a whole, so the device never gets a program with some slots unfilled.
            bool ready = true;
            for (std::size_t k = 0; k < sky.images.size(); ++k) {
                auto image = images.find(view.sky_program->images[k].identity());
                ready = ready && image != images.end() && image->second.id != 0;
                if (ready) sky.images[k] = image->second.id;
            }
            if (ready) pass.sky_program = std::move(sky);
        }
        // Hands out a reference, so a camera without a phase needs a lasting empty list to refer
        // to: a local one would be gone on return.
        auto items_of = [&](const auto& phases) -> const std::vector<PhaseItem>& {
            static const std::vector<PhaseItem> none;
            auto it = phases.views.find(view.camera);
            return it == phases.views.end() ? none : it->second;
        };
        add(pass, device::Pass::Depth, items_of(app.get<DepthPhases>()));
        add(pass, device::Pass::Opaque, items_of(app.get<OpaquePhases>()));
        add(pass, device::Pass::Transparent, items_of(app.get<TransparentPhases>()));
        pass.atmosphere = view.atmosphere;
        // Tone mapping, grading and dithering are for an HDR view into the device's own target. A
        // capture gets no finish, and through the next tests no ambient occlusion or bloom either.
        if (view.hdr && pass.capture == 0) pass.finish = device::Finish{view.lighting.tone_map, view.grading, view.deband};
        if (pass.capture == 0) pass.ambient_occlusion = view.ambient_occlusion;
        // Bloom depends on the finish, so a camera with `Bloom` but without `Hdr` gets none. The
        // camera is noted in `BloomTextures` when bloom is passed on.
        if (pass.finish && view.bloom) {
            pass.bloom = view.bloom;
            app.get<BloomTextures>().views.insert(view.camera);
        }
        pass.edge_smoothing = view.edge_smoothing;
        pass.occlusion_culling = view.occlusion_culling;
        // The optional's presence means temporal anti-aliasing is on; its value is the one-time
        // request to reset.
        if (view.temporal_reset) pass.temporal = device::TemporalResolve{view.unjittered_projection, *view.temporal_reset};
        if (view.shadows) {
            device::SunShadows shadows;
            shadows.size = view.shadows->size;
            shadows.depth_bias = view.shadows->depth_bias;
            shadows.normal_bias = view.shadows->normal_bias;
            // Unjittered, so that the cascades stay on their texel grid while the jitter runs.
            const auto cascades = shadow_cascades(view.shadows->cascades, affine_inverse(view.view), view.unjittered_projection,
                                                  view.shadows->towards_sun, view.shadows->size,
                                                  view.shadows->cascades.maximum_distance);
            // Cascades beyond the device's limit are dropped from the end of the list.
            for (std::size_t i = 0; i < cascades.size() && i < device::max_shadow_cascades; ++i)
                shadows.cascades.push_back({cascades[i].light_clip, cascades[i].far_bound, cascades[i].texel_world});
            // The world boxes of each caster (one per copy of an instanced one), none where its
            // mesh has no bounds: such a caster reaches every cascade.
            std::vector<std::optional<std::vector<culling::Bounds>>> boxes;
            // `boxes` and `shadows.casters` grow together, entry for entry, because the index into
            // one is used for the other below. A new reason to skip a caster has to come before
            // both pushes, as this one does.
            for (const auto& item : items_of(app.get<ShadowPhases>())) {
                if (!cache.ready_render_pipeline(item.pipeline)) continue;
                const auto& mesh = meshes.at(item.mesh.identity());
                shadows.casters.push_back({device::Pass::Opaque, cache.pipelines()[item.pipeline].device_id, mesh.id,
                                           materials.at(item.material.identity()).id, item.model, false, item.instances,
                                           item.gpu_culled});
                auto& caster_boxes = boxes.emplace_back();
                // Leaves the entry empty as an optional, which differs from an empty list: the
                // former reaches every cascade, the latter would reach none.
                if (!mesh.bounds) continue;
                caster_boxes.emplace();
                if (item.instances.empty())
                    caster_boxes->push_back(culling::world_box(*mesh.bounds, item.model));
                else
                    for (const auto& instance : item.instances)
                        caster_boxes->push_back(culling::world_box(*mesh.bounds, multiply(item.model, instance)));
            }
            // Each cascade draws only the casters that reach its map: one wholly outside the
            // light's clip space there would be clipped away whole.
            for (auto& cascade : shadows.cascades) {
                // Holds positions in `shadows.casters`, so the cascades share one list of casters.
                // A batch counts as a whole: if one of its copies reaches the map, the entire item
                // is drawn there.
                auto& reaching = cascade.casters.emplace();
                for (std::size_t i = 0; i < boxes.size(); ++i) {
                    const auto& caster_boxes = boxes[i];
                    const bool reaches = !caster_boxes || std::any_of(caster_boxes->begin(), caster_boxes->end(), [&](const auto& box) {
                                             return !culling::outside(box, cascade.light_clip);
                                         });
                    if (reaches) reaching.push_back(static_cast<std::uint32_t>(i));
                }
            }
            if (!shadows.cascades.empty()) pass.shadows = std::move(shadows);
        }
        passes.push_back(std::move(pass));
    }
    // With no view to draw, the device is not called at all and the frame counts as a success.
    if (passes.empty()) return {};
    return app.get<RenderDevice>().device->render(passes);
}

Result clear_phases(App& app) {
    // `queue_phases` appends to the lists of each camera. Left filled, they would be drawn again
    // on top of the next frame's, with ids that may have been released since.
    app.get<OpaquePhases>().views.clear();
    app.get<TransparentPhases>().views.clear();
    app.get<DepthPhases>().views.clear();
    app.get<ShadowPhases>().views.clear();
    // The frame's meshes are on the device: the store is again their only holder, so that it
    // never has to copy one it changes.
    app.get<ExtractedAssets>().meshes.clear();
    return {};
}

}  // namespace

// Makes the item for one entity by looking its components up, with the same rules as the walk in
// `extract`. A new field in `ItemParts` has to be filled in both places, in the order the struct
// declares.
std::optional<ExtractedItem> extract_item(const World& world, Entity e, const Handle<StandardMaterial>& material) {
    return item_of(e, material,
                   {world.get<Mesh3d>(e), world.get<ViewVisibility>(e), world.get<GlobalTransform>(e), world.get<Transform>(e),
                    world.get<RenderLayers>(e), world.has<NoFrustumCulling>(e), world.has<NoCpuCulling>(e),
                    world.has<NoAutomaticBatching>(e), world.has<NotShadowCaster>(e)});
}

// The z axis points from the target back to the eye, since a camera looks along −z. From (0, 0, 5)
// towards the origin with up at (0, 1, 0), back is (0, 0, 1) and right is (1, 0, 0). The eye must
// differ from the target and `up` must not run along the line between them, or a vector of no
// length would be normalised.
Transform look_at(std::array<float, 3> eye, std::array<float, 3> target, std::array<float, 3> up) {
    const Vec3 back = normalise(sub(eye, target));
    const Vec3 right = normalise(cross(up, back));
    const Vec3 true_up = cross(back, right);
    return Transform{Matrix{right[0], right[1], right[2], 0, true_up[0], true_up[1], true_up[2], 0, back[0], back[1], back[2], 0,
                            eye[0], eye[1], eye[2], 1}};
}

// Pipelines are told apart by label alone: a second description with a known label gives the first
// one's id and is otherwise ignored, so different shaders need different labels. Ids are positions
// in a list that only grows, so they stay valid while the cache lives.
CachedPipelineId PipelineCache::queue(const device::PipelineDesc& desc) {
    for (std::size_t i = 0; i < pipelines_.size(); ++i)
        if (!pipelines_[i].compute && pipelines_[i].desc.label == desc.label) return static_cast<CachedPipelineId>(i);
    pipelines_.push_back(CachedPipeline{desc, PipelineState::Queued, 0, {}, false});
    return static_cast<CachedPipelineId>(pipelines_.size() - 1);
}

// Moves each render pipeline on by asking the device, without waiting for it. A queued one can go
// to Creating and on to Ok within one call; a slow one stays at Creating and is asked about again
// at the next. Failed is final here, so a broken shader is not compiled again every frame.
void PipelineCache::process(device::Device& device) {
    for (auto& p : pipelines_) {
        if (p.compute) continue;
        if (p.state == PipelineState::Queued) {
            if (auto id = device.create_pipeline(p.desc)) {
                p.device_id = *id;
                p.state = PipelineState::Creating;
            } else {
                p.state = PipelineState::Failed;
                p.log = id.error();
            }
        }
        // A separate test, not an else, so a pipeline created just above is asked about at once
        // and can be used in this same frame.
        if (p.state == PipelineState::Creating) {
            auto status = device.pipeline_state(p.device_id);
            if (status.state == device::PipelineState::Ok) p.state = PipelineState::Ok;
            if (status.state == device::PipelineState::Failed) {
                p.state = PipelineState::Failed;
                // An empty log is replaced by a text with the label, so the warning and
                // `first_failure` have something to show.
                p.log = status.log.empty() ? p.desc.label + " failed" : status.log;
                korvel_base::trace::warn(trace_target, "Render pipeline failed", {{"pipeline", p.desc.label}, {"log", p.log}});
            }
        }
    }
}

// Counts what may still become ready. Failed pipelines are not included, so someone waiting for 0
// is not held up by them and should look at `first_failure` too.
std::uint64_t PipelineCache::waiting() const {
    return static_cast<std::uint64_t>(std::count_if(pipelines_.begin(), pipelines_.end(), [](const auto& p) {
        return p.state == PipelineState::Queued || p.state == PipelineState::Creating;
    }));
}

// First by position in the cache, which is the order of queuing, not the order in which the
// failures happened.
std::optional<std::string> PipelineCache::first_failure() const {
    for (const auto& p : pipelines_)
        if (p.state == PipelineState::Failed) return p.log;
    return std::nullopt;
}

// An id past the end gives false, so callers may test before they index `pipelines()`. Compute
// entries are refused although they are marked Ok, since they have no render pipeline behind them.
bool PipelineCache::ready_render_pipeline(CachedPipelineId id) const {
    return id < pipelines_.size() && pipelines_[id].state == PipelineState::Ok && !pipelines_[id].compute;
}

// Changes the state and the log but not the device id. An entry set to Queued is created anew by
// the next `process`; an unknown id is ignored.
void PipelineCache::set_state(CachedPipelineId id, PipelineState state, std::string log) {
    if (id >= pipelines_.size()) return;
    pipelines_[id].state = state;
    pipelines_[id].log = std::move(log);
}

// Compute entries share the ids of the render pipelines but start as Ok with device id 0, and
// `process` passes over them. Unlike in `queue`, the label is not looked up first, so adding the
// same one twice makes two entries.
CachedPipelineId PipelineCache::add_compute(std::string label) {
    pipelines_.push_back(CachedPipeline{{std::move(label), {}, {}}, PipelineState::Ok, 0, {}, true});
    return static_cast<CachedPipelineId>(pipelines_.size() - 1);
}

// Empty for a mesh that is not prepared, which is not the same as false, a prepared mesh drawn
// without indices.
std::optional<bool> PreparedMeshes::indexed(const gpu::AssetId& mesh) const {
    auto it = entries.find(mesh);
    if (it == entries.end()) return std::nullopt;
    return it->second.indexed;
}

// Books bytes in a slab and gives its id. A request as big as a slab gets one of its own; a
// smaller one goes into the first shared slab of the same kind with room. If slabs had 100 bytes
// and one had 60 in use, 40 more would fit and 41 would open a new slab. Only totals are kept, no
// offsets, so freed bytes count as room wherever they were.
std::uint32_t MeshAllocator::take(std::uint64_t bytes, bool index) {
    if (bytes >= slab_bytes) {
        const std::uint32_t id = next_++;
        slabs_[id] = SlabState{true, index, bytes, 1};
        return id;
    }
    for (auto& [id, s] : slabs_)
        if (!s.large && s.index == index && s.used + bytes <= slab_bytes) {
            s.used += bytes;
            ++s.users;
            return id;
        }
    const std::uint32_t id = next_++;
    slabs_[id] = SlabState{false, index, bytes, 1};
    return id;
}

// Undoes one `take`, so it must be called once for each with the same number of bytes. The
// subtraction stops at 0 rather than wrapping round, and the slab goes when its last user leaves,
// whatever its byte count says.
void MeshAllocator::give(std::uint32_t slab, std::uint64_t bytes) {
    auto it = slabs_.find(slab);
    if (it == slabs_.end()) return;
    it->second.used -= std::min(it->second.used, bytes);
    if (--it->second.users == 0) slabs_.erase(it);
}

// Freeing first makes placing a mesh again a replacement, so its old bytes are not counted twice.
// A vertex slab is taken even for 0 bytes; an index slab only if there are indices.
void MeshAllocator::place(const gpu::AssetId& mesh, std::uint64_t vertex_bytes, std::uint64_t index_bytes) {
    free(mesh);
    Placement p;
    p.vertex_bytes = vertex_bytes;
    p.index_bytes = index_bytes;
    p.vertex = take(vertex_bytes, false);
    if (index_bytes > 0) p.index = take(index_bytes, true);
    placed_[mesh] = p;
}

// Gives back the byte counts stored at placing, not the mesh's present ones, so the slab totals
// come out even if the mesh has changed since. A mesh that was not placed is ignored.
void MeshAllocator::free(const gpu::AssetId& mesh) {
    auto it = placed_.find(mesh);
    if (it == placed_.end()) return;
    if (it->second.vertex) give(*it->second.vertex, it->second.vertex_bytes);
    if (it->second.index) give(*it->second.index, it->second.index_bytes);
    placed_.erase(it);
}

gpu::MeshSlabs MeshAllocator::slabs_of(const gpu::AssetId& mesh) const {
    auto it = placed_.find(mesh);
    if (it == placed_.end()) return {};
    return gpu::MeshSlabs{it->second.vertex, it->second.index, {}};
}

// A large slab is as big as the one mesh in it, while a shared one reports the full slab size
// however little of it is in use.
std::optional<gpu::Slab> MeshAllocator::slab(std::uint32_t id) const {
    auto it = slabs_.find(id);
    if (it == slabs_.end()) return std::nullopt;
    return gpu::Slab{it->second.large, it->second.large ? it->second.used : slab_bytes};
}

// Sets up the main world's side: the stores whose events `extract` drains, and the two systems
// whose results it reads. Both run in PostUpdate, so that they see the transforms and visibility
// the frame's updates left behind.
void add_asset_plugins(App& app) {
    app.insert(Assets<Shader>{});
    app.insert(Assets<Mesh>{});
    app.insert(Assets<Image>{});
    app.insert(Assets<StandardMaterial>{});
    app.insert(PointLightShadowMap{});
    app.insert(DirectionalLightShadowMap{});
    app.add_system(Schedule::PostUpdate, std::string(steps::propagate_transforms), propagate_transforms);
    app.add_system(Schedule::PostUpdate, std::string(steps::check_visibility), check_visibility);
    app.add_plugin("AssetPlugin");
    app.add_plugin("PbrPlugin");
}

// Inserts the resources up front because the systems fetch them with `get` and do not check for
// their absence. The phases then fix the flow of a frame: assets, queuing and projections,
// pipelines, drawing, clean-up. Moving a system to an earlier phase can make it read what the
// previous frame left.
void add_render_plugins(App& app, std::shared_ptr<device::Device> device) {
    App& render = app.make_render_app();
    render.insert(RenderDevice{std::move(device)});
    render.insert(AssetServer{});
    render.insert(PipelineCache{});
    render.insert(PreparedImages{});
    render.insert(PreparedMeshes{});
    render.insert(PreparedMaterials{});
    render.insert(MeshAllocator{});
    render.insert(TargetImages{});
    render.insert(OpaquePhases{});
    render.insert(TransparentPhases{});
    render.insert(DepthPhases{});
    render.insert(ShadowPhases{});
    render.insert(ExtractedAssets{});
    render.insert(ExtractedViews{});
    render.insert(BloomTextures{});
    render.insert(ExtractedItems{});
    render.insert(ExtractedLenses{});
    render.insert(TemporalFrames{});
    app.add_extractor(extract);
    // `prepare_assets` is added ahead of `allocate_meshes` in the same phase, as the latter reads
    // the mesh entries of the former.
    render.add_system(Phase::PrepareAssets, std::string(steps::prepare_assets), prepare_assets);
    render.add_system(Phase::PrepareAssets, std::string(steps::allocate_meshes), allocate_meshes);
    render.add_system(Phase::PrepareResources, std::string(steps::queue_phases), queue_phases);
    render.add_system(Phase::PrepareResources, std::string(steps::prepare_view_uniforms), prepare_view_uniforms);
    render.add_system(Phase::PrepareBindGroups, std::string(steps::process_pipelines), process_pipelines);
    render.add_system(Phase::Render, std::string(steps::render), render_views);
    render.add_system(Phase::Cleanup, std::string(steps::clear_phases), clear_phases);
    add_environment_probes(app);
    app.add_plugin("RenderPlugin");
}

namespace culling {

// The smallest box around the positions in the mesh's own space. No usable vertex gives no box,
// and a mesh without one is never culled. The box covers the positions as uploaded, so a shader
// that moves vertices farther out needs culling turned off for its entities.
std::optional<Bounds> local_bounds(const device::MeshData& mesh) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    bool any = false;
    const float* p = mesh.positions.data();
    // Steps by whole vertices, so a stray tail is ignored: 7 floats make 2 vertices. The test
    // below skips vertices with an infinite or NaN part, one of which would otherwise spoil the
    // box; it needs strict floating-point rules, as a build that assumes finite numbers may drop
    // it.
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        // x − x is 0 exactly for a finite x and NaN otherwise.
        if ((p[i] - p[i]) + (p[i + 1] - p[i + 1]) + (p[i + 2] - p[i + 2]) != 0.0f) continue;
        any = true;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[i + a]);
            hi[a] = std::max(hi[a], p[i + a]);
        }
    }
    if (!any) return std::nullopt;
    return Bounds{lo, hi};
}

// Transforms the eight corners and boxes them again along the world axes. The result holds the
// mesh under any affine matrix but can be looser than it: a cube from −1 to 1 turned by 45° about
// z spans about −1.41 to 1.41 in x and y.
Bounds world_box(const Bounds& local, const Matrix& model) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    Bounds out{{inf, inf, inf}, {-inf, -inf, -inf}};
    // The bits of `corner` choose between low and high on each axis: 5, binary 101, takes high x,
    // low y and high z.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{(corner & 1) ? local.second[0] : local.first[0], (corner & 2) ? local.second[1] : local.first[1],
                     (corner & 4) ? local.second[2] : local.first[2]};
        for (int a = 0; a < 3; ++a) {
            const float w = model[a] * p[0] + model[4 + a] * p[1] + model[8 + a] * p[2] + model[12 + a];
            out.first[a] = std::min(out.first[a], w);
            out.second[a] = std::max(out.second[a], w);
        }
    }
    return out;
}

// True means the box is wholly beyond one plane and certainly unseen. False is no promise of the
// opposite: a box near a corner of the view can lie outside without being beyond any single plane.
// There are five planes because the projection has no far one.
bool outside(const Bounds& world, const Matrix& m) {
    // Row i of the column-major product is (m[i], m[4 + i], m[8 + i], m[12 + i]); a clip point
    // lies inside where w ± x ≥ 0, w ± y ≥ 0 and, reverse-Z, z ≤ w (the near plane).
    auto row = [&](int i) { return std::array<float, 4>{m[i], m[4 + i], m[8 + i], m[12 + i]}; };
    const auto x = row(0), y = row(1), z = row(2), w = row(3);
    auto plane = [&](const std::array<float, 4>& a, float sign) {
        return std::array<float, 4>{w[0] + sign * a[0], w[1] + sign * a[1], w[2] + sign * a[2], w[3] + sign * a[3]};
    };
    for (const auto& p : {plane(x, 1), plane(x, -1), plane(y, 1), plane(y, -1), plane(z, -1)}) {
        // The box's corner farthest along the plane's normal.
        float d = p[3];
        // If even the farthest corner is behind the plane, the whole box is. Under an identity
        // matrix the left plane is x + 1 ≥ 0: a box from x = −3 to −2 gives 1 − 2 = −1 and is
        // outside. A NaN distance fails the test, so the box is kept.
        for (int a = 0; a < 3; ++a) d += p[a] * (p[a] >= 0 ? world.second[a] : world.first[a]);
        if (d < 0) return true;
    }
    return false;
}

}  // namespace culling

// Draws a base colour, optionally times a texture, plus an emissive one. Positions go through
// model times instance matrix, which fits both a lone item and a batch with an identity model. The
// colour comes out multiplied by its alpha, so red at alpha 0.5 is written as (0.5, 0, 0, 0.5),
// and blending must not multiply by alpha again. The emissive part is added after that and does
// not fade with alpha. The label serves as the key in `PipelineCache`.
device::PipelineDesc unlit_pipeline() {
    return device::PipelineDesc{
        "korvel_render::engine::unlit",
        R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in mat4 instance_model;
layout(location = 0) uniform mat4 view_projection;
layout(location = 1) uniform mat4 model;
layout(location = 0) out vec2 texture_uv;
void main() {
    texture_uv = uv;
    gl_Position = view_projection * model * instance_model * vec4(position, 1.0);
}
)",
        R"(#version 450 core
layout(location = 2) uniform vec4 base_colour;
layout(location = 3) uniform int textured;
layout(location = 4) uniform int alpha_mode;
layout(location = 5) uniform float alpha_cutoff;
layout(location = 6) uniform vec4 emissive;
layout(binding = 0) uniform sampler2D base_colour_texture;
layout(location = 0) in vec2 texture_uv;
layout(location = 0) out vec4 colour;
void main() {
    vec4 c = base_colour;
    if (textured != 0) c *= texture(base_colour_texture, texture_uv);
    if (alpha_mode == 2 || alpha_mode == 3) {
        if (c.a < alpha_cutoff) discard;
        c.a = 1.0;
    } else if (alpha_mode == 0) {
        c.a = 1.0;
    }
    colour = vec4(c.rgb * c.a + emissive.rgb, c.a);
}
)"};
}

}  // namespace korvel_render::engine

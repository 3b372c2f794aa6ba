// The winding count pass: its material, camera, image and their per-frame convergence.
#include "korvel_render/model/section/count.hpp"

#include <bit>
#include <memory>
#include <cstring>
#include <limits>

#include "korvel_app/model/scene.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/section/programs.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::section::count {

namespace {

using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;

// A target without an image, which extract skips. setup starts the camera with it and switch_off
// returns to it.
const engine::RenderTarget no_target{std::nullopt, 1, 1, 1.0f};

// Compares exactly, without a tolerance: the values are copied from one camera to the other, so an
// unchanged lens matches bit for bit. A projection field that is not compared here would not cause
// a copy by itself.
bool same_projection(const engine::Projection& a, const engine::Projection& b) {
    return a.fov_y == b.fov_y && a.near == b.near && a.matrix == b.matrix;
}

// Gives up the current image: it leaves the store at once, its memory once the GPU has passed
// `submitted` + 5. A lease the ledger refuses to move to its retiring stage waits all the same
// (the GPU may still be drawing into the image) and the refusal is returned.
engine::Result release(SyncContext& c) {
    // With no image held there is nothing to do, so repeated calls, such as switch_off in every
    // frame while the pass is off, are harmless.
    if (!c.count.image) return {};
    // The handle and the lease are taken out of the state before anything can fail, so a later
    // call does not release the same image twice.
    const engine::Handle<engine::Image> image = *std::exchange(c.count.image, std::nullopt);
    c.images.remove(image);
    std::optional<Lease> lease = std::exchange(c.count.lease, std::nullopt);
    if (!lease) return {};
    auto moved = lease->advance(ResourceLifetime::PendingRelease);
    // The serial is counted from the newest submission, since frames already submitted may still
    // use the image. The sum saturates, so it cannot wrap to a serial that has already passed.
    const std::uint64_t serial = completion::saturating_add(c.clock.submitted->load(), limits::retire_delay);
    c.clock.raise_wake(serial);
    // The entry is queued before the refusal is reported, so the lease is kept until its serial is
    // reached on both paths.
    c.count.retired.push_back(RetiredImage{serial, std::move(*lease)});
    if (!moved) return std::unexpected(moved.error().message);
    return {};
}

// The pass is off: the image goes, the camera stops and targets nothing.
engine::Result switch_off(SyncContext& c, engine::Camera& camera) {
    // The result is held back so that the camera is switched off even when the release reports an
    // error.
    auto released = release(c);
    camera.active = false;
    camera.target = no_target;
    return released;
}

}  // namespace

// Writes the four plane floats as 16 bytes, lowest byte first on any host, by shifting the bits
// instead of copying memory. 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F.
std::array<std::uint8_t, 16> uniform_bytes(const CountMaterial& material) {
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(material.plane[i]);
        for (std::size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return out;
}

// The half-float format lets additive draws sum values beyond 1, which an 8-bit normalised format
// would clamp. No pixel data is set, as the GPU fills the image.
engine::Image count_image(std::uint32_t width, std::uint32_t height) {
    engine::Image image;
    image.width = width;
    image.height = height;
    image.render_target = true;
    image.format = resource_memory::TextureFormat::Rgba16Float;
    return image;
}

// Gives the size that sync reserves in the ledger, or nothing when it does not fit 64 bits. The
// sides are widened before they are multiplied, because 70000 by 70000 already exceeds 32 bits.
std::optional<std::uint64_t> image_bytes(std::uint32_t width, std::uint32_t height) {
    std::uint64_t pixels = 0, bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &pixels))
        return std::nullopt;
    if (__builtin_mul_overflow(pixels, limits::bytes_per_pixel, &bytes)) return std::nullopt;
    return bytes;
}

engine::Result setup(engine::App& app) {
    // 1.
    const auto material = app.get<engine::Assets<CountMaterial>>().add(CountMaterial{{0, 0, 0, 1}});
    // 2.
    CutCount count;
    // The material has to exist first, because sync and the draws reach it only through this
    // handle.
    count.material = material;
    app.insert(std::move(count));
    // 3.
    auto& commands = app.world().commands();
    // The camera starts inactive and without an image; the first sync that finds a scene plane, a
    // target size and an active model camera turns it on.
    const engine::Entity camera = commands.spawn();
    commands.insert(camera, CountCamera{});
    commands.insert(camera, upload::Name{std::string(texts::camera_name)});
    // The count starts at zero in every frame.
    commands.insert(camera, engine::Camera{false, limits::camera_order, no_target, engine::Colour{0, 0, 0, 0}});
    commands.insert(camera, engine::Projection{});
    commands.insert(camera, engine::Transform{});
    // The count draws are put on this same layer, so the two uses of limits::layer must stay equal
    // or the camera sees none of them.
    commands.insert(camera, engine::RenderLayers::layer(limits::layer));
    commands.insert(camera, engine::Msaa{1});
    return {};
}

// Brings the count camera and its image into line with the model camera, once per frame. Missing
// inputs, an oversized image or a refused reservation switch the pass off and still count as
// success; only broken camera queries and refused lease moves return an error.
engine::Result sync(SyncContext c) {
    // 1.
    const std::uint64_t limit = c.clock.release_limit();
    // Runs first, so images whose wait is over no longer count towards the limit on retired images
    // in step 7.
    std::erase_if(c.count.retired, [&](RetiredImage& r) {
        if (r.serial > limit) return false;
        r.lease.release();
        return true;
    });

    // 2. The model camera is the one camera that is not the count camera.
    engine::World& world = c.world;
    std::optional<engine::Entity> model_camera;
    std::size_t model_cameras = 0;
    for (engine::Entity e : world.query<target::ModelCamera, engine::Camera>()) {
        // The count camera may match this query too; counting it would make a correct world look
        // as if it had two model cameras.
        if (world.has<CountCamera>(e)) continue;
        model_camera = e;
        ++model_cameras;
    }
    if (model_cameras == 0) return std::unexpected(std::string(texts::model_camera_query) + ": no entity");
    if (model_cameras > 1) return std::unexpected(std::string(texts::model_camera_query) + ": more than one entity");
    auto found = engine::single<CountCamera, engine::Camera>(world, texts::count_camera_query);
    if (!found) return std::unexpected(found.error());
    const engine::Entity count_camera = *found;
    engine::Camera& camera = *world.get<engine::Camera>(count_camera);
    const engine::Camera& model = *world.get<engine::Camera>(*model_camera);
    // Read before steps 6 to 9 change the flag. Step 11 needs to know whether the camera was off
    // until now.
    const bool was_active = camera.active;

    // 3. The jitter's offset itself is copied in the render world.
    const bool model_jitter = world.has<engine::TemporalJitter>(*model_camera);
    const bool count_jitter = world.has<engine::TemporalJitter>(count_camera);
    // The zero offset only makes the component present. copy_jitter later fills in the real
    // offset, and only for count views that already carry a jitter.
    if (model_jitter && !count_jitter) world.commands().insert(count_camera, engine::TemporalJitter{{0, 0}});
    if (!model_jitter && count_jitter) world.commands().remove<engine::TemporalJitter>(count_camera);

    // 4.
    std::optional<korvel_app::model::RendererPlane> plane;
    // Without a scene there is no plane, and step 6 switches the pass off.
    if (c.bridge.scene) plane = korvel_app::model::scene::plane_or_default(*c.bridge.scene);
    // The stored plane is read through the const access first, and get_mut is reached only when
    // the value differs, so an unchanged plane is not written again in every frame.
    if (plane && c.count.material)
        if (const CountMaterial* held = c.materials.get(*c.count.material); held && held->plane != *plane)
            c.materials.get_mut(*c.count.material)->plane = *plane;

    // 5.
    std::optional<std::array<std::uint32_t, 2>> size;
    if (c.memory.target) size = std::array{c.memory.target->config.width, c.memory.target->config.height};

    // 6.
    if (!plane || !size || !model.active) return switch_off(c, camera);

    // 7.
    if (!c.count.image || c.count.size != *size) {
        // A refused stage move ends the run; the image is gone, so the camera no longer names it.
        if (auto released = release(c); !released) {
            camera.active = false;
            camera.target = no_target;
            return released;
        }
        // Each size change retires one image, so a window being dragged could pile them up faster
        // than the GPU passes them. Above the limit the pass stays off; as no image is held then,
        // later syncs come back to this branch until step 1 has freed enough.
        if (c.count.retired.size() > limits::retired_images) return switch_off(c, camera);
        const auto bytes = image_bytes((*size)[0], (*size)[1]);
        if (!bytes) return switch_off(c, camera);
        auto lease = korvel_content::preparation_budget::PreparationBudget(c.bridge.ledger)
                         .reserve(ResourceCategory::RenderTargets, 0, *bytes);
        // A refusal is not an error: the count is left out for this frame and the next sync asks
        // again, because no image is held. The image is added only once its memory is granted.
        if (!lease) return switch_off(c, camera);
        c.count.image = c.images.add(count_image((*size)[0], (*size)[1]));
        c.count.lease = std::move(*lease);
        c.count.size = *size;
        // The lease may move to its retained stage only after this serial is released; until then
        // the branch below does nothing.
        c.count.ready_serial = completion::saturating_add(c.clock.submitted->load(), limits::ready_delay);
    } else if (c.count.ready_serial <= limit && c.count.lease) {
        // Reached in every sync once the image is ready, so it relies on advance accepting a lease
        // that is already retained.
        if (auto moved = c.count.lease->advance(ResourceLifetime::Retained); !moved)
            return std::unexpected(moved.error().message);
    }

    // 8.
    if (camera.target.image != c.count.image) {
        // The target differs only after a new image was made or the pass was off, so the presented
        // state and the redraw delay are not reset in steady frames.
        camera.target = engine::RenderTarget{c.count.image, (*size)[0], (*size)[1], 1.0f};
        c.target.clear_presented();
        c.report.redraw_after = std::chrono::nanoseconds{0};
    }
    // 9.
    camera.active = true;
    // 10.
    const auto* model_transform = world.get<engine::Transform>(*model_camera);
    const auto* count_transform = world.get<engine::Transform>(count_camera);
    // Copied only on a difference, so a still camera causes no write to the count camera's
    // transform.
    if (model_transform && (!count_transform || count_transform->matrix != model_transform->matrix))
        world.insert(count_camera, *model_transform);
    // 11.
    if (const auto* lens = world.get<engine::Projection>(*model_camera)) {
        const auto* own = world.get<engine::Projection>(count_camera);
        // After a pause the lens is copied even if it looks equal; otherwise only when it is
        // missing or has changed.
        if (!was_active || !own || !same_projection(*own, *lens)) world.insert(count_camera, *lens);
    }
    return {};
}

engine::Result sync_system(engine::App& app) {
    auto* count = app.find<CutCount>();
    // setup inserts CutCount, so it must have run before this system.
    if (!count) return std::unexpected(std::string("model::section::count::sync: CutCount does not exist"));
    auto result = sync(SyncContext{app.world(), app.get<bridge::ModelBridge>(), app.get<bridge::ModelReport>(),
                                   app.get<target::fixed_memory::FixedMemory>(), app.get<target::ModelTarget>(),
                                   app.get<completion::GpuCompletion>(), app.get<engine::Assets<engine::Image>>(),
                                   app.get<engine::Assets<CountMaterial>>(), *count});
    // Marked on failure as well, because sync may have given up the image or retired a lease
    // before it returned the error.
    app.mark_changed<CutCount>();
    return result;
}

// Builds the list anew from the main world each time and replaces the old one, so a camera that
// was switched off leaves no view behind. Cameras without a target image are left out, which
// covers the idle count camera.
void extract(engine::App& main, engine::App& render) {
    ExtractedViews out;
    const engine::World& world = main.world();
    for (engine::Entity e : world.with<engine::Camera>()) {
        const auto& camera = *world.get<engine::Camera>(e);
        if (!camera.active || !camera.target.image) continue;
        ExtractedView view{e, world.has<CountCamera>(e), world.has<engine::TemporalAntiAliasing>(e), std::nullopt};
        if (const auto* jitter = world.get<engine::TemporalJitter>(e)) view.jitter = *jitter;
        out.views.push_back(view);
    }
    render.insert(std::move(out));
}

// Takes the offset of the first non-count view that has both temporal anti-aliasing and a jitter,
// and gives it to the count views. Both images then sample the same sub-pixel positions; without
// this the count would be shifted against the model.
void copy_jitter(ExtractedViews& views) {
    std::optional<engine::TemporalJitter> source;
    for (const auto& view : views.views)
        if (!view.count && view.temporal_aa && view.jitter) {
            source = view.jitter;
            break;
        }
    // Without a source the count views keep the zero offset that sync gave them.
    if (!source) return;
    for (auto& view : views.views)
        if (view.count && view.jitter) view.jitter = source;
}

// Applies the copied offset twice, to this module's own views and to the engine's views of the
// same camera entity, since the latter are the ones drawn.
engine::Result copy_jitter_system(engine::App& render) {
    auto* views = render.find<ExtractedViews>();
    if (!views) return {};
    copy_jitter(*views);
    // The engine's views of the count cameras draw with the copied offset.
    if (auto* drawn = render.find<engine::ExtractedViews>())
        for (const auto& view : views->views)
            if (view.count && view.jitter)
                for (auto& d : drawn->views)
                    if (d.camera == view.camera) d.jitter = view.jitter->offset;
    return {};
}

// Tags the handle so that the material record and the draws in extract_draws refer to the same
// render-side material. Both must go through this function.
engine::Handle<engine::StandardMaterial> device_handle(const engine::Handle<CountMaterial>& material) {
    return engine::tagged_render_handle(material_tag, material);
}

// Translates the count material into the engine's general material record, carrying its own
// program and uniform block. It is rebuilt for each change event, so a new plane reaches the GPU
// through a new record.
engine::StandardMaterial device_record(const CountMaterial& material) {
    engine::StandardMaterial record;
    record.transparent = true;
    record.unlit = true;
    // The engine's flag is the opposite of culling: faces that are not culled must be drawn from
    // both sides.
    record.double_sided = !CountMaterial::pipeline.cull_faces;
    auto program = std::make_shared<engine::MaterialProgram>();
    program->main = programs::count_pipeline();
    const auto bytes = uniform_bytes(material);
    program->block.assign(bytes.begin(), bytes.end());
    // Depth always passes and colours add up, so every covered surface contributes to the pixel
    // whatever the order or distance. A depth test would drop hidden surfaces and falsify the
    // count.
    program->depth_compare = engine::device::DepthCompare::Always;
    program->blending = engine::device::Blending::Additive;
    record.program = std::move(program);
    return record;
}

void extract_draws(engine::App& main, engine::App& render) {
    auto* store = main.find<engine::Assets<CountMaterial>>();
    auto* assets = render.find<engine::ExtractedAssets>();
    auto* items = render.find<engine::ExtractedItems>();
    // Checked before the events are taken, so changes are not consumed while there is nowhere to
    // put them.
    if (!store || !assets || !items) return;
    for (const auto& change : store->take_events()) {
        // A material that has left the store yields null here and is passed on as an empty entry.
        const CountMaterial* value = store->get(change.handle);
        assets->materials.emplace_back(device_handle(change.handle),
                                       value ? std::optional<engine::StandardMaterial>(device_record(*value)) : std::nullopt);
    }
    const auto& world = main.world();
    for (engine::Entity e : world.query<CountMaterialOf, engine::Mesh3d>())
        if (auto item = engine::extract_item(world, e, device_handle(world.get<CountMaterialOf>(e)->material)))
            items->items.push_back(*item);
}

void install(engine::App& app) {
    // An existing store is kept, since replacing it would invalidate handles already given out.
    if (!app.contains<engine::Assets<CountMaterial>>()) app.insert(engine::Assets<CountMaterial>{});
    // Without a render app only the store is installed and nothing is extracted.
    if (app.render_app()) {
        app.render_app()->insert(ExtractedViews{});
        app.add_extractor(extract);
        app.add_extractor(extract_draws);
    }
}

}  // namespace korvel_render::model::section::count

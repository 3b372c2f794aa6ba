// A published drawing placed in the model: its GPU image, its quad, its material and its entity,
// with the previous drawing kept on screen until the new one's image is on the GPU.
#include <algorithm>
#include <bit>
#include <cstring>

#include "korvel_render/model/drawing.hpp"

namespace korvel_render::model::drawing {

namespace {

using korvel_content::reservation::ResourceLifetime;

// Algorithm 1: entries whose serial the release limit has reached go, and their leases with them.
template <class Entry>
void drop_released(std::vector<Entry>& list, const completion::GpuCompletion& clock) {
    std::erase_if(list, [&](const Entry& e) { return clock.released(e.first); });
}

const RequestedDrawing* drawing_of(const std::optional<ShownScene>& scene) {
    return scene && scene->drawing ? &*scene->drawing : nullptr;
}

// Compares the identity of the scene objects, not their contents; two empty requests count as the
// same.
bool same_scene(const std::optional<ShownScene>& a, const std::optional<ShownScene>& b) {
    if (!a || !b) return !a && !b;
    return a->scene == b->scene;
}

// A transparency of 25 gives an opacity of 0.75. Values above 100 are held at 100, so the opacity
// cannot turn negative.
float opacity_of(std::uint8_t transparency) { return 1.0f - static_cast<float>(std::min<std::uint8_t>(transparency, 100)) / 100.0f; }

// Builds two triangles, 0-1-2 and 0-2-3, as six separate vertices without an index list. Corners 0
// and 1 carry v = 1 and corners 2 and 3 carry v = 0, so the order of the placement's corners
// decides which way up the picture appears.
engine::Mesh quad(const Placement& p) {
    engine::Mesh mesh;
    const std::array<std::size_t, 6> corner{0, 1, 2, 0, 2, 3};
    const std::array<std::array<float, 2>, 4> uv{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    for (std::size_t k : corner) {
        mesh.data.positions.insert(mesh.data.positions.end(), p.corners[k].begin(), p.corners[k].end());
        mesh.data.normals.insert(mesh.data.normals.end(), {0, 1, 0});
        mesh.data.uvs.insert(mesh.data.uvs.end(), uv[k].begin(), uv[k].end());
    }
    return mesh;
}

// A bitwise comparison: 0.0 and -0.0 count as different, and NaNs with identical bits as equal. A
// false difference only costs a rebuilt quad.
bool corners_equal(const Placement& a, const Placement& b) {
    return std::memcmp(a.corners.data(), b.corners.data(), sizeof(a.corners)) == 0;
}

}  // namespace

// Uses the padded texture size, not the content size. An unknown format number gives an empty
// result, which prepare turns into a failure message.
std::optional<resource_memory::TextureDescription> describe(const DrawingImage& image) {
    using F = resource_memory::TextureFormat;
    resource_memory::TextureDescription d;
    d.width = image.texture_width;
    d.height = image.texture_height;
    d.levels = image.levels;
    switch (image.format) {
        case 0: d.format = F::Astc4x4Srgb; break;
        case 1: d.format = F::Etc2Rgba8Srgb; break;
        case 2: d.format = F::Bc7Srgb; break;
        default: return std::nullopt;
    }
    return d;
}

namespace prepare {

// Gets the requested drawing's image ready for sync, one upload at a time. It is called
// repeatedly: it admits and queues the image once, then polls until mark_ready has set the flag,
// and passes the answer on in report.drawing_ready.
void prepare(const std::optional<ShownScene>& request, const ResourceLedger& budget, gpu::FeatureBits features,
             DrawingUpload& upload, DrawingReady& ready, engine::Assets<StreamImage>& images,
             bridge::ModelReport& report, const completion::GpuCompletion& clock) {
    // 1.
    drop_released(upload.retiring, clock);
    drop_released(upload.retiring_staging, clock);
    // 2.
    const RequestedDrawing* d = drawing_of(request);
    // True means there is nothing to upload: no drawing is requested, or its image is already held
    // by the shown or the parked drawing.
    bool matches = d == nullptr;
    if (d) {
        const RequestedDrawing* shown = upload.shown ? drawing_of(upload.shown) : nullptr;
        const RequestedDrawing* parked =
            upload.parked && upload.parked->first.drawing ? &*upload.parked->first.drawing : nullptr;
        matches = (shown && shown->image == d->image) || (parked && parked->image == d->image);
    }
    // 3.
    const bool keep = d && upload.prepared && upload.prepared->image == d->image;
    // An upload for an image no longer requested is abandoned here. Its handle is removed at once,
    // but both of its leases go to the retiring lists under one serial, since the GPU may still be
    // using the memory.
    if (!keep) {
        if (auto image = std::exchange(ready.image, std::nullopt)) images.remove(*image);
        if (auto prepared = std::exchange(upload.prepared, std::nullopt)) {
            const std::uint64_t s = clock.retire_serial();
            // A failed stage move still leaves the leases waiting for the GPU.
            if (prepared->lease) (void)prepared->lease->advance(ResourceLifetime::PendingRelease);
            (void)prepared->staging.advance(ResourceLifetime::PendingRelease);
            upload.retiring.emplace_back(s, std::move(prepared->lease));
            upload.retiring_staging.emplace_back(s, std::move(prepared->staging));
        }
    }
    // 4.
    report.drawing_ready = matches;
    // 5.
    if (matches) return;
    // Whatever is still prepared here belongs to the requested image, because step 3 dropped
    // anything else. The acquire load pairs with the release store in mark_ready.
    if (upload.prepared) {
        report.drawing_ready = ready.ready->load(std::memory_order_acquire);
        return;
    }
    // No new image is admitted while an earlier image's lease waits for the GPU. A later call goes
    // on once drop_released has emptied the list.
    if (!upload.retiring.empty()) return;
    const auto description = describe(*d->image);
    if (!description) {
        report.failure = std::string(resource_memory::texts::image_format);
        return;
    }
    auto admitted = resource_memory::admit_stream_image(budget, *description, d->image->pixels.size(), features);
    // Nothing has been stored in upload yet, so after a refusal the next call asks for admission
    // again.
    if (!admitted) {
        report.failure = std::move(admitted).error();
        return;
    }
    const auto handle = images.add(StreamImage{*description, d->image, Sampler{}});
    // Each upload gets a flag of its own, so a store through a copy of an earlier DrawingReady
    // cannot mark this one as ready.
    ready = DrawingReady{handle, std::make_shared<std::atomic<bool>>(false)};
    upload.prepared = Prepared{d->image, std::make_shared<Lease>(std::move(admitted->image)), std::move(admitted->staging)};
}

void mark_ready(const DrawingReady& ready, const gpu::PreparedImages& images) {
    if (ready.image && images.prepared(ready.image->identity())) ready.ready->store(true, std::memory_order_release);
}

}  // namespace prepare

// Carries on through every step after a failure, so that one failed step does not leave the others
// undone, and returns the first failure met.
std::optional<std::string> retire(DrawingAssets assets, SheetAssets& sheet, DrawingUpload& upload,
                                  const completion::GpuCompletion& clock) {
    std::optional<std::string> failure;
    sheet.world.commands().despawn(assets.entity);
    if (auto retired = sheet.publisher.retire_mesh(assets.mesh); !retired) failure = retired.error();
    sheet.images.remove(assets.image);
    sheet.materials.remove(assets.material);
    if (assets.lease) {
        if (auto moved = assets.lease->advance(ResourceLifetime::PendingRelease); !moved && !failure)
            failure = moved.error().message;
    }
    // Frames in flight may still read the image: its memory waits for the GPU even when a step
    // above failed.
    upload.retiring.emplace_back(clock.retire_serial(), std::move(assets.lease));
    return failure;
}

// Brings the scene on screen in line with the request and returns early wherever the work is
// finished or must wait. It relies on prepare having set report.drawing_ready; until that is true
// the previous drawing stays in place.
void sync(const std::optional<ShownScene>& request, bool transition_trace, std::uint8_t transparency,
          const ResourceLedger& budget, bridge::ModelReport& report, DrawingUpload& upload,
          prepare::DrawingReady& ready, SheetAssets& sheet, const completion::GpuCompletion& clock) {
    // False means the failure is already in the report, and the callers below stop there.
    auto retire_into = [&](DrawingAssets assets) {
        if (auto failed = retire(std::move(assets), sheet, upload, clock)) {
            report.failure = std::move(*failed);
            return false;
        }
        return true;
    };
    // 1.
    if (!upload.opacity_applied || upload.last_transparency != transparency) {
        std::vector<engine::Handle<Material>> handles;
        // The handles are gathered first, so that the walk over the materials has ended before any
        // of them is opened for writing.
        for (const auto& [handle, material] : sheet.materials.all()) handles.push_back(handle);
        for (const auto& handle : handles) sheet.materials.get_mut(handle)->opacity = opacity_of(transparency);
        upload.opacity_applied = true;
        upload.last_transparency = transparency;
    }
    const RequestedDrawing* d = drawing_of(request);
    // 2.
    if (d && upload.parked && upload.parked->first.drawing && upload.parked->first.drawing->image == d->image) {
        // Returning to the parked drawing retires the current one first. If that fails the
        // function leaves with the parked drawing untouched and current already empty, so the next
        // call can bring the parked one back.
        if (auto current = std::exchange(upload.current, std::nullopt); current && !retire_into(std::move(*current))) return;
        auto parked = std::move(*upload.parked);
        upload.parked.reset();
        sheet.world.commands().insert(parked.second.entity, engine::Visibility{true});
        upload.current = std::move(parked.second);
        upload.shown = request;
        return;
    }
    // 3.
    if (!transition_trace && upload.parked) {
        // The parked drawing is kept only while a transition is traced. It is taken out of upload
        // before being retired, so a failure is not followed by a second attempt on the same
        // assets.
        auto parked = std::move(*upload.parked);
        upload.parked.reset();
        if (!retire_into(std::move(parked.second))) return;
    }
    // 4.–5.
    if (!report.drawing_ready) return;
    if (same_scene(request, upload.shown)) return;
    // 6.
    if (const RequestedDrawing* shown = drawing_of(upload.shown);
        d && shown && d->image == shown->image && corners_equal(d->placement, shown->placement)) {
        // The picture and its corners are unchanged, so only the scene is recorded; the next call
        // then ends at the same_scene test.
        upload.shown = request;
        return;
    }
    // The shown drawing's image with moved corners: its quad and material are made anew over
    // the image already on the GPU; nothing is uploaded again.
    if (const RequestedDrawing* shown = drawing_of(upload.shown);
        d && shown && d->image == shown->image && upload.current && !upload.prepared) {
        DrawingAssets& current = *upload.current;
        // Queued before anything else is altered, so a refusal leaves the current drawing
        // complete.
        auto mesh = sheet.publisher.queue_mesh(quad(d->placement), budget);
        if (!mesh) {
            report.failure = std::move(mesh).error();
            return;
        }
        const DrawingImage& image = *d->image;
        const auto material = sheet.materials.add(Material{
            sampling::from_placement(d->placement, image.content_width, image.content_height, image.texture_width,
                                     image.texture_height),
            current.image, opacity_of(transparency)});
        sheet.materials.remove(current.material);
        sheet.world.commands().insert(current.entity, engine::Mesh3d{*mesh});
        sheet.world.commands().insert(current.entity, MaterialOf{material});
        const auto old_mesh = std::exchange(current.mesh, *mesh);
        current.material = material;
        upload.shown = request;
        // The old mesh is retired only after the entity has been given the new one. A failure is
        // reported, but the moved drawing is already recorded.
        if (auto retired = sheet.publisher.retire_mesh(old_mesh); !retired) report.failure = retired.error();
        return;
    }
    // 7.–8.
    std::optional<DrawingAssets> fresh;
    if (d) {
        if (!ready.image || !upload.prepared) return;
        Prepared& prepared = *upload.prepared;
        // A refused lease or mesh returns before step 9, so the old drawing stays on screen.
        if (auto moved = prepared.lease->advance(ResourceLifetime::Retained); !moved) {
            report.failure = moved.error().message;
            return;
        }
        auto mesh = sheet.publisher.queue_mesh(quad(d->placement), budget);
        if (!mesh) {
            report.failure = std::move(mesh).error();
            return;
        }
        const DrawingImage& image = *prepared.image;
        // The sampling needs both sizes, because the content may fill only part of the padded
        // texture.
        const auto material = sheet.materials.add(Material{
            sampling::from_placement(d->placement, image.content_width, image.content_height, image.texture_width,
                                     image.texture_height),
            *ready.image, opacity_of(transparency)});
        auto& commands = sheet.world.commands();
        const engine::Entity entity = commands.spawn();
        commands.insert(entity, engine::Mesh3d{*mesh});
        commands.insert(entity, MaterialOf{material});
        commands.insert(entity, engine::Transform{});
        commands.insert(entity, engine::RenderLayers::layer(model_layer));
        commands.insert(entity, NoShadowCaster{});
        commands.insert(entity, Name{std::string(entity_name)});
        commands.insert(entity, engine::Visibility{true});
        Prepared taken = std::move(*upload.prepared);
        upload.prepared.reset();
        (void)taken.staging.advance(ResourceLifetime::PendingRelease);
        // The staging memory has served its purpose but may still be read by the GPU, so it waits
        // for a serial. The image's own lease moves into the new DrawingAssets instead.
        upload.retiring_staging.emplace_back(clock.retire_serial(), std::move(taken.staging));
        fresh = DrawingAssets{*mesh, *ready.image, material, entity, std::move(taken.lease)};
        // Hands ownership of the image to the drawing. If the handle stayed here, the next prepare
        // would find no prepared upload, take the image for an abandoned one and remove it while
        // it is on screen.
        ready.image.reset();
    }
    // 9.
    std::optional<std::string> failure;
    if (auto old = std::exchange(upload.current, std::nullopt)) {
        // During a traced transition the old drawing is hidden and parked with its scene, so step
        // 2 can show it again without an upload. There is room for one only; if the place is
        // taken, the old drawing is retired.
        if (transition_trace && !upload.parked && upload.shown) {
            sheet.world.commands().insert(old->entity, engine::Visibility{false});
            upload.parked.emplace(*upload.shown, std::move(*old));
        } else {
            failure = retire(std::move(*old), sheet, upload, clock);
        }
    }
    // 10. The new drawing is taken in even when the old one's retirement failed, so that nothing
    // placed is lost track of.
    upload.shown = request;
    if (upload.prepared) upload.prepared.reset();
    // When no drawing is requested, fresh is empty and the scene is left without a current
    // drawing.
    upload.current = std::move(fresh);
    if (failure) report.failure = std::move(*failure);
}

}  // namespace korvel_render::model::drawing

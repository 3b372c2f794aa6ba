/*
 * Mirrors the scene's sky visibility volume as an image and carries it to the graphics device. On
 * the main side, sync swaps the stored image when the scene's volume changes, then writes its
 * placement and handle into the section materials. Extract copies the store's change events to the
 * render side, where prepare releases and uploads device images under ids derived from the volume
 * handles. Install registers the stores and places prepare ahead of the engine's asset
 * preparation.
 */
#include "korvel_render/model/section/sky.hpp"

#include "korvel_render/engine/extended_material.hpp"

namespace korvel_render::model::section::sky {

// Dividing before the last multiply keeps the cell count from wrapping round to a matching size.
// An empty grid or a mismatch gives no image: counts of 4, 3 and 2 need exactly 24 values.
std::optional<VolumeImage> image_of(const Volume& volume) {
    const auto [x, y, z] = volume.counts;
    const std::uint64_t xy = std::uint64_t{x} * y;
    if (z != 0 && xy > UINT64_MAX / z) return std::nullopt;
    const std::uint64_t cells = xy * z;
    if (cells == 0 || cells != volume.values.size()) return std::nullopt;
    VolumeImage image;
    image.extent = volume.counts;
    image.data = volume.values;
    return image;
}

SkyRun sync(const bridge::ModelBridge& bridge, VolumeImages& images, SectionMaterials& materials, SectionSkyState& state) {
    SkyRun run;
    const std::shared_ptr<const Volume> current = bridge.scene ? bridge.scene->sky_visibility : nullptr;
    // Compared by pointer; state keeps the volume alive, so its address cannot be reused by a new
    // volume and pass as unchanged.
    if (current != state.volume) {
        if (state.image) images.remove(*state.image);
        state.image.reset();
        if (current)
            if (auto made = image_of(*current)) state.image = images.add(std::move(*made));
        // Recorded even when no image could be made, so an unusable volume is not tried again on
        // each run.
        state.volume = current;
        run.image_changed = true;
    }
    std::array<float, 4> origin{0, 0, 0, 0}, size{0, 0, 0, 0};
    if (state.image && state.volume) {
        const auto& v = *state.volume;
        origin = {v.origin[0], v.origin[1], v.origin[2], v.cell};
        size = {static_cast<float>(v.counts[0]), static_cast<float>(v.counts[1]), static_cast<float>(v.counts[2]), 0};
    }
    for (const auto& [handle, material] : materials.all()) {
        const auto& e = material.extension;
        if (e.sky_origin == origin && e.sky_size == size && e.sky == state.image) continue;
        auto& written = materials.get_mut(handle)->extension;
        written.sky_origin = origin;
        written.sky_size = size;
        written.sky = state.image;
        ++run.written;
    }
    return run;
}

namespace render {

engine::Handle<engine::Image> device_image(const engine::Handle<VolumeImage>& volume) {
    const auto marked = engine::tagged_render_handle(0x534b5956, volume);
    return engine::Handle<engine::Image>::uuid(std::get<engine::AssetUuid>(marked.id));
}

void extract(engine::App& main, engine::App& render) {
    auto* store = main.find<VolumeImages>();
    auto* out = render.find<Extracted>();
    if (!store || !out) return;
    for (const auto& change : store->take_events()) {
        // The value is read now, not when the event was raised: a volume removed since then
        // travels as empty, which prepare takes as a release alone.
        const VolumeImage* value = store->get(change.handle);
        out->changes.emplace_back(change.handle, value ? std::optional<VolumeImage>(*value) : std::nullopt);
    }
}

engine::Result prepare(engine::App& render) {
    auto* extracted = render.find<Extracted>();
    auto* device = render.find<engine::RenderDevice>();
    // Without a device the changes stay queued for a later run.
    if (!extracted || !device || !device->device) return {};
    auto& images = render.get<engine::PreparedImages>();
    std::optional<std::string> failure;
    for (auto& [handle, value] : extracted->changes) {
        const auto id = device_image(handle).identity();
        if (auto it = images.entries.find(id); it != images.entries.end()) {
            if (it->second.id != 0) device->device->release_image(it->second.id);
            images.entries.erase(it);
        }
        if (!value) continue;
        engine::device::ImageData data{resource_memory::TextureFormat::R8Unorm, value->extent[0], value->extent[1],
                                       {std::move(value->data)}};
        data.sampler = engine::device::ImageSampler{!value->clamp_to_edge, value->max_anisotropy, value->lod_min, value->lod_max};
        data.depth = value->extent[2];
        // A failed upload does not stop the others. The first error is returned after the queue is
        // cleared, so the failed volume is not retried until another change event names it.
        if (auto made = device->device->upload_image(data))
            images.entries[id] = {value->extent[0], value->extent[1], 1, *made};
        else if (!failure)
            failure = made.error();
    }
    extracted->changes.clear();
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace render

void install(engine::App& app) {
    if (!app.contains<VolumeImages>()) app.insert(VolumeImages{});
    if (engine::App* render_world = app.render_app()) {
        render_world->insert(render::Extracted{});
        app.add_extractor(render::extract);
        // Before the engine's assets: a section material names the volume's image, and one that
        // finds it missing waits a frame, drawn a frame late with its own new draw kinds then.
        render_world->add_before(engine::Phase::PrepareAssets, engine::steps::prepare_assets,
                                 engine::system("korvel_render::model::section::sky::render::prepare", render::prepare));
    }
}

}  // namespace korvel_render::model::section::sky

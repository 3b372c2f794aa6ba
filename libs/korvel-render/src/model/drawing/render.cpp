// The placed drawing in the render world: its pictures and materials on the device, and its quad
// drawn first among the transparent items of every view that sees the model's layer.
#include <algorithm>

#include "korvel_render/model/drawing.hpp"

namespace korvel_render::model::drawing::render {

namespace ed = engine::device;

namespace {

// Turns the store's events into handle and value pairs. The value is read now, not at the time of
// the event, so two events for one handle both carry its latest state, and a handle with no asset
// left gives nullopt, which prepare_assets treats as a removal. Without a store for T, the list
// stays empty.
template <class T>
void take_changes(engine::App& main, std::vector<std::pair<engine::Handle<T>, std::optional<T>>>& out) {
    auto* store = main.find<engine::Assets<T>>();
    if (!store) return;
    for (const auto& change : store->take_events()) {
        const T* value = store->get(change.handle);
        out.emplace_back(change.handle, value ? std::optional<T>(*value) : std::nullopt);
    }
}

}  // namespace

// Derives the id under which a drawing material is entered among the standard materials.
// prepare_assets and queue both call it, so the mapping has to depend on the handle alone, or the
// phase items would name entries that do not exist.
engine::Handle<engine::StandardMaterial> phase_material(const engine::Handle<Material>& material) {
    const gpu::AssetId id = material.identity();
    // Drawing materials are strong handles: a 32-bit index and generation.
    engine::AssetUuid bytes{0xD7, 0x1A, 0x5E, id.form};
    // Most significant byte first: a high word of 0x01020304 fills bytes 4 to 7 with 01 02 03 04.
    // The low word fills bytes 8 to 15 in the same way, so different words never give the same
    // uuid.
    for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(4 + k)] = static_cast<std::uint8_t>(id.high >> (8 * (3 - k)));
    for (int k = 0; k < 8; ++k) bytes[static_cast<std::size_t>(8 + k)] = static_cast<std::uint8_t>(id.low >> (8 * (7 - k)));
    return engine::Handle<engine::StandardMaterial>::uuid(bytes);
}

// Cuts the one run of pixels into a byte vector for each mip level, largest first. An unknown
// format or a missing source is refused before any size is computed.
std::expected<ed::ImageData, std::string> image_data(const StreamImage& image) {
    const auto& d = image.description;
    const auto block = resource_memory::block_layout(d.format);
    if (!block || !image.source) return std::unexpected(std::string(resource_memory::texts::image_format));
    ed::ImageData data{d.format, d.width, d.height, {}};
    data.sampler = ed::ImageSampler{!image.sampler.clamp, image.sampler.anisotropy, image.sampler.lod_min, image.sampler.lod_max};
    const auto& pixels = image.source->pixels;
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < d.levels; ++i) {
        const std::uint64_t w = std::max<std::uint64_t>(d.width >> i, 1), h = std::max<std::uint64_t>(d.height >> i, 1);
        // Sizes round up to whole blocks. With 4x4 blocks of 16 bytes, a 10x6 level takes 3 x 2
        // blocks, 96 bytes, and the 5x3 level after it 2 x 1 blocks, 32 bytes.
        const std::uint64_t bytes = (w + block->width - 1) / block->width * ((h + block->height - 1) / block->height) * block->bytes;
        // Compared with what is left instead of adding to the offset: at never passes the size, so
        // the subtraction cannot wrap.
        if (bytes > pixels.size() - at) return std::unexpected(std::string(resource_memory::texts::image_payload));
        data.levels.emplace_back(pixels.begin() + static_cast<std::ptrdiff_t>(at), pixels.begin() + static_cast<std::ptrdiff_t>(at + bytes));
        at += bytes;
    }
    // The payload has to be used up exactly; left-over bytes are an error just as missing ones
    // are, and so is a description with zero levels.
    if (at != pixels.size() || data.levels.empty()) return std::unexpected(std::string(resource_memory::texts::image_payload));
    return data;
}

// Copies what the render side needs into a fresh Extracted. Images and materials are lists of
// changes, whereas the items are the full set of visible drawings at this call.
void extract(engine::App& main, engine::App& render) {
    Extracted out;
    take_changes(main, out.images);
    take_changes(main, out.materials);
    const auto& world = main.world();
    for (engine::Entity e : world.query<engine::Mesh3d, MaterialOf>()) {
        // An entity without a Visibility component counts as visible; a missing Transform or
        // RenderLayers likewise leaves the item's default in place.
        if (const auto* v = world.get<engine::Visibility>(e); v && !v->visible) continue;
        Item item{e, world.get<engine::Mesh3d>(e)->mesh, world.get<MaterialOf>(e)->material};
        if (const auto* t = world.get<engine::Transform>(e)) item.model = t->matrix;
        if (const auto* layers = world.get<engine::RenderLayers>(e)) item.layers = layers->mask;
        out.items.push_back(item);
    }
    render.insert(std::move(out));
}

// Brings the device in step with the extracted changes: release changed materials, replace images,
// then build the materials whose image is ready. One failed asset does not stop the others; the
// first failure's text is returned at the end.
engine::Result prepare_assets(engine::App& render) {
    auto* extracted = render.find<Extracted>();
    auto* device = render.find<engine::RenderDevice>();
    if (!extracted || !device || !device->device) return {};
    ed::Device& dev = *device->device;
    auto& prepared = render.get<PreparedDrawings>();
    auto& materials = render.get<engine::PreparedMaterials>();
    std::optional<std::string> failure;
    auto keep_failure = [&](std::string text) {
        if (!failure) failure = std::move(text);
    };
    // Materials go before the images they name.
    for (const auto& [handle, value] : extracted->materials) {
        const auto phase = phase_material(handle).identity();
        if (auto it = prepared.materials.find(handle.identity()); it != prepared.materials.end()) {
            dev.release_material(it->second.id);
            prepared.materials.erase(it);
            materials.entries.erase(phase);
        }
        // A value still waiting from earlier is out of date once its material changes. The new
        // value, if there is one, joins the waiting list after the images are done.
        prepared.waiting.erase(handle);
    }
    for (const auto& [handle, value] : extracted->images) {
        if (auto it = prepared.images.find(handle.identity()); it != prepared.images.end()) {
            dev.release_image(it->second);
            prepared.images.erase(it);
        }
        // A removed image ends here, with its device copy already released.
        if (!value) continue;
        auto data = image_data(*value);
        if (!data) {
            keep_failure(data.error());
            continue;
        }
        if (auto made = dev.upload_image(*data))
            prepared.images[handle.identity()] = *made;
        else
            keep_failure(made.error());
    }
    for (const auto& [handle, value] : extracted->materials)
        if (value) prepared.waiting.insert_or_assign(handle, *value);
    // Iterates over a copy, because the body erases from the waiting list.
    for (const auto& [handle, value] : std::map(prepared.waiting)) {
        auto image = prepared.images.find(value.image.identity());
        // The image may arrive in a later frame, so the material stays in the waiting list and is
        // tried again at each call.
        if (image == prepared.images.end()) continue;
        prepared.waiting.erase(handle);
        ed::MaterialData data;
        const float opacity = std::clamp(value.opacity, 0.0f, 1.0f);
        data.base_colour = {1, 1, 1, opacity};
        data.base_colour_texture = image->second;
        data.alpha_mode = ed::AlphaMode::Blend;
        data.double_sided = !Material::pipeline.cull_faces;
        const auto bytes = sampling::block(value.sheet, opacity);
        data.block.assign(bytes.begin(), bytes.end());
        data.depth_compare = ed::DepthCompare::Greater;
        if (auto made = dev.upload_material(data)) {
            prepared.materials[handle.identity()] = {*made};
            // Entered a second time under the phase id, the one that queue writes into its items.
            // Both entries go together when the material changes.
            materials.entries[phase_material(handle).identity()] = {*made, true};
        } else {
            keep_failure(made.error());
        }
    }
    // The changes are used up here, even after a failure, so another call does not upload them
    // again. The items stay, as queue still has to read them.
    extracted->images.clear();
    extracted->materials.clear();
    if (failure) return std::unexpected(*failure);
    return {};
}

// Adds the drawings to the transparent phase of the views that share a layer with them. It relies
// on the entries made by prepare_assets, so it has to run after it.
engine::Result queue(engine::App& render) {
    const auto* extracted = render.find<Extracted>();
    if (!extracted || extracted->items.empty()) return {};
    auto& cache = render.get<engine::PipelineCache>();
    const auto& meshes = render.get<engine::PreparedMeshes>();
    const auto& prepared = render.get<PreparedDrawings>();
    auto& transparent = render.get<engine::TransparentPhases>();
    const engine::CachedPipelineId program = cache.queue(sampling::pipeline());
    for (const auto& view : render.get<engine::ExtractedViews>().views) {
        std::vector<engine::PhaseItem> first;
        for (const auto& item : extracted->items) {
            if ((item.layers & view.layers) == 0) continue;
            // A drawing is left out until both its mesh and its material are on the device.
            if (!meshes.entries.contains(item.mesh.identity()) || !prepared.materials.contains(item.material.identity())) continue;
            // Depth test greater with writes: the model behind an opaque drawing is hidden.
            first.push_back({item.entity, program, item.mesh, phase_material(item.material), item.model, true});
        }
        if (first.empty()) continue;
        // A depth bias of −∞: before every other transparent item of the view.
        auto& items = transparent.views[view.camera];
        // Inserted as one block at the front, which keeps the drawings in their extracted order
        // among themselves.
        items.insert(items.begin(), first.begin(), first.end());
    }
    return {};
}

}  // namespace korvel_render::model::drawing::render

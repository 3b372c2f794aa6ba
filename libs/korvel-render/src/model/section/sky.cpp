#include "korvel_render/model/section/sky.hpp"

namespace korvel_render::model::section::sky {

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
    if (current != state.volume) {
        if (state.image) images.remove(*state.image);
        state.image.reset();
        if (current)
            if (auto made = image_of(*current)) state.image = images.add(std::move(*made));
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

}  // namespace korvel_render::model::section::sky

// Whether the model target holds a complete frame of its current content.
#include <limits>

#include "korvel_render/model/target.hpp"

namespace korvel_render::model::target {

namespace {

using engine::PhaseItem;

template <class Phases>
bool all_ready(const Phases& phases, const engine::PipelineCache& cache) {
    // A view with no items, or a phase with no views, passes as ready, so callers that need
    // something drawn must test item_count themselves. The first item without a ready pipeline
    // ends the walk.
    for (const auto& [view, items] : phases.views)
        for (const PhaseItem& item : items)
            if (!cache.ready_render_pipeline(item.pipeline)) return false;
    return true;
}

bool on_gpu(const gpu::PreparedImages& images, const engine::Handle<engine::Image>& image) {
    return images.prepared(image.identity());
}

}  // namespace

// Looks the resources up in a fixed order and names the first one that is absent. mark_ready
// dereferences these pointers without a null test, so it relies on a successful fetch.
std::expected<ReadyPhases, std::string> ReadyPhases::fetch(engine::App& render) {
    auto missing = [](std::string_view field) {
        return std::unexpected("model::target::ReadyPhases::" + std::string(field) + " is not available");
    };
    ReadyPhases p;
    if (!(p.opaque = render.find<engine::OpaquePhases>())) return missing("opaque");
    if (!(p.transparent = render.find<engine::TransparentPhases>())) return missing("transparent");
    if (!(p.depth = render.find<engine::DepthPhases>())) return missing("depth");
    if (!(p.shadows = render.find<engine::ShadowPhases>())) return missing("shadows");
    if (!(p.materials = render.find<engine::PreparedMaterials>())) return missing("materials");
    if (!(p.completion = render.find<completion::GpuCompletion>())) return missing("completion");
    return p;
}

// Each gate returns without changing anything, so a later call simply tries again from the top.
// Passing step 9 sets presented; the steps after it serve the resident request alone.
void mark_ready(const ModelTarget* target, const gpu::PreparedImages& images, const engine::PipelineCache& cache,
                const ReadyPhases& phases) {
    // 1.
    if (!target || !target->active->load(std::memory_order_acquire)) return;
    // 2.
    if (!on_gpu(images, target->image)) return;
    for (const auto& image : target->atmosphere_images)
        if (!on_gpu(images, image)) return;
    if (target->skybox && !on_gpu(images, *target->skybox)) return;
    if (target->sky_images && (!on_gpu(images, target->sky_images->first) || !on_gpu(images, target->sky_images->second)))
        return;
    // 3.
    if (target->atmosphere_pending || target->maps_missing) return;
    // 4.
    if (target->environment_maps &&
        (!on_gpu(images, target->environment_maps->first) || !on_gpu(images, target->environment_maps->second)))
        return;
    // 5.
    if (cache.waiting() > 0) return;
    // 6.
    if (!all_ready(*phases.transparent, cache)) return;
    // 7.
    const std::size_t opaque_items = phases.opaque->item_count();
    // An empty opaque phase is accepted if there are transparent items or a resident request. With
    // 0 opaque items, 0 transparent items and no request there is nothing to show, and presented
    // stays as it was.
    if (opaque_items == 0) {
        if (!target->resident && phases.transparent->item_count() == 0) return;
    } else if (!all_ready(*phases.opaque, cache)) {
        return;
    }
    // 8.
    if (opaque_items > 0 && phases.depth->item_count() == 0) return;
    if (!all_ready(*phases.depth, cache)) return;
    // 9.
    target->presented->store(true, std::memory_order_release);
    // 10.
    if (!target->resident) return;
    // Shadow pipelines are tested after presented is stored, so slow ones delay the resident
    // request but not the frame.
    if (!all_ready(*phases.shadows, cache)) return;
    auto& request = *target->resident;
    // Zero means no serial has been assigned yet. Once one is stored, later calls leave it alone.
    if (request.serial.load(std::memory_order_acquire) != 0) return;
    if (phases.completion->pipeline_failure()) return;
    for (const auto& image : request.images)
        if (!images.prepared(image)) return;
    for (const auto& material : request.materials)
        if (!phases.materials->contains(material)) return;
    // The request waits for the submission after the latest one counted: with 41 submitted, the
    // serial is 42.
    const std::uint64_t serial = completion::saturating_add(phases.completion->submitted->load(std::memory_order_acquire), 1);
    request.serial.store(serial, std::memory_order_release);
    phases.completion->raise_wake(serial);
}

}  // namespace korvel_render::model::target

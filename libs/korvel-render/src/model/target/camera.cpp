// The model camera and the target image kept in step with the admitted reservation.
#include "korvel_render/model/target.hpp"

namespace korvel_render::model::target::camera {

namespace {

using engine::Handle;
using engine::Image;

// 2, 4 and 8 samples are offered; every other count turns multisampling off.
std::uint32_t samples_for(std::uint32_t reserved) {
    // A count of 3 or 16 gives 1, not the nearest offered count.
    return reserved == 2 || reserved == 4 || reserved == 8 ? reserved : 1;
}

}  // namespace

// Applies the admitted reservation to the one ModelCamera entity and decides which image the
// report shows. It reads memory.target, so fixed_memory::sync has to run first for a new
// reservation to take effect in the same frame. A missing or ambiguous camera entity is returned
// as an error before anything changes.
engine::Result sync(bridge::ModelReport& report, ModelTarget& target, engine::Assets<Image>& images,
                    const bridge::ModelBridge& bridge, const fixed_memory::FixedMemory& memory, engine::World& world) {
    // 1.
    auto found = engine::single<ModelCamera, engine::Camera>(world, "model::target::camera::sync::ModelCamera");
    if (!found) return std::unexpected(found.error());
    const engine::Entity e = *found;
    auto& camera = *world.get<engine::Camera>(e);

    // 2.
    std::optional<Handle<Image>> skybox;
    if (const auto* s = world.get<engine::Skybox>(e)) skybox = s->image;
    // Any change, including a skybox that appears or goes, makes the picture already drawn out of
    // date.
    if (skybox != target.skybox) {
        target.skybox = skybox;
        target.clear_presented();
    }

    // 3.
    if (!memory.target) {
        // Without a reservation nothing may draw into the target or show it, so the camera, the
        // shared flag, the image and the report are all cleared together. The handle in
        // target.image stays and is filled again after the next grant.
        camera.active = false;
        camera.target = engine::RenderTarget{std::nullopt, 1, 1, 1.0f};
        target.active->store(false, std::memory_order_release);
        target.clear_presented();
        images.remove(target.image);
        report.image.reset();
        return {};
    }

    // 4.1
    const auto& config = memory.target->config;
    const engine::Msaa msaa{samples_for(config.samples)};
    const auto* current = world.get<engine::Msaa>(e);
    if (!current || *current != msaa) {
        world.insert(e, msaa);
        target.clear_presented();
    }
    // 4.2
    const bool active = bridge.scene && (bridge.view_active || bridge.transition_trace) && !report.pause;
    // A pause in the report stops drawing even though the reservation is still held.
    camera.active = active;
    target.active->store(active, std::memory_order_release);
    // 4.3
    if (active) {
        // The image is made on first use and again after the branch without a reservation removed
        // it. New contents are undefined as a picture of the model, hence the cleared mark.
        if (!images.contains(target.image)) {
            auto made = images.insert(target.image, Image{config.width, config.height, true, {}});
            if (!made) return std::unexpected(made.error());
            target.clear_presented();
        }
        const Image* image = images.get(target.image);
        if (!image) return std::unexpected(std::string("Missing model target"));
        // The read-only lookup comes first, so mutable access is taken only when the size really
        // differs.
        if (image->width != config.width || image->height != config.height) {
            Image* resized = images.get_mut(target.image);
            resized->width = config.width;
            resized->height = config.height;
            target.clear_presented();
        }
        if (camera.target.image != target.image) camera.target = engine::RenderTarget{target.image, 1, 1, 1.0f};
    }
    // 4.4
    const bool presented = target.is_presented();
    const bool same = bridge.scene && report.presented_scene && report.presented_scene == bridge.scene;
    std::optional<Handle<Image>> shown;
    if (bridge.transition_trace) {
        // During a transition trace a scene with instance bounds is shown only if it is itself the
        // presented one; the target's own mark is enough just for scenes without bounds. Outside a
        // trace either sign will do.
        if (bridge.scene && (same || (!bridge.scene->instance_bounds && presented))) shown = target.image;
    } else if (bridge.scene && (same || presented)) {
        shown = target.image;
    }
    report.image = shown;
    // 4.5
    if (camera.active && (bridge.transition_trace || !presented)) report.redraw_after = std::chrono::nanoseconds{0};
    return {};
}

}  // namespace korvel_render::model::target::camera

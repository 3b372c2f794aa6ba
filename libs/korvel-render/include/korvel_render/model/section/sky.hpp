#pragma once
// The section sky (`model::section::sky::sync`): the scene's sky-visibility volume becomes one 3D
// image per volume object, and every section material is given the image and its placement.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "korvel_app/model/sky_visibility.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/section/material.hpp"

namespace korvel_render::model::section::sky {

using Volume = korvel_app::model::sky_visibility::SkyVisibilityVolume;

// A 3D image for the renderer only: one mip level of single-channel 8-bit unsigned normalised
// cells (x fastest, then y, then z), sampled with linear filtering in every direction, clamped to
// the edge, no comparison, anisotropy 1, levels of detail 0 to 32.
struct VolumeImage {
    std::array<std::uint32_t, 3> extent{};
    ImageFormat format = ImageFormat::R8Unorm;
    std::uint32_t levels = 1;
    std::vector<std::uint8_t> data;
    bool clamp_to_edge = true;
    bool linear = true;
    std::uint32_t max_anisotropy = 1;
    float lod_min = 0.0f;
    float lod_max = 32.0f;
};
using VolumeImages = engine::Assets<VolumeImage>;

struct SectionSkyState {
    std::optional<engine::Handle<VolumeImage>> image;
    std::shared_ptr<const Volume> volume;  // compared by identity
};

// The image of a volume: none when its cell count is zero, does not fit in 64 bits, or differs
// from its data length.
std::optional<VolumeImage> image_of(const Volume& volume);

struct SkyRun {
    bool image_changed = false;
    std::size_t written = 0;  // section materials written
};

// One run: a new volume object replaces the image; every section material whose volume fields
// differ from the wanted ones is written, the others are left untouched.
SkyRun sync(const bridge::ModelBridge& bridge, VolumeImages& images, SectionMaterials& materials, SectionSkyState& state);

// ---- The render world ----
namespace render {
// The image-store identity under which the render world holds a volume's device image (marked as
// a volume's, so it never names an image of the store).
engine::Handle<engine::Image> device_image(const engine::Handle<VolumeImage>& volume);
struct Extracted {
    std::vector<std::pair<engine::Handle<VolumeImage>, std::optional<VolumeImage>>> changes;
};
// Main world to render world: the volume store's changes.
void extract(engine::App& main, engine::App& render);
// Render world, after the engine's asset preparation: each changed volume's device image is made
// again (a removed one released), so section materials naming it can be prepared.
engine::Result prepare(engine::App& render);
}  // namespace render

// The volumes' store, their extraction and their preparation in the render world.
void install(engine::App& app);

}  // namespace korvel_render::model::section::sky

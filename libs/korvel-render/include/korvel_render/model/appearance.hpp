#pragma once
// A model's appearance on the GPU: its texture images made a few at a time, one standard material
// per appearance material by fixed conversion rules (with a blended companion, an untextured
// variant and one grey fallback), and shading re-applied when the view's settings change.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/model/scene.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"

namespace korvel_render::model::appearance {

using korvel_vuve::model::ModelMaterial;

namespace limits {
inline constexpr std::size_t textures_per_frame = 128;
inline constexpr std::uint64_t bytes_per_frame = 8'388'608;
inline constexpr float mask_cutoff = 0.9f;
}  // namespace limits

// A rectangle of an atlas texture that belongs to one material.
struct AtlasRegion {
    std::array<std::uint32_t, 4> rect{};
    std::uint32_t levels = 1;
    std::uint32_t sampling = 0;
    bool operator==(const AtlasRegion&) const = default;
};

// The opaque alpha mode a texture's alpha asks for.
enum class OpaqueMode : std::uint8_t { Opaque, Mask, Blend };

// The parts of the conversion, exposed for the tests and the batching's reflective test.
struct Shading {
    float roughness = 0.9f;
    float reflectance = 0.0f;
    float metallic = 0.0f;
    bool specular_counts = false;
};
// The specular term counts with a colour whose largest component is above 0 and opacity ≥ 1.
Shading shading(const ModelMaterial& material, bool enhanced);

// The engine material of an appearance material with base colour `colour` (sRGB with alpha).
engine::StandardMaterial convert(const ModelMaterial& material, std::array<float, 4> colour,
                                 std::optional<engine::Handle<engine::Image>> texture, OpaqueMode mode, bool enhanced);

// sRGB to linear, per channel.
float linear_from_srgb(float value);

struct MaterialSet {
    engine::Handle<engine::StandardMaterial> main;
    std::optional<engine::Handle<engine::StandardMaterial>> companion;
    engine::Handle<engine::StandardMaterial> untextured;
    std::optional<AtlasRegion> region;
};

struct AppearanceState {
    // One per appearance texture image, in order; none for a texture that cannot be sampled.
    std::vector<std::optional<engine::Handle<engine::Image>>> images;
    std::size_t done = 0;             // textures made so far
    std::size_t made = 0;             // images made
    std::vector<MaterialSet> sets;    // one per appearance material once built
    std::optional<engine::Handle<engine::StandardMaterial>> fallback;
    std::uint8_t detail = 0;
    bool mipmaps = true;
    bool refreshing = false;          // the images are being rebuilt for new settings
    bool built = false;
    bool enhanced = false;
    std::uint64_t texture_uploads = 0;
    std::uint64_t texture_bytes = 0;
};

struct Settings {
    std::uint8_t detail = 0;
    bool mipmaps = true;
    bool enhanced = false;
    std::uint32_t max_side = 8'192;
};

// Makes (or, after a change of detail or mipmaps, rebuilds in place) the next textures, at most
// 128 and 8 MiB a frame (the first of a frame always goes); builds the materials once all are
// made. Gives whether the appearance is ready, or the failure of a texture.
std::expected<bool, std::string> upload_textures(AppearanceState& state, const korvel_app::model::scene::Scene& scene,
                                                 const Settings& settings, engine::Assets<engine::Image>& images,
                                                 engine::Assets<engine::StandardMaterial>& materials);

// Builds the fallback and one set per appearance material.
void build_materials(AppearanceState& state, const korvel_app::model::scene::Scene& scene, bool enhanced,
                     engine::Assets<engine::StandardMaterial>& materials);

// Re-applies enhanced shading; a material is touched only when a value differs.
void update_shading(AppearanceState& state, const korvel_app::model::scene::Scene& scene, bool enhanced,
                    engine::Assets<engine::StandardMaterial>& materials);

// Removes every image and material of the state from the stores, leaving it empty.
void release(AppearanceState& state, engine::Assets<engine::Image>& images,
             engine::Assets<engine::StandardMaterial>& materials);

// The material a mesh draws with: its material's set (the untextured variant for geometry without
// coordinates), else the fallback; none before the fallback exists.
struct Choice {
    engine::Handle<engine::StandardMaterial> material;
    std::optional<engine::Handle<engine::StandardMaterial>> companion;
    std::optional<AtlasRegion> region;
};
std::optional<Choice> material_for(const AppearanceState& state, const korvel_app::model::scene::SceneBatch& batch);

}  // namespace korvel_render::model::appearance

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
#include "korvel_content/model_textures.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/upload_receipt.hpp"

namespace korvel_render::model::appearance {

using korvel_vuve::model::ModelMaterial;

namespace limits {
inline constexpr std::size_t textures_per_frame = 128;
inline constexpr std::uint64_t bytes_per_frame = 8'388'608;
inline constexpr float mask_cutoff = 0.9f;
}  // namespace limits

namespace texts {
inline constexpr std::string_view missing_plan = "Missing resident texture plan";
inline constexpr std::string_view not_admitted = "Resident model texture cannot be admitted: ";
inline constexpr std::string_view mip_overflow = "Image mip count overflow";
inline constexpr std::string_view missing_mip = "Missing source mip";
inline constexpr std::string_view inconsistent_plan = "Model scene data is inconsistent: resident texture plan ";
}  // namespace texts

namespace limits {
inline constexpr std::size_t free_receipt_slots = 2;  // a resident admission leaves one for the meshes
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

// One admitted resident texture: its image and the memory it holds. The image lease is reserved
// while the upload is in flight and resident once it is done; the staging rows are given back
// then; the host copy (the upload data the image store keeps) lives as long as the image.
struct ResidentImage {
    engine::Handle<engine::Image> image;
    korvel_content::reservation::Lease image_lease;
    std::optional<korvel_content::reservation::Lease> staging;
    std::optional<korvel_content::reservation::Lease> host_copy;
    std::shared_ptr<upload_receipt::UploadReceipt> receipt;  // while the upload is in flight
    std::uint64_t device_bytes = 0;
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
    // Resident textures admitted, in plan order (their images are `images`), and those of replaced
    // appearances that wait for the GPU, under their retire serials.
    std::vector<ResidentImage> resident;
    std::vector<std::pair<std::uint64_t, std::vector<ResidentImage>>> retiring;

    // The GPU bytes of the admitted resident textures.
    std::uint64_t resident_bytes() const;
    // Whether an admitted resident texture's upload is still in flight.
    bool resident_in_flight() const;
};

struct Settings {
    std::uint8_t detail = 0;
    bool mipmaps = true;
    bool enhanced = false;
    std::uint32_t max_side = 8'192;
    // The compressed formats the device samples; a format outside them is refused.
    gpu::FeatureBits features = ~gpu::FeatureBits{0};
};

// Makes (or, after a change of detail or mipmaps, rebuilds in place) the next textures, at most
// 128 and 8 MiB a frame (the first of a frame always goes); builds the materials once all are
// made. Gives whether the appearance is ready, or the failure of a texture.
std::expected<bool, std::string> upload_textures(AppearanceState& state, const korvel_app::model::scene::Scene& scene,
                                                 const Settings& settings, engine::Assets<engine::Image>& images,
                                                 engine::Assets<engine::StandardMaterial>& materials);

// ---- Resident textures ----

using korvel_content::model_textures::PreparedTexture;
using korvel_content::model_textures::ResidentSlot;
using korvel_content::model_textures::ResidentTexturePlan;

// Where the resident admission takes its memory and places its receipts.
struct ResidentContext {
    const korvel_content::reservation::ResourceLedger& ledger;
    upload_receipt::UploadReceipts& slots;
};

// Admits the scene's resident textures one by one, starting with the first not yet admitted:
// stops (more frames) once 8 MiB were admitted this frame or fewer than 2 of the 32 receipt slots
// are free. Each: base level min(levels − 1, detail), its levels re-laid out to whole blocks of
// the block-aligned extent, the host copy (category 5), the image and its staging (stream image
// admission), a receipt of one dependency in a free slot. A texture that cannot be admitted waits
// while another's upload is in flight, else fails with "Resident model texture cannot be
// admitted: " and the problem. With every texture admitted the materials are built. Without a
// plan: "Missing resident texture plan".
std::expected<bool, std::string> admit_textures(AppearanceState& state, const korvel_app::model::scene::Scene& scene,
                                                const Settings& settings, ResidentContext& context,
                                                engine::Assets<engine::Image>& images,
                                                engine::Assets<engine::StandardMaterial>& materials);

// Every frame: an admitted texture whose receipt carries a serial within the release limit has
// its image lease moved to the resident stage, its staging given back and its receipt dropped (a
// ledger failure is returned); retiring entries within the release limit are dropped.
std::expected<void, std::string> complete_uploads(AppearanceState& state, const completion::GpuCompletion& clock);

// When the appearance is replaced: every admitted texture's leases move to the retiring stage
// and the list waits under `submitted` + 2 (`wake_at` raised to it).
void retire_textures(AppearanceState& state, const completion::GpuCompletion& clock);

// The material's region of its slot's texture: base level t = min(slot levels − 1, detail), the
// rectangle shifted by t (sides at least 1), the slot's levels from t with mipmaps (else 1) and
// the texture's sampling flags; none when it says nothing new (no flags, the whole block-aligned
// texture at t and, with mipmaps, the texture's own levels from its base).
std::optional<AtlasRegion> atlas_region(const ResidentSlot& slot, const PreparedTexture& texture, std::uint8_t detail,
                                        bool mipmaps);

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

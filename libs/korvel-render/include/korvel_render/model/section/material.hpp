#pragma once
// The section material: the engine's standard material extended by `Section`, which a model
// surface wears when it is cut by the section plane, reads its colour from a region of an atlas,
// is a glass pane, is a zone fill, or darkens its specular reflection by the sky-visibility
// volume. This header holds the extension's fields, its 112-byte uniform block, its
// specialisation key and shader definitions, the shader identities, the specialisation of a
// pipeline built for it, and the building of its bind group.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/extended_material.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/appearance.hpp"

namespace korvel_render::model::section {

namespace sky {
struct VolumeImage;
}

// x, y: the region's origin in texels of the atlas's level 0; z, w: its size there. `levels`
// mip levels hold it; `sampling` bit 0 exchanges red and blue back, bit 1 takes alpha as 1.
using AtlasRegion = appearance::AtlasRegion;

struct Section {
    static constexpr std::uint32_t tag = 0x53454354;  // the extension's mark in render identities

    std::array<float, 4> plane{0, 0, 0, 1};  // kept where plane · (p, 1) ≥ 0; (0, 0, 0, 1) keeps all
    std::optional<AtlasRegion> region;
    bool zone_fill = false;
    bool glazing = false;
    bool enhanced = false;
    std::optional<engine::Handle<engine::Image>> atlas;
    std::array<float, 3> daylight{0, 0, 0};
    std::array<float, 4> mirror_plane{0, 0, 0, 0};
    std::optional<engine::Handle<engine::Image>> mirror;
    std::array<float, 4> sky_origin{0, 0, 0, 0};
    std::array<float, 4> sky_size{0, 0, 0, 0};  // cells along x, y, z; x ≤ 0: no volume
    std::optional<engine::Handle<sky::VolumeImage>> sky;  // the sky-visibility volume
    bool operator==(const Section&) const = default;
};

// The section material store's asset and the component of a draw wearing one.
using SectionMaterial = engine::ExtendedMaterial<Section>;
using SectionMeshMaterial = engine::ExtendedMeshMaterial<Section>;
using SectionMaterials = engine::Assets<SectionMaterial>;

// ---- The uniform block ----------------------------------------------------------------------

inline constexpr std::size_t section_data_bytes = 112;
using SectionData = std::array<std::uint8_t, section_data_bytes>;

// The block at binding 50: plane at 0, the region's rect at 16, levels at 32, sampling at 36,
// enhanced (1 or 0) at 40, daylight at 48, mirror plane at 64, sky origin at 80, sky size at 96;
// little-endian, everything else zero.
SectionData section_data(const Section& section);

// ---- Specialisation -------------------------------------------------------------------------

struct SectionKey {
    bool region = false;
    bool zone_fill = false;
    bool glazing = false;
    bool operator==(const SectionKey&) const = default;
    auto operator<=>(const SectionKey&) const = default;
    // The three flags as bytes, in order.
    std::array<std::uint8_t, 3> bytes() const {
        return {static_cast<std::uint8_t>(region), static_cast<std::uint8_t>(zone_fill), static_cast<std::uint8_t>(glazing)};
    }
};
SectionKey key_of(const Section& section);

namespace definitions {
inline constexpr std::string_view atlas_region = "TAVLIX_ATLAS_REGION";
inline constexpr std::string_view zone_fill = "TAVLIX_ZONE_FILL";
inline constexpr std::string_view glazing = "TAVLIX_GLAZING";
}  // namespace definitions

// A boolean shader definition.
struct ShaderDefinition {
    std::string name;
    bool value = true;
    bool operator==(const ShaderDefinition&) const = default;
};
// The definitions of the set flags, in the order region, zone fill, glazing.
std::vector<ShaderDefinition> definitions_of(const SectionKey& key);

namespace shaders {
inline constexpr std::string_view section = "embedded://korvel/render/model/section.wesl";
inline constexpr std::string_view section_depth = "embedded://korvel/render/model/section_depth.wesl";
inline constexpr std::string_view entry = "fragment";
}  // namespace shaders

// The fixed identity of a shader asset named by its path.
engine::Handle<engine::Shader> shader_handle(std::string_view path);

// A pipeline as the material's specialisation sees it: shaders named by their asset path.
struct ShaderStage {
    std::string shader;
    std::string entry;
    std::vector<ShaderDefinition> definitions;
    bool colour_targets = true;
    bool operator==(const ShaderStage&) const = default;
};
struct PipelineSpec {
    ShaderStage vertex;
    std::optional<ShaderStage> fragment;  // a depth-only pipeline may have none
    bool operator==(const PipelineSpec&) const = default;
};
enum class Pass : std::uint8_t { Main, Prepass };

// The fragment stage the material puts in place of the standard one: section.wesl in the main
// pass, section_depth.wesl in the prepass, entry point `fragment`.
ShaderStage fragment_stage(Pass pass);
// Applied to every pipeline built for the material: a pipeline without a fragment stage gets
// section_depth's (the vertex stage's definitions, no colour targets), so cut-away fragments never
// write depth; then the set flags' definitions are appended to the fragment stage's, in order.
void specialise(PipelineSpec& pipeline, const SectionKey& key);

// ---- The bind group -------------------------------------------------------------------------

namespace bindings {
inline constexpr std::uint32_t section_data = 50;
inline constexpr std::uint32_t region_texture = 51;
inline constexpr std::uint32_t mirror_texture = 52;
inline constexpr std::uint32_t mirror_sampler = 53;
inline constexpr std::uint32_t sky_volume = 54;
inline constexpr std::uint32_t sky_sampler = 55;
}  // namespace bindings

// What a prepared GPU image samples as.
enum class SampleType : std::uint8_t { FilterableFloat, UnfilterableFloat, Depth, Sint, Uint, None };
std::string_view name_of(SampleType type);

// The formats a GPU image of the section's bindings may have.
enum class ImageFormat : std::uint8_t {
    R8Unorm,
    Rgba8Unorm,
    Rgba8Srgb,
    Rgba16Float,
    R32Float,
    Rgba32Float,
    R32Uint,
    R8Sint,
    Depth32Float,
    Depth24Stencil8,
};
// How the format samples; 32-bit float formats are filterable only where the device filters them.
// A combined depth and stencil format has no single sample type.
SampleType sample_type(ImageFormat format, bool float32_filterable);

struct PreparedImage {
    std::uint64_t id = 0;  // the device image
    ImageFormat format = ImageFormat::Rgba8Srgb;
};
// The engine's fallback images bound where an image field is absent.
struct Fallbacks {
    PreparedImage d2;
    PreparedImage d3;
};

struct BindGroup {
    SectionData data{};                     // binding 50
    std::uint64_t region_texture = 0;       // 51
    std::uint64_t mirror_texture = 0;       // 52, sampled by 53
    std::uint64_t sky_volume = 0;           // 54, sampled by 55
};

// The bind group is to be built again on the next update: an image is not prepared yet.
struct RetryNextUpdate {
    bool operator==(const RetryNextUpdate&) const = default;
};
// A sampler binding meets an image that does not sample as filterable float.
struct InvalidSamplerType {
    std::uint32_t binding = 0;
    SampleType found = SampleType::None;
    SampleType expected = SampleType::FilterableFloat;
    bool operator==(const InvalidSamplerType&) const = default;
    std::string message() const;
};
using BindGroupError = std::variant<RetryNextUpdate, InvalidSamplerType>;

using ImageLookup = std::function<std::optional<PreparedImage>(const engine::Handle<engine::Image>&)>;
using VolumeLookup = std::function<std::optional<PreparedImage>(const engine::Handle<sky::VolumeImage>&)>;

// Always the six-binding layout (the GL context offers no bindless textures). Images are taken in
// the order sky (55, 54), mirror (53, 52), atlas (51); the uniform block comes last.
std::expected<BindGroup, BindGroupError> build_bind_group(const Section& section, const ImageLookup& prepared,
                                                          const VolumeLookup& volumes, const Fallbacks& fallbacks,
                                                          bool float32_filterable);

// ---- Installation ---------------------------------------------------------------------------

// The engine's support for `Section` (its store and extraction). The shader sources are not
// inserted: their identities are `shader_handle(shaders::section)` and
// `shader_handle(shaders::section_depth)`; the device draws section materials with the section
// programs (`device_record`).
void register_shaders(engine::App& app);

// What the device draws a section material with: its standard record with the section programs
// of its key, its block and its images (the atlas at unit 3, a glazing material's mirror capture
// at unit 4, the sky-visibility volume's device image at unit 5; without a volume image the block
// says there is no volume).
engine::StandardMaterial device_record(const engine::ExtendedMaterial<Section>& material);

}  // namespace korvel_render::model::section

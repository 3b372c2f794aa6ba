#pragma once
// The appearance of a legacy (ZRES) model as the resident model holds it: legacy materials
// converted to model materials, the identities of legacy materials and textures, and the
// preparation entry of an embedded DDS texture.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvel_texture/texture.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/model/resident.hpp"
#include "korvel_zres/appearance_source.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_vuve::model::legacy {

// Identity tags: a legacy material id, a legacy texture id.
inline constexpr std::uint8_t material_tag = 1;
inline constexpr std::uint8_t texture_tag = 2;

// Bytes 0–3 `id` little-endian, 4–14 zero, 15 `tag`. Identities order by bytes, so id 256 comes
// before id 1.
ModelGuid material_key(std::uint32_t id, std::uint8_t tag);

// Transparency t of a material, computed in f32: the material's own value, or 0.5 for the
// materials whose `flag_600` marks them glazed.
float transparency_of(const korvel_zres::appearance_source::LegacyMaterial& material);
// Valid when each colour component lies in 0..1 and the shininess in 0..100.
std::optional<Specular> specular_of(const std::array<float, 3>& color, float shininess);

struct ColorOpacity {
    std::array<float, 3> color{};
    float opacity = 1;
};
ColorOpacity material_color(const korvel_zres::appearance_source::LegacyMaterial& material,
                            std::vector<std::string>& notes);
ModelMaterial convert_material(const korvel_zres::appearance_source::LegacyMaterial& material,
                               std::vector<std::string>& notes);
std::vector<ModelMaterial> convert_materials(std::span<const korvel_zres::appearance_source::LegacyMaterial> materials,
                                             std::vector<std::string>& notes);

// The texture ids of the textured materials among `selectors`, each once.
std::set<std::uint32_t> used_texture_ids(std::span<const korvel_zres::appearance_source::LegacyMaterial> materials,
                                         const std::set<std::uint32_t>& selectors);

// The preparation entry of legacy texture `id`: `layout` over `dds` (header included).
TexturePreparationEntry texture_source(std::uint32_t id, const korvel_texture::MipLayout& layout,
                                       std::span<const std::uint8_t> dds);

// The legacy appearance and the model appearance made of it (materials sorted by identity, no
// images). A store whose tables cannot be used gives neither materials nor textures and the note
// "Legacy appearance: … ; geometry-only fallback"; a resource limit, a cancellation or a source
// failure is returned.
struct LegacyAppearanceRead {
    korvel_zres::appearance_source::LegacyAppearance legacy;
    ModelAppearance model;
};
VuveResult<LegacyAppearanceRead> read_legacy_appearance(std::span<const std::uint8_t> offsets,
                                                        korvel_zres::source::Source& exported,
                                                        const korvel_zres::Cancel& cancel);

}  // namespace korvel_vuve::model::legacy

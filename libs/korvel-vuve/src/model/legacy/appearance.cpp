/*
 * Turns the material and texture records of a legacy export into the model's materials and into
 * entries for texture preparation. read_legacy_appearance reads the records, converts them through
 * convert_materials and sorts the result by identity; the binary searches in make_definition and
 * build_geometry depend on that order. A value out of range is replaced by a fallback and a note,
 * so one bad material never stops a load. Failures of the read itself stop it only for the kinds
 * listed in ends_build.
 */
#include "korvel_vuve/model/legacy/appearance.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_texture/mip_stream.hpp"
#include "korvel_vuve/model/legacy.hpp"

namespace korvel_vuve::model::legacy {

using korvel_zres::appearance_source::LegacyMaterial;

namespace {

// NaN fails both comparisons, so it counts as out of range and the caller takes its fallback.
bool unit(float value) { return value >= 0 && value <= 1; }

std::string material_note(std::uint32_t id, std::string_view what) {
    return "Legacy material " + std::to_string(id) + ": " + std::string(what);
}

// These kinds concern the load as a whole, so read_legacy_appearance passes them on. Any other
// kind leaves a note and a model without materials.
bool ends_build(korvel_zres::ErrorKind kind) {
    using korvel_zres::ErrorKind;
    return kind == ErrorKind::ResourceLimit || kind == ErrorKind::Cancelled || kind == ErrorKind::Io ||
           kind == ErrorKind::SourceChanged;
}

}  // namespace

// The id goes into bytes 0 to 3, lowest byte first, and the tag into byte 15: id 258 gives 2, 1,
// 0, 0. The tag keeps a material and a texture with the same id apart.
ModelGuid material_key(std::uint32_t id, std::uint8_t tag) {
    ModelGuid key;
    for (std::size_t i = 0; i < 4; ++i) key.bytes[i] = static_cast<std::uint8_t>(id >> (8 * i));
    key.bytes[15] = tag;
    return key;
}

float transparency_of(const LegacyMaterial& material) {
    const float t = material.transparency;
    constexpr float same = 1.1920929e-7f;  // 2^-23
    if (material.flag_600 != 0 && std::fabs(material.color_d[0] - t) < same) {
        const auto& d = material.color_d;
        const auto& c = material.color_c;
        if (d[0] > 0.0001f || d[1] > 0.0001f || d[2] > 0.0001f) return 0.5f;
        // One channel above 0.8 is enough for bright, while pale needs all three at 0.2 or more:
        // {0.9, 0, 0} is bright, {0.5, 0.5, 0.1} is neither.
        const bool bright = c[0] > 0.8f || c[1] > 0.8f || c[2] > 0.8f;
        const bool pale = c[0] >= 0.2f && c[1] >= 0.2f && c[2] >= 0.2f;
        if ((bright || pale) && !material.has_texture) return 0.5f;
    }
    return t;
}

std::optional<Specular> specular_of(const std::array<float, 3>& color, float shininess) {
    // The negated test also rejects a NaN shininess, which a plain "below 0 or above 100" test
    // would let through.
    if (!unit(color[0]) || !unit(color[1]) || !unit(color[2]) || !(shininess >= 0 && shininess <= 100))
        return std::nullopt;
    return Specular{color, shininess};
}

// Color and opacity are checked apart, so a bad color still keeps a valid opacity. Transparency
// 0.25 becomes opacity 0.75.
ColorOpacity material_color(const LegacyMaterial& material, std::vector<std::string>& notes) {
    ColorOpacity out;
    const auto& d = material.diffuse;
    if (unit(d[0]) && unit(d[1]) && unit(d[2])) {
        out.color = {d[0], d[1], d[2]};
    } else {
        add_note(notes, material_note(material.material_id, "invalid color; neutral fallback"));
        out.color = {0.7f, 0.7f, 0.7f};
    }
    const float t = transparency_of(material);
    if (unit(t)) {
        out.opacity = 1 - t;
    } else {
        add_note(notes, material_note(material.material_id, "invalid transparency; opaque fallback"));
        out.opacity = 1;
    }
    return out;
}

ModelMaterial convert_material(const LegacyMaterial& material, std::vector<std::string>& notes) {
    ModelMaterial out;
    out.specular = specular_of({material.specular[0], material.specular[1], material.specular[2]}, material.shininess);
    if (!out.specular)
        add_note(notes, material_note(material.material_id, "invalid specular color or shininess; viewer default gloss"));
    out.identity = material_key(material.material_id, material_tag);
    const ColorOpacity look = material_color(material, notes);
    out.color = look.color;
    out.opacity = look.opacity;
    out.source_flag = 0;
    out.second_flag = material.flag_600 != 0 ? 1 : 0;
    return out;
}

std::vector<ModelMaterial> convert_materials(std::span<const LegacyMaterial> materials, std::vector<std::string>& notes) {
    std::vector<ModelMaterial> out;
    out.reserve(materials.size());
    for (const LegacyMaterial& material : materials) out.push_back(convert_material(material, notes));
    return out;
}

// Takes only textures of materials that some mesh selected. Two materials sharing a texture add
// one id, so the size of the set can serve as the progress total.
std::set<std::uint32_t> used_texture_ids(std::span<const LegacyMaterial> materials,
                                         const std::set<std::uint32_t>& selectors) {
    std::set<std::uint32_t> ids;
    for (const LegacyMaterial& material : materials)
        if (material.has_texture && selectors.contains(material.material_id)) ids.insert(material.texture_id);
    return ids;
}

TexturePreparationEntry texture_source(std::uint32_t id, const korvel_texture::MipLayout& layout,
                                       std::span<const std::uint8_t> dds) {
    TexturePreparationEntry entry;
    entry.mip_offsets.assign(layout.levels.size(), std::array<std::uint32_t, 2>{0, 0});
    entry.source = layout;
    entry.payload = dds;
    entry.texture = material_key(id, texture_tag);
    entry.direct_texture = entry.texture;
    const auto [extent, levels] = korvel_texture::mip_stream::slice_range(layout);
    entry.width = extent.width;
    entry.height = extent.height;
    return entry;
}

VuveResult<LegacyAppearanceRead> read_legacy_appearance(std::span<const std::uint8_t> offsets,
                                                        korvel_zres::source::Source& exported,
                                                        const korvel_zres::Cancel& cancel) {
    LegacyAppearanceRead out;
    auto read = korvel_zres::appearance_source::read_appearance(offsets, exported, cancel);
    if (!read) {
        if (ends_build(read.error().kind)) return std::unexpected(zres_failure(read.error()));
        // The legacy records stay empty here too, so build_geometry later finds no textures to
        // prepare.
        add_note(out.model.notes, "Legacy appearance: " + read.error().message + "; geometry-only fallback");
        return out;
    }
    out.legacy = std::move(*read);
    out.model.materials = convert_materials(out.legacy.materials, out.model.notes);
    // The stable sort keeps records with equal ids in source order, so a lower_bound search finds
    // the first of them. Only the converted list is sorted; an index into out.legacy.materials
    // doesn't fit out.model.materials.
    std::stable_sort(out.model.materials.begin(), out.model.materials.end(),
                     [](const ModelMaterial& a, const ModelMaterial& b) { return a.identity < b.identity; });
    return out;
}

}  // namespace korvel_vuve::model::legacy

#pragma once
// The looks of an SDA model: the catalog's materials as resident materials with neutral
// fallbacks, and each mesh's packed normals, texture coordinates and material ranges. Problems
// that leave the model usable become model notes; only broken structure, exhausted budgets and
// cancellation fail.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "korvel_sda/catalog.hpp"
#include "korvel_sda/geometry.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/resident.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::model::sda::appearance {

namespace limits {
// Vertices whose attributes one mesh may decode.
inline constexpr std::uint64_t attribute_vertices = 5'592'405;
}  // namespace limits

// The resident materials, sorted by identity; their notes go to `notes`.
VuveResult<std::vector<ModelMaterial>> convert_materials(std::span<const korvel_sda::catalog::Material> materials,
                                                         std::vector<std::string>& notes, const CancelProbe& cancel);

// Fills the definition's normals, texture coordinates and material ranges from the decoded mesh.
VuveResult<void> read(ModelDefinition& definition, const korvel_sda::MeshGeometry& geometry, const Transform& transform,
                      ModelAppearance& appearance);

// The normal through the transform's cofactor matrix, normalised; Malformed "Invalid transformed
// normal" when that has no length.
VuveResult<std::array<double, 3>> transform_normal(const Transform& transform, const std::array<float, 3>& normal);

}  // namespace korvel_vuve::model::sda::appearance

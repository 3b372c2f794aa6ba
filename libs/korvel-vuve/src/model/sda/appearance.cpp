/*
 * Turns catalog materials and packed vertex attributes into the colours, normals, UVs and triangle
 * ranges a model keeps. convert_materials has to run first and its result has to be stored in
 * ModelAppearance, because read finds each range's material by binary search in that sorted list.
 * Normals and UVs are kept for the whole mesh or not at all: unusable data empties the array and
 * adds a note. A range that overlaps another or names an unknown material fails the read instead.
 */
#include "korvel_vuve/model/sda/appearance.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_vuve/model/cancel.hpp"

namespace korvel_vuve::model::sda::appearance {

namespace {

namespace notes {
constexpr std::string_view unvalidated = "Source material flags and ambient/fourth colors are unvalidated; viewer defaults";
constexpr std::string_view packed_normals = "Unsupported packed normals; generated face-normal fallback";
constexpr std::string_view uv_attributes = "Invalid UV attributes; surface color fallback";
constexpr std::string_view unassigned = "Unassigned triangles use a neutral material fallback";
}  // namespace notes

// 2/255 in single precision: a packed normal byte b is b × k − 1.
constexpr float normal_scale = 0.007843138f;
constexpr std::array<float, 3> fallback_color = {0.7f, 0.7f, 0.7f};

// Catalog material values: f1–f3 colour, f4–f6 specular, f7–f12 ambient and fourth colours,
// f13 transparency, f14 shininess.
namespace value {
constexpr std::size_t color = 0;
constexpr std::size_t specular = 3;
constexpr std::size_t extra_colors = 6;
constexpr std::size_t transparency = 12;
constexpr std::size_t shininess = 13;
}  // namespace value

bool unit(float v) { return v >= 0.0f && v <= 1.0f; }  // false for NaN

std::uint8_t flag_a(const korvel_sda::catalog::Material& m) { return static_cast<std::uint8_t>(m.word & 0xFF); }
std::uint8_t flag_b(const korvel_sda::catalog::Material& m) { return static_cast<std::uint8_t>((m.word >> 8) & 0xFF); }

// True when a material carries data that the conversion does not interpret. The two low bytes of
// word may each be 0 or 1, so 0x0101 passes while 0x0002 and 0x10000 do not.
bool unvalidated_fields(const korvel_sda::catalog::Material& m) {
    if (flag_a(m) > 1 || flag_b(m) > 1 || (m.word >> 16) != 0 || m.half_word != 0) return true;
    // Covers indices 6 to 11. A NaN compares unequal to zero and so counts as set, while negative
    // zero does not.
    return std::any_of(m.values.begin() + value::extra_colors, m.values.begin() + value::transparency,
                       [](float v) { return v != 0.0f; });
}

// IEEE 754 binary16, little-endian bits.
float half_to_float(std::uint16_t bits) {
    const std::uint32_t sign = std::uint32_t{bits & 0x8000u} << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1F;
    std::uint32_t mantissa = bits & 0x3FF;
    // Infinity and NaN stay what they are, which lets read reject them with isfinite.
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    // The exponent bias goes from 15 to 127, hence 112. For 0x3C00 the exponent is 15, 15 + 112 =
    // 127, and the result is 1.0.
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    // Zero must leave here with its sign, since the loop below would never end on a mantissa
    // without a set bit.
    if (mantissa == 0) return std::bit_cast<float>(sign);
    // Subnormal: shift the mantissa up to its leading one.
    std::uint32_t e = 113;
    // Each shift doubles the mantissa and lowers the exponent to match. Mantissa 1 takes ten
    // shifts, so e ends at 103 and the value is 2^-24.
    while ((mantissa & 0x400) == 0) {
        mantissa <<= 1;
        --e;
    }
    return std::bit_cast<float>(sign | (e << 23) | ((mantissa & 0x3FF) << 13));
}

// The first three of a transform row's four terms.
std::array<double, 3> xyz(const std::array<double, 4>& row) { return {row[0], row[1], row[2]}; }

using Cofactor = std::array<std::array<double, 3>, 3>;

// The rows of the cofactor matrix of a 3 × 3 matrix are the cross products of its other rows.
Cofactor cofactor_of(const Transform& t) {
    using korvel_base::vecmath::cross;
    // The cofactor matrix is the determinant times the inverse transpose, so it keeps normals
    // perpendicular to their surface under uneven scale without dividing. Scale (2, 1, 1) gives
    // the diagonal (1, 2, 2), which turns normal (1, 1, 0) into (1, 2, 0) before normalizing.
    return {cross(xyz(t[1]), xyz(t[2])), cross(xyz(t[2]), xyz(t[0])), cross(xyz(t[0]), xyz(t[1]))};
}

VuveResult<std::array<double, 3>> apply_cofactor(const Cofactor& cofactor, const std::array<float, 3>& normal) {
    std::array<double, 3> out{};
    for (std::size_t row = 0; row < 3; ++row)
        out[row] = cofactor[row][0] * normal[0] + cofactor[row][1] * normal[1] + cofactor[row][2] * normal[2];
    const double length = korvel_base::vecmath::length(out);
    // Written as a negated comparison so that a NaN length fails too; a zero length would
    // otherwise divide by zero below.
    if (!(length > 0) || !std::isfinite(length)) return fail(VuveErrorKind::Malformed, "Invalid transformed normal");
    for (double& c : out) c /= length;
    return out;
}

// Requires appearance.materials sorted by identity and definition.triangles already filled, as the
// last check measures the ranges against the triangle count.
VuveResult<void> read_material_ranges(ModelDefinition& definition, const korvel_sda::MeshGeometry& geometry,
                                      ModelAppearance& appearance) {
    const auto& materials = appearance.materials;
    if (auto room = korvel_base::alloc::reserve(definition.material_ranges, geometry.material_ranges.size()); !room)
        return fail(VuveErrorKind::ResourceLimit, std::move(room.error()));
    for (const korvel_sda::catalog::MaterialRange& range : geometry.material_ranges) {
        const ModelGuid identity{range.material.bytes};
        // When several materials share an identity this lands on the first, which is the earliest
        // in the catalog because convert_materials sorts stably.
        const auto found = std::lower_bound(materials.begin(), materials.end(), identity,
                                            [](const ModelMaterial& m, const ModelGuid& id) { return m.identity < id; });
        if (found == materials.end() || found->identity != identity)
            return fail(VuveErrorKind::Malformed, "Missing material assignment");
        // The third value is an index into the sorted material list, so that list must not be
        // reordered or trimmed once ranges have been read.
        definition.material_ranges.push_back(
            {range.first_triangle, range.triangle_count, static_cast<std::uint64_t>(found - materials.begin())});
    }
    auto& ranges = definition.material_ranges;
    // Source ranges may come in any order; sorting by start lets one pass find both gaps and
    // overlaps.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const MaterialRange& a, const MaterialRange& b) { return a.first_triangle < b.first_triangle; });
    std::uint64_t end = 0;
    for (const MaterialRange& range : ranges) {
        // With ranges 0–9 and 12–14, end is 10 when the second starts at 12, so triangles 10 and
        // 11 are noted as unassigned. A second range starting at 8 would fail instead. However
        // many gaps there are, add_note keeps the text once.
        if (range.first_triangle < end) return fail(VuveErrorKind::Malformed, "Overlapping material triangle ranges");
        if (range.first_triangle > end) add_note(appearance.notes, std::string(notes::unassigned));
        end = range.first_triangle + range.triangle_count;
    }
    // Catches the gap after the last range, and also a mesh that has triangles but no ranges at
    // all.
    if (end < definition.triangles.size()) add_note(appearance.notes, std::string(notes::unassigned));
    return {};
}

}  // namespace

// Bad values never fail the load: the affected part of the material falls back to a default and a
// note names the material. Only cancellation and a failed reservation return an error.
VuveResult<std::vector<ModelMaterial>> convert_materials(std::span<const korvel_sda::catalog::Material> materials,
                                                         std::vector<std::string>& notes, const CancelProbe& cancel) {
    if (std::any_of(materials.begin(), materials.end(), unvalidated_fields)) add_note(notes, std::string(notes::unvalidated));
    std::vector<ModelMaterial> out;
    if (auto room = korvel_base::alloc::reserve(out, materials.size()); !room)
        return fail(VuveErrorKind::ResourceLimit, std::move(room.error()));
    for (const korvel_sda::catalog::Material& source : materials) {
        TRY(check_canceled(cancel, loading_canceled_text));
        const auto& v = source.values;
        ModelMaterial material;
        material.identity = ModelGuid{source.identity.bytes};
        material.color = {v[value::color], v[value::color + 1], v[value::color + 2]};
        // The source stores transparency, so 0.25 becomes an opacity of 0.75. A NaN carries
        // through the subtraction and is caught by the check below.
        material.opacity = 1.0f - v[value::transparency];
        // One component out of range resets colour and opacity together, so a material never mixes
        // source and fallback values.
        if (!unit(material.color[0]) || !unit(material.color[1]) || !unit(material.color[2]) || !unit(material.opacity)) {
            add_note(notes, "Material " + material.identity.text() + ": invalid color/opacity; neutral fallback");
            material.color = fallback_color;
            material.opacity = 1.0f;
        }
        const std::array<float, 3> specular = {v[value::specular], v[value::specular + 1], v[value::specular + 2]};
        const float shininess = v[value::shininess];
        // Colour and gloss are judged apart: a material with a bad colour can still keep its
        // specular values, and the reverse. On failure specular keeps its default.
        if (unit(specular[0]) && unit(specular[1]) && unit(specular[2]) && shininess >= 0.0f && shininess <= 100.0f) {
            material.specular = Specular{specular, shininess};
        } else {
            add_note(notes, "Material " + material.identity.text() +
                                ": invalid specular color or shininess; viewer default gloss");
        }
        // Only the exact value 1 sets the flag; 0 and the larger values noted above both give 0.
        material.source_flag = flag_a(source) == 1 ? 1 : 0;
        // Not taken from the source, whose second byte is looked at only by unvalidated_fields.
        material.second_flag = 1;
        out.push_back(material);
    }
    // read_material_ranges depends on this order for its binary search.
    std::stable_sort(out.begin(), out.end(),
                     [](const ModelMaterial& a, const ModelMaterial& b) { return a.identity < b.identity; });
    return out;
}

// Fills normals, UVs and material ranges of a definition whose triangles are already in place.
// After success normals and uvs each hold either one entry per vertex or none.
VuveResult<void> read(ModelDefinition& definition, const korvel_sda::MeshGeometry& geometry, const Transform& transform,
                      ModelAppearance& appearance) {
    const std::uint64_t vertices = geometry.attributes.size();
    // Checked before the reservations so that an excessive count never reaches the allocator.
    if (vertices > limits::attribute_vertices) return fail(VuveErrorKind::ResourceLimit, "Model attributes exceed budget");
    if (auto room = korvel_base::alloc::reserve(definition.normals, vertices); !room)
        return fail(VuveErrorKind::ResourceLimit, std::move(room.error()));
    if (auto room = korvel_base::alloc::reserve(definition.uvs, vertices); !room)
        return fail(VuveErrorKind::ResourceLimit, std::move(room.error()));

    // Depends on the transform alone, so it is worked out once and not per vertex.
    const Cofactor cofactor = cofactor_of(transform);
    bool normals_usable = true;
    for (const auto& bytes : geometry.attributes) {
        if (normals_usable) {
            // Bytes 0 to 2 hold the normal, and byte 3 is not read. Byte 255 maps to about 1, byte
            // 0 to −1 and byte 128 to about 0.004.
            const std::array<float, 3> n = {bytes[0] * normal_scale - 1.0f, bytes[1] * normal_scale - 1.0f,
                                            bytes[2] * normal_scale - 1.0f};
            // The squared length must reach 0.5, a length of about 0.71. Bytes (128, 128, 128)
            // give almost zero and end normal decoding for the whole mesh, while UVs go on being
            // read.
            if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] >= 0.5f) {
                definition.normals.push_back(TRY(apply_cofactor(cofactor, n)));
            } else {
                normals_usable = false;
            }
        }
        // Bytes 4 and 5 hold u and bytes 6 and 7 hold v, low byte first, each as a half float.
        const float u = half_to_float(static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8));
        const float v = half_to_float(static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8));
        // Skipping a pair leaves the list shorter than the vertex count, and the size test after
        // the loop relies on that to notice it.
        if (std::isfinite(u) && std::isfinite(v)) definition.uvs.push_back({u, v});
    }
    if (!normals_usable) {
        // Entries pushed before the bad vertex have to go as well, or the list would no longer
        // match the vertices by index.
        definition.normals.clear();
        add_note(appearance.notes, std::string(notes::packed_normals));
    }
    if (definition.uvs.size() != vertices) {
        definition.uvs.clear();
        add_note(appearance.notes, std::string(notes::uv_attributes));
    }
    return read_material_ranges(definition, geometry, appearance);
}

// Works out the cofactor matrix on each call, so for many normals under one transform the shared
// matrix in read is cheaper.
VuveResult<std::array<double, 3>> transform_normal(const Transform& transform, const std::array<float, 3>& normal) {
    return apply_cofactor(cofactor_of(transform), normal);
}

}  // namespace korvel_vuve::model::sda::appearance

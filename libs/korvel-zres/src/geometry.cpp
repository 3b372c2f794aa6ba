/*
 * Decodes element headers, mesh headers and whole mesh records from byte spans the caller has
 * already fetched. A mesh is read in two stages: read_mesh_header yields the counts and total
 * record size, and decode_record then takes that header together with the full record. Bad input
 * comes back as an error value, with Unsupported for unfamiliar layouts or flags and Malformed for
 * short, nonfinite or inconsistent data.
 */
#include "korvel_zres/geometry.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "korvel_base/alloc.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_zres::geometry {

using korvel_base::fail;
using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

namespace {

// The 18 element floats cover bytes 20 to 92, and the GUID at 220 runs up to its padding word at
// 256. The mesh count at 403 directly follows the three MSH letters and is therefore not aligned.
constexpr std::size_t element_floats_at = 20;
constexpr std::size_t element_floats = 18;
constexpr std::size_t guid_at = 220;
constexpr std::size_t guid_chars = 36;
constexpr std::size_t guid_padding_at = 256;
constexpr std::size_t kind_at = 352;
constexpr std::size_t msh_at = 400;
constexpr std::size_t mesh_count_at = 403;

// Nine floats from 22 end at 58, where read_mesh_header finds its optional 16-bit count.
constexpr std::size_t mesh_floats_at = 22;
constexpr std::size_t mesh_floats = 9;

Error truncated() { return Error{ErrorKind::Malformed, "truncated legacy geometry record"}; }
Error nonfinite() { return Error{ErrorKind::Malformed, "nonfinite legacy coordinate/attribute"}; }

float f32(std::span<const std::uint8_t> bytes, std::size_t at) { return std::bit_cast<float>(le32(bytes, at)); }

// Accepts the 8-4-4-4-12 grouping with hex digits in either case; braces or other separators fail.
bool guid_form(std::string_view text) {
    if (text.size() != guid_chars) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// An empty cancel function counts as not cancelled.
Result<void> poll(const Cancel& cancel) {
    if (cancel && cancel()) return fail(Error{ErrorKind::Cancelled, "legacy geometry canceled"});
    return {};
}

// Reports a failed allocation as a ResourceLimit error, so a large count taken from the input ends
// in a Result.
template <class T>
Result<void> reserve(std::vector<T>& list, std::uint64_t count) {
    if (auto reserved = korvel_base::alloc::reserve(list, count); !reserved)
        return fail(Error{ErrorKind::ResourceLimit, "cannot allocate legacy mesh: " + reserved.error()});
    return {};
}

}  // namespace

// Picks the element's key by profile: a nonzero profile reads GUID text from the header, while
// profile 0 uses the caller's ordinal. The ordinal must therefore be the element's position in the
// stream for keys to stay distinct.
Result<LegacyElementHeader> read_element_header(std::span<const std::uint8_t> bytes, offsets::Profile profile,
                                                std::uint64_t ordinal) {
    LegacyElementHeader header;
    if (profile != 0) {
        if (bytes.size() < guid_padding_at + 4) return fail(truncated());
        if (le32(bytes, guid_padding_at) != 0)
            return fail(Error{ErrorKind::Malformed, "invalid legacy element GUID padding"});
        const std::string_view text(reinterpret_cast<const char*>(bytes.data() + guid_at), guid_chars);
        if (!korvel_base::utf8::is_valid(text)) return fail(Error{ErrorKind::Malformed, "legacy GUID is not ASCII"});
        if (!guid_form(text)) return fail(Error{ErrorKind::Malformed, "invalid legacy element GUID"});
        header.key = std::string(text);
    } else {
        if (bytes.size() < element_floats_at + 4 * element_floats) return fail(truncated());
        header.key = ordinal;
    }
    // Both branches above have proved at least 92 bytes, which is what these reads need. The
    // floats are only checked for being finite and are not stored.
    for (std::size_t i = 0; i < element_floats; ++i)
        if (!std::isfinite(f32(bytes, element_floats_at + 4 * i))) return fail(nonfinite());
    if (bytes.size() < msh_at + 3) return fail(truncated());
    if (bytes[msh_at] != 'M' || bytes[msh_at + 1] != 'S' || bytes[msh_at + 2] != 'H')
        return fail(Error{ErrorKind::Unsupported, "unknown legacy element layout; need MSH at 400"});
    // The check for 403 bytes above already covers offset 352.
    header.kind = bytes[kind_at];
    if (bytes.size() < mesh_count_at + 4) return fail(truncated());
    header.mesh_count = le32(bytes, mesh_count_at);
    return header;
}

// Works out how long a mesh record is from its header alone, so the caller can check and fetch the
// body afterwards.
Result<LegacyMeshHeader> read_mesh_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= 9) return fail(truncated());
    const std::uint16_t c = le16(bytes, 4), b = le16(bytes, 6), d = le16(bytes, 8);
    // Three indices make a triangle, and decode_record relies on this when it divides by three.
    if (b % 3 != 0) return fail(Error{ErrorKind::Malformed, "legacy triangle index count is not divisible by three"});
    if (bytes.size() < 22) return fail(truncated());
    const std::uint32_t flag_a = le32(bytes, 14), flag_b = le32(bytes, 18);
    if (flag_a > 1 || flag_b > 1) return fail(Error{ErrorKind::Unsupported, "unknown legacy mesh flags"});
    if (bytes.size() < mesh_floats_at + 4 * mesh_floats) return fail(truncated());
    for (std::size_t i = 0; i < mesh_floats; ++i)
        if (!std::isfinite(f32(bytes, mesh_floats_at + 4 * i))) return fail(nonfinite());
    std::uint64_t e = 0;
    // The count at 58 is read only when flag_a is 0; otherwise it adds nothing to the size.
    if (flag_a == 0) {
        if (bytes.size() < limits::mesh_header_bytes) return fail(truncated());
        e = le16(bytes, 58);
    }
    // Sums header, vertices, indices and two trailing blocks. With c = 4, b = 6, d = 3 and e = 1,
    // the parts after the vertices take 12 + 6 + 8 = 26 bytes.
    const std::uint64_t w = limits::mesh_header_bytes + limits::vertex_bytes * c + 2ull * b + 2ull * d + 8 * e;
    return LegacyMeshHeader{c, b, w};
}

// Expects the header that read_mesh_header produced from the same record, as the counts are not
// read again. The blocks after the triangle indices are counted in record_size but not decoded.
Result<LegacyMesh> decode_record(std::span<const std::uint8_t> record, const LegacyElementKey& key,
                                 std::uint8_t element_kind, std::uint64_t mesh_ordinal, const LegacyMeshHeader& header,
                                 const Cancel& cancel) {
    const std::uint64_t c = header.vertex_count, b = header.index_count;
    const std::uint64_t vertices_end = limits::mesh_header_bytes + limits::vertex_bytes * c;
    if (record.size() < header.record_size || record.size() < vertices_end) return fail(truncated());

    LegacyMesh mesh;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The inverted infinities let the first indexed vertex set both bounds. A mesh without
    // triangles keeps them, so check has_triangles before using min and max.
    mesh.min = {inf, inf, inf};
    mesh.max = {-inf, -inf, -inf};
    TRY(reserve(mesh.positions, c));
    TRY(reserve(mesh.normals, c));
    TRY(reserve(mesh.uvs, c));
    TRY(reserve(mesh.triangles, b / 3));

    for (std::uint64_t j = 0; j < c; ++j) {
        // Zero is a multiple too, so a non-empty vertex list polls before its first vertex.
        if (j % limits::vertices_per_cancel_poll == 0) TRY(poll(cancel));
        const std::size_t at = static_cast<std::size_t>(limits::mesh_header_bytes + limits::vertex_bytes * j);
        float v[8];
        for (std::size_t i = 0; i < 8; ++i) {
            v[i] = f32(record, at + 4 * i);
            if (!std::isfinite(v[i])) return fail(nonfinite());
        }
        // Each vertex stores its eight floats as UV, normal, then position.
        mesh.uvs.push_back({v[0], v[1]});
        mesh.normals.push_back({v[2], v[3], v[4]});
        mesh.positions.push_back({v[5], v[6], v[7]});
    }

    if (vertices_end + 2 * b > record.size()) return fail(truncated());
    for (std::uint64_t t = 0; t < b / 3; ++t) {
        if (t % limits::triangles_per_cancel_poll == 0) TRY(poll(cancel));
        std::array<std::uint32_t, 3> triangle{};
        for (std::size_t i = 0; i < 3; ++i) {
            // Indices are 16-bit and packed after the vertices: corner 1 of triangle 2 is index 7,
            // at vertices_end + 14.
            triangle[i] = le16(record, static_cast<std::size_t>(vertices_end + 2 * (3 * t + i)));
            // Must come before the bounds loop below, which uses the index to address positions.
            if (triangle[i] >= c)
                return fail(Error{ErrorKind::Malformed, "legacy triangle index outside vertex buffer"});
        }
        // Bounds grow from triangle corners only, so a vertex that no triangle uses doesn't widen
        // them.
        for (const std::uint32_t index : triangle)
            for (std::size_t axis = 0; axis < 3; ++axis) {
                mesh.min[axis] = std::min(mesh.min[axis], mesh.positions[index][axis]);
                mesh.max[axis] = std::max(mesh.max[axis], mesh.positions[index][axis]);
            }
        mesh.triangles.push_back(triangle);
    }

    if (record.size() < 14) return fail(truncated());
    mesh.material_selector = le32(record, 10);
    mesh.has_triangles = b > 0;
    mesh.element_key = key;
    mesh.element_kind = element_kind;
    mesh.mesh_ordinal = mesh_ordinal;
    return mesh;
}

}  // namespace korvel_zres::geometry

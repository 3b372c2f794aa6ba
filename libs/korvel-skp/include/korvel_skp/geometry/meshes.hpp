#pragma once
// The faces of a definition as triangle meshes, one per appearance (colour, sides, texture,
// roughness, metalness), with de-duplicated vertices, accumulated normals, texture coordinates
// and the runs of triangles each face gave; and the finishing steps of scene meshes: sheared
// placements baked into copies, transforms composed, stored texture coordinates flipped.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "korvel_skp/appearance.hpp"
#include "korvel_skp/decode/legacy/reader.hpp"
#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/error.hpp"
#include "korvel_skp/scene.hpp"
#include "korvel_skp/source.hpp"

namespace korvel_skp::geometry {

struct SkpMeshKey {
    Rgba colour{};
    bool double_sided = false;
    std::optional<std::uint64_t> texture;
    std::optional<std::uint32_t> roughness_bits;
    std::optional<std::uint32_t> metalness_bits;
    auto operator<=>(const SkpMeshKey&) const = default;

    std::optional<float> roughness() const;
    std::optional<float> metalness() const;
};

struct SkpMeshBuilder {
    std::vector<Vec3> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<std::uint64_t, 3>> triangles;
    std::vector<Vec3> normals;  // summed per triangle corner, not unit length
    std::vector<SkpFaceRun> face_runs;
};

using MeshBuilders = std::map<SkpMeshKey, SkpMeshBuilder>;

// The vertex identifiers of a face's loops through the edge table: an edge use of direction +1
// stands for its edge's start vertex. Repeats of the previous vertex and a closing repeat are
// left out, and so are loops that end up empty.
std::vector<std::vector<std::uint64_t>> resolve_loops(const decode::DecodedFace& face, const decode::EntitySet& set);

struct MeshInputs {
    std::optional<std::uint64_t> inherited;
    Rgba front_colour{136, 136, 136, 255};
    Rgba back_colour{136, 136, 136, 255};
};

// The mesh vertex of each (vertex, texture coordinates, builder, side) while meshes are built,
// for all the builders of a call: the vertex's place in its table leads to its newest key,
// and each key to the one entered before it. It is kept from call to call by its owner, so
// its room is made once; each call stamps the vertices' heads anew, and a head of an earlier
// stamp has no keys. A head also notes the mesh vertex its vertex was last given and the face
// side it was given for, so that the other triangles of that side find it without its key.
class VertexTable {
public:
    struct Key {
        std::uint64_t u = 0, v = 0;  // bits, with -0 as +0
        std::uint32_t builder = 0;
        std::uint8_t side = 0;
    };
    // A new call for faces of about `corners` loop points in all, over a vertex table of
    // `vertices` entries.
    void start(std::size_t corners, std::size_t vertices);
    // The index of the key of the vertex at `place` of the table, or `next` entered for it when it
    // is new (`inserted` then true).
    std::uint64_t find_or_add(std::size_t place, const Key& key, std::uint64_t next, bool& inserted);

    // A new face side: what was noted for the one before no longer counts.
    void next_side();
    // The mesh vertex noted for the vertex at `place` on this face side, if any.
    bool noted(std::size_t place, std::uint64_t& index) const;
    void note(std::size_t place, std::uint64_t index);

private:
    static constexpr std::size_t no_key = ~std::size_t{0};
    // A vertex's keys lie far apart in `entries_`, each a miss of the processor's cache, and a
    // new key (most of them) used to be compared with every one. A head keeps a byte of each of
    // its first `printed` keys in `prints` (never 0), and the count of its keys in the top byte
    // (stopping at 255): a key whose byte none of them has is new without a look at the chain.
    static constexpr std::uint64_t printed = 7;
    static constexpr std::uint64_t print_bytes = (std::uint64_t{1} << 8 * printed) - 1;
    struct Head {
        std::uint32_t stamp = 0;
        std::uint32_t side = 0;  // the face side `index` was noted for, 0 for none
        std::size_t first = no_key;
        std::uint64_t index = 0;
        std::uint64_t prints = 0;
    };
    static std::uint64_t print_of(const Key& key, std::uint32_t both) {
        const std::uint64_t mixed = (key.u * 0x9E3779B97F4A7C15ULL) ^ (key.v * 0xC2B2AE3D27D4EB4FULL) ^ (both * 0x165667B19E3779F9ULL);
        const std::uint64_t byte = (mixed ^ mixed >> 29) >> 56;
        return byte == 0 ? 1 : byte;
    }
    // Whether one of the head's first keys has the byte `print`.
    static bool printed_in(std::uint64_t prints, std::uint64_t print) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        // Unused bytes are 0 and the count's byte is made nonzero, so only a key's byte equal
        // to `print` becomes 0.
        const std::uint64_t x = ((prints & print_bytes) ^ print * (ones & print_bytes)) | ~print_bytes;
        return ((x - ones) & ~x & ones << 7) != 0;
    }
    struct Entry {
        std::uint64_t u = 0, v = 0;
        std::uint64_t index = 0;
        std::size_t next = no_key;
        std::uint32_t builder_side = 0;  // the builder's number, then the side in the lowest bit
    };
    std::vector<Head> heads_;
    std::vector<Entry> entries_;
    std::uint32_t stamp_ = 1;  // heads start at 0, empty for every stamp given out
    std::uint32_t side_ = 1;  // the same for the face sides, numbered on across calls
};

inline void VertexTable::next_side() {
    if (++side_ == 0) {
        // The count came round: every note is cleared once.
        for (Head& head : heads_) head.side = 0;
        side_ = 1;
    }
}
inline bool VertexTable::noted(std::size_t place, std::uint64_t& index) const {
    const Head& head = heads_[place];
    if (head.side != side_) return false;
    index = head.index;
    return true;
}
inline void VertexTable::note(std::size_t place, std::uint64_t index) {
    Head& head = heads_[place];
    head.side = side_;
    head.index = index;
}

// Asked once per corner of a face side: made inline.
[[gnu::always_inline]] inline std::uint64_t VertexTable::find_or_add(std::size_t place, const Key& key, std::uint64_t next, bool& inserted) {
    const std::uint32_t both = key.builder << 1 | key.side;
    Head& head = heads_[place];
    const std::uint64_t print = print_of(key, both);
    if (head.stamp != stamp_) {
        head.stamp = stamp_;
        head.first = no_key;
        head.prints = 0;
    } else if (const std::uint64_t keys = head.prints >> 8 * printed; keys > printed || printed_in(head.prints, print)) {
        for (std::size_t at = head.first; at != no_key; at = entries_[at].next) {
            const Entry& entry = entries_[at];
            if (entry.u == key.u && entry.v == key.v && entry.builder_side == both) {
                inserted = false;
                return entry.index;
            }
        }
    }
    // A key is in its vertex's chain once, so the order of the chain decides nothing: the new
    // key goes first, where the corners of the next faces of its plane look first.
    entries_.push_back({key.u, key.v, next, head.first, both});
    head.first = entries_.size() - 1;
    const std::uint64_t keys = head.prints >> 8 * printed;
    if (keys < printed) head.prints |= print << 8 * keys;
    if (keys < 255) head.prints = (head.prints & print_bytes) | (keys + 1) << 8 * printed;
    inserted = true;
    return next;
}

// The loops (through `resolve_loops`) and triangles of a run of faces, found before their meshes
// are built, so that the faces of one mesh can be cut on several threads: face k of the run has
// the loops `loop_ends[face_loops[k - 1] .. face_loops[k])` (each the end of its points in
// `points`) and the triangles `triangles[face_triangles[k - 1] .. face_triangles[k])`.
struct FaceShapes {
    std::vector<std::uint64_t> points;
    std::vector<std::size_t> loop_ends;
    std::vector<std::size_t> face_loops;
    std::vector<std::array<std::uint64_t, 3>> triangles;
    std::vector<std::size_t> face_triangles;
};
// The shapes of `faces` (of the entity set `set`), appended to `out`.
void shape_faces(const decode::EntitySet& set, std::span<const decode::DecodedFace* const> faces, FaceShapes& out);
// The shapes of a mesh's faces in runs of `run` faces, the first run first.
struct ShapedFaces {
    std::size_t run = 0;
    std::vector<FaceShapes> runs;
};

// The meshes of `faces` (of the entity set `set`), drawing on and charging the shared vertex
// budget and extending the texture table; `table` is the caller's, kept between calls. `shapes`,
// where given, holds every face's loops and triangles, found before.
decode::legacy::DecodeResult<MeshBuilders> build_meshes(const decode::DecodedModel& model, const decode::EntitySet& set,
                                                        const std::vector<const decode::DecodedFace*>& faces,
                                                        const MeshInputs& inputs, SkpTextureTable& textures,
                                                        std::uint64_t& vertex_budget, const SkpCancel& cancel, VertexTable& table,
                                                        const ShapedFaces* shapes = nullptr);
// The same with a table of its own.
decode::legacy::DecodeResult<MeshBuilders> build_meshes(const decode::DecodedModel& model, const decode::EntitySet& set,
                                                        const std::vector<const decode::DecodedFace*>& faces,
                                                        const MeshInputs& inputs, SkpTextureTable& textures,
                                                        std::uint64_t& vertex_budget, const SkpCancel& cancel);

// A.B for two transforms of three rows of four.
Transform compose_transforms(const Transform& a, const Transform& b);
// (u, 1 - v) for each pair.
std::vector<float> flip_texture_v(const std::vector<float>& uv);

// Gives every placement whose transform shears a copy of its mesh with the transform applied,
// and the identity transform in its place.
std::expected<void, SkpFailure> split_sheared_mesh(std::vector<SkpSceneMesh>& meshes,
                                                   std::map<SkpId, std::vector<SkpFaceRun>>& face_runs,
                                                   std::vector<SkpScenePlacement>& placements, std::uint64_t scene_vertices,
                                                   const SkpBudgets& budgets);

}  // namespace korvel_skp::geometry

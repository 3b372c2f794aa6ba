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

// The mesh vertex of each (vertex, texture coordinates, builder, side) while meshes are built:
// one open-addressing table for all the builders of a call, asked once per triangle corner. It is
// kept from call to call by its owner, so its room is made once; each call stamps its slots anew,
// and a slot of an earlier stamp counts as empty.
class VertexTable {
public:
    struct Key {
        std::uint64_t id = 0;
        std::uint64_t u = 0, v = 0;  // bits, with -0 as +0
        std::uint32_t builder = 0;
        std::uint8_t side = 0;
    };
    // A new call for faces of about `corners` loop points in all.
    void start(std::size_t corners);
    // The index of the key, or `next` entered for it when it is new (`inserted` then true).
    std::uint64_t find_or_add(const Key& key, std::uint64_t next, bool& inserted);

private:
    struct Slot {
        std::uint64_t id = 0, u = 0, v = 0;
        std::uint64_t index = 0;
        std::uint32_t builder_side = 0;  // the builder's number, then the side in the lowest bit
        std::uint32_t stamp = 0;
    };
    void grow();
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
    std::uint32_t stamp_ = 1;  // slots start at 0, empty for every stamp given out
};

// The meshes of `faces` (of the entity set `set`), drawing on and charging the shared vertex
// budget and extending the texture table; `table` is the caller's, kept between calls.
decode::legacy::DecodeResult<MeshBuilders> build_meshes(const decode::DecodedModel& model, const decode::EntitySet& set,
                                                        const std::vector<const decode::DecodedFace*>& faces,
                                                        const MeshInputs& inputs, SkpTextureTable& textures,
                                                        std::uint64_t& vertex_budget, const SkpCancel& cancel, VertexTable& table);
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

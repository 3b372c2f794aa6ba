#pragma once
// Meshes on the GPU. Vertex and index blocks below 4 MiB are cut from shared 4 MiB slabs (one
// kind of slab for vertex data, one for indices); a block of 4 MiB or more has a buffer of its
// own. A freed block is given back only once the GPU is done with the frames that may still
// read it: its retire serial is at most the completion clock's release limit.
//
// A mesh's vertex block holds its attribute arrays one after the other: positions (3 × f32),
// then normals (3 × f32, or one GL_INT_2_10_10_10_REV word read normalised), then texture
// coordinates (2 × f32). Attribute locations: 0 position, 1 normal, 2 texture coordinates; 3 to 6
// the instance matrix of an instanced draw (binding 3, one per instance).
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_render/completion.hpp"
#include "korvel_render/engine/device.hpp"

namespace korvel_render::gl {

namespace limits {
// Vertices and indices of one mesh (a 4 GiB buffer is far past what one placed mesh holds).
inline constexpr std::uint64_t mesh_vertices = 1ull << 28;
inline constexpr std::uint64_t mesh_indices = 1ull << 30;
// Every shared slab's size; a block of this size or more has a buffer of its own.
inline constexpr std::uint64_t slab_bytes = 4'194'304;
// Offsets of blocks in a shared slab.
inline constexpr std::uint64_t block_alignment = 16;
}  // namespace limits

// A part of one slab's buffer.
struct Block {
    std::uint32_t slab = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

class MeshMemory {
public:
    MeshMemory();
    MeshMemory(MeshMemory&&) noexcept;
    MeshMemory& operator=(MeshMemory&&) noexcept;
    ~MeshMemory();

    // A block of `bytes` (above 0) for vertex or index data, filled with `data` (none: left as
    // it is, for `write`).
    std::expected<Block, std::string> allocate(std::uint64_t bytes, bool index, const void* data);
    // Writes `bytes` of `data` at `at` within the block (the caller keeps within it).
    void write(const Block& block, std::uint64_t at, const void* data, std::uint64_t bytes);
    // The block goes back to its slab once serial `retire` is released (0: at once).
    void free(const Block& block, std::uint64_t retire);
    // Gives back the blocks whose retire serial `released` says the GPU is done with; a slab with
    // nothing left in it is deleted.
    void collect(const completion::GpuCompletion* clock);

    std::uint32_t buffer(std::uint32_t slab) const;
    std::size_t slabs() const;
    // Bytes of every slab's buffer, shared ones counted once.
    std::uint64_t device_bytes() const;
    // Blocks freed but not yet given back.
    std::size_t retiring() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Mesh {
public:
    // Checks the mesh (whole vertices, counts within the limits, one normal and one texture
    // coordinate per vertex where given, indices within the vertices, whole primitives of its
    // topology) before anything is allocated; then places its vertex and index blocks in `memory`.
    static std::expected<Mesh, std::string> upload(MeshMemory& memory, const engine::device::MeshData& data);
    Mesh(Mesh&&) noexcept;
    Mesh& operator=(Mesh&&) noexcept;
    ~Mesh();

    bool indexed() const;
    engine::device::Topology topology() const;
    const Block& vertex_block() const;
    std::optional<Block> index_block() const;
    // Bytes of its blocks.
    std::uint64_t device_bytes() const;
    // Binds the vertex array and draws its primitives with the bound program.
    void draw() const;
    // Draws its triangles by the `count` indirect commands at `commands_offset` in `commands`
    // (five words each, one instance), their 32-bit indices read from `indices` in place of its
    // own; with a `matrix_buffer`, as the copy whose matrix lies there at `matrix_offset` (see
    // `draw_instanced`).
    void draw_elements_indirect(std::uint32_t indices, std::uint32_t commands, std::uint64_t commands_offset, std::uint32_t count,
                                std::uint32_t matrix_buffer = 0, std::uint64_t matrix_offset = 0) const;
    // Whether its indices are 16-bit, and how many vertices it has.
    bool short_indices() const;
    std::uint32_t vertices() const;
    // The same, `count` times in one call, instance i reading its matrix (four columns of four
    // floats, attribute locations 3 to 6) from `buffer` at `offset` + 64 · i.
    void draw_instanced(std::uint32_t buffer, std::uint64_t offset, std::uint32_t count) const;
    // Hands its blocks back to `memory` under serial `retire`.
    void release(MeshMemory& memory, std::uint64_t retire);

    // The smallest and largest corner of its finite positions; none without any (such a mesh is
    // never culled).
    const std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>>& bounds() const;
    // The indirect command that draws the whole mesh once, as its five words (count, instances,
    // first index, base vertex, base instance; without indices count, instances, first vertex,
    // base instance and a word unused): one instance, base instance `instance`.
    std::array<std::uint32_t, 5> command(std::uint32_t instance) const;
    // Draws the `count` indirect commands at `commands_offset` in `commands` (five words each) in
    // one call, instance i reading its matrix from `buffer` at `offset` + 64 · i.
    void draw_indirect(std::uint32_t buffer, std::uint64_t offset, std::uint32_t commands, std::uint64_t commands_offset,
                       std::uint32_t count) const;

private:
    struct State;
    explicit Mesh(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace korvel_render::gl

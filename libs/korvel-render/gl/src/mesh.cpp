// Mesh memory in slabs, and the vertex arrays that draw from it.
#include "korvel_render/gl/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gl.hpp"

namespace korvel_render::gl {

namespace ed = korvel_render::engine::device;

namespace {

// Device memory for meshes is handed out as blocks of larger GL buffers, and each mesh draws its
// blocks through a vertex array of its own. `Mesh::upload` checks the data, takes a vertex block
// and, for an indexed mesh, an index block from `MeshMemory`, then sets the vertex array's
// bindings to those offsets. The draw calls lend binding 3 a matrix buffer for the length of one
// call and leave the array as they found it. Blocks go back through `Mesh::release`, either at
// once or after a retire value that a later `collect` finds released. Offsets inside shared slabs
// advance in aligned sizes, so taking and returning a block must round alike.
std::uint64_t aligned(std::uint64_t n) { return (n + limits::block_alignment - 1) / limits::block_alignment * limits::block_alignment; }

}  // namespace

// ---- Slabs ----

struct MeshMemory::State {
    // A slab holds either vertex data or index data, never both. A shared one is cut into blocks
    // from `free`; one with `own` set serves a single large block and has no free ranges.
    struct Slab {
        detail::Buffer buffer;
        std::uint64_t size = 0;
        bool own = false;  // one block in a buffer of its own
        bool index = false;
        std::map<std::uint64_t, std::uint64_t> free;  // offset → size, merged with neighbours
        // Live blocks in the slab, retiring ones included. The buffer lives exactly until this
        // falls back to zero.
        std::uint32_t blocks = 0;
    };
    std::map<std::uint32_t, Slab> slabs;
    std::uint32_t next = 1;
    // Blocks freed but perhaps still read by the GPU, each with the retire value it waits for.
    // Their ranges stay out of `free` meanwhile, so no new mesh can overwrite them.
    std::vector<std::pair<std::uint64_t, Block>> retiring;

    // Returns a block's range to its slab and joins it with free neighbours. With 0→256 and
    // 768→256 free, returning a block that rounds to 512 bytes at 256 first joins the range after
    // it (256→768), then the one before (0→1024). Without the joining, a slab would split into
    // pieces too small for larger meshes.
    void give_back(const Block& block) {
        auto it = slabs.find(block.slab);
        if (it == slabs.end()) return;
        Slab& slab = it->second;
        // The last block takes the whole slab with it, so an emptied slab is not kept for reuse
        // and its free ranges need no care. This is also how an `own` slab ends.
        if (--slab.blocks == 0) {
            slabs.erase(it);
            return;
        }
        // `block.size` is the size asked for, while `allocate` cut out the rounded one; rounding
        // again here returns the padding too.
        auto [at, inserted] = slab.free.emplace(block.offset, aligned(block.size));
        if (auto after = std::next(at); after != slab.free.end() && at->first + at->second == after->first) {
            at->second += after->second;
            slab.free.erase(after);
        }
        if (at != slab.free.begin()) {
            // `at` may just have grown over the range after it, so the range before takes in all
            // three at once.
            auto before = std::prev(at);
            if (before->first + before->second == at->first) {
                before->second += at->second;
                slab.free.erase(at);
            }
        }
    }
};

MeshMemory::MeshMemory() : state_(std::make_unique<State>()) {}
MeshMemory::MeshMemory(MeshMemory&&) noexcept = default;
MeshMemory& MeshMemory::operator=(MeshMemory&&) noexcept = default;
// The destructor and the moves are defaulted here and not in the header because `unique_ptr` needs
// the complete `State` to delete it.
MeshMemory::~MeshMemory() = default;

// Finds room for `bytes` by first fit over the shared slabs of the same kind, and opens a new slab
// when none has a free range large enough. With `data` null the block's contents are left for
// `write` to fill, as `upload` does with its vertices.
std::expected<Block, std::string> MeshMemory::allocate(std::uint64_t bytes, bool index, const void* data) {
    if (bytes == 0) return std::unexpected(std::string("a mesh block of no bytes"));
    State& s = *state_;
    // Creates the buffer and registers its slab under a fresh id. Nothing is registered on
    // failure, so an error leaves the bookkeeping as it was.
    auto make_slab = [&](std::uint64_t size, bool own) -> std::expected<std::uint32_t, std::string> {
        // Errors left by earlier calls are drained first; otherwise the check below would blame
        // this allocation for them.
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint name = 0;
        glCreateBuffers(1, &name);
        detail::Buffer buffer(name);
        // The storage is immutable in size, and the dynamic flag is what permits the later
        // `glNamedBufferSubData` calls.
        glNamedBufferStorage(name, static_cast<GLsizeiptr>(size), nullptr, GL_DYNAMIC_STORAGE_BIT);
        if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
            return std::unexpected(std::string("the device has no memory for the mesh"));
        else if (e != GL_NO_ERROR)
            return std::unexpected("the driver refuses the mesh buffer (GL error " + std::to_string(e) + ")");
        const std::uint32_t id = s.next++;
        State::Slab slab;
        slab.buffer = std::move(buffer);
        slab.size = size;
        slab.own = own;
        slab.index = index;
        // A shared slab starts as one free range over its whole length.
        if (!own) slab.free.emplace(0, size);
        s.slabs.emplace(id, std::move(slab));
        return id;
    };
    Block block{0, 0, bytes};
    // A block as large as a shared slab or larger gets a buffer of exactly its size, at offset 0.
    // Its count is set to 1, so giving it back deletes the buffer.
    if (bytes >= limits::slab_bytes) {
        auto id = make_slab(bytes, true);
        if (!id) return std::unexpected(id.error());
        block.slab = *id;
        s.slabs.at(*id).blocks = 1;
    } else {
        const std::uint64_t want = aligned(bytes);
        std::optional<std::uint32_t> found;
        for (auto& [id, slab] : s.slabs) {
            // A slab with its own block is full by definition, and index and vertex blocks do not
            // mix.
            if (slab.own || slab.index != index) continue;
            for (auto& [offset, size] : slab.free)
                if (size >= want) {
                    block.offset = offset;
                    found = id;
                    break;
                }
            if (found) break;
        }
        if (!found) {
            auto id = make_slab(limits::slab_bytes, false);
            if (!id) return std::unexpected(id.error());
            found = *id;
            block.offset = 0;
        }
        // The range at `block.offset` exists in either case: the search just found it, or the slab
        // is new and free from 0. The block takes the front of it and the rest stays free: 256
        // bytes cut from 0→1024 leave 256→768.
        State::Slab& slab = s.slabs.at(*found);
        auto range = slab.free.find(block.offset);
        const std::uint64_t rest = range->second - want;
        slab.free.erase(range);
        if (rest > 0) slab.free.emplace(block.offset + want, rest);
        ++slab.blocks;
        block.slab = *found;
    }
    if (data)
        glNamedBufferSubData(s.slabs.at(block.slab).buffer.get(), static_cast<GLintptr>(block.offset), static_cast<GLsizeiptr>(bytes),
                             data);
    return block;
}

// `at` counts from the start of the block, not of the slab. No range is checked here: the caller
// keeps `at + bytes` within the block, since anything beyond it may belong to another mesh in the
// same slab.
void MeshMemory::write(const Block& block, std::uint64_t at, const void* data, std::uint64_t bytes) {
    if (bytes == 0) return;
    glNamedBufferSubData(buffer(block.slab), static_cast<GLintptr>(block.offset + at), static_cast<GLsizeiptr>(bytes), data);
}

// A `retire` of 0 means that no pending GPU work reads the block, and its range can be reused at
// once. Any other value parks the block until `collect` is called and the clock reports that value
// released.
void MeshMemory::free(const Block& block, std::uint64_t retire) {
    if (retire == 0)
        state_->give_back(block);
    else
        state_->retiring.emplace_back(retire, block);
}

// Gives back the parked blocks whose retire value the clock has released. Without a clock it gives
// back all of them, so null is only for when the GPU no longer reads any.
void MeshMemory::collect(const completion::GpuCompletion* clock) {
    State& s = *state_;
    std::erase_if(s.retiring, [&](const auto& entry) {
        if (clock && !clock->released(entry.first)) return false;
        s.give_back(entry.second);
        return true;
    });
}

// The GL name of a slab's buffer, or 0, GL's name for no buffer, when the slab does not exist or
// has been emptied.
std::uint32_t MeshMemory::buffer(std::uint32_t slab) const {
    auto it = state_->slabs.find(slab);
    return it == state_->slabs.end() ? 0 : it->second.buffer.get();
}

std::size_t MeshMemory::slabs() const { return state_->slabs.size(); }

// Counts whole slabs, free ranges and padding included, so it is usually more than the sum of the
// meshes' own `device_bytes`.
std::uint64_t MeshMemory::device_bytes() const {
    std::uint64_t total = 0;
    for (const auto& [id, slab] : state_->slabs) total += slab.size;
    return total;
}

std::size_t MeshMemory::retiring() const { return state_->retiring.size(); }

// ---- Meshes ----

struct Mesh::State {
    detail::VertexArray array;
    Block vertices;
    std::optional<Block> indices;
    // An `index_count` of 0 marks a mesh drawn straight from its vertices; the draw calls and
    // `command` choose by it.
    std::uint64_t vertex_count = 0, index_count = 0;
    bool short_indices = false;
    ed::Topology topology = ed::Topology::Triangles;
    // In bytes from the start of the slab's buffer, as the direct draw calls take it; `command`
    // turns it into a count of indices.
    std::uint64_t index_offset = 0;
    GLuint own_indices = 0;  // the buffer its vertex array reads indices from
    std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>> bounds;
};

Mesh::Mesh(std::unique_ptr<State> state) : state_(std::move(state)) {}
Mesh::Mesh(Mesh&&) noexcept = default;
Mesh& Mesh::operator=(Mesh&&) noexcept = default;
Mesh::~Mesh() = default;

// Checks everything before it allocates anything, so refused data costs no device memory. The
// order after that is blocks first, then the vertex array, which needs their slabs and offsets.
std::expected<Mesh, std::string> Mesh::upload(MeshMemory& memory, const ed::MeshData& data) {
    if (data.positions.size() % 3 != 0) return std::unexpected(std::string("mesh positions are not whole vertices"));
    const std::uint64_t n = data.positions.size() / 3;
    if (n == 0) return std::unexpected(std::string("mesh has no vertices"));
    if (!data.indices.empty() && !data.indices16.empty())
        return std::unexpected(std::string("mesh has both 32-bit and 16-bit indices"));
    if (!data.normals.empty() && !data.packed_normals.empty())
        return std::unexpected(std::string("mesh has both float and packed normals"));
    const std::uint64_t index_count = data.indices.size() + data.indices16.size();
    if (n > limits::mesh_vertices || index_count > limits::mesh_indices)
        return std::unexpected(std::string("mesh exceeds the vertex or index limit"));
    if ((!data.normals.empty() && data.normals.size() != 3 * n) || (!data.packed_normals.empty() && data.packed_normals.size() != n))
        return std::unexpected(std::string("mesh normals do not match its vertices"));
    if (!data.uvs.empty() && data.uvs.size() != 2 * n)
        return std::unexpected(std::string("mesh texture coordinates do not match its vertices"));
    // The GPU would read past the vertex data for an index outside it. The largest index is found
    // in one pass without an early exit, which vectorises: a valid mesh reads every index anyway.
    std::uint32_t largest = 0;
    for (std::uint32_t i : data.indices) largest = std::max(largest, i);
    for (std::uint16_t i : data.indices16) largest = std::max<std::uint32_t>(largest, i);
    if (index_count > 0 && largest >= n) return std::unexpected(std::string("mesh index outside its vertices"));
    // Whole primitives are counted over the indices if there are any, else over the vertices: 4
    // vertices with 6 indices make two triangles, while the same 4 vertices without indices are
    // refused.
    const std::uint64_t per = data.topology == ed::Topology::Lines ? 2 : 3;
    if ((index_count > 0 ? index_count : n) % per != 0)
        return std::unexpected(std::string(data.topology == ed::Topology::Lines ? "mesh lines are not whole segments"
                                                                                 : "mesh triangles are not whole"));

    // One vertex block: positions, normals, texture coordinates.
    const std::uint64_t position_bytes = data.positions.size() * sizeof(float);
    // At most one of the two normal arrays is filled, so the sum is the size of the one in use: 12
    // bytes a vertex as floats, 4 packed.
    const std::uint64_t normal_bytes = data.normals.size() * sizeof(float) + data.packed_normals.size() * sizeof(std::uint32_t);
    const std::uint64_t uv_bytes = data.uvs.size() * sizeof(float);

    auto s = std::make_unique<State>();
    {
        // The bounds start inverted, so the first finite vertex sets both corners. A vertex with a
        // NaN or infinite coordinate is left out whole, as it would spoil the box for the others.
        constexpr float inf = std::numeric_limits<float>::infinity();
        std::array<float, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        bool any = false;
        const float* p = data.positions.data();
        for (std::size_t i = 0; i < data.positions.size(); i += 3) {
            // x − x is 0 exactly for a finite x and NaN otherwise.
            if ((p[i] - p[i]) + (p[i + 1] - p[i + 1]) + (p[i + 2] - p[i + 2]) != 0.0f) continue;
            any = true;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[i + a]);
                hi[a] = std::max(hi[a], p[i + a]);
            }
        }
        // With no finite vertex the bounds stay empty rather than an inverted, infinite box; users
        // of `bounds()` must handle that case.
        if (any) s->bounds.emplace(lo, hi);
    }
    s->vertex_count = n;
    s->index_count = index_count;
    s->short_indices = !data.indices16.empty();
    s->topology = data.topology;
    // The three parts lie one after another, not interleaved. For 4 vertices with packed normals
    // and texture coordinates the block has 48 + 16 + 32 = 96 bytes, with the normals at 48 and
    // the coordinates at 64.
    auto vertices = memory.allocate(position_bytes + normal_bytes + uv_bytes, false, nullptr);
    if (!vertices) return std::unexpected(vertices.error());
    s->vertices = *vertices;
    memory.write(s->vertices, 0, data.positions.data(), position_bytes);
    if (!data.normals.empty()) memory.write(s->vertices, position_bytes, data.normals.data(), normal_bytes);
    if (!data.packed_normals.empty()) memory.write(s->vertices, position_bytes, data.packed_normals.data(), normal_bytes);
    // Needs no test for missing coordinates: `write` returns at once for 0 bytes.
    memory.write(s->vertices, position_bytes + normal_bytes, data.uvs.data(), uv_bytes);
    if (index_count > 0) {
        const void* source = s->short_indices ? static_cast<const void*>(data.indices16.data()) : data.indices.data();
        const std::uint64_t bytes = s->short_indices ? index_count * 2 : index_count * 4;
        auto indices = memory.allocate(bytes, true, source);
        if (!indices) {
            // The vertex block was never drawn from, so it goes back at once with a retire value
            // of 0.
            memory.free(s->vertices, 0);
            return std::unexpected(indices.error());
        }
        s->indices = *indices;
    }
    GLuint name = 0;
    glCreateVertexArrays(1, &name);
    s->array = detail::VertexArray(name);
    const GLuint vertex_buffer = memory.buffer(s->vertices.slab);
    const auto base = static_cast<GLintptr>(s->vertices.offset);
    // The block's offset goes into the binding, so vertex 0 of the array is this mesh's first
    // vertex wherever its block lies in the slab. Indices can thus stay as they were given, with
    // no base vertex added.
    glVertexArrayVertexBuffer(name, 0, vertex_buffer, base, 3 * sizeof(float));
    glEnableVertexArrayAttrib(name, 0);
    glVertexArrayAttribFormat(name, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(name, 0, 0);
    if (!data.normals.empty() || !data.packed_normals.empty()) {
        const bool packed = !data.packed_normals.empty();
        glVertexArrayVertexBuffer(name, 1, vertex_buffer, base + static_cast<GLintptr>(position_bytes),
                                  packed ? sizeof(std::uint32_t) : 3 * sizeof(float));
        glEnableVertexArrayAttrib(name, 1);
        // The packed format must be declared with 4 components, although a normal uses three;
        // normalising maps the signed integers to −1…1.
        if (packed)
            glVertexArrayAttribFormat(name, 1, 4, GL_INT_2_10_10_10_REV, GL_TRUE, 0);
        else
            glVertexArrayAttribFormat(name, 1, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(name, 1, 1);
    }
    if (uv_bytes) {
        glVertexArrayVertexBuffer(name, 2, vertex_buffer, base + static_cast<GLintptr>(position_bytes + normal_bytes), 2 * sizeof(float));
        glEnableVertexArrayAttrib(name, 2);
        glVertexArrayAttribFormat(name, 2, 2, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(name, 2, 2);
    }
    // The instance matrix's columns; enabled only while an instanced draw reads them.
    for (GLuint column = 0; column < 4; ++column) {
        glVertexArrayAttribFormat(name, 3 + column, 4, GL_FLOAT, GL_FALSE, column * 4 * sizeof(float));
        glVertexArrayAttribBinding(name, 3 + column, 3);
    }
    // Binding 3 advances once per instance instead of once per vertex, so all vertices of a copy
    // see the same matrix.
    glVertexArrayBindingDivisor(name, 3, 1);
    if (s->indices) {
        s->own_indices = memory.buffer(s->indices->slab);
        glVertexArrayElementBuffer(name, s->own_indices);
        s->index_offset = s->indices->offset;
    }
    return Mesh(std::move(s));
}

bool Mesh::indexed() const { return state_->index_count > 0; }
ed::Topology Mesh::topology() const { return state_->topology; }
const Block& Mesh::vertex_block() const { return state_->vertices; }
std::optional<Block> Mesh::index_block() const { return state_->indices; }

// Sums the sizes asked for, without the padding that alignment adds in the slab.
std::uint64_t Mesh::device_bytes() const { return state_->vertices.size + (state_->indices ? state_->indices->size : 0); }

void Mesh::draw() const {
    const State& s = *state_;
    const GLenum mode = s.topology == ed::Topology::Lines ? GL_LINES : GL_TRIANGLES;
    glBindVertexArray(s.array.get());
    if (s.index_count > 0)
        glDrawElements(mode, static_cast<GLsizei>(s.index_count), s.short_indices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(s.index_offset)));
    else
        glDrawArrays(mode, 0, static_cast<GLsizei>(s.vertex_count));
    glBindVertexArray(0);
}

bool Mesh::short_indices() const { return state_->short_indices; }
std::uint32_t Mesh::vertices() const { return static_cast<std::uint32_t>(state_->vertex_count); }

// Draws with indices from a buffer other than the mesh's own, which must hold 32-bit indices of
// triangles, whatever the mesh's own width and topology. With `matrix_buffer` 0 the matrix columns
// stay disabled and the shader gets their constant attribute values.
void Mesh::draw_elements_indirect(std::uint32_t indices, std::uint32_t commands, std::uint64_t commands_offset, std::uint32_t count,
                                  std::uint32_t matrix_buffer, std::uint64_t matrix_offset) const {
    const State& s = *state_;
    const GLuint array = s.array.get();
    if (matrix_buffer != 0) {
        glVertexArrayVertexBuffer(array, 3, matrix_buffer, static_cast<GLintptr>(matrix_offset), 16 * sizeof(float));
        for (GLuint column = 0; column < 4; ++column) glEnableVertexArrayAttrib(array, 3 + column);
    }
    glBindVertexArray(array);
    // The element buffer binding is part of the bound vertex array, so this must follow
    // `glBindVertexArray`; it replaces the mesh's own indices until they are put back below.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, commands);
    glMultiDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(commands_offset)),
                                static_cast<GLsizei>(count), 5 * sizeof(std::uint32_t));
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    // The element buffer is the vertex array's: its own again.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.own_indices);
    glBindVertexArray(0);
    if (matrix_buffer != 0) {
        for (GLuint column = 0; column < 4; ++column) glDisableVertexArrayAttrib(array, 3 + column);
        glVertexArrayVertexBuffer(array, 3, 0, 0, 16 * sizeof(float));
    }
}

// Draws `count` copies, reading one 64-byte matrix per copy from `offset` onwards.
void Mesh::draw_instanced(std::uint32_t buffer, std::uint64_t offset, std::uint32_t count) const {
    const State& s = *state_;
    const GLenum mode = s.topology == ed::Topology::Lines ? GL_LINES : GL_TRIANGLES;
    const GLuint array = s.array.get();
    glVertexArrayVertexBuffer(array, 3, buffer, static_cast<GLintptr>(offset), 16 * sizeof(float));
    for (GLuint column = 0; column < 4; ++column) glEnableVertexArrayAttrib(array, 3 + column);
    glBindVertexArray(array);
    if (s.index_count > 0)
        glDrawElementsInstanced(mode, static_cast<GLsizei>(s.index_count), s.short_indices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(s.index_offset)),
                                static_cast<GLsizei>(count));
    else
        glDrawArraysInstanced(mode, 0, static_cast<GLsizei>(s.vertex_count), static_cast<GLsizei>(count));
    glBindVertexArray(0);
    // Columns left enabled would make the next plain `draw` read matrices from a binding that no
    // longer has a buffer.
    for (GLuint column = 0; column < 4; ++column) glDisableVertexArrayAttrib(array, 3 + column);
    glVertexArrayVertexBuffer(array, 3, 0, 0, 16 * sizeof(float));
}

const std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>>& Mesh::bounds() const { return state_->bounds; }

// The indirect command that draws the mesh once, with `instance` as its base instance. Its first
// index counts indices, not bytes: 36 short indices at byte 512 of the slab give {36, 1, 256, 0,
// instance}. The non-indexed command has only four words, so its base instance sits in word 3 and
// the fifth is padding.
std::array<std::uint32_t, 5> Mesh::command(std::uint32_t instance) const {
    const State& s = *state_;
    if (s.index_count == 0) return {static_cast<std::uint32_t>(s.vertex_count), 1, 0, instance, 0};
    const std::uint64_t first = s.index_offset / (s.short_indices ? 2 : 4);
    return {static_cast<std::uint32_t>(s.index_count), 1, static_cast<std::uint32_t>(first), 0, instance};
}

// Draws `count` commands from `commands`, with the matrices starting at `offset`; a command's base
// instance selects its first matrix from there.
void Mesh::draw_indirect(std::uint32_t buffer, std::uint64_t offset, std::uint32_t commands, std::uint64_t commands_offset,
                         std::uint32_t count) const {
    const State& s = *state_;
    const GLenum mode = s.topology == ed::Topology::Lines ? GL_LINES : GL_TRIANGLES;
    const GLuint array = s.array.get();
    glVertexArrayVertexBuffer(array, 3, buffer, static_cast<GLintptr>(offset), 16 * sizeof(float));
    for (GLuint column = 0; column < 4; ++column) glEnableVertexArrayAttrib(array, 3 + column);
    glBindVertexArray(array);
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, commands);
    const auto* at = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(commands_offset));
    // Both kinds of command are read with a stride of five words, which steps over the padding of
    // the four-word ones and matches what `command` writes.
    if (s.index_count > 0)
        glMultiDrawElementsIndirect(mode, s.short_indices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, at, static_cast<GLsizei>(count),
                                    5 * sizeof(std::uint32_t));
    else
        glMultiDrawArraysIndirect(mode, at, static_cast<GLsizei>(count), 5 * sizeof(std::uint32_t));
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    glBindVertexArray(0);
    for (GLuint column = 0; column < 4; ++column) glDisableVertexArrayAttrib(array, 3 + column);
    glVertexArrayVertexBuffer(array, 3, 0, 0, 16 * sizeof(float));
}

// Must be called for the blocks to go back: the state holds no link to the memory, so destroying a
// mesh does not return them. The vertex array is dropped at once, while the blocks wait for
// `retire`, as draws already issued may still read them.
void Mesh::release(MeshMemory& memory, std::uint64_t retire) {
    State& s = *state_;
    s.array.reset();
    memory.free(s.vertices, retire);
    if (s.indices) memory.free(*s.indices, retire);
    s.indices.reset();
    s.index_count = 0;
}

}  // namespace korvel_render::gl

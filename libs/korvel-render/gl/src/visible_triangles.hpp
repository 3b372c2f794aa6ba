// The triangles of the depth prepass that are nearest at some pixel, so that the opaque pass
// after it draws those alone.
//
// The prepass draws the chosen items' triangles with a fragment stage that runs after the depth
// test and marks, for each fragment that passes it, the number of its triangle's last corner
// (the vertex that gives a triangle its flat values; one numbering across the chosen items'
// vertices) as seen in this frame. With the depth test of the opaque pass (greater or equal, the
// same positions), the triangle the opaque pass leaves at a pixel is the last one drawn at the
// prepass's final depth there, which passed the test when it was drawn: every triangle the opaque
// pass leaves somewhere is marked. A triangle marked that leaves no pixel (nearest only for a
// while, or marked through a corner it shares with another) is kept as well, which only draws it
// to no effect; what items not chosen cover takes nothing away either. A compute pass then writes
// each chosen item's indices in their order, a triangle not kept as one of no area. (The
// triangle's own number, gl_PrimitiveID, would mark no more than those, but makes the rasteriser
// take each triangle's corners apart: it costs the prepass more than the opaque pass saves.
// Marking only what is left nearest at the end takes an image of the numbers the prepass writes
// and a pass over its pixels, which cost more than the opaque pass draws for the triangles that
// were nearest only for a while.)
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "gl.hpp"
#include "screen_effects.hpp"

namespace korvel_render::gl {

class VisibleTriangles {
public:
    // A chosen item: its first run of triangles (`runs_of`, one numbering across the items), its
    // triangles, where its indices lie
    // (the buffer and the first index in it) and whether they are 16-bit.
    struct Item {
        std::uint32_t first_run = 0;
        std::uint32_t triangles = 0;
        GLuint indices = 0;
        std::uint32_t first_index = 0;
        bool short_indices = false;
        // Its first vertex number and its vertices.
        std::uint32_t first_vertex = 0;
        std::uint32_t vertices = 0;
        // The base instance of the commands that draw it: a copy's number among its item's
        // copies, whose matrix the draw then reads.
        std::uint32_t base_instance = 0;
    };
    // The most index buffers one frame's chosen items may read from.
    static constexpr std::size_t max_sources = 4;
    // The most copies an item drawn in copies may have to be chosen: each copy in view is an
    // item of its own, drawn on its own in both passes.
    static constexpr std::size_t max_copies = 16;
    // The prepass's stages that mark the numbers: a pipeline's vertex stage with the vertex's
    // number added (uniform location `first_location`: the item's first number, plus one; and
    // `copy_location`: the vertices of a copy, for a draw of copies one after another, whose
    // numbers follow on copy by copy; none where the stage has no single main to wrap), and the
    // fragment stage that marks it (`stamp_location`: the frame's stamp, `begin`).
    static constexpr int first_location = 31;
    static constexpr int copy_location = 30;
    static constexpr int stamp_location = 27;
    static std::string vertex_source(const std::string& vertex);
    static const char* fragment_source();

    // Readies the marks for the prepass of `items` and binds them for its fragment stage: the
    // stamp that stage marks with.
    std::uint32_t begin(const std::vector<Item>& items);
    // After the prepass that `begin` readied: writes, run by run of each item's triangles, the
    // indices of those kept and the command that draws them: an item then draws its runs'
    // commands from `commands()` at `commands_offset(item)` with the 32-bit indices of
    // `indices()` (items whose runs follow on, one draw for them all).
    std::expected<void, std::string> find(const std::vector<Item>& items);
    GLuint indices() const { return out_.get(); }
    GLuint commands() const { return commands_.get(); }
    static constexpr std::uint32_t run_triangles = 32;
    static constexpr std::uint64_t command_bytes = 5 * sizeof(std::uint32_t);
    static std::uint32_t runs_of(std::uint32_t triangles) { return (triangles + run_triangles - 1) / run_triangles; }
    // The most triangles (in runs, `runs_of`) and vertices one frame's chosen items may have: the
    // written indices take 12 bytes a triangle, the marks 4 a vertex.
    static constexpr std::uint32_t max_runs = (1u << 22) / run_triangles;
    static constexpr std::uint32_t max_vertices = 1u << 24;
    static std::uint64_t commands_offset(const Item& item) { return std::uint64_t{item.first_run} * command_bytes; }

private:
    // The frame each vertex number was last seen in (0: never), the indices and commands written
    // (for `runs_` runs) and the items.
    detail::Buffer seen_, out_, commands_, items_;
    std::uint32_t seen_vertices_ = 0, runs_ = 0, item_capacity_ = 0;
    std::uint32_t stamp_ = 0;
    ComputeProgram write_;
};

}  // namespace korvel_render::gl

// The triangles of the depth prepass that are nearest at some pixel, so that the opaque pass
// after it draws those alone.
//
// The prepass draws the chosen items' triangles into an integer image beside the target's depth:
// each fragment that passes the depth test writes the number of its triangle's last corner (the
// vertex that gives a triangle its flat values; one numbering across the chosen items' vertices,
// 0 for none). With the depth test of the opaque pass (greater or equal, the same positions), the
// triangle the opaque pass leaves at a pixel is the last one drawn at the prepass's depth there,
// which is the last one to write its number. A triangle whose last corner's number is left at no
// pixel leaves no pixel in the opaque pass either; one whose corner is left by another triangle
// is kept, which only draws it to no effect. Items not chosen draw their depth without numbers:
// what they cover keeps its number, which also only keeps it drawn. A compute pass marks every
// number left in the image, and a second writes each chosen item's indices in their order, a
// triangle not kept as one of no area. (The triangle's own number, gl_PrimitiveID, would mark no
// more than the winners, but makes the rasteriser take each triangle's corners apart: it costs
// the prepass more than the opaque pass saves.)
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <expected>
#include <string>
#include <vector>

#include "gl.hpp"
#include "korvel_render/engine/device.hpp"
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
    // The prepass's stages that write the numbers: a pipeline's vertex stage with the vertex's
    // number added (uniform location `first_location`: the item's first number, plus one; and
    // `copy_location`: the vertices of a copy, for a draw of copies one after another, whose
    // numbers follow on copy by copy; none where the stage has no single main to wrap), and the
    // fragment stage that writes it.
    static constexpr int first_location = 31;
    static constexpr int copy_location = 30;
    static std::string vertex_source(const std::string& vertex);
    static const char* fragment_source();

    // Binds the prepass's framebuffer: the numbers' image (cleared to 0) and the depth of the
    // framebuffer bound now (`attach_depth` of the target), remembering that one to go back to.
    template <typename AttachDepth>
    std::expected<void, std::string> begin(std::uint32_t width, std::uint32_t height, GLuint depth, AttachDepth&& attach_depth) {
        if (auto made = ensure(width, height, depth, attach_depth); !made) return made;
        return begin_drawing();
    }
    // Back to the framebuffer bound before `begin`.
    void end_drawing();
    // Marks the numbers left in the image and writes, run by run of each item's triangles, the
    // indices of those kept and the command that draws them: an item then draws its runs'
    // commands from `commands()` at `commands_offset(item)` with the 32-bit indices of
    // `indices()` (items whose runs follow on, one draw for them all).
    // The pixels that may hold numbers are `pixels` (none outside them).
    struct Pixels {
        std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the first column and row, and those past the last
        bool operator==(const Pixels&) const = default;
    };
    std::expected<void, std::string> find(const std::vector<Item>& items, Pixels pixels);
    // The pixels of a `width` × `height` view (its rows from the top with `upper_left`, else
    // from the bottom) that world boxes cover under `view_projection`: every pixel where a box
    // comes near or behind the eye.
    using Box = std::pair<std::array<float, 3>, std::array<float, 3>>;
    static Pixels cover(const std::vector<Box>& boxes, const engine::device::Matrix& view_projection, std::uint32_t width,
                        std::uint32_t height, bool upper_left);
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
    template <typename AttachDepth>
    std::expected<void, std::string> ensure(std::uint32_t width, std::uint32_t height, GLuint depth, AttachDepth&& attach_depth) {
        if (framebuffer_.get() && width == width_ && height == height_ && depth == depth_) return {};
        if (auto made = make_image(width, height); !made) return made;
        attach_depth(framebuffer_.get());
        depth_ = depth;
        return check();
    }
    std::expected<void, std::string> make_image(std::uint32_t width, std::uint32_t height);
    std::expected<void, std::string> check();
    std::expected<void, std::string> begin_drawing();

    detail::Texture image_;
    detail::Framebuffer framebuffer_;
    std::uint32_t width_ = 0, height_ = 0;
    GLuint depth_ = 0;
    GLint previous_ = 0;
    // The frame each vertex number was last seen in (0: never), the indices and commands written
    // (for `runs_` runs) and the items.
    detail::Buffer seen_, out_, commands_, items_;
    std::uint32_t seen_vertices_ = 0, runs_ = 0, item_capacity_ = 0;
    std::uint32_t stamp_ = 0;
    ComputeProgram mark_, write_;
};

}  // namespace korvel_render::gl

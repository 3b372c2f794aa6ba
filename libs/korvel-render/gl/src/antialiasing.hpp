#pragma once
// The edge smoothing and the temporal resolve of the model target's colours, run once a camera's
// passes into the target have ended (see `CameraPass::edge_smoothing` and `temporal`), with the
// programs of engine/antialiasing.hpp. Each keeps its images for the target's size.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "gl.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/gl/program.hpp"
#include "korvel_render/gl/target.hpp"

namespace korvel_render::gl {

class AntiAliasing {
public:
    // Smooths the target's resolved colours along their edges.
    std::expected<void, std::string> smooth(const Target& target);
    // Blends the target's resolved colours with the history of earlier frames and keeps the
    // result as the next history. `view` and `projection` are the camera's (jittered),
    // `frame` counts the device's frames: a history not made in the frame before is dropped.
    std::expected<void, std::string> resolve(const Target& target, const engine::device::TemporalResolve& temporal,
                                             const engine::device::Matrix& view, const engine::device::Matrix& projection,
                                             std::uint64_t frame);
    // Forgets the history (a frame without temporal anti-aliasing).
    void drop_history();
    std::uint64_t device_bytes() const;

private:
    // Makes the images of the edge smoothing or of the temporal resolve for the target's size
    // (each only when asked for, so one costs nothing of the other's memory).
    std::expected<void, std::string> ensure(const Target& target, bool temporal);
    // Copies the target's colours into the scratch image the passes read.
    void copy_colours(const Target& target) const;
    std::expected<GLuint, std::string> ready(std::optional<Program>& program, const engine::device::PipelineDesc& desc);

    std::uint32_t width_ = 0, height_ = 0, colour_ = 0, depth_source_ = 0;
    detail::Texture scratch_;  // the target's colours as the frame left them
    detail::Texture scratch_bytes_;  // the same read as their encoded bytes, for the edges
    detail::Texture edges_;
    // The pixels beside an edge, marked by the edges' pass so that the mixing runs there alone;
    // it draws into the target's colours through its own framebuffer.
    detail::Renderbuffer marks_;
    detail::Framebuffer edges_framebuffer_, mixing_framebuffer_;
    std::uint32_t mixing_colour_ = 0;
    // Where the driver lets a program write stencil values, the edges' pass writes every pixel of
    // the edges and the marks, and copies the colours into the scratch image as it reads them
    // (through `target_bytes_`, the target's colours read as their bytes): no clear and no copy
    // of its own. Decided once the images are first made.
    bool marks_written_ = false;
    // Where the edges' pass also writes which tiles hold a marked pixel (see
    // engine::antialiasing::tile_count; it needs storage buffers in the vertex and fragment
    // stages), the mixing is drawn over those tiles alone. Decided with the marks.
    bool tiled_ = false;
    // Where the driver draws points a tile wide, the mixing covers the tiles by points.
    bool tile_points_ = false;
    detail::Buffer tiles_;
    detail::Texture target_bytes_;
    std::uint32_t target_bytes_of_ = 0;
    // The temporal resolve: the frame's depth, and two histories drawn into in turn beside the
    // target's colours.
    detail::Texture depth_;
    detail::Framebuffer depth_read_, depth_draw_;
    std::array<detail::Texture, 2> history_;
    std::array<detail::Framebuffer, 2> resolve_framebuffer_;
    std::uint32_t current_ = 0;                 // the history holding the last frame
    std::uint32_t frames_ = 0;                  // frames in it; 0: none
    std::uint64_t history_frame_ = 0;           // the device frame that made it
    engine::device::Matrix previous_{};         // that frame's unjittered view-projection
    std::optional<Program> edges_program_, smoothing_program_, resolve_program_;
};

}  // namespace korvel_render::gl

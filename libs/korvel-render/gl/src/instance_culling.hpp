#pragma once
// Culling of a camera's instances on the GPU: one compute invocation per copy of each culled item
// tests the copy's world box (its mesh's bounds under the item's and the copy's matrices) against
// the camera's frustum and, with occlusion culling, against a depth pyramid. Within each group of
// 64 copies the drawn copies of an item are packed, in their order, into a buffer of matrices and
// counted into one indirect command of that item, so an item draws its copies with one command per
// 64 (one multi-draw call), its hidden copies costing nothing to draw.
//
// Occlusion culling runs in two steps so that the picture stays the one drawn without it: the
// early step draws the copies that the pyramid of the camera's last frame (seen through that
// frame's matrix) does not hide; the pyramid is then rebuilt from the depth those drew, and the
// late step draws the copies the early one left out that the new pyramid does not hide. A copy
// is only ever left out behind depth that this frame drew.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gl.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/gl/device.hpp"
#include "screen_effects.hpp"

namespace korvel_render::gl {

// One culled item of a camera: its model matrix, its mesh's local bounds, where its copies'
// matrices start in the frame's instance buffer, how many there are, where its commands start,
// and whether depth may hide it (not for items drawn with a depth bias or another depth test).
struct CulledItem {
    engine::device::Matrix model{};
    std::array<float, 3> lo{}, hi{};
    std::uint32_t first_matrix = 0;
    std::uint32_t count = 0;
    std::uint32_t first_slot = 0;
    bool occludable = true;
    // The command that draws the mesh once (Mesh::command), and whether it is an indexed one
    // (its base instance then in word 4, else in word 3).
    std::array<std::uint32_t, 5> command{};
    bool indexed = true;
    // Filled by `prepare`: the item's first command and how many it has.
    std::uint32_t first_command = 0;
    std::uint32_t commands = 0;
};

// The depth pyramid of one camera: half the target's size rounded up to powers of two, each
// texel holding the farthest depth (reverse-Z: the smallest) of the pixels it covers, with the
// matrix it was drawn with.
class DepthPyramid {
public:
    // Rebuilds the pyramid from the target's depth (a renderbuffer, or of `depth_kind` GL_TEXTURE_2D).
    std::expected<void, std::string> build(GLuint depth_renderbuffer, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t samples, const engine::device::Matrix& view_projection,
                                           GLenum depth_kind = GL_RENDERBUFFER);
    // Whether it holds the depth of a target of this size and sample count.
    bool matches(std::uint32_t width, std::uint32_t height, std::uint32_t samples) const {
        return texture_.get() && width == width_ && height == height_ && samples == samples_;
    }
    GLuint texture() const { return texture_.get(); }
    std::uint32_t levels() const { return levels_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const engine::device::Matrix& view_projection() const { return view_projection_; }
    void forget() { texture_.reset(), depth_.reset(), width_ = height_ = samples_ = 0; }

private:
    detail::Texture texture_, depth_;
    std::uint32_t width_ = 0, height_ = 0, samples_ = 0, levels_ = 0;
    std::uint32_t texels_x_ = 0, texels_y_ = 0;
    engine::device::Matrix view_projection_{};
    ComputeProgram first_, first_ms_, reduce_two_, reduce_;
};

class InstanceCulling {
public:
    enum class Step : std::int32_t { Frustum = 0, Early = 1, Late = 2 };
    // Starts a frame: the counts start again from zero.
    void begin_frame();
    // Takes a camera's culled items (their commands at `first_slot` onwards, `slots` in all) and
    // its buffers; `instances` is the frame's instance buffer.
    std::expected<void, std::string> prepare(std::vector<CulledItem>& items, std::uint32_t slots, GLuint instances);
    // Culls the prepared items with `view_projection`: the frustum alone, the early step (against
    // `pyramid` when it is given, through its own matrix) or the late step (against `pyramid`).
    std::expected<void, std::string> cull(Step step, const engine::device::Matrix& view_projection, const DepthPyramid* pyramid);
    // The commands (five words each): the early (or frustum) ones from 0, the late ones from
    // `command_count`, each reading its copies from `drawn` at its base instance.
    GLuint commands() const { return commands_.get(); }
    std::uint32_t command_count() const { return segment_count_; }
    GLuint drawn() const { return drawn_.get(); }
    // Waits for the GPU. For checks and benchmarks.
    CullingCounts read_counts() const;

private:
    detail::Buffer items_, slot_segments_, segments_, commands_, drawn_, early_, counts_;
    std::uint32_t slots_ = 0, segment_count_ = 0;
    std::uint64_t tested_ = 0;
    GLuint instances_ = 0;
    ComputeProgram program_;
};

}  // namespace korvel_render::gl

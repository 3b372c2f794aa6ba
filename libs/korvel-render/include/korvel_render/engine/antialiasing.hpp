#pragma once
// The engine's two ways of smoothing a camera's edges after its passes, as the device's programs
// compute them and as plain C++ references the checks hold the programs against:
// - edge smoothing: a morphological pass over the finished colours. Edges are found where the
//   luma of neighbouring pixels (from the sRGB-encoded colour) differs by at least a threshold;
//   along every run of edge pixels the search finds the run's ends (a few pixels each way) and
//   whether the edge steps up or down there, the line through the middle of those steps gives
//   each pixel beside the run the part of it that lies on the other side, and the pixel is mixed
//   with its neighbour across the edge by that part;
// - temporal anti-aliasing: the projection is shifted each frame by a sub-pixel offset of a
//   low-discrepancy sequence, and each frame is blended into a history of the earlier ones,
//   looked up where the surface stood in the previous frame (from the depth and the previous
//   frame's unjittered view-projection) and held within the colours of the current pixel's 3 × 3
//   neighbourhood, so that what moved or appeared does not leave trails.
// Pictures are linear RGBA floats, rows top to bottom, as the target's colours read back decoded.
#include <array>
#include <cstdint>
#include <vector>

#include "korvel_render/engine/device.hpp"

namespace korvel_render::engine::antialiasing {

using Rgba = std::array<float, 4>;
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgba> pixels;  // width × height, rows top to bottom
    const Rgba& at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
};

// ---- Edge smoothing ----------------------------------------------------------------------------

// The highest quality: the luma step that makes an edge and how far the search follows a run
// each way.
inline constexpr float edge_threshold = 0.05f;
inline constexpr std::uint32_t search_steps = 16;

// A pixel's luma from its sRGB-encoded colour.
float luma(const Rgba& linear);

// The edges of each pixel: [0] with its left neighbour, [1] with the one above (0 or 1).
std::vector<std::array<std::uint8_t, 2>> edges(const Picture& picture);

// The signed part of a pixel beside each of its two edges that belongs across it: [0] for the
// edge above, [1] for the one on the left. Positive: that part of this pixel takes the colour of
// the neighbour above (left); negative: that part of the neighbour takes this pixel's colour.
std::vector<std::array<float, 2>> areas(const std::vector<std::array<std::uint8_t, 2>>& edges, std::uint32_t width,
                                        std::uint32_t height);

// The smoothed picture: each pixel mixed with its four neighbours by the areas.
Picture smoothed(const Picture& picture);

// The two programs, each drawn over the whole picture: the edges (the colours at texture unit
// 0, writing two 8-bit values) and the mixing (the colours at unit 0, the edges at unit 1; it
// discards pixels it leaves alone). The mixing finds the areas it needs from the edges itself,
// its own two and its neighbours' across the edges below and on the right, each as `areas`
// does, so that no pass between the two writes them.
device::PipelineDesc edges_pipeline();
// The edges written at every pixel, (0, 0) away from an edge, with the colours' bytes copied to
// a second output and each pixel's mark given as its stencil value (1 beside an edge, else 0),
// for a device that can write stencil values from a program: nothing it writes needs clearing
// first, and the copy the mixing reads comes with the pass.
//
// `tiled`: the picture is cut into tiles of `tile_size` pixels a side, in rows from the
// framebuffer's first row (`tile_count` of them). The edges' pass also sets the tile's word to 1
// where it marks a pixel, in a buffer of one uint a tile at storage binding 0 that starts at 0;
// the mixing is drawn as one instance a tile, six vertices each, and covers only
// the tiles so set (the picture's width and height in pixels at uniform location 0 of its
// vertex stage, the clip origin at the lower left). Drawn over a tile of no marked pixel, every
// pixel would fail the stencil test: a software rasteriser still steps through each of them,
// while a tile left undrawn costs it nothing. With `points` the mixing covers them as one point
// a tile instead, `tile_count` vertices and no instances, a tile wide (the program sets the
// size): for a device whose points may be that large (the software rasteriser draws a point as
// one rectangle, a tile's two triangles by walking their edges).
device::PipelineDesc edges_and_copy_pipeline(bool tiled = false);
device::PipelineDesc smoothing_pipeline(bool tiled = false, bool points = false);
inline constexpr std::uint32_t tile_size = 64;
inline constexpr std::uint32_t tile_count(std::uint32_t width, std::uint32_t height) {
    return ((width + tile_size - 1) / tile_size) * ((height + tile_size - 1) / tile_size);
}

// ---- Temporal anti-aliasing --------------------------------------------------------------------

// The jitter's sequence repeats after this many frames.
inline constexpr std::uint32_t jitter_period = 8;
// The current frame's part in the blend once the history holds enough frames; before, each
// frame counts as much as every earlier one (1 / (frames + 1)), so the first frames average.
inline constexpr float current_weight = 0.1f;

// The radical inverse of `index` in `base` (the Halton sequence without its 0).
float halton(std::uint32_t index, std::uint32_t base);
// The frame's sub-pixel offset in pixels (x right, y down), each within −0.5 to 0.5: the Halton
// points of bases 2 and 3 at (frame mod period) + 1, centred on the pixel.
std::array<float, 2> jitter(std::uint64_t frame);
// The projection shifted by `offset` pixels of a picture of width × height, the clip space's y
// up and the picture's rows down, as the device draws.
device::Matrix jittered(const device::Matrix& projection, std::array<float, 2> offset, std::uint32_t width,
                        std::uint32_t height);

// The frame's resolve: the current frame's colours and depth (reverse-Z, rows top to bottom) as
// drawn with `view_projection` (jittered), the history (empty: none, as after a reset), the
// unjittered view-projections of this frame and the previous one, and how many frames the
// history holds. The scene stands still between frames, so where a surface lay in the previous
// frame follows from its depth and the two views alone.
struct ResolveInput {
    const Picture* current = nullptr;
    const std::vector<float>* depth = nullptr;
    const Picture* history = nullptr;  // null or empty: none
    device::Matrix view_projection{};
    device::Matrix unjittered{};
    device::Matrix previous_unjittered{};
    std::uint32_t frames = 0;
};
// The weight of the current frame with `frames` frames in the history.
float blend_weight(std::uint32_t frames);
// The resolved picture, which is also the next history.
Picture resolve(const ResolveInput& input);

// The resolve's program: the current colours at unit 0, the history at unit 1 and the depth at
// unit 2; uniforms 0 the clip-from-world of the previous frame's unjittered view times the world
// from this frame's jittered clip, 1 this frame's unjittered clip from its jittered one, 2 the
// picture's size and 3 the current frame's weight (0 or less: no history). It writes the
// resolved colour to outputs 0 (the target) and 1 (the next history).
device::PipelineDesc resolve_pipeline();

}  // namespace korvel_render::engine::antialiasing

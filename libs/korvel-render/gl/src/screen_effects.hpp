#pragma once
// The camera effects that work on the picture in screen space, as compute passes: the ambient
// occlusion drawn from the depth after the depth prepass, which the shading programs read at
// texture unit 7, and the bloom of an HDR picture before its finish. Their programs are built on
// first use (waiting for the driver once); their images are kept while the size holds.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gl.hpp"
#include "korvel_render/engine/device.hpp"

namespace korvel_render::gl {

// A compute program, built and linked at once; 0 while not built.
class ComputeProgram {
public:
    std::expected<GLuint, std::string> ensure(const char* label, const std::string& source);
    void dispatch(std::uint32_t width, std::uint32_t height) const;
    // Dispatches the groups written at `offset` in `buffer` (three uints).
    void dispatch_indirect(GLuint buffer, std::uint32_t offset) const;

private:
    detail::ProgramName program_;
    std::string failure_;
};

class OcclusionStage {
public:
    // Reads the depth (`depth_kind` GL_TEXTURE_2D: a single-sampled texture, read where it lies;
    // GL_RENDERBUFFER: a renderbuffer of `samples` samples, copied into the stage's own texture),
    // `width` × `height`, halves it and draws the occlusion at half resolution, then brings it
    // to the full size with a depth-aware upsample. The passes read the first sample of each
    // pixel. The passes after the halving run over the part of the picture the model covers
    // (found by the halving on the GPU and dispatched indirectly); elsewhere the occlusion is 1.
    // The GL state the passes rely on is left as it was, but for the program in use and the
    // texture at unit 7, which is the occlusion image afterwards. With `reader_upsamples`, a
    // single-sampled depth's upsample is left to the program that reads the occlusion (the
    // shading programs' `ambient_visibility`): unit 7 then holds the half-resolution blur, and
    // the full image is not written; `reading` says which the reader has.
    std::expected<void, std::string> compute(GLuint depth, GLenum depth_kind, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t samples, const engine::device::Matrix& projection,
                                             const engine::device::AmbientOcclusion& settings, bool reader_upsamples = false);
    // What the shading programs' occlusion uniform holds after the last computation: 1 for the
    // full image; 2 for the blur to upsample, with the radius and the full size.
    std::array<float, 4> reading() const { return reading_; }
    // The occlusion image (one 16-bit float a pixel), 0 until a computation upsamples here (one
    // whose reader upsamples makes none); kept while the size holds.
    GLuint texture() const { return occlusion_.get(); }
    // The buffer whose first four ints are the model's part of the picture the last computation
    // found (its 2 × 2 blocks' lowest and highest column and row; lowest above highest where the
    // depth is the far depth everywhere), written on the GPU; 0 before the first.
    GLuint extent() const { return extent_.get(); }
    // The occlusion image (empty while there is none) and the resolved depth, rows top to
    // bottom; waits for the GPU. For checks.
    std::vector<float> read_occlusion() const;
    std::vector<float> read_depth();
    // The half depth and the blurred visibility (-1 where the model is not; a texel the passes
    // have never written holds 0), rows top to bottom; wait for the GPU. For checks.
    std::vector<float> read_half_depth() const;
    std::vector<float> read_blurred() const;
    std::uint64_t device_bytes() const;

private:
    std::expected<void, std::string> ensure(std::uint32_t width, std::uint32_t height, std::uint32_t samples, bool copies);
    // The full-size occlusion image and its framebuffer, made at the first computation that
    // upsamples here.
    std::expected<void, std::string> ensure_full_image();
    // The depth as the passes read it: a single-sampled renderbuffer is copied into `depth_`; a
    // multisampled one into `ms_depth_` (a resolving blit of depth is not dependable), of which
    // the passes read only the first sample of each pixel; a texture is read where it lies
    // (`read_` names it, or the copy). `half_depth_`, `raw_` and `blurred_` are of half the
    // size; `occlusion_` of the full.
    detail::Texture depth_, ms_depth_, half_depth_, raw_, blurred_, occlusion_;
    GLuint read_ = 0;
    bool copies_ = true;
    detail::Framebuffer source_, resolved_, occlusion_framebuffer_;
    // How the single-sampled halving gathers the depth: clamped to the edge (a gather past the
    // last column or row of an odd size then gives the edge's texels again) and compared with
    // nothing, whatever the texture's own parameters.
    detail::Sampler edge_sampler_;
    // The model's part of the half-resolution picture and the dispatches over it (written on the
    // GPU each frame): outside it the depth is the far depth and the occlusion 1, so the passes
    // after the halving run within it alone.
    detail::Buffer extent_;
    std::uint32_t width_ = 0, height_ = 0, samples_ = 0;
    // Whether the occlusion image is 1 outside the part the last upsample covered, as the
    // buffer's last part says (false once the images are made anew, or a frame failed).
    bool opened_ = false;
    std::array<float, 4> reading_{1.0f, 0.0f, 0.0f, 0.0f};
    ComputeProgram halving_program_, ms_halving_program_, raw_program_, blur_program_, upsample_program_,
        ms_upsample_program_, first_sample_program_;
};

// What a program that reads the picture adds to it for the bloom: the picture's light times
// `keep` plus the tented first level (`texture`, filtered, of `level` texels and a border) looked
// up as engine::bloom::tented_lookup_source looks it up.
struct BloomSpread {
    GLuint texture = 0;
    float keep = 1.0f;
    std::array<std::uint32_t, 2> level{0, 0};
};

class BloomStage {
public:
    // Blooms the picture (an RGBA 16-bit float texture of `width` × `height`) in place; or, with
    // `deferred`, where the spread allows it (a scale of 1 × 1), makes the levels and leaves the
    // spread to the program that reads the picture next, whose part it returns.
    std::expected<std::optional<BloomSpread>, std::string> apply(GLuint picture, std::uint32_t width, std::uint32_t height,
                                                                 const engine::device::Bloom& settings, bool deferred = false);
    // The levels' texture (packed 11-11-10 floats), 0 when none is kept.
    GLuint texture() const { return levels_.get(); }
    // Whether the small levels at the end of the chain are made together in one dispatch, for a
    // check that compares the two; otherwise as `small_levels_ready` says.
    void make_small_levels_together(bool together) { small_together_ = together; }
    // Whether two levels are halved, and brought back up, in one dispatch where their sizes
    // allow it, for a check that compares that with one dispatch a level; otherwise as
    // `small_levels_ready` says: those programs also take the software rasteriser a while to
    // build where no cache holds them (about 95 ms), and the warm-up's bloom frame draws them.
    void make_levels_in_pairs(bool pairs) { pairs_ = pairs; }
    // The program that makes the small levels together takes the software rasteriser about a
    // quarter of a second to build where no cache holds it, so while a warm-up is drawing it
    // (`DrawWarmup`, which tells its start and end here) the small levels are made one dispatch
    // each, by programs a first bloom frame builds in a few milliseconds. Once the warm-up has
    // drawn it, or where none runs, they are made together.
    static void small_levels_warming();
    static void small_levels_warmed(bool drawn);
    // On the calling thread, whether its stages make the small levels together whatever the
    // warm-up says (the warm-up's own thread, which draws them to warm them).
    static void draw_small_levels_here(bool here);
    // Whether the pair halved right above the small levels makes them too, in its last group
    // (one dispatch fewer), for a check that compares that with their own dispatch; otherwise
    // as the calling thread says (yes unless told otherwise: the warm-up also draws their own).
    void make_small_levels_in_halving(bool in_halving) { small_in_halving_ = in_halving; }
    static void make_small_levels_in_halving_here(bool here);
    static bool small_levels_ready();
    std::uint64_t device_bytes() const;

private:
    // The halving's copies of the levels it makes as the second of a pair (levels from
    // `copied_from_` on, 0 for none), which their way up reads while it writes the level.
    detail::Texture levels_, tented_, copies_;
    std::size_t copied_from_ = 0;
    std::vector<std::array<std::uint32_t, 2>> sizes_;
    ComputeProgram first_, first_unthresholded_, halving_, halving_pair_, halving_pair_small_, up_, up_pair_, small_, spread_, tent_,
        tented_spread_;
    // The count of the groups of the halving pair that makes the small levels that have stored
    // their texels, from 0 at each dispatch.
    detail::Buffer made_;
    std::optional<bool> small_together_;
    std::optional<bool> small_in_halving_;
    std::optional<bool> pairs_;
};

}  // namespace korvel_render::gl

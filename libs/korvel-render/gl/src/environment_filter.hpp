#pragma once
// Image-based light from a cube: a diffuse irradiance cube (the cosine-weighted mean of the
// radiance over the hemisphere around each direction, so that a shading program multiplies it by
// the albedo alone) and a specular cube whose levels hold the radiance prefiltered by the GGX
// lobe for rising roughness (level 0 the source itself, level k the perceptual roughness
// k / (levels − 1), which is how the forward program picks its level). The specular levels are
// importance-sampled, each sample read from the source's box-filtered mips at the level whose
// texels cover the sample's share of the lobe, so that a small bright spot spreads instead of
// sparkling. The functions of `environment` are the processor's twins of the programs, line by
// line, for checks.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gl.hpp"
#include "korvel_render/engine/device.hpp"
#include "korvel_render/kept_file.hpp"
#include "korvel_render/gl/program.hpp"

namespace korvel_render::gl {

namespace environment {

inline constexpr std::uint32_t diffuse_side = 16;           // the irradiance cube's side (at most)
inline constexpr std::uint32_t smallest_specular_side = 4;  // the last specular level's side (at least)
inline constexpr std::uint32_t irradiance_source_side = 8;  // the source mip the irradiance sums (at most)
inline constexpr float largest_half = 65504.0f;            // what a 16-bit float holds
// The largest source side filtered: its specular cube and the working copy take 2 × 268 MB.
inline constexpr std::uint32_t largest_source_side = 2048;
// The largest source side whose maps are kept on disk: a model's own environment (512, whose
// maps take 17 MB) and the atmosphere probe's cube (64, a few hundred kilobytes).
inline constexpr std::uint32_t largest_kept_side = 512;
// The bytes of kept files the folder holds at most.
inline constexpr std::uint64_t kept_bytes = kept::environment_bytes;

using Vec3 = std::array<float, 3>;
using Colour = std::array<float, 4>;

// The specular cube's levels for a source of `side`: down to the last level whose side is at
// least `smallest_specular_side`, at least one.
std::uint32_t specular_levels(std::uint32_t side);
// The irradiance cube's side for a source of `side`.
std::uint32_t diffuse_size(std::uint32_t side);
// The perceptual roughness that a specular level stands for.
float level_roughness(std::uint32_t level, std::uint32_t levels);
// The samples of the lobe per texel at a level: 16 at the first, 32 at the second, 64 beyond (a
// narrow lobe reads finer mips, which its few samples cover as well as a wide lobe's many).
std::uint32_t specular_samples(std::uint32_t level);

// The unit direction through the point (s, t) of a face (s and t from −1 to 1; a texel (i, j)
// of an n × n face has s = (2i + 1) / n − 1, t = (2j + 1) / n − 1, row j counted from the first
// row of the face's data), faces in the order +x, −x, +y, −y, +z, −z.
Vec3 face_direction(std::uint32_t face, float s, float t);
// The solid angle texel (i, j) of an n × n face subtends.
float texel_solid_angle(std::uint32_t i, std::uint32_t j, std::uint32_t n);
// Point i of n of the Hammersley set: (i / n, the bits of i mirrored after the binary point).
std::array<float, 2> hammersley(std::uint32_t i, std::uint32_t n);
// The half vector of GGX importance sampling for the point xi, GGX roughness alpha (the
// perceptual roughness squared), around the unit normal n.
Vec3 ggx_half_vector(const std::array<float, 2>& xi, float alpha, const Vec3& n);
// The source level a sample reads: where a texel's solid angle matches the sample's share of
// the lobe (one over the sample count times its density), one level coarser, within the chain.
float sample_lod(float alpha, float n_dot_h, std::uint32_t samples, std::uint32_t source_side, std::uint32_t levels);
// A radiance as a 16-bit float image may hold it: not-a-number and negatives to 0, the rest at
// most `largest_half`.
Colour sanitised(const Colour& c);

// The kept files' checksum (korvel_render/kept_file.hpp), which also names a kept cube's source.
using kept::Checksum;
using kept::checksum;
using kept::ChecksumStream;

// A cube of linear RGBA floats: six faces of side × side, each row after row from its first.
struct Cube {
    std::uint32_t side = 1;
    std::vector<Colour> texels;  // 6 × side × side
    const Colour& at(std::uint32_t face, std::uint32_t i, std::uint32_t j) const {
        return texels[(std::size_t{face} * side + j) * side + i];
    }
    Colour& at(std::uint32_t face, std::uint32_t i, std::uint32_t j) { return texels[(std::size_t{face} * side + j) * side + i]; }
};
// The box-filtered chain of a cube, its level 0 first, down to 1 × 1.
std::vector<Cube> mip_chain(const Cube& level0);
// The chain read along `d` at level `lod`: bilinear within the face the direction meets (taps
// beyond its edge read the neighbouring face), linear between the two levels around `lod`.
Colour sample(const std::vector<Cube>& chain, const Vec3& d, float lod);
// The irradiance cube's value along `n`: every texel of `level` weighted by its solid angle and
// its cosine to `n` (over the hemisphere), divided by the sum of the weights.
Colour irradiance(const Cube& level, const Vec3& n);
// The specular value along `n` (viewed head-on) for the perceptual roughness, from `samples`.
Colour prefiltered(const std::vector<Cube>& chain, const Vec3& n, float perceptual_roughness, std::uint32_t samples);
// The whole filter: the irradiance cube and the specular levels, as the device makes them.
struct Filtered {
    Cube diffuse;
    std::vector<Cube> specular;
};
Filtered filter(const Cube& source);

}  // namespace environment

// The filter's programs: the copy of the source, the halving of its chain, the specular
// prefilter and the irradiance, each drawing a face at a time and then a level at a time.
std::vector<engine::device::PipelineDesc> environment_programs();

class EnvironmentFilter {
public:
    // How the passes fill a level's six faces: in one draw where the driver lets the vertex stage
    // choose the layer, else (or when asked, for checks) one draw a face. The two make the same
    // texels.
    enum class FaceDraws : std::uint8_t { Automatic, OneAtATime };
    explicit EnvironmentFilter(FaceDraws draws = FaceDraws::Automatic) : draws_(draws) {}

    // Keeps the maps of the cubes it filters (of at most `largest_side` texels a side, in a
    // format it can read back exactly) in `folder`, one file a source, named by the digest of
    // the driver's strings, the filter's programs and constants and the source's texels; the
    // next filtering of the same texels loads the file instead. A file that is short, damaged or
    // of another shape is removed and the cube filtered again, so a kept file can only save
    // time, never change the maps. The folder holds at most `bytes` of them. Needs the current
    // context (the driver's strings are read).
    void keep_in(std::filesystem::path folder, std::uint32_t largest_side = environment::largest_kept_side,
                 std::uint64_t bytes = environment::kept_bytes);
    std::uint64_t loaded() const { return loaded_; }
    std::uint64_t stored() const { return stored_; }
    // Why the last maps could not be kept, when they could not (the maps themselves stand).
    const std::optional<std::string>& keep_failure() const { return keep_failure_; }

    struct Maps {
        detail::Texture diffuse;   // GL_TEXTURE_CUBE_MAP, RGBA 16-bit floats, one level
        detail::Texture specular;  // GL_TEXTURE_CUBE_MAP, RGBA 16-bit floats, `specular_levels`
        std::uint32_t diffuse_side = 0, specular_side = 0, specular_levels = 0;
        std::uint64_t diffuse_bytes = 0, specular_bytes = 0;
    };
    // Filters the cube texture `source` (any sampled format, `side` texels a side; its level 0 is
    // read) into new textures; a side of 0 or above `largest_source_side` is refused before
    // anything is made. The programs are built on first use. The context's state that the
    // passes change is given back as it was.
    std::expected<Maps, std::string> filter(std::uint32_t source, std::uint32_t side);

private:
    // The maps made by the programs.
    std::expected<Maps, std::string> made(std::uint32_t source, std::uint32_t side);
    // The name of the file of the maps of `source`, when they may be kept.
    std::optional<std::string> key(std::uint32_t source, std::uint32_t side) const;
    std::optional<Maps> load(const std::string& key, std::uint32_t side);
    std::expected<void, std::string> store(const std::string& key, const Maps& maps);

    FaceDraws draws_;
    std::optional<bool> layered_;  // decided with the programs, on first use
    std::optional<Program> copy_, halve_, specular_, diffuse_;
    std::optional<std::filesystem::path> folder_;
    std::uint32_t largest_kept_ = 0;
    std::uint64_t kept_bytes_ = 0;
    std::array<std::uint8_t, 32> prefix_{};  // the digest of the driver's strings and the filter's identity
    std::uint64_t loaded_ = 0, stored_ = 0;
    std::optional<std::string> keep_failure_;
};

}  // namespace korvel_render::gl

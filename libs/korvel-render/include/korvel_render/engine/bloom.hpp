#pragma once
// Bloom of an HDR picture (see `device::Bloom`) as the devices draw it, on the processor and as
// compute programs, kept in step so that checks can say what the device must give.
//
// The levels: the first is the picture averaged over each of its texels' footprint (after the
// threshold), its larger side at most the max mip dimension; each next one halves the last with
// a 4 × 4 box blended half and half with the inner 2 × 2 (so that every texel of the finer level
// gives the same share to the coarser one and the light is kept); the levels stop where the
// smaller side would drop under 2 (at most 16). Coming back up, each level adds its own share of
// the light to the level above through a 3 × 3 tent of filtered taps (stretched by `scale`), and
// the finest one is spread over the picture in the same way. Level i of n has the share
//     w_i = intensity · (1 + boost_i) · keep_i / n,   x_i = i / (n − 1) (0 for one level),
//     boost_i = low_frequency_boost · (1 − (1 − x_i)^(1 / (1 − curvature))),
//     keep_i = clamp((high_pass_frequency − x_i) · (n − 1) + 1, 0, 1),
// so the finest level has none of the boost and the coarser ones nearly all of it, and levels
// past the high-pass frequency fade out over one level. Energy-conserving, the picture keeps
// 1 − Σ w_i of its own light (Σ w_i at most 1), so that the light spread is light it gave up;
// otherwise the bloom is added to the whole picture. The alpha is left as it is.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "korvel_render/engine/device.hpp"

namespace korvel_render::engine::bloom {

struct Level {
    std::uint32_t width = 1, height = 1;
    bool operator==(const Level&) const = default;
};
inline constexpr std::size_t max_levels = 16;

// The levels for a picture of `width` × `height`; none when `max_mip_dimension` is 0.
std::vector<Level> levels(std::uint32_t width, std::uint32_t height, const device::Bloom& bloom);
// Each level's share, finest first.
std::vector<float> shares(const device::Bloom& bloom, std::size_t count);
// The share of its own light a texel keeps through the threshold (1 with a threshold of 0).
float kept(float luminance, const device::Bloom& bloom);
// The nearest value of the packed 11-11-10 float format for a channel of 6 (red, green) or 5
// (blue) mantissa bits.
float packed(float value, int mantissa_bits);

// The picture with bloom: `rgba` linear floats, premultiplied, rows top to bottom.
std::vector<float> apply(const std::vector<float>& rgba, std::uint32_t width, std::uint32_t height,
                         const device::Bloom& bloom);

// The compute programs (8 × 8 invocations a group, one a texel), all with the destination's
// size at uniform location 0 (ivec2):
// - first level: the picture at texture unit 7 (for its size) and read at image unit 1
//   (rgba16f: on the software rasteriser an image load costs less than a texel fetch), the first
//   level's image at image unit 0 (r11f_g11f_b10f), the threshold and softness at 1 (vec2);
//   `threshold` false gives the program for a threshold of 0, which keeps every texel's light
//   whole;
// - halving: the finer level sampled at texture unit 7 at level 1 (float) of uniform location
//   1, the coarser level's image at image unit 0;
// - up: the coarser level sampled at texture unit 7 at level 1 (float, below 0 for none), the
//   level's own image read and written at image unit 0, its share at 2 and the tent's step (in
//   coarser texels, x and y) at 3;
// - spread: the finest level at texture unit 7, the picture's image (rgba16f) read and written
//   at image unit 1, the share the picture keeps at 2 and the tent's step at 3.
std::string first_level_source(bool threshold = true);
std::string halving_source();
// Two halvings in one dispatch where the second level's sides are half the first's: each group
// of 8 × 8 second-level texels makes the first level's texels they read (its own 16 × 16 and one
// beyond on each side, the margin also made by the group beside it) as the halving makes them,
// keeps them as stored in shared memory and makes its second-level texels from those as the
// halving would. The level above the first sampled at texture unit 7 at level `finer` (float,
// location 1), the first level's image at image unit 0 (read and written) and its size at 2
// (ivec2), the second level's image at image unit 1 and its size at 0, and a copy of the second
// level at image unit 2 (a level of its own size), which `up_pair_source` reads.
// With `small_levels`, where the small levels (see `small_levels_source`) come right below the
// second level, the group that stores its second-level texels last (counted in the storage
// buffer at binding 5, whose first uint starts at 0) makes them from the second level's copy as
// every group stored it, as the small levels' own program makes them from the second level: one
// dispatch fewer. Their images from image unit `small_levels_images` on, their uniforms as the
// small levels' program has them but from location `small_levels_locations` on.
inline constexpr int small_levels_images = 3;
inline constexpr int small_levels_locations = 10;
std::string halving_pair_source(bool small_levels = false);
// The way up of two levels halved together (the tent's step one coarser texel, a scale of 1 × 1)
// in one dispatch: each group of 8 × 8 finer texels makes the coarser level's texels their tents
// read (its own 4 × 4 and two beyond on each side) as the way up makes them, keeps them as
// stored in shared memory and brings its finer texels up from those as the way up would. The
// level below the coarser one sampled at texture unit 7 at level 1 (float, below 0 for none),
// the finer level's image at image unit 0 and its size at 0, the coarser one's at image unit 1
// and its size at 4 (ivec2), the halving's copy of the coarser level at image unit 2, the two
// levels' shares at 2 (vec2: finer, coarser) and the tent's step at 3.
std::string up_pair_source();
std::string up_source();
// The small levels at the end of the chain (below the first, of at most `max_small_texels`
// texels each, at most `max_small_levels` of them) halved and brought back up in one dispatch
// of one group of `small_group` invocations, which keeps the levels' texels as stored in shared
// memory and makes each level as its own halving and way up make it: the level above the first
// small one sampled at texture unit 7 at level `finer` (float, uniform location 1), the small
// levels' images at image units 0 onwards (r11f_g11f_b10f, read and written), their count at 0
// (int), the tent's step at 2 (vec2), their sizes from 3 (ivec2 each) and their shares after
// those (float each). Dispatched one by one, each small level would cost far more to start than its
// few texels cost to make.
inline constexpr std::size_t max_small_levels = 6;
inline constexpr std::uint32_t max_small_texels = 1024;
// A small group: the software rasteriser runs all of a group's invocations on one thread, and a
// larger group costs it more at each of the levels' barriers than it gains (the model view's
// four small levels at 1,280 × 800: 0.57 ms with 256 invocations, 0.39 ms with 32, 0.31 with 8,
// which it runs as one vector, each barrier then a plain step).
inline constexpr std::uint32_t small_group = 8;
std::string small_levels_source();
std::string spread_source();
// Where the spread's taps lie one texel of the first level apart (a scale of 1 × 1), the tent of
// its taps is the bilinear lookup of the first level tented once at its own size (bordered by a
// texel each side): `tent_source` makes that level, `tented_spread_source` spreads it in one
// lookup a pixel, and `tented_lookup_source` is the lookup for a program that spreads it as it
// reads the picture (the finish). Tent: the first level at texture unit 7 (for its size) and
// read at image unit 1, the tented level's image (rgba16f, two texels wider and higher) at image
// unit 0. Tented spread: the tented level at
// texture unit 7 (filtered), the picture's image at image unit 1, the share it keeps at 2 and the
// first level's size (vec2) at 3.
// The tent's invocations each take a run of `tent_span` texels along a row (dispatched over the
// tented width divided by it, rounded up), whose windows they read once.
inline constexpr std::uint32_t tent_span = 4;
std::string tent_source();
std::string tented_spread_source();
std::string tented_lookup_source();

}  // namespace korvel_render::engine::bloom

#pragma once
// The block encoders behind sheet_image::encode_blocks. BC7 and ETC2 work one 4-by-4 block at a
// time; ASTC hands the whole image to the ASTC codec library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel_content::block_encoders {

// The 16 texels of one block, RGBA8, in rows top to bottom.
using Texels = std::array<std::uint8_t, 64>;
using Block = std::array<std::uint8_t, 16>;

// BC7 in mode 6, or for opaque blocks of more than two colours mode 1 when it does better.
// Opaque blocks keep alpha 255 exactly.
Block encode_bc7(const Texels& texels, bool opaque);

// ETC2 RGBA8: an EAC alpha block (constant 255 when opaque) and the best of the individual,
// differential, T, H and planar colour blocks.
Block encode_etc2(const Texels& texels, bool opaque);

// ASTC 4×4, LDR sRGB profile, the fast preset, on the calling thread; an opaque image is encoded
// with alpha 255. `out` holds exactly one block per 4-by-4 block of the image. False when the
// codec fails.
bool encode_astc(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, bool opaque,
                 std::span<std::uint8_t> out);

// The same blocks as encode_astc, the codec's work shared by the calling thread and up to
// `helpers` threads named "korvel-texture-encode" over one context made for them all.
bool encode_astc_wide(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, bool opaque,
                      std::span<std::uint8_t> out, std::size_t helpers);

// Frees the codec contexts kept for the next encoding (about 34 MB each: the pool's idle ones and
// the one kept for shared encodings); contexts lent at the time are kept when given back.
void release_idle_astc();

// The RGBA8 texels of ASTC 4×4 blocks in the LDR sRGB profile, on the calling thread with a
// context of the encoders' pool: `rgba` holds 4 bytes per texel of the width × height image, whose
// sizes are multiples of 4, and `blocks` one block per 4-by-4 block. False when the codec fails.
bool decode_astc(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> rgba);

}  // namespace korvel_content::block_encoders

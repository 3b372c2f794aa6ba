#pragma once
// Decoders of the three GPU block formats for round-trip tests, written from the formats alone and
// sharing nothing with the encoders they check. Images are RGBA8, rows top to bottom, at sizes
// that are multiples of 4; blocks are 16 bytes, block rows top to bottom.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::blocks {

// BC7, modes 1 and 6 only (the modes our encoder writes): any other mode refuses the whole image,
// so a wrong mode header cannot pass as a near miss.
std::optional<Bytes> decode_bc7(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height);
// The mode of one BC7 block (0 to 7), or nothing for the reserved all-zero mode byte.
std::optional<int> bc7_mode(std::span<const std::uint8_t, 16> block);

// ETC2 RGBA8: an EAC alpha block followed by an ETC2 colour block in any of its five modes.
std::optional<Bytes> decode_etc2_rgba8(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                       std::uint32_t height);
enum class Etc2Mode : std::uint8_t { Individual, Differential, T, H, Planar };
// The colour mode of one ETC2 RGBA8 block (its second eight bytes).
Etc2Mode etc2_mode(std::span<const std::uint8_t, 16> block);
std::string_view etc2_mode_name(Etc2Mode mode);

// ASTC 4×4 in the LDR sRGB profile, through the ASTC codec library's own decompressor.
std::optional<Bytes> decode_astc_srgb(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                      std::uint32_t height);

// Peak signal-to-noise ratio in dB of `decoded` against `original`, two RGBA8 images of
// `stride` pixels per row, over the top-left width × height pixels and the first `channels`
// channels (3: colour only, 4: with alpha). Identical images give +infinity.
double psnr(std::span<const std::uint8_t> original, std::span<const std::uint8_t> decoded, std::uint32_t stride,
            std::uint32_t width, std::uint32_t height, int channels);
// The largest difference of one channel value between the two images, over the same pixels.
int max_difference(std::span<const std::uint8_t> original, std::span<const std::uint8_t> decoded,
                   std::uint32_t stride, std::uint32_t width, std::uint32_t height, int channels);

}  // namespace korvel_testkit::blocks

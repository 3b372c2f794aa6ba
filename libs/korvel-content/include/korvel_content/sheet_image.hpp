#pragma once
// Prepared sheet tiles: GPU-ready textures of at most 258 by 258 pixels in one of three 4-by-4
// block-compressed formats, the size arithmetic the tile pipeline plans with, the encoding of RGB
// pixels into tiles, the block encoder that model textures share, and the reader of the KTX 2.0
// files in which the disk tile cache keeps tiles (the writer is sheet_container.hpp).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/model_textures.hpp"
#include "korvel_content/preparation_budget.hpp"

namespace korvel_content::sheet_image {

namespace limits {
// 256-pixel cells with a one-pixel apron on each side.
inline constexpr std::uint32_t tile_side = 258;
// The largest tile's blocks (260 × 260 bytes at one byte per pixel) four times over, plus room
// for the container's header, index and format descriptor: 4 × 260 × 260 + 4,096.
inline constexpr std::size_t container_bytes = 274'496;
// Working memory an encoder needs on top of 64 bytes per padded pixel.
inline constexpr std::uint64_t astc_encoder_bytes = 33'554'432;  // 32 MiB
inline constexpr std::uint64_t block_encoder_bytes = 65'536;     // 64 KiB
}  // namespace limits

// One prepared tile. Block data is a sequence of 16-byte 4-by-4 blocks, block rows top to bottom
// and blocks left to right; padding pixels beyond width and height exist only inside the last
// block column and row.
struct NativeSheetTile {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t padded_width = 0;
    std::uint32_t padded_height = 0;
    std::uint8_t block_format = 0;

    bool operator==(const NativeSheetTile&) const = default;
};

// The GPU block formats a tile can be in, all sRGB. The code travels with every request and is
// stored with every tile; the digit names the format in cache file names.
struct BlockFormat {
    std::uint8_t code;
    std::uint32_t vk_format;  // as a KTX 2.0 file declares it
    char file_digit;
};
inline constexpr std::uint8_t astc_4x4_srgb = 0;
inline constexpr std::uint8_t etc2_rgba8_srgb = 1;
inline constexpr std::uint8_t bc7_srgb = 2;
inline constexpr std::array<BlockFormat, 3> block_formats{{
    {astc_4x4_srgb, 158, '2'},    // VK_FORMAT_ASTC_4x4_SRGB_BLOCK
    {etc2_rgba8_srgb, 152, '3'},  // VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK
    {bc7_srgb, 146, '1'},         // VK_FORMAT_BC7_SRGB_BLOCK
}};

// The table row of a code, or nothing for a code outside the table.
std::optional<BlockFormat> block_format(std::uint8_t code);
// The code a vkFormat value stands for, or nothing for any other format.
std::optional<std::uint8_t> code_for_vk_format(std::uint32_t vk_format);

// Width and height each rounded up to a multiple of 4, carried as one value: width in the low
// 32 bits, height in the high 32 bits.
std::uint64_t padded_size(std::uint32_t width, std::uint32_t height);
inline std::uint32_t padded_width_of(std::uint64_t padded) { return static_cast<std::uint32_t>(padded); }
inline std::uint32_t padded_height_of(std::uint64_t padded) { return static_cast<std::uint32_t>(padded >> 32); }

// 16 × ⌈width/4⌉ × ⌈height/4⌉: the size of a tile's block data.
std::uint64_t block_bytes(std::uint32_t width, std::uint32_t height);

// The transient working memory that encoding one tile needs: 64 bytes per padded pixel plus the
// encoder's own allowance (ASTC's is large).
std::uint64_t encoding_memory(std::uint8_t code, std::uint32_t width, std::uint32_t height);

// A tile is valid when its sizes are 1 to 258, its padded sizes are theirs rounded up to
// multiples of 4, and its block data holds one byte per padded pixel.
bool is_valid_tile(const NativeSheetTile& tile);

// The tile held in a cache file's bytes, or nothing when they are not a KTX 2.0 container of
// exactly one valid tile in one of the three block formats (at most 274,496 bytes, one level, no
// supercompression). Refusals carry no reason: the caller reports them in its own words.
std::optional<NativeSheetTile> read_container(std::span<const std::uint8_t> bytes);
// The same reader under the name the host's cache-file reading uses.
inline std::optional<NativeSheetTile> read_cached_tile(std::span<const std::uint8_t> bytes) {
    return read_container(bytes);
}

// ---- Encoding --------------------------------------------------------------------------------

// The 16-byte block formats our encoders write, the one type model textures use; each value is
// the format's tile block format code.
using model_textures::EncodedFormat;
using model_textures::format_text;
// The block format of a tile block format code, or nothing for a code outside the table.
std::optional<EncodedFormat> encoded_format(std::uint8_t code);

// Whether the image has any alpha below 255. An opaque image is encoded with alpha 255 exactly,
// whatever its alpha bytes hold.
enum class AlphaMode : std::uint8_t { Translucent = 0, Opaque = 2 };
// OpaqueBc7 is the mode of an opaque image in BC7; every other image is General.
enum class EncoderMode : std::uint8_t { OpaqueBc7 = 1, General = 2 };

// RGBA8 pixels, rows top to bottom with a row pitch of width × 4, borrowed.
struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> bytes;
};

// The 4-by-4 blocks of an RGBA8 image whose width and height are non-zero multiples of 4: 16
// bytes per block, block rows top to bottom. Nothing when the sizes or the byte length do not
// fit, when the encoder mode does not go with the format and alpha mode (OpaqueBc7 is for opaque
// BC7 only), or when the encoder fails. Colour is taken as sRGB-encoded bytes.
std::optional<std::vector<std::uint8_t>> encode_blocks(RgbaPixels pixels, EncodedFormat format, AlphaMode alpha,
                                                       EncoderMode mode);
// The same blocks, byte for byte, with the work shared by the calling thread and up to `helpers`
// threads named "korvel-texture-encode" (bands of block rows for BC7 and ETC2, the codec's own
// shares for ASTC); a small image is encoded on the calling thread alone.
std::optional<std::vector<std::uint8_t>> encode_blocks_wide(RgbaPixels pixels, EncodedFormat format, AlphaMode alpha,
                                                            EncoderMode mode, std::size_t helpers);
// The block encoder's signature, for tests that stand another encoder in its place.
using BlockEncoder = std::function<std::optional<std::vector<std::uint8_t>>(RgbaPixels, EncodedFormat, AlphaMode,
                                                                            EncoderMode)>;

// Tightly packed 8-bit RGB pixels, rows top to bottom, borrowed.
struct RgbPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> bytes;
};

inline constexpr std::string_view invalid_pixels_text = "Invalid sheet encoding pixels";
inline constexpr std::string_view compression_failed_text = "Sheet compression failed; reopen the sheet to retry";

// The RGBA image at the padded size with alpha 255: the source pixels, and padding that repeats
// the last column to the right and the last row below (pixel x, y is source pixel
// min(x, width − 1), min(y, height − 1)). Fails
// with "Invalid sheet encoding pixels" (Malformed) unless the sizes are 1 to 258 and the bytes
// are exactly width × height × 3.
ContentResult<std::vector<std::uint8_t>> expand_rgba(RgbPixels pixels);

// The tile of RGB pixels in the block format of `code`: the padded, opaque image encoded as one
// level. Fails with "Invalid sheet encoding pixels" (Malformed) for pixels expand_rgba refuses,
// and with "Sheet compression failed; reopen the sheet to retry" (Unsupported) for a code
// outside the table or when the encoder fails or gives anything but 16 × ⌈w/4⌉ × ⌈h/4⌉ bytes.
ContentResult<NativeSheetTile> encode_tile(RgbPixels pixels, std::uint8_t code);
// The same with another block encoder in place of encode_blocks.
ContentResult<NativeSheetTile> encode_tile_with(RgbPixels pixels, std::uint8_t code, const BlockEncoder& encoder);

// A zero-filled buffer of `length` bytes, or a ResourceLimit failure carrying the allocator's
// refusal text when the memory cannot be had.
ContentResult<std::vector<std::uint8_t>> zeroed_pixels(std::size_t length);

// Frees what the block encoders keep between encodings: the ASTC codec's idle contexts, about
// 34 MB each, which no budget counts (the encoding allowance stands for a context only while it
// is lent). The next ASTC encoding or decoding makes a context again (some 4 ms).
void release_idle_encoders();

// ---- Decoding --------------------------------------------------------------------------------

// The RGBA8 texels of ASTC 4×4 sRGB blocks (a tile's block data, or any other image's), rows top
// to bottom, as the standard decodes them in the LDR sRGB profile to 8 bits: sRGB-encoded bytes,
// magenta for an error block, except that a constant-colour block gives its colour whatever its
// reserved bits hold; Mesa's software rasterisers, which do not sample ASTC, decode blocks to
// the same bytes. Nothing when the sizes are not non-zero multiples of 4, the data is not exactly
// 16 × w/4 × h/4 bytes, the texels cannot be allocated or the codec fails.
std::optional<std::vector<std::uint8_t>> decode_astc_blocks(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                                            std::uint32_t height);

// A Preparation lease of encoding_memory(code, width, height) host bytes and no device bytes, or
// the budget's refusal unchanged.
ContentResult<reservation::Lease> reserve_encoding_memory(const preparation_budget::PreparationBudget& budget,
                                                          std::uint8_t code, std::uint32_t width, std::uint32_t height);

}  // namespace korvel_content::sheet_image

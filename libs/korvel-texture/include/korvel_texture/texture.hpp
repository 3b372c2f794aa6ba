#pragma once
// Texture sources: where the stored levels of a model texture lie inside the bytes a project
// supplies, in which form (`MipLayout`, `SourceFormat`), the size rules every layout obeys, and
// the decoding of stored levels to plain 8-bit RGBA within a byte budget.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvel_texture {

// How every level of a source is stored. The values are stored and compared elsewhere.
enum class SourceFormat : std::uint8_t {
    Rgba8 = 0,   // pixels of 4 bytes
    EtcRgb = 1,  // 4×4 blocks of 8 bytes, no alpha
    Bc1 = 2,     // 4×4 blocks of 8 bytes, opaque once decoded
    Bc3 = 3,     // 4×4 blocks of 16 bytes
    Bc1Bgr = 4,  // BC1 whose decoded red and blue are exchanged
    Bc3Bgr = 5,  // BC3 whose decoded red and blue are exchanged
    Uastc = 6,   // UASTC LDR 4×4 blocks of 16 bytes
    Png = 7,     // one whole file, one level
    Jpeg = 8,    // one whole file, one level
};

// PNG and JPEG: the level is a whole file of no fixed size.
constexpr bool is_encoded(SourceFormat format) { return format == SourceFormat::Png || format == SourceFormat::Jpeg; }
// `Bc1Bgr` and `Bc3Bgr`, the two whose red and blue the upload swizzles back.
constexpr bool swaps_red_blue(SourceFormat format) { return (static_cast<std::uint8_t>(format) & ~1u) == 4; }

struct Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Extent&) const = default;
};

// One stored level: bytes [start, end) of the source.
struct MipLevel {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const MipLevel&) const = default;
};

// The failures of the layout operations are bare texts; their callers decide the kind.
template <class T>
using TextResult = std::expected<T, std::string>;

// A source's stored chain, level 0 (the largest) first. Level i of a chain whose level 0 is W×H
// is max(1, W >> i) × max(1, H >> i); stored chains are contiguous, encoded layouts have one
// level.
struct MipLayout {
    std::vector<MipLevel> levels;
    SourceFormat format = SourceFormat::Rgba8;
    bool operator==(const MipLayout&) const = default;

    // `level_count` levels of `format` packed back to back from `range_start`, all before
    // `range_end`; bytes after the chain are allowed.
    static TextResult<MipLayout> stored(Extent extent, std::uint32_t level_count, SourceFormat format,
                                        std::uint64_t range_start, std::uint64_t range_end);
    // The one level of a PNG or JPEG file in [range_start, range_end).
    static TextResult<MipLayout> encoded(Extent extent, SourceFormat format, std::uint64_t range_start,
                                         std::uint64_t range_end);
    // Level 0's extent (0×0 without levels) and the level count (0 when it does not fit 32 bits).
    static std::pair<Extent, std::uint32_t> base(const MipLayout& layout);
};

enum class TextureErrorKind : std::uint8_t {
    Cancelled = 0,
    Malformed = 1,
    Unsupported = 2,
    ResourceLimit = 3,
};

struct TextureError {
    TextureErrorKind kind = TextureErrorKind::Malformed;
    std::string message;
    bool operator==(const TextureError&) const = default;
};

template <class T>
using TextureResult = std::expected<T, TextureError>;

inline std::unexpected<TextureError> texture_failure(TextureErrorKind kind, std::string message) {
    return std::unexpected(TextureError{kind, std::move(message)});
}

// The caller's question whether the work is to stop; asked at fixed points of long work.
using CancelQuery = std::function<bool()>;

namespace limits {
inline constexpr std::uint32_t max_side = 8192;
// Bytes the PNG codec may allocate for itself (chunks, its inflater, row and interlace buffers).
inline constexpr std::uint64_t png_codec_memory = 16'777'216;
// Progressive JPEG scans each go over the whole frame; real pictures have about ten.
inline constexpr unsigned jpeg_max_scans = 500;
// Block loops ask the cancellation query before every this many blocks.
inline constexpr std::uint64_t blocks_per_cancel_poll = 4096;
}  // namespace limits

namespace texture {

// width × height × 4, both sides in 1..8192.
TextResult<std::uint64_t> rgba_size(std::uint32_t width, std::uint32_t height);
// The RGBA bytes of `level_count` levels from `extent` down, after checking the count against
// the extent.
TextResult<std::uint64_t> decoded_chain_size(Extent extent, std::uint32_t level_count);
// Whether no BC1 block in `bytes` can produce a transparent texel.
TextureResult<bool> bc1_blocks_opaque(std::span<const std::uint8_t> bytes, const CancelQuery& cancel);
// The little-endian u32 at `at`, or "Truncated texture field".
TextResult<std::uint32_t> read_u32_field(std::span<const std::uint8_t> bytes, std::uint64_t at);

// Stored levels decoded to RGBA, level after level, level 0 first.
struct DecodedLevels {
    std::vector<std::uint8_t> pixels;
    std::uint32_t level_count = 0;
};

// Decodes `level_count` levels from the start of `level_bytes` (for stored formats laid out as
// MipLayout::stored lays them out; for PNG and JPEG the whole file), never letting the output
// grow past `budget` bytes.
TextResult<DecodedLevels> decode_levels(std::span<const std::uint8_t> level_bytes, Extent extent,
                                        SourceFormat format, std::uint32_t level_count, std::uint64_t budget,
                                        const CancelQuery& cancel);

// Copies a decoded 4×4 RGBA block (16 bytes a row) to (x, y) of a width × height RGBA image,
// clipped at its right and bottom edges.
TextResult<void> write_block(std::span<const std::uint8_t, 64> block, std::span<std::uint8_t> image,
                             std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y);
// Makes room for `additional` more bytes in `output` unless that passes `budget`.
TextResult<void> reserve_decoded(std::vector<std::uint8_t>& output, std::uint64_t additional, std::uint64_t budget);
// A level's stored bytes, the rule of mip_stream::level_byte_size.
TextResult<std::uint64_t> stored_level_size(SourceFormat format, std::uint32_t width, std::uint32_t height);

}  // namespace texture

}  // namespace korvel_texture

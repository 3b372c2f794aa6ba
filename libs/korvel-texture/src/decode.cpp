// Stored levels of any source format decoded to 8-bit RGBA within the caller's byte budget. The
// budget is tested and the output reserved once for all requested levels before any decoding, so
// no level reallocates it.

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "cancel.hpp"
#include "korvel_texture/mip_stream.hpp"
#include "korvel_texture/texture.hpp"
#include "korvel_texture/texture/blocks.hpp"
#include "korvel_texture/texture/encoded.hpp"
#include "korvel_texture/texture/uastc.hpp"

namespace korvel_texture::texture {

namespace {

std::unexpected<std::string> failure(const char* text) { return std::unexpected(std::string(text)); }

constexpr const char* loading_canceled = "Model loading canceled";

// Rounds up, so a partly covered block counts as a whole one: 1 and 4 give 1, 5 gives 2.
std::uint32_t blocks_across(std::uint32_t side) { return (side + 3) / 4; }

// The w × h × 4 bytes at the end of `output`, zero-filled, for one level.
std::span<std::uint8_t> append_level(std::vector<std::uint8_t>& output, std::uint64_t level_bytes) {
    // The span points into `output` and is valid until the vector next reallocates, so a level is
    // finished through it before another is appended.
    const std::size_t at = output.size();
    output.resize(at + static_cast<std::size_t>(level_bytes));
    return std::span<std::uint8_t>(output).subspan(at);
}

void swap_red_blue(std::span<std::uint8_t> image) {
    for (std::size_t i = 0; i + 3 < image.size(); i += 4) std::swap(image[i], image[i + 2]);
}

void make_opaque(std::span<std::uint8_t> image) {
    for (std::size_t i = 3; i < image.size(); i += 4) image[i] = 255;
}

// BC1, BC3 and UASTC levels: blocks in row order, each written where it lies.
template <std::size_t BlockBytes, class DecodeBlock>
TextResult<void> decode_block_level(std::span<const std::uint8_t> stored, std::span<std::uint8_t> image,
                                    std::uint32_t width, std::uint32_t height, const CancelQuery& cancel,
                                    const char* canceled, DecodeBlock decode_block) {
    // `stored` must hold count × BlockBytes bytes; decode_levels cuts it to that size. A 10 × 6
    // image has 3 blocks across and 2 down, 6 in all, and block 4 lands at x = 4, y = 4.
    const std::uint64_t across = blocks_across(width);
    const std::uint64_t count = across * blocks_across(height);
    std::array<std::uint8_t, 64> texels{};
    for (std::uint64_t k = 0; k < count; ++k) {
        // Block 0 polls too, so a cancellation already requested stops the level before any
        // decoding.
        if (k % limits::blocks_per_cancel_poll == 0 && is_cancelled(cancel)) return failure(canceled);
        const std::span<const std::uint8_t, BlockBytes> block(stored.data() + k * BlockBytes, BlockBytes);
        if (auto decoded = decode_block(block, std::span<std::uint8_t, 64>(texels)); !decoded)
            return std::unexpected(std::move(decoded.error()));
        // Blocks at the right and bottom edges reach past the image, and write_block clips them.
        // The texel buffer is reused, so each block must be written before the next is decoded.
        if (auto written = write_block(texels, image, width, height, static_cast<std::uint32_t>(4 * (k % across)),
                                       static_cast<std::uint32_t>(4 * (k / across)));
            !written)
            return written;
    }
    return {};
}

// ETC levels go one row of blocks at a time through a strip of the padded width; the rows below
// the image are dropped.
TextResult<void> decode_etc_level(std::span<const std::uint8_t> stored, std::vector<std::uint8_t>& output,
                                  std::uint32_t width, std::uint32_t height, const CancelQuery& cancel) {
    // The strip holds whole blocks, wider than the image when the width is not a multiple of 4.
    // Width 10 gives 3 blocks, 12 padded pixels and a strip of 12 × 4 × 4 = 192 bytes.
    const std::uint32_t across = blocks_across(width);
    const std::uint64_t padded = std::uint64_t{across} * 4;
    // Taken before anything is appended, since `output` already holds the earlier levels and grows
    // in the loop below.
    const std::uint64_t level_end = output.size() + std::uint64_t{width} * height * 4;
    std::vector<std::uint8_t> strip;
    try {
        strip.resize(static_cast<std::size_t>(padded * 4 * 4));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Cannot allocate the ETC block row: ") + e.what());
    }
    std::array<std::uint8_t, 64> texels{};
    for (std::uint32_t row = 0; row < blocks_across(height); ++row) {
        // Polled once for each row of blocks rather than by block count.
        if (is_cancelled(cancel)) return failure(loading_canceled);
        for (std::uint32_t b = 0; b < across; ++b) {
            const std::span<const std::uint8_t, 8> block(stored.data() + (std::uint64_t{row} * across + b) * 8, 8);
            blocks::decode_etc1(block, texels);
            // Each decoded block row is 16 bytes and goes to its place in the padded strip. With
            // 12 padded pixels, row 2 of block 1 starts at byte (2 × 12 + 4) × 4 = 112.
            for (std::uint32_t y = 0; y < 4; ++y)
                std::memcpy(strip.data() + (y * padded + b * 4) * 4, texels.data() + y * 16, 16);
        }
        // Copying width × 4 bytes drops the padding columns, and level_end drops the rows below
        // the image. At height 6 the second strip adds 2 rows.
        for (std::uint32_t y = 0; y < 4 && output.size() < level_end; ++y) {
            const std::uint8_t* from = strip.data() + y * padded * 4;
            output.insert(output.end(), from, from + std::uint64_t{width} * 4);
        }
    }
    return {};
}

// BC1 and BC3 levels; BC1 sources count as opaque whatever their three-colour blocks select.
template <std::size_t BlockBytes>
TextResult<void> decode_bc_level(std::span<const std::uint8_t> stored, std::vector<std::uint8_t>& output,
                                 SourceFormat format, std::uint32_t width, std::uint32_t height,
                                 const CancelQuery& cancel,
                                 void (*decode)(std::span<const std::uint8_t, BlockBytes>, blocks::Block)) {
    // The whole level is appended first, so blocks can be written by position and the fixes below
    // can run over the finished image in one pass.
    const auto image = append_level(output, std::uint64_t{width} * height * 4);
    const auto decode_block = [decode](std::span<const std::uint8_t, BlockBytes> block,
                                       blocks::Block out) -> TextResult<void> {
        decode(block, out);
        return {};
    };
    if (auto decoded = decode_block_level<BlockBytes>(stored, image, width, height, cancel, loading_canceled,
                                                      decode_block);
        !decoded)
        return decoded;
    // BC3 alpha is kept as decoded. Forcing alpha and swapping red with blue touch different
    // bytes, so their order does not matter.
    if (format == SourceFormat::Bc1 || format == SourceFormat::Bc1Bgr) make_opaque(image);
    if (swaps_red_blue(format)) swap_red_blue(image);
    return {};
}

// A successful call appends exactly width × height × 4 bytes to `output`, which the next level
// relies on as its starting point. A failed call may leave part of a level behind; decode_levels
// then discards the whole output.
TextResult<void> decode_level(std::span<const std::uint8_t> stored, std::vector<std::uint8_t>& output,
                              SourceFormat format, std::uint32_t width, std::uint32_t height,
                              const CancelQuery& cancel) {
    const std::uint64_t level_bytes = std::uint64_t{width} * height * 4;
    switch (format) {
    case SourceFormat::Rgba8:
        // Copies without decoding. The stored size of this format is the RGBA size, so `stored`
        // has enough bytes.
        output.insert(output.end(), stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(level_bytes));
        return {};
    case SourceFormat::EtcRgb: return decode_etc_level(stored, output, width, height, cancel);
    case SourceFormat::Bc1:
    case SourceFormat::Bc1Bgr: return decode_bc_level<8>(stored, output, format, width, height, cancel, blocks::decode_bc1);
    case SourceFormat::Bc3:
    case SourceFormat::Bc3Bgr:
        return decode_bc_level<16>(stored, output, format, width, height, cancel, blocks::decode_bc3);
    // Unlike the BC decoders, unpack_block can refuse a block, and its error ends the level.
    case SourceFormat::Uastc: {
        const auto image = append_level(output, level_bytes);
        return decode_block_level<16>(stored, image, width, height, cancel, "Model mip loading canceled",
                                      uastc::unpack_block);
    }
    // decode_levels takes encoded images out before this point, so this path is a guard. A format
    // without a case would also reach the failure below.
    case SourceFormat::Png:
    case SourceFormat::Jpeg: break;
    }
    return failure("Encoded images have exactly one level");
}

}  // namespace

// Shares its arithmetic with MipLayout::stored, so the sizes used for slicing here match the
// ranges laid out there.
TextResult<std::uint64_t> stored_level_size(SourceFormat format, std::uint32_t width, std::uint32_t height) {
    return mip_stream::level_byte_size(format, width, height);
}

TextResult<void> reserve_decoded(std::vector<std::uint8_t>& output, std::uint64_t additional, std::uint64_t budget) {
    std::uint64_t total = 0;
    // The budget covers what `output` already holds plus the addition. With 64 bytes held and 16
    // more wanted, a budget of 80 passes and 79 is refused; a sum that wraps is refused as well.
    if (__builtin_add_overflow(std::uint64_t{output.size()}, additional, &total) || total > budget)
        return failure("Decoded texture budget exceeded");
    try {
        output.reserve(static_cast<std::size_t>(total));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Cannot reserve decoded texture memory: ") + e.what());
    }
    return {};
}

TextResult<void> write_block(std::span<const std::uint8_t, 64> block, std::span<std::uint8_t> image,
                             std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y) {
    // A block wholly outside the image is a success that writes nothing. The test also keeps the
    // unsigned subtractions below from wrapping.
    if (x >= width || y >= height) return {};
    const std::uint32_t rows = std::min(4u, height - y);
    // For width 10 and x = 8, two columns remain, so 8 of the 16 bytes in each block row are
    // copied.
    const std::uint32_t columns = std::min(4u, width - x);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint64_t at = ((std::uint64_t{y} + r) * width + x) * 4;
        // Catches an image buffer smaller than width × height × 4. Rows already copied stay
        // written when this fails.
        if (at + std::uint64_t{columns} * 4 > image.size()) return failure("Invalid BC output row");
        std::memcpy(image.data() + at, block.data() + r * 16, columns * 4);
    }
    return {};
}

// Expects the levels packed back to back, largest first. Encoded images go to their codec and
// return early; other formats are measured in full, reserved for and then decoded in order. A
// failure returns no levels, even if some were already decoded.
TextResult<DecodedLevels> decode_levels(std::span<const std::uint8_t> level_bytes, Extent extent,
                                        SourceFormat format, std::uint32_t level_count, std::uint64_t budget,
                                        const CancelQuery& cancel) {
    if (is_encoded(format)) {
        if (level_count != 1) return failure("Encoded images have exactly one level");
        // The one cancellation test for encoded images; the codec calls below do not receive the
        // query.
        if (is_cancelled(cancel)) return failure(loading_canceled);
        auto pixels = format == SourceFormat::Png ? encoded::decode_png(level_bytes, extent, budget)
                                                  : encoded::decode_jpeg(level_bytes, extent, budget);
        if (!pixels) return std::unexpected(std::move(pixels.error()));
        return DecodedLevels{std::move(*pixels), 1};
    }

    const auto total = decoded_chain_size(extent, level_count);
    if (!total) return std::unexpected(total.error());
    std::uint64_t stored_total = 0;
    // Adds up the stored sizes before reserving, so truncated input fails without an allocation. A
    // BC1 chain of 4 levels from 8 × 8 needs 32 + 8 + 8 + 8 = 56 bytes, as the smallest levels
    // still take a whole block.
    for (std::uint32_t i = 0; i < level_count; ++i) {
        const auto size = stored_level_size(format, std::max(extent.width >> i, 1u), std::max(extent.height >> i, 1u));
        if (!size) return std::unexpected(size.error());
        if (__builtin_add_overflow(stored_total, *size, &stored_total)) return failure("Texture input size overflow");
    }
    // Only a shortage is refused; bytes after the last level are ignored.
    if (level_bytes.size() < stored_total) return failure("Truncated stored mip");

    DecodedLevels out{.level_count = level_count};
    if (auto reserved = reserve_decoded(out.pixels, *total, budget); !reserved)
        return std::unexpected(std::move(reserved.error()));
    std::span<const std::uint8_t> remaining = level_bytes;
    for (std::uint32_t i = 0; i < level_count; ++i) {
        if (is_cancelled(cancel)) return failure(loading_canceled);
        // Each side halves, rounding down, and stops at 1: 10 × 3 is followed by 5 × 1, 2 × 1 and
        // 1 × 1.
        const std::uint32_t width = std::max(extent.width >> i, 1u);
        const std::uint32_t height = std::max(extent.height >> i, 1u);
        const auto level_size = rgba_size(width, height);
        if (!level_size) return std::unexpected(level_size.error());
        // Tests the budget again from the bytes written so far. When the capacity reserved above
        // is enough, the reserve itself does nothing.
        if (auto reserved = reserve_decoded(out.pixels, *level_size, budget); !reserved)
            return std::unexpected(std::move(reserved.error()));
        const auto stored_size = stored_level_size(format, width, height);
        if (!stored_size) return std::unexpected(stored_size.error());
        if (remaining.size() < *stored_size) return failure("Truncated stored mip");
        const auto stored = remaining.first(static_cast<std::size_t>(*stored_size));
        if (auto decoded = decode_level(stored, out.pixels, format, width, height, cancel); !decoded)
            return std::unexpected(std::move(decoded.error()));
        // Advances by the stored size, not the decoded one, so the next level starts where this
        // one's blocks end.
        remaining = remaining.subspan(stored.size());
    }
    return out;
}

}  // namespace korvel_texture::texture

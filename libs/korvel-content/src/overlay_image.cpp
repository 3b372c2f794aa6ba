/*
 * Turns one sheet of a source into a block-compressed texture with its mip chain. Sizes are
 * planned first in 64-bit arithmetic; prepare picks a resolution from that plan, and the bytes
 * written later must add up to it. Level 0 is encoded tile by tile while a half-size RGB copy
 * grows beside it, and the smaller levels are all derived from that copy. The chain's host memory
 * is reserved before it is allocated, and the reservation leaves together with the finished bytes.
 */
#include "korvel_content/overlay_image.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/mips.hpp"
#include "korvel_content/model_textures.hpp"
#include "korvel_content/sheet_image.hpp"

namespace korvel_content::overlay_image {

std::string texts::no_resolution(std::uint32_t limit) {
    return "No published drawing resolution fits the " + std::to_string(limit) +
           "-pixel texture limit and GPU memory budget";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sides go up to the next multiple of 4, the side of a compression block: 5 becomes 8, 8 stays 8
// and 0 stays 0.
std::uint64_t round_up_4(std::uint64_t v) { return (v + 3) / 4 * 4; }
std::uint64_t blocks_of(std::uint64_t side) { return (side + 3) / 4; }

ContentError compression_failed() {
    return ContentError(ContentErrorKind::Unsupported, std::string(texts::compression_failed));
}

// A ChainShape over 64-bit sides, so that no padded side of a u32 wraps.
struct Shape64 {
    std::uint64_t padded_width = 0;
    std::uint64_t padded_height = 0;
    std::uint32_t mip_count = 0;
    std::uint64_t chain_bytes = 0;
};

Shape64 shape64(std::uint32_t width, std::uint32_t height) {
    Shape64 s;
    s.padded_width = round_up_4(width);
    s.padded_height = round_up_4(height);
    const std::uint64_t larger = std::max(s.padded_width, s.padded_height);
    // The bit width counts the sizes down to 1: a larger side of 1000 has bit width 10, for 1000,
    // 500, 250, 125, 62, 31, 15, 7, 3 and 1. Two zero sides give no levels and no bytes.
    s.mip_count = larger == 0 ? 0 : static_cast<std::uint32_t>(std::bit_width(larger));
    for (std::uint32_t i = 0; i < s.mip_count; ++i) {
        const std::uint64_t w = std::max<std::uint64_t>(1, s.padded_width >> i);
        const std::uint64_t h = std::max<std::uint64_t>(1, s.padded_height >> i);
        // A side below 4 still fills one block of 16 bytes. For 8 by 8 the levels take 4, 1, 1 and
        // 1 blocks, 112 bytes in all.
        s.chain_bytes += 16 * blocks_of(w) * blocks_of(h);
    }
    return s;
}

// The RGB image padded to multiples of 4 by repeating its last column and last row.
ContentResult<Bytes> pad_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                             std::uint32_t padded_width, std::uint32_t padded_height) {
    Bytes out = TRY(sheet_image::zeroed_pixels(std::size_t{padded_width} * padded_height * 3));
    for (std::uint32_t y = 0; y < padded_height; ++y) {
        // Rows past the end reuse row height - 1, so width and height must be at least 1. With
        // width 5 and padded width 8, columns 5 to 7 repeat column 4.
        const std::uint8_t* row = rgb.data() + std::size_t{std::min(y, height - 1)} * width * 3;
        std::uint8_t* to = out.data() + std::size_t{y} * padded_width * 3;
        std::memcpy(to, row, std::size_t{width} * 3);
        for (std::uint32_t x = width; x < padded_width; ++x) std::memcpy(to + x * 3, row + (width - 1) * 3, 3);
    }
    return out;
}

// Padded RGB pixels (sides multiples of 4) in the block format of `code`, exactly 16 bytes per
// block, else "Drawing texture compression failed".
ContentResult<Bytes> encode_padded(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                                   std::uint8_t code) {
    const auto format = sheet_image::encoded_format(code);
    if (!format) return std::unexpected(compression_failed());
    Bytes rgba = TRY(sheet_image::zeroed_pixels(std::size_t{width} * height * 4));
    for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
        std::memcpy(rgba.data() + i * 4, rgb.data() + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    const auto mode = code == sheet_image::bc7_srgb ? sheet_image::EncoderMode::OpaqueBc7 : sheet_image::EncoderMode::General;
    auto blocks = sheet_image::encode_blocks({width, height, rgba}, *format, sheet_image::AlphaMode::Opaque, mode);
    // copy_chunks derives its row count from this size, so a short result would otherwise leave
    // part of the chain at zero without an error.
    if (!blocks || blocks->size() != 16 * blocks_of(width) * blocks_of(height)) return std::unexpected(compression_failed());
    return std::move(*blocks);
}

}  // namespace

// Only the padded sides are clamped: a width of 4294967293 pads to 4294967296 and is stored as
// 4294967295. Sides accepted by choose_resolution are within a 32-bit limit, so prepare never
// meets the clamp.
ChainShape chain_shape(std::uint32_t width, std::uint32_t height) {
    const Shape64 s = shape64(width, height);
    ChainShape out;
    out.width = width;
    out.height = height;
    out.padded_width = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.padded_width, UINT32_MAX));
    out.padded_height = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.padded_height, UINT32_MAX));
    out.mip_count = s.mip_count;
    out.chain_bytes = s.chain_bytes;
    return out;
}

// The first level that fits wins, so the result is the finest only when the levels are listed from
// finest to coarsest. Both tests use padded sizes: with a limit of 4095, a width of 4093 pads to
// 4096 and is passed over. A chain of exactly device_room bytes still fits.
std::optional<korvel_vuve::SourceResolution> choose_resolution(std::span<const korvel_vuve::SourceResolution> levels,
                                                               std::uint32_t limit, std::uint64_t device_room) {
    for (const auto& level : levels) {
        if (level.width < 1 || level.height < 1) continue;
        const Shape64 s = shape64(level.width, level.height);
        if (s.padded_width > limit || s.padded_height > limit) continue;
        if (s.chain_bytes <= device_room) return level;
    }
    return std::nullopt;
}

// Copies a rectangle into a larger grid. x, y and the row lengths count chunks, not bytes; a chunk
// is 16 bytes for a block and 3 for an RGB pixel. The number of rows follows from the source size.
// An error can come after earlier rows were written, so the destination may then be partly filled.
ContentResult<void> copy_chunks(std::span<std::uint8_t> destination, std::uint64_t destination_row_chunks,
                                std::uint64_t x, std::uint64_t y, std::span<const std::uint8_t> source,
                                std::uint64_t source_row_chunks, std::size_t chunk) {
    assert(chunk != 0);
    const std::uint64_t row_bytes = source_row_chunks * chunk;
    // Leaving on an empty row also keeps the next division from dividing by zero.
    if (row_bytes == 0) return {};
    const std::uint64_t rows = source.size() / row_bytes;
    const std::uint64_t destination_row_bytes = destination_row_chunks * chunk;
    for (std::uint64_t r = 0; r < rows; ++r) {
        // The row must lie within its destination row and the destination buffer.
        if (x + source_row_chunks > destination_row_chunks) return std::unexpected(compression_failed());
        const std::uint64_t at = (y + r) * destination_row_bytes + x * chunk;
        if (at + row_bytes > destination.size()) return std::unexpected(compression_failed());
        std::memcpy(destination.data() + at, source.data() + r * row_bytes, row_bytes);
    }
    return {};
}

ContentResult<OverlayImage> prepare(const lib::Source& source, const Request& request) {
    const auto& cancel = request.is_cancelled;
    const auto& budget = source.budget();
    // 1-2. The sheet's published resolutions.
    TRY(check_cancelled(cancel));
    const lib::SheetDescription description = TRY(source.sheet_description(request.sheet));

    // 3-5. The finest resolution that fits the texture limit and the GPU memory still free.
    const auto snapshot = TRY(budget.ledger().snapshot(false));
    // Usage at or above the budget gives a room of 0, because the unsigned difference would wrap
    // to a huge value.
    const std::uint64_t device_room =
        snapshot.effective_device_budget > snapshot.device_used ? snapshot.effective_device_budget - snapshot.device_used : 0;
    const std::uint32_t limit = std::min(request.gpu_texture_limit, limits::texture_side);
    const auto chosen = choose_resolution(description->levels, limit, device_room);
    if (!chosen) return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, texts::no_resolution(limit)));
    const korvel_vuve::SourceResolution resolution = *chosen;
    const ChainShape shape = chain_shape(resolution.width, resolution.height);
    const std::uint32_t pw = shape.padded_width, ph = shape.padded_height;
    const std::uint8_t code = request.block_format;

    // 6. The chain's bytes, with level 0 zero-filled.
    reservation::Lease lease = TRY(budget.reserve_host(shape.chain_bytes));
    Bytes data;
    // Room for the whole chain is taken at once, so the later resizes for levels 1 and below stay
    // within the capacity.
    if (auto room = korvel_base::alloc::reserve(data, shape.chain_bytes); !room)
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit, std::move(room.error())));
    const std::uint64_t row_blocks0 = blocks_of(pw);
    data.resize(16 * row_blocks0 * blocks_of(ph));

    // 7. The half-size image and the smaller levels' working room.
    const reservation::Lease reduced = TRY(model_textures::admit_reduced_levels({pw, ph}, budget));
    const std::uint32_t hw = pw / 2, hh = ph / 2;
    Bytes half = TRY(sheet_image::zeroed_pixels(std::size_t{hw} * hh * 3));

    // 8. One tile's encoding and its decoding.
    const reservation::Lease encoding = TRY(sheet_image::reserve_encoding_memory(
        budget, code, std::min(resolution.width, limits::source_tile), std::min(resolution.height, limits::source_tile)));
    reservation::Lease decoding = TRY(budget.reserve_host(limits::decoding_bytes));

    // 9. Level 0 tile by tile, and the half-size copy beside it.
    const std::uint32_t columns = (resolution.width + limits::source_tile - 1) / limits::source_tile;
    const std::uint32_t rows = (resolution.height + limits::source_tile - 1) / limits::source_tile;
    for (std::uint32_t row = 0; row < rows; ++row) {
        for (std::uint32_t column = 0; column < columns; ++column) {
            TRY(check_cancelled(cancel));
            const auto tile = TRY(source.read_raster_tile(request.sheet, {resolution.index, column, row}, cancel));
            // pad_rgb copies by these sizes unchecked and needs at least one row and column, so a
            // tile whose byte count disagrees with its sides stops here.
            if (tile.width == 0 || tile.height == 0 || tile.pixels.size() != std::size_t{tile.width} * tile.height * 3)
                return std::unexpected(compression_failed());
            const auto tpw = static_cast<std::uint32_t>(round_up_4(tile.width));
            const auto tph = static_cast<std::uint32_t>(round_up_4(tile.height));
            const Bytes padded = TRY(pad_rgb(tile.pixels, tile.width, tile.height, tpw, tph));
            const Bytes blocks = TRY(encode_padded(padded, tpw, tph, code));
            // 128 blocks here and 256 pixels in the half-size copy both stand for a step of 512
            // full-size pixels, so limits::source_tile has to agree with them.
            TRY(copy_chunks(data, row_blocks0, std::uint64_t{column} * 128, std::uint64_t{row} * 128, blocks, tpw / 4, 16));
            // Halving the padded tile keeps the sides exact. For a sheet 999 wide the second tile
            // of 487 pads to 488 and halves to 244, which after the first tile's 256 completes the
            // 500 of the half-size row.
            const Bytes halved = TRY(mips::resample_rgb(padded, {tpw, tph}, {tpw / 2, tph / 2}, cancel));
            TRY(copy_chunks(half, hw, std::uint64_t{column} * 256, std::uint64_t{row} * 256, halved, tpw / 2, 3));
        }
    }
    // 10.
    decoding.release();

    // 11. Levels 1 and below from the half-size image, halved level by level.
    Bytes image = std::move(half);
    std::uint32_t iw = hw, ih = hh;
    for (std::uint32_t level = 1; level < shape.mip_count; ++level) {
        const std::uint32_t lw = std::max<std::uint32_t>(1, pw >> level), lh = std::max<std::uint32_t>(1, ph >> level);
        // Repeated halving with rounding down gives the same sides as the shift from level 0 (125
        // to 62 equals 1000 >> 4), so the image at hand has the planned size of this level.
        if (lw != iw || lh != ih) return std::unexpected(compression_failed());
        const std::size_t level_start = data.size();
        const std::uint64_t level_row_blocks = blocks_of(lw);
        data.resize(level_start + 16 * level_row_blocks * blocks_of(lh));
        const std::span<std::uint8_t> level_bytes = std::span(data).subspan(level_start);
        for (std::uint32_t y0 = 0; y0 < lh; y0 += limits::source_tile) {
            for (std::uint32_t x0 = 0; x0 < lw; x0 += limits::source_tile) {
                TRY(check_cancelled(cancel));
                const std::uint32_t cw = std::min(limits::source_tile, lw - x0), ch = std::min(limits::source_tile, lh - y0);
                Bytes chunk = TRY(sheet_image::zeroed_pixels(std::size_t{cw} * ch * 3));
                for (std::uint32_t y = 0; y < ch; ++y)
                    std::memcpy(chunk.data() + std::size_t{y} * cw * 3,
                                image.data() + (std::size_t{y0 + y} * iw + x0) * 3, std::size_t{cw} * 3);
                const auto cpw = static_cast<std::uint32_t>(round_up_4(cw)), cph = static_cast<std::uint32_t>(round_up_4(ch));
                const Bytes padded = TRY(pad_rgb(chunk, cw, ch, cpw, cph));
                const Bytes blocks = TRY(encode_padded(padded, cpw, cph, code));
                TRY(copy_chunks(level_bytes, level_row_blocks, x0 / 4, y0 / 4, blocks, cpw / 4, 16));
            }
        }
        if (level + 1 < shape.mip_count) {
            const std::uint32_t nw = std::max<std::uint32_t>(1, lw / 2), nh = std::max<std::uint32_t>(1, lh / 2);
            image = TRY(mips::resample_rgb(image, {lw, lh}, {nw, nh}, cancel));
            iw = nw;
            ih = nh;
        }
    }

    // 12-13. The file unchanged, the chain complete, its bytes retained.
    TRY(source.revalidate());
    TRY(check_cancelled(cancel));
    // The levels were sized with the same formula as in shape64, so their total must equal the
    // amount the lease was reserved for.
    if (data.size() != shape.chain_bytes) return std::unexpected(compression_failed());
    TRY(lease.advance(reservation::ResourceLifetime::Retained));
    return OverlayImage{std::move(data), shape, code, resolution, std::move(lease)};
}

}  // namespace korvel_content::overlay_image

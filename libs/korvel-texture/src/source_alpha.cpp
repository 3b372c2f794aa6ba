// Alpha planes of used rectangles, from stored RGBA rows, from the alpha of BC3 and UASTC blocks,
// or from a decoded PNG level.

#include "korvel_texture/source_alpha.hpp"

#include <algorithm>
#include <array>

#include "cancel.hpp"
#include "korvel_base/alloc.hpp"
#include "korvel_texture/texture/blocks.hpp"
#include "korvel_texture/texture/uastc.hpp"

namespace korvel_texture::source_alpha {

namespace {

// Cuts a rectangle out of one mip level and returns its alpha as a tightly packed plane, one byte
// per pixel, row by row. region_alpha checks the level's byte range and the rectangle, then
// chooses by source format: a constant plane, a copy from stored RGBA rows, a PNG decode followed
// by that same copy, or a block decode. The row and block readers guard their reads against the
// byte span but don't compare the rectangle with the level width, so that check has to come first.
// Failures and cancellation return an error, never a partly filled plane.
std::unexpected<TextureError> malformed(const char* text) { return texture_failure(TextureErrorKind::Malformed, text); }
std::unexpected<TextureError> cancelled() {
    return texture_failure(TextureErrorKind::Cancelled, "Alpha preparation canceled");
}

// Fourth bytes of a row of pixels.
void copy_alpha(const std::uint8_t* pixels, std::uint32_t count, std::uint8_t* out) {
    for (std::uint32_t i = 0; i < count; ++i) out[i] = pixels[static_cast<std::size_t>(i) * 4 + 3];
}

}  // namespace

TextureResult<std::vector<std::uint8_t>> region_alpha(const TextureUse& use, std::uint32_t level, Rect rect,
                                                      const CancelQuery& cancel) {
    const auto& levels = use.layout.levels;
    const std::uint64_t available = use.bytes ? use.bytes->size() : 0;
    // The level index is tested first because the later terms index with it. Ordered bounds keep
    // end minus start from wrapping, and the last term keeps the slice inside the buffer.
    if (level >= levels.size() || levels[level].start > levels[level].end || levels[level].end > available)
        return malformed("Missing alpha mip");
    // Shifting a 32-bit value by 32 or more is undefined, so such levels go straight to 1. A side
    // of 10 gives 2 at level 2, and at level 4 the shift gives 0, which is raised to 1.
    const std::uint64_t lw = level < 32 ? std::max(levels.front().width >> level, 1u) : 1;
    const std::uint64_t lh = level < 32 ? std::max(levels.front().height >> level, 1u) : 1;
    // The sums are 64-bit so that a large x plus a width cannot wrap round to a small right edge
    // and pass the test below.
    const std::uint64_t right = std::uint64_t{rect.x} + rect.width, bottom = std::uint64_t{rect.y} + rect.height;
    if (rect.width == 0 || rect.height == 0 || right > UINT32_MAX || bottom > UINT32_MAX || right > lw || bottom > lh)
        return malformed("Alpha region outside source mip");

    const std::span<const std::uint8_t> bytes =
        std::span<const std::uint8_t>(*use.bytes)
            .subspan(static_cast<std::size_t>(levels[level].start),
                     static_cast<std::size_t>(levels[level].end - levels[level].start));
    switch (use.layout.format) {
        case SourceFormat::EtcRgb:
        case SourceFormat::Bc1:
        case SourceFormat::Bc1Bgr:
        case SourceFormat::Jpeg: {
            std::vector<std::uint8_t> plane;
            // These formats get 255 throughout without their stored bytes being read.
            if (!korvel_base::alloc::reserve(plane, std::uint64_t{rect.width} * rect.height))
                return malformed("Alpha allocation failed");
            plane.assign(static_cast<std::size_t>(rect.width) * rect.height, 255);
            return plane;
        }
        case SourceFormat::Rgba8: return row_alpha(bytes, static_cast<std::uint32_t>(lw), rect, cancel);
        case SourceFormat::Png: {
            // The whole level is decoded even for a small rectangle, and the decoded width then
            // serves as the row stride.
            auto decoded = source_textures::load_source_texture(use, level, cancel);
            if (!decoded) return std::unexpected(std::move(decoded.error()));
            return row_alpha(decoded->pixels, decoded->width, rect, cancel);
        }
        case SourceFormat::Bc3:
        case SourceFormat::Bc3Bgr:
        case SourceFormat::Uastc:
            return block_alpha(bytes, static_cast<std::uint32_t>(lw), rect, use.layout.format, cancel);
    }
    return texture_failure(TextureErrorKind::Unsupported, "Unknown texture source format");
}

TextureResult<std::vector<std::uint8_t>> row_alpha(std::span<const std::uint8_t> level_bytes,
                                                   std::uint32_t level_width, Rect rect, const CancelQuery& cancel) {
    std::vector<std::uint8_t> plane;
    // Sizing the plane up front lets each row be written straight to its own offset, r times the
    // rectangle's width.
    if (!korvel_base::alloc::resize(plane, std::uint64_t{rect.width} * rect.height))
        return malformed("Alpha allocation failed");
    const std::uint64_t row_bytes = std::uint64_t{rect.width} * 4;
    for (std::uint32_t r = 0; r < rect.height; ++r) {
        if (is_cancelled(cancel)) return cancelled();
        // Byte offset of the row's first wanted pixel: with a level width of 8, x = 2, y = 1 and r
        // = 0 it is (8 + 2) * 4 = 40.
        const std::uint64_t start = ((std::uint64_t{rect.y} + r) * level_width + rect.x) * 4;
        // Testing start first keeps the unsigned subtraction from wrapping.
        if (start > level_bytes.size() || level_bytes.size() - start < row_bytes) return malformed("Truncated alpha row");
        copy_alpha(level_bytes.data() + start, rect.width, plane.data() + static_cast<std::size_t>(r) * rect.width);
    }
    return plane;
}

TextureResult<std::vector<std::uint8_t>> block_alpha(std::span<const std::uint8_t> level_bytes,
                                                     std::uint32_t level_width, Rect rect, SourceFormat format,
                                                     const CancelQuery& cancel) {
    std::vector<std::uint8_t> plane;
    if (!korvel_base::alloc::resize(plane, std::uint64_t{rect.width} * rect.height))
        return malformed("Alpha allocation failed");
    // A partial block at the right edge is still stored whole, so the count rounds up: a width of
    // 10 takes 3 blocks per row.
    const std::uint64_t per_row = (std::uint64_t{level_width} + 3) / 4;
    const std::uint64_t right = std::uint64_t{rect.x} + rect.width, bottom = std::uint64_t{rect.y} + rect.height;
    std::array<std::uint8_t, 64> texels{};
    for (std::uint64_t by = rect.y / 4; by < (bottom + 3) / 4; ++by) {
        if (is_cancelled(cancel)) return cancelled();
        // Visits just the blocks the rectangle touches. With x = 5 and width 6, right is 11 and bx
        // runs over 1 and 2, covering columns 4 to 11; the tests inside drop columns 4 and 11.
        for (std::uint64_t bx = rect.x / 4; bx < (right + 3) / 4; ++bx) {
            const std::uint64_t at = (by * per_row + bx) * 16;
            if (at > level_bytes.size() || level_bytes.size() - at < 16) return malformed("Truncated alpha block");
            const std::span<const std::uint8_t, 16> block(level_bytes.data() + at, 16);
            if (format == SourceFormat::Uastc) {
                if (!texture::uastc::unpack_block(block, texels)) return malformed("Malformed UASTC alpha");
            } else {
                texture::blocks::decode_bc3_alpha(block, texels);
            }
            for (std::uint64_t py = 0; py < 4; ++py) {
                const std::uint64_t y = by * 4 + py;
                if (y < rect.y || y >= bottom) continue;
                for (std::uint64_t px = 0; px < 4; ++px) {
                    const std::uint64_t x = bx * 4 + px;
                    if (x < rect.x || x >= right) continue;
                    const std::uint64_t dest = (y - rect.y) * rect.width + (x - rect.x);
                    if (dest >= plane.size()) return malformed("Alpha row bounds");
                    // Texels lie in rows of four RGBA pixels, 16 bytes a row, so px = 1, py = 2
                    // reads byte 32 + 4 + 3 = 39.
                    plane[static_cast<std::size_t>(dest)] = texels[static_cast<std::size_t>(py * 16 + px * 4 + 3)];
                }
            }
        }
    }
    return plane;
}

}  // namespace korvel_texture::source_alpha

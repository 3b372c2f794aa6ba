// The size rules of texture sources and the BC1 opacity test.

#include "korvel_texture/texture.hpp"

#include <algorithm>
#include <bit>

#include "cancel.hpp"
#include "korvel_base/bytes.hpp"

namespace korvel_texture::texture {

namespace {

// Bounds the decoded size of a texture or mip chain, scans BC1 blocks for transparent texels, and
// reads little-endian fields with a bounds check. The chain size is summed from the single-level
// size, so each level passes the same side limits.
bool side_in_range(std::uint32_t side) { return side >= 1 && side <= limits::max_side; }

}  // namespace

TextResult<std::uint64_t> rgba_size(std::uint32_t width, std::uint32_t height) {
    if (!side_in_range(width) || !side_in_range(height))
        return std::unexpected(std::string("Texture dimensions exceed the 8192-pixel limit"));
    return std::uint64_t{width} * height * 4;
}

TextResult<std::uint64_t> decoded_chain_size(Extent extent, std::uint32_t level_count) {
    const std::uint32_t longest = std::max(extent.width, extent.height);
    // The bit width of the longest side is the length of a full chain: 10 gives 4 levels, 10, 5, 2
    // and 1. A zero extent gives 0, so every count is refused.
    if (level_count == 0 || level_count > static_cast<std::uint32_t>(std::bit_width(longest)))
        return std::unexpected(std::string("Invalid stored mip count"));
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < level_count; ++i) {
        const auto size = rgba_size(std::max(extent.width >> i, 1u), std::max(extent.height >> i, 1u));
        if (!size) return std::unexpected(size.error());
        if (__builtin_add_overflow(total, *size, &total))
            return std::unexpected(std::string("Texture mip size overflow"));
    }
    return total;
}

TextureResult<bool> bc1_blocks_opaque(std::span<const std::uint8_t> bytes, const CancelQuery& cancel) {
    // Trailing bytes short of a whole block are ignored, and empty input counts as opaque.
    const std::uint64_t blocks = bytes.size() / 8;
    for (std::uint64_t k = 0; k < blocks; ++k) {
        if (k % limits::blocks_per_cancel_poll == 0 && is_cancelled(cancel))
            return texture_failure(TextureErrorKind::Cancelled, "Model mip loading canceled");
        const auto block = bytes.subspan(k * 8, 8);
        // A first colour greater than the second selects four-colour mode, which has no
        // transparent index; equal colours go on to the index test.
        if (korvel_base::bytes::le16(block, 0) > korvel_base::bytes::le16(block, 2)) continue;
        // Index 3 of a three-colour block is transparent black: some 2-bit index is 0b11.
        const std::uint32_t indices = korvel_base::bytes::le32(block, 4);
        // The shift lays each index's high bit over its low bit, and the mask drops pairs formed
        // across neighbours: 0b0110 (indices 2 and 1) leaves 0b0010, which the mask clears.
        if ((indices & (indices >> 1) & 0x5555'5555u) != 0) return false;
    }
    return true;
}

TextResult<std::uint32_t> read_u32_field(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return std::unexpected(std::string("Truncated texture field"));
    return korvel_base::bytes::le32(bytes, static_cast<std::size_t>(at));
}

}  // namespace korvel_texture::texture

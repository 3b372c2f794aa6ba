// Native crop copies of stored BC1, BC3 and ETC blocks.

#include "korvel_content/model_textures/native.hpp"

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"

namespace korvel_content::model_textures::native {

namespace {

// Builds a texture by copying the stored compressed blocks under a crop, level by level, without
// decoding them. The output size is admitted first, then each level is checked against the
// source's bounds, the block grid and the stored bytes before its block rows are copied. BC1 rows
// are also scanned for transparency, which ends up in the texture's flags. The lease is retained
// only after the last level, so every earlier failure returns without a texture.
std::unexpected<ContentError> failure(ContentErrorKind kind, std::string text) {
    return std::unexpected(ContentError{kind, std::move(text)});
}

}  // namespace

// The failure kind steers the caller: a crop that cuts through blocks is Unsupported, which lets
// prepare_texture try decoding, while bad bounds or short data are Malformed and end the
// preparation.
ContentResult<PreparedTexture> upload_native(const TextureUse& use, const Crop& crop, TextureEncoding encoding,
                                             const preparation_budget::PreparationBudget& budget,
                                             const std::function<bool()>& is_cancelled) {
    const auto count = static_cast<std::uint32_t>(crop.origins.size());
    reservation::Lease lease = TRY(admit(budget, chain_size(encoding, crop.extent, count) + limits::texture_overhead));
    // The blocks are copied unchanged, so a red and blue swap is recorded as a flag instead of
    // being applied.
    std::uint32_t flags = korvel_texture::swaps_red_blue(use.layout.format) ? flags::swap_red_blue : 0;
    const Extent source = korvel_texture::MipLayout::base(use.layout).first;
    const std::uint64_t block = encoding.bytes_per_unit();

    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each origin is in the pixels of its own level, not of level 0.
        const std::uint64_t x = crop.origins[i].first, y = crop.origins[i].second;
        const Extent c = level_extent(crop.extent, i), s = level_extent(source, i);
        if (x + c.width > s.width || y + c.height > s.height)
            return failure(ContentErrorKind::Malformed, "Source atlas rectangle exceeds mip bounds");
        // A partial last block is allowed only at the level's edge. A crop 6 wide at x = 4 fits a
        // level 10 wide, but in one 16 wide its last block would also hold texels outside the
        // crop.
        const bool whole = x % 4 == 0 && y % 4 == 0 && (c.width % 4 == 0 || x + c.width == s.width) &&
                           (c.height % 4 == 0 || y + c.height == s.height);
        if (!whole)
            return failure(ContentErrorKind::Unsupported, "Native " + encoding_text(encoding) +
                                                              " atlas crop requires new blocks at mip " +
                                                              std::to_string(i));
        const auto stored = source_level_bytes(use, i);
        if (!stored) return failure(ContentErrorKind::Malformed, "Missing source mip");

        const std::uint64_t pitch = (std::uint64_t{s.width} + 3) / 4 * block;
        const std::uint64_t row_length = (std::uint64_t{c.width} + 3) / 4 * block;
        const std::uint64_t block_rows = (std::uint64_t{c.height} + 3) / 4;
        std::vector<std::uint8_t> level;
        if (auto room = korvel_base::alloc::reserve(level, row_length * block_rows); !room)
            return failure(ContentErrorKind::ResourceLimit, room.error());
        for (std::uint64_t r = y / 4; r < y / 4 + block_rows; ++r) {
            TRY(check_cancelled(is_cancelled));
            // For Bc1, a level 10 wide has a pitch of 3 * 8 = 24 bytes, so x = 4, y = 8 starts at
            // 2 * 24 + 8 = 56.
            const std::uint64_t start = r * pitch + (x / 4) * block;
            // The start is compared first so that the subtraction cannot wrap.
            if (start > stored->size() || stored->size() - start < row_length)
                return failure(ContentErrorKind::Malformed, "Truncated source mip");
            const auto row = stored->subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(row_length));
            // One transparent row settles the flag for the whole texture, so later rows and levels
            // skip the scan.
            if (encoding.kind == TextureEncoding::Kind::Bc1 && !(flags & flags::bc1_transparent)) {
                auto opaque = korvel_texture::texture::bc1_blocks_opaque(row, is_cancelled);
                if (!opaque) return std::unexpected(texture_error(std::move(opaque.error())));
                if (!*opaque) flags |= flags::bc1_transparent;
            }
            level.insert(level.end(), row.begin(), row.end());
        }
        levels.push_back(std::move(level));
    }
    TRY(retain(lease));
    return PreparedTexture{std::move(levels), std::move(lease), crop.extent, flags, encoding};
}

}  // namespace korvel_content::model_textures::native

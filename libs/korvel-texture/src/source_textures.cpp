// One level of a model texture's source decoded to RGBA, with the level's own size as the budget.

#include "korvel_texture/source_textures.hpp"

#include <algorithm>

#include "cancel.hpp"

namespace korvel_texture::source_textures {

// Decodes a single stored mip level to RGBA and returns the pixels with that level's dimensions.
// The level's byte range is checked before it is sliced, and the size limit is applied before any
// decoding starts.
TextureResult<LoadedLevel> load_source_texture(const TextureUse& use, std::uint32_t level,
                                               const CancelQuery& cancel) {
    const auto& levels = use.layout.levels;
    const std::uint64_t available = use.bytes ? use.bytes->size() : 0;
    if (level >= levels.size() || levels[level].start > levels[level].end || levels[level].end > available)
        return texture_failure(TextureErrorKind::Malformed, "Missing source mip");
    const std::uint32_t width = std::max(levels.front().width >> level, 1u);
    const std::uint32_t height = std::max(levels.front().height >> level, 1u);
    // The exact RGBA size is the decoder's budget, so a 10 by 6 level is given 240 bytes.
    const auto budget = texture::rgba_size(width, height);
    if (!budget) return texture_failure(TextureErrorKind::Malformed, budget.error());

    const std::span<const std::uint8_t> bytes(*use.bytes);
    const auto stored = bytes.subspan(static_cast<std::size_t>(levels[level].start),
                                      static_cast<std::size_t>(levels[level].end - levels[level].start));
    // The slice holds just this level, hence a level count of 1 and the reduced extent rather than
    // the full texture's.
    auto decoded = texture::decode_levels(stored, Extent{width, height}, use.layout.format, 1, *budget, cancel);
    // A cancellation during the decoding wins over whatever it returned.
    if (is_cancelled(cancel)) return texture_failure(TextureErrorKind::Cancelled, "Model mip loading canceled");
    if (!decoded) return texture_failure(TextureErrorKind::Malformed, std::move(decoded.error()));
    // The pixels are moved out, so decoded must not be used for them afterwards.
    return LoadedLevel{std::move(decoded->pixels), width, height};
}

}  // namespace korvel_texture::source_textures

// Encodings, device support, the size arithmetic of prepared textures, admissions, the merging
// of prepared sets and the classification of failures.

#include "korvel_content/model_textures.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"

namespace korvel_content::model_textures {

// Supplies the arithmetic and the rules that the texture preparation routes share. A unit is a 4x4
// block for block encodings and a single pixel for Rgba8, and each size is a number of units times
// the bytes per unit. Routes compute such a size, reserve it through admit before they allocate,
// and call retain once their levels are complete. Failures are folded into a few kinds on the way
// out, and those kinds later decide whether another route is tried or a tile is retried. Finished
// batches are merged by shifting their texture indices.
std::string_view format_text(EncodedFormat format) {
    switch (format) {
        case EncodedFormat::Astc: return "Astc";
        case EncodedFormat::Etc2: return "Etc2";
        case EncodedFormat::Bc7: return "Bc7";
    }
    return "Unknown";
}

// The order of the tests is the priority: ASTC wins over BC7, and BC7 over ETC2. With none of them
// the result is empty, and prepare_texture then encodes nothing and ends at Rgba8.
std::optional<EncodedFormat> preferred(DeviceFeatures features) {
    if (features.astc) return EncodedFormat::Astc;
    if (features.bc) return EncodedFormat::Bc7;
    if (features.etc2) return EncodedFormat::Etc2;
    return std::nullopt;
}

// The copy flags and the encoder are independent. A device with both ASTC and BC still copies
// stored BC1 blocks, while sources that must be encoded become ASTC.
TextureSupport TextureSupport::from_device_features(DeviceFeatures features) {
    return TextureSupport{.bc = features.bc, .etc = features.etc2, .encoder = preferred(features)};
}

// Must agree with level_units on what a unit is. A 256x256 Bc1 level is 64 * 64 blocks of 8 bytes,
// 32768 in total.
std::uint64_t TextureEncoding::bytes_per_unit() const {
    switch (kind) {
        case Kind::Bc1:
        case Kind::EtcRgb: return 8;
        case Kind::Bc3:
        case Kind::Encoded: return 16;
        case Kind::Rgba8: return 4;
    }
    return 4;
}

std::string encoding_text(TextureEncoding encoding) {
    switch (encoding.kind) {
        case TextureEncoding::Kind::Bc1: return "Bc1";
        case TextureEncoding::Kind::Bc3: return "Bc3";
        case TextureEncoding::Kind::EtcRgb: return "EtcRgb";
        case TextureEncoding::Kind::Encoded: return "Encoded(" + std::string(format_text(encoding.format)) + ")";
        case TextureEncoding::Kind::Rgba8: return "Rgba8";
    }
    return "Rgba8";
}

Extent level_extent(Extent extent, std::uint32_t level) {
    // Shifting a 32-bit side by 32 or more is undefined, so such levels are answered directly.
    if (level >= 32) return {1, 1};
    return {std::max(extent.width >> level, 1u), std::max(extent.height >> level, 1u)};
}

// Partial blocks count as whole ones: a 5x3 level takes 2 * 1 blocks, or 15 pixels as Rgba8. The
// sides are widened first so that neither the + 3 nor the product wraps.
std::uint64_t level_units(TextureEncoding encoding, Extent level) {
    const std::uint64_t w = level.width, h = level.height;
    return encoding.is_block() ? ((w + 3) / 4) * ((h + 3) / 4) : w * h;
}

// An 8x8 Bc1 chain of 4 levels has 4 + 1 + 1 + 1 blocks, 56 bytes. A count of 0 gives 0.
std::uint64_t chain_size(TextureEncoding encoding, Extent extent, std::uint32_t level_count) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < level_count; ++i)
        total += level_units(encoding, level_extent(extent, i)) * encoding.bytes_per_unit();
    return total;
}

Extent block_aligned_extent(Extent extent, std::uint32_t level) {
    const Extent l = level_extent(extent, level);
    return {(l.width + 3) / 4 * 4, (l.height + 3) / 4 * 4};
}

// Unlike chain_size, this rounds the starting level up to whole blocks and halves from there. For
// Bc1 at 10x10 with 4 levels and base level 1, the start is 5x5, rounded to 8x8, and the three
// levels left take 4 + 1 + 1 blocks, 48 bytes.
std::uint64_t chain_bytes(TextureEncoding encoding, Extent extent, std::uint32_t level_count,
                          std::uint32_t base_level, bool whole_chain) {
    // Clamps the start to the last level. The inner max keeps a count of 0 from wrapping below
    // zero.
    const std::uint32_t b = std::min(std::max(level_count, 1u) - 1, base_level);
    const Extent at = level_extent(extent, b);
    // A side of 0 counts as one block.
    const auto round = [](std::uint32_t side) { return side == 0 ? 4u : (side + 3) / 4 * 4; };
    const Extent base{round(at.width), round(at.height)};
    const std::uint32_t n = whole_chain ? level_count - b : 1;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < n; ++i) total += level_units(encoding, level_extent(base, i)) * encoding.bytes_per_unit();
    return total;
}

std::uint64_t host_copy_size(std::uint32_t levels, std::uint8_t detail, bool mipmaps, TextureEncoding encoding,
                             Extent extent) {
    return chain_bytes(encoding, extent, levels, detail, mipmaps);
}

// The result is a view into the use's bytes, so it must not outlive them. An empty range yields an
// empty span rather than nullopt, which is why callers still compare its size with what they need.
std::optional<std::span<const std::uint8_t>> source_level_bytes(const TextureUse& use, std::uint32_t level) {
    const auto& levels = use.layout.levels;
    if (level >= levels.size() || !use.bytes) return std::nullopt;
    const auto& l = levels[level];
    if (l.end < l.start || l.end > use.bytes->size()) return std::nullopt;
    return std::span<const std::uint8_t>(*use.bytes).subspan(static_cast<std::size_t>(l.start),
                                                            static_cast<std::size_t>(l.end - l.start));
}

// Whatever the budget reports becomes ResourceLimit, with the first kind kept only as text. Both
// falls_back and the retry rule in tile_helper therefore see a limit.
ContentError resource_limit_failure(const ContentError& failure) {
    return {ContentErrorKind::ResourceLimit, std::string(kind_name(failure.kind)) + ": " + failure.message};
}

ContentError texture_error(korvel_texture::TextureError failure) {
    using korvel_texture::TextureErrorKind;
    ContentErrorKind kind = ContentErrorKind::Malformed;
    switch (failure.kind) {
        case TextureErrorKind::Cancelled: kind = ContentErrorKind::Cancelled; break;
        case TextureErrorKind::Malformed: kind = ContentErrorKind::Malformed; break;
        case TextureErrorKind::Unsupported: kind = ContentErrorKind::Unsupported; break;
        case TextureErrorKind::ResourceLimit: kind = ContentErrorKind::ResourceLimit; break;
    }
    return {kind, std::move(failure.message)};
}

ContentResult<reservation::Lease> admit(const preparation_budget::PreparationBudget& budget, std::uint64_t bytes) {
    auto lease = budget.reserve(reservation::ResourceCategory::ModelTextures, bytes, 0);
    if (!lease) return std::unexpected(resource_limit_failure(lease.error()));
    return std::move(*lease);
}

ContentResult<void> retain(reservation::Lease& lease) {
    auto moved = lease.advance(reservation::ResourceLifetime::Retained);
    if (!moved) return std::unexpected(resource_limit_failure(moved.error()));
    return {};
}

void append_prepared(PreparedTextureSet& set, PreparedTextureSet batch) {
    // Read before the loop grows the vector: with 3 textures held, the batch's index 0 must become
    // 3.
    const std::size_t held = set.textures.size();
    for (auto& texture : batch.textures) set.textures.push_back(std::move(texture));
    for (auto& assignment : batch.assignments) {
        assignment.texture += held;
        set.assignments.push_back(std::move(assignment));
    }
    // Warnings past the cap are dropped silently; textures and assignments have no cap here.
    for (auto& warning : batch.warnings)
        if (set.warnings.size() < limits::max_warnings) set.warnings.push_back(std::move(warning));
}

// Reserves 3 bytes per pixel for levels 1 to 3 together. A 1024x1024 image has 262144 + 65536 +
// 16384 such pixels, so 1032192 bytes are asked for.
ContentResult<reservation::Lease> admit_reduced_levels(Extent image, const preparation_budget::PreparationBudget& budget) {
    std::uint64_t pixels = 0;
    for (std::uint32_t k = 1; k <= 3; ++k) {
        const Extent l = level_extent(image, k);
        pixels += std::uint64_t{l.width} * l.height;
    }
    auto lease = budget.reserve(reservation::ResourceCategory::Preparation, 3 * pixels, 0);
    if (!lease) return std::unexpected(resource_limit_failure(lease.error()));
    return std::move(*lease);
}

TileFailure tile_helper(ContentError failure) {
    TileFailure out;
    // Only the message is moved out, so the kind can still be read below.
    out.message = std::string(kind_name(failure.kind)) + ": " + std::move(failure.message);
    out.retry = failure.kind == ContentErrorKind::Cancelled || failure.kind == ContentErrorKind::Io ||
                failure.kind == ContentErrorKind::ResourceLimit;
    out.kind = failure.kind;
    return out;
}

}  // namespace korvel_content::model_textures

namespace korvel_content {

FailureClass classify_failure(const ContentError& failure) {
    const model_textures::TileFailure tile = model_textures::tile_helper(failure);
    return {tile.retry, tile.message, failure.kind};
}

// The cap applies to the model's whole list, so warnings it already holds reduce how many are
// taken from this result.
void append_warnings(std::vector<std::string>& model_warnings, const model_textures::PreparedTextureSet& result) {
    for (const std::string& warning : result.warnings)
        if (model_warnings.size() < model_textures::limits::max_warnings) model_warnings.push_back(warning);
}

}  // namespace korvel_content

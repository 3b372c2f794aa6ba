// Images of a model's prepared textures.
#include "korvel_render/model/texture_image.hpp"

#include <algorithm>
#include <string>

namespace korvel_render::model::texture_image {

namespace mt = korvel_content::model_textures;
using Kind = TextureEncoding::Kind;
using resource_memory::TextureFormat;

TextureFormat format_of(TextureEncoding encoding) {
    switch (encoding.kind) {
        case Kind::Bc1: return TextureFormat::Bc1Srgb;
        case Kind::Bc3: return TextureFormat::Bc3Srgb;
        case Kind::EtcRgb: return TextureFormat::Etc2Rgb8Srgb;
        case Kind::Rgba8: return TextureFormat::Rgba8Srgb;
        case Kind::Encoded:
            switch (encoding.format) {
                case mt::EncodedFormat::Astc: return TextureFormat::Astc4x4Srgb;
                case mt::EncodedFormat::Etc2: return TextureFormat::Etc2Rgba8Srgb;
                case mt::EncodedFormat::Bc7: return TextureFormat::Bc7Srgb;
            }
    }
    // Reached when a value matches none of the listed enumerators, including an unmatched format
    // inside the Encoded case.
    return TextureFormat::Rgba8Srgb;
}

std::string device_limit_text(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    return "Texture extent [" + std::to_string(width) + ", " + std::to_string(height) + "] exceeds device limit " +
           std::to_string(limit);
}

// The detail value is capped at one less than the level count, and at most two levels go, so a
// non-empty chain keeps at least one. Ten levels with detail 5 drop 2; two levels with detail 3
// drop 1; a single level drops none.
std::uint32_t dropped_levels(std::uint32_t levels, std::uint8_t detail) {
    const std::uint32_t skip = levels == 0 ? 0 : std::min<std::uint32_t>(levels - 1, detail);
    std::uint32_t dropped = 0;
    if (skip > 0 && levels > 1) dropped = 1;
    if (skip >= 2 && levels > 2) dropped = 2;
    return dropped;
}

// Copies a grid of units into one at least as large, repeating the last column and the last row to
// fill the rest. A unit is a pixel or a compressed block, so blocks are copied whole and not
// decoded.
std::expected<std::vector<std::uint8_t>, std::string> relayout(std::span<const std::uint8_t> source,
                                                               std::uint32_t src_columns, std::uint32_t src_rows,
                                                               std::uint32_t dst_columns, std::uint32_t dst_rows,
                                                               std::uint32_t unit_bytes) {
    // Widened to 64 bits first, because the product of two 32-bit values could wrap and let a
    // wrong size pass the test below.
    const std::uint64_t row_bytes = std::uint64_t{src_columns} * unit_bytes;
    // Zero source sizes must be refused here: src_rows - 1 below would wrap, and an empty row has
    // no last unit to repeat.
    if (src_columns == 0 || src_rows == 0 || src_columns > dst_columns || src_rows > dst_rows ||
        source.size() != row_bytes * src_rows)
        return std::unexpected(std::string("Invalid source mip layout"));
    const std::uint64_t dst_row_bytes = std::uint64_t{dst_columns} * unit_bytes;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(dst_row_bytes * dst_rows));
    for (std::uint32_t row = 0; row < dst_rows; ++row) {
        // Rows past the end read the last source row again: 2 rows stretched to 4 read rows 0, 1,
        // 1, 1.
        const std::uint64_t from = std::uint64_t{std::min(row, src_rows - 1)} * row_bytes;
        const auto line = source.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(row_bytes));
        out.insert(out.end(), line.begin(), line.end());
        const auto last = line.subspan(line.size() - unit_bytes);
        for (std::uint32_t c = src_columns; c < dst_columns; ++c) out.insert(out.end(), last.begin(), last.end());
    }
    return out;
}

std::expected<engine::Image, std::string> build(const mt::PreparedTexture& texture, std::uint8_t detail, bool mipmaps,
                                                std::uint32_t max_side) {
    // The cap of 32 keeps the shift by i below the width of a 32-bit value.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(texture.levels.size(), 32));
    if (count == 0) return std::unexpected(std::string("Missing source mip"));
    const std::uint32_t base = dropped_levels(count, detail);
    const bool block = texture.encoding.is_block();
    const std::uint32_t unit = static_cast<std::uint32_t>(texture.encoding.bytes_per_unit());
    // The extent the image has: whole blocks of the base level.
    const Extent top = block ? mt::block_aligned_extent(texture.extent, base) : mt::level_extent(texture.extent, base);
    // Testing the top level is enough, since the later levels are shifted down from it.
    if (top.width > max_side || top.height > max_side) return std::unexpected(device_limit_text(top.width, top.height, max_side));
    const std::uint32_t kept = mipmaps ? count - base : 1;

    engine::Image image;
    image.width = top.width;
    image.height = top.height;
    image.format = format_of(texture.encoding);
    image.levels.reserve(kept);
    for (std::uint32_t i = 0; i < kept; ++i) {
        const Extent source = mt::level_extent(texture.extent, base + i);
        // Sizes are halved from the image's own top extent, not taken from the source level, so
        // the chain fits the declared width and height; relayout pads where the source is smaller.
        // A top width of 12 gives 12, 6, 3, 1.
        const Extent dest{std::max(1u, top.width >> i), std::max(1u, top.height >> i)};
        // Rounds up to whole 4-pixel blocks: a side of 5 takes 2 columns, and a side of 1 still
        // takes 1.
        const auto columns = [&](std::uint32_t side) { return block ? (side + 3) / 4 : side; };
        auto level = relayout(texture.levels[base + i], columns(source.width), columns(source.height), columns(dest.width),
                              columns(dest.height), unit);
        if (!level) return std::unexpected(std::move(level).error());
        image.levels.push_back(std::move(*level));
    }
    return image;
}

std::uint64_t image_bytes(const engine::Image& image) {
    // Counts both places an image can hold pixels; build fills levels and leaves rgba alone.
    std::uint64_t total = image.rgba.size();
    for (const auto& l : image.levels) total += l.size();
    return total;
}

}  // namespace korvel_render::model::texture_image

#include "korvel_content/sheet_image.hpp"

#include "ktx2.hpp"

namespace korvel_content::sheet_image {

namespace {

std::uint64_t round_up_to_4(std::uint32_t n) { return (static_cast<std::uint64_t>(n) + 3) / 4 * 4; }

bool side_in_range(std::uint32_t n) { return n >= 1 && n <= limits::tile_side; }

// What the cache's containers must declare beyond a known vkFormat: a plain 2D (or
// one-deep, one-layer) texture of one face and one level, with its blocks stored as they are.
bool takes_header(const ktx2::Header& h) {
    return side_in_range(h.pixel_width) && side_in_range(h.pixel_height) && h.pixel_depth <= 1 &&
           h.layer_count <= 1 && h.face_count == 1 && h.level_count == 1 && h.supercompression_scheme == 0;
}

}  // namespace

std::optional<BlockFormat> block_format(std::uint8_t code) {
    for (const auto& f : block_formats)
        if (f.code == code) return f;
    return std::nullopt;
}

std::optional<std::uint8_t> code_for_vk_format(std::uint32_t vk_format) {
    for (const auto& f : block_formats)
        if (f.vk_format == vk_format) return f.code;
    return std::nullopt;
}

std::uint64_t padded_size(std::uint32_t width, std::uint32_t height) {
    return (round_up_to_4(width) & 0xFFFF'FFFFu) | round_up_to_4(height) << 32;
}

std::uint64_t block_bytes(std::uint32_t width, std::uint32_t height) {
    return 16 * ((static_cast<std::uint64_t>(width) + 3) / 4) * ((static_cast<std::uint64_t>(height) + 3) / 4);
}

std::uint64_t encoding_memory(std::uint8_t code, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t padded_pixels = round_up_to_4(width) * round_up_to_4(height);
    return 64 * padded_pixels + (code == astc_4x4_srgb ? limits::astc_encoder_bytes : limits::block_encoder_bytes);
}

bool is_valid_tile(const NativeSheetTile& tile) {
    if (!side_in_range(tile.width) || !side_in_range(tile.height)) return false;
    const std::uint64_t padded = padded_size(tile.width, tile.height);
    if (tile.padded_width != padded_width_of(padded) || tile.padded_height != padded_height_of(padded)) return false;
    return tile.data.size() == static_cast<std::uint64_t>(tile.padded_width) * tile.padded_height;
}

std::optional<NativeSheetTile> read_container(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > limits::container_bytes) return std::nullopt;
    const auto container = ktx2::parse(bytes);
    if (!container) return std::nullopt;
    const ktx2::Header& h = container->header;
    const auto code = code_for_vk_format(h.vk_format);
    if (!code || !takes_header(h)) return std::nullopt;
    const ktx2::Level& level = container->levels.front();
    if (level.byte_length != block_bytes(h.pixel_width, h.pixel_height) || container->levels.size() != 1)
        return std::nullopt;

    const auto blocks = bytes.subspan(static_cast<std::size_t>(level.byte_offset), static_cast<std::size_t>(level.byte_length));
    const std::uint64_t padded = padded_size(h.pixel_width, h.pixel_height);
    NativeSheetTile tile{
        .data = std::vector<std::uint8_t>(blocks.begin(), blocks.end()),
        .width = h.pixel_width,
        .height = h.pixel_height,
        .padded_width = padded_width_of(padded),
        .padded_height = padded_height_of(padded),
        .block_format = *code,
    };
    if (!is_valid_tile(tile)) return std::nullopt;
    return tile;
}

}  // namespace korvel_content::sheet_image

/*
 * Wraps a valid tile's blocks in a single-level KTX2 file, or gives nothing; a file above the
 * container limit is dropped because read_container would refuse it for its size.
 */
#include "korvel_content/sheet_container.hpp"

#include "korvel_content/ktx2.hpp"

namespace korvel_content::sheet_container {

std::optional<std::vector<std::uint8_t>> write_tile(const sheet_image::NativeSheetTile& tile) {
    if (!sheet_image::is_valid_tile(tile)) return std::nullopt;
    const auto format = sheet_image::block_format(tile.block_format);
    if (!format) return std::nullopt;
    auto file = ktx2::write_single_level(format->vk_format, tile.width, tile.height, tile.data);
    if (!file || file->size() > sheet_image::limits::container_bytes) return std::nullopt;
    return file;
}

}  // namespace korvel_content::sheet_container

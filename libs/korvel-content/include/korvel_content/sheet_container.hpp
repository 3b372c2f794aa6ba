#pragma once
// The file in which the disk tile cache keeps one prepared sheet tile: a KTX 2.0 container of a
// single level holding the tile's blocks as they are uploaded to the GPU. sheet_image's
// read_container reads it back.

#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_content/sheet_image.hpp"

namespace korvel_content::sheet_container {

// The container bytes of a tile: vkFormat from its block format code, its width and height, a
// 2D texture of one face and one level without supercompression, the format's basic data format
// descriptor and no key/value data. Nothing, silently, for a tile that is not valid, has a code
// outside the table, or would make a file over 274,496 bytes.
std::optional<std::vector<std::uint8_t>> write_tile(const sheet_image::NativeSheetTile& tile);

}  // namespace korvel_content::sheet_container

// The reader of a tile cache file: a KTX 2.0 container of one sheet tile, on the file's bytes.
//
// Invariants: a file over the container limit is never read as a tile; an accepted tile is valid
// (sizes 1 to 258, padded sizes and block data that agree), in one of the three block formats,
// and its block data is a range of the file.

#include <algorithm>

#include "fuzz_check.hpp"
#include "korvel_content/sheet_image.hpp"

namespace sheet_image = korvel_content::sheet_image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto tile = sheet_image::read_cached_tile(bytes);
    if (!tile) return 0;
    FUZZ_CHECK(size <= sheet_image::limits::container_bytes);
    FUZZ_CHECK(sheet_image::is_valid_tile(*tile));
    FUZZ_CHECK(sheet_image::block_format(tile->block_format).has_value());
    FUZZ_CHECK(tile->data.size() == sheet_image::block_bytes(tile->width, tile->height));
    FUZZ_CHECK(std::search(bytes.begin(), bytes.end(), tile->data.begin(), tile->data.end()) != bytes.end());
    return 0;
}

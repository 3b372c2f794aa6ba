#pragma once
// Raster sheets as the content layer sees them: a sheet occurrence's package and page, its
// levels reconciled once per open project and kept in the project's raster cache, single decoded
// source tiles, the completeness check of every level's tile grid, and the page thumbnail.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "korvel_vuve/image.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/raster.hpp"

namespace korvel_vuve::raster {

namespace limits {
// Package member indexes below this keep 256 × index + page − 1 within 64 bits.
inline constexpr std::uint64_t package_index_end = std::uint64_t{1} << 56;
}  // namespace limits

struct SheetPackage {
    std::size_t package = 0;  // the package member's index
    std::uint64_t page = 1;
    std::uint64_t identity = 0;
    bool operator==(const SheetPackage&) const = default;
};

// The package, page and identity of the sheet at `row`.
VuveResult<SheetPackage> sheet_package(const VuveProject& project, std::uint64_t row);

// The levels of the sheet at `row`: reconciled on the first request for its identity, from the
// raster cache afterwards. A failed reconciliation keeps nothing, so the next request tries
// again.
VuveResult<std::shared_ptr<const RasterLevels>> sheet_levels(const VuveProject& project, std::uint64_t row);

namespace tiles {

// A tile's stored bytes with the member they came from and the size the grid gives it. Decoding
// needs nothing of the project, so it may happen on any thread once the bytes are read.
struct EncodedTile {
    std::vector<std::uint8_t> bytes;
    MemberPath path;
    std::uint32_t width = 0, height = 0;
};

// The decoded tile at (level, column, row) of a cached sheet; its size must be what the grid
// says: 512 pixels, or what is left of the level in the last column and row.
VuveResult<image::RgbImage> read_tile(const VuveProject& project, const RasterSheet& sheet, std::uint64_t level,
                                      std::uint32_t column, std::uint32_t row);
// The same in two steps: the stored bytes, then their decoding with the size checked.
VuveResult<EncodedTile> read_tile_bytes(const VuveProject& project, const RasterSheet& sheet, std::uint64_t level,
                                        std::uint32_t column, std::uint32_t row);
VuveResult<image::RgbImage> decode_tile(const EncodedTile& tile);

}  // namespace tiles

// The same for the sheet at `row`.
VuveResult<image::RgbImage> read_occurrence_tile(const VuveProject& project, std::uint64_t row, std::uint64_t level,
                                                 std::uint32_t column, std::uint32_t row_of_tiles);
VuveResult<tiles::EncodedTile> read_occurrence_tile_bytes(const VuveProject& project, std::uint64_t row,
                                                          std::uint64_t level, std::uint32_t column,
                                                          std::uint32_t row_of_tiles);

// Success when every level's tile grid is complete, else its first gap.
VuveResult<void> check_complete(const VuveProject& project, std::uint64_t row);
VuveResult<void> check_level_complete(const RasterSheet& sheet, const SourceResolution& level);

// The page's stored thumbnail, decoded; nothing when the package holds none.
VuveResult<std::optional<image::RgbImage>> read_thumbnail(const VuveProject& project, std::uint64_t row);

}  // namespace korvel_vuve::raster

/*
 * Serves raster sheets by catalogue row: their levels, tiles, completeness and thumbnail. A row is
 * resolved to a package, a page and a numeric identity, which is the key into the project's sheet
 * cache. Asking for the levels builds and stores the sheet on the first request, and the tile,
 * completeness and thumbnail calls go through that same step before they look the sheet up. Tiles
 * are read and decoded in separate steps, with the expected size carried along between them.
 */
#include "korvel_vuve/raster/sheets.hpp"

#include <algorithm>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_vuve/helpers.hpp"
#include "korvel_vuve/raster/extents.hpp"

namespace korvel_vuve::raster {

namespace {

std::string missing_tile_text(std::uint64_t level, std::uint64_t page, std::uint32_t column, std::uint32_t row) {
    return "missing tile " + std::to_string(level) + "_" + std::to_string(page) + "_" + std::to_string(column) + "_" +
           std::to_string(row) + ".png; sheet is incomplete";
}

std::uint64_t tiles_across(std::uint32_t pixels) {
    return (std::uint64_t{pixels} + limits::tile_side - 1) / limits::tile_side;
}

// The sheet of the cached levels' identity; a shared borrow only while the cache is searched.
std::shared_ptr<const RasterSheet> cached(const VuveProject& project, std::uint64_t identity) {
    // The returned shared pointer keeps the sheet alive after the borrow ends, even if the cache
    // entry is replaced.
    const auto cache = project.raster_cache.borrow();
    const auto found = cache->find(identity);
    return found == cache->end() ? nullptr : found->second;
}

VuveResult<std::shared_ptr<const RasterSheet>> cached_sheet(const VuveProject& project, std::uint64_t row) {
    // Called first for its effect: it validates the project and fills the cache, so the lookup
    // that follows normally succeeds.
    const auto levels = TRY(sheet_levels(project, row));
    auto sheet = cached(project, levels->identity);
    if (!sheet) return fail(VuveErrorKind::Malformed, "missing sheet descriptor");
    return sheet;
}

}  // namespace

VuveResult<SheetPackage> sheet_package(const VuveProject& project, std::uint64_t row) {
    TRY(project.check_valid());
    const CatalogContent::Sheet* sheet = TRY(project::sheet_entry(project, row));
    // Separated from the ambiguous case so that the caller learns whether there is no package or
    // more than one.
    if (sheet->package.is_missing()) return fail(VuveErrorKind::Missing, "missing sheet package");
    const auto package = sheet->package.single();
    if (!package) return fail(VuveErrorKind::Ambiguous, "ambiguous sheet package");
    const std::uint64_t page = sheet->page;
    std::uint64_t identity = 0;
    // Each package gets a block of 256 identities: package 2, page 3 gives 2 * 256 + 2 = 514.
    // Identities stay distinct for pages up to 256. Page zero is refused before the subtraction,
    // which would wrap.
    if (*package >= limits::package_index_end || page == 0 ||
        __builtin_add_overflow(std::uint64_t{*package} * 256, page - 1, &identity))
        return fail(VuveErrorKind::ResourceLimit, "sheet identity overflow");
    return SheetPackage{*package, page, identity};
}

VuveResult<std::shared_ptr<const RasterLevels>> sheet_levels(const VuveProject& project, std::uint64_t row) {
    const SheetPackage package = TRY(sheet_package(project, row));
    if (auto sheet = cached(project, package.identity)) return sheet->levels;
    // Built with no borrow of the cache held, since reconciling reads the source. A failure
    // returns before the store below, so errors are not cached and the next call tries again.
    auto sheet = std::make_shared<const RasterSheet>(
        TRY(extents::reconcile(project, row, package.package, package.page, package.identity)));
    // Copied out before the sheet is moved into the cache; afterwards `sheet` is empty.
    auto levels = sheet->levels;
    (*project.raster_cache.borrow_mut())[package.identity] = std::move(sheet);
    return levels;
}

namespace tiles {

VuveResult<EncodedTile> read_tile_bytes(const VuveProject& project, const RasterSheet& sheet, std::uint64_t level,
                                        std::uint32_t column, std::uint32_t row) {
    const SourceResolution* resolution = helpers::find_by_key(sheet.levels->levels, level);
    if (resolution == nullptr) return fail(VuveErrorKind::Missing, "resolution level does not exist");
    const auto tile = sheet.tiles.find(RasterTileAddress{level, column, row});
    if (tile == sheet.tiles.end())
        return fail(VuveErrorKind::Missing, missing_tile_text(level, sheet.levels->page, column, row));
    const BxpkMember& member = tile->second;
    const auto edge = [](std::uint32_t extent, std::uint32_t index) {
        // With an extent of 600 and 256-pixel tiles, index 2 starts at 512 and is 88 pixels wide,
        // index 1 is a full 256, and index 3 starts past the end and gives 0. The start is
        // computed in 64 bits so that it cannot wrap.
        const std::uint64_t start = std::uint64_t{index} * limits::tile_side;
        return start >= extent ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(extent - start, limits::tile_side));
    };
    EncodedTile out;
    out.bytes = TRY(source::read_member_bytes(*project.source, member, limits::tile_image.max_encoded_bytes));
    out.path = member.path;
    // The expected size comes from the level's extent and not from the image, which gives
    // decode_tile something independent to compare with.
    out.width = edge(resolution->width, column);
    out.height = edge(resolution->height, row);
    return out;
}

// Needs neither the project nor the source, so decoding can happen apart from reading. An image of
// another size than the grid demands is refused, which covers the shortened tiles at the right and
// bottom edges.
VuveResult<image::RgbImage> decode_tile(const EncodedTile& tile) {
    auto decoded = image::decode(tile.bytes, limits::tile_image);
    if (!decoded) return std::unexpected(std::move(decoded.error()).with_member_path(tile.path));
    if (decoded->width != tile.width || decoded->height != tile.height) {
        VuveError error = vuve_error(VuveErrorKind::Malformed, "tile dimensions disagree with grid/shortened edge");
        error.path = tile.path;
        return std::unexpected(std::move(error));
    }
    return std::move(*decoded);
}

VuveResult<image::RgbImage> read_tile(const VuveProject& project, const RasterSheet& sheet, std::uint64_t level,
                                      std::uint32_t column, std::uint32_t row) {
    return decode_tile(TRY(read_tile_bytes(project, sheet, level, column, row)));
}

}  // namespace tiles

VuveResult<image::RgbImage> read_occurrence_tile(const VuveProject& project, std::uint64_t row, std::uint64_t level,
                                                 std::uint32_t column, std::uint32_t row_of_tiles) {
    // Holding this pointer keeps the sheet valid for the whole read. `row` picks the sheet in the
    // catalogue, while `row_of_tiles` is the tile's row in the grid.
    const auto sheet = TRY(cached_sheet(project, row));
    return tiles::read_tile(project, *sheet, level, column, row_of_tiles);
}

VuveResult<tiles::EncodedTile> read_occurrence_tile_bytes(const VuveProject& project, std::uint64_t row,
                                                          std::uint64_t level, std::uint32_t column,
                                                          std::uint32_t row_of_tiles) {
    const auto sheet = TRY(cached_sheet(project, row));
    return tiles::read_tile_bytes(project, *sheet, level, column, row_of_tiles);
}

VuveResult<void> check_complete(const VuveProject& project, std::uint64_t row) {
    const auto sheet = TRY(cached_sheet(project, row));
    // Stops at the first level with a gap, so the error speaks of that level alone.
    for (const SourceResolution& level : sheet->levels->levels) TRY(check_level_complete(*sheet, level));
    return {};
}

VuveResult<void> check_level_complete(const RasterSheet& sheet, const SourceResolution& level) {
    const std::uint64_t columns = tiles_across(level.width);
    const std::uint64_t rows = tiles_across(level.height);
    // A cheap refusal before the walk: a 3 by 2 grid cannot be complete with five tiles. The table
    // holds the tiles of all levels, so passing this proves nothing about one level, but it does
    // limit the walk to at most as many lookups as there are tiles.
    if (sheet.tiles.size() < columns * rows) return fail(VuveErrorKind::Missing, "incomplete tile grid");
    for (std::uint64_t y = 0; y < rows; ++y)
        for (std::uint64_t x = 0; x < columns; ++x) {
            const RasterTileAddress address{level.index, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
            if (!sheet.tiles.contains(address))
                return fail(VuveErrorKind::Missing, missing_tile_text(level.index, sheet.levels->page, address.x, address.y));
        }
    return {};
}

VuveResult<std::optional<image::RgbImage>> read_thumbnail(const VuveProject& project, std::uint64_t row) {
    const auto sheet = TRY(cached_sheet(project, row));
    const BxpkMember* package = TRY(project::member(project, sheet->package));
    // A sheet without a thumbnail is normal and gives an empty optional, here and at the end. A
    // thumbnail that is found but cannot be decoded is an error.
    if (package->path.empty()) return std::optional<image::RgbImage>{};
    // Spelled without a plus sign or leading zeros, and matched exactly.
    const std::string name = "thumb_" + std::to_string(sheet->levels->page) + "_.png";
    const auto& members = project.opened.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& path = members[i].path;
        if (path.size() == 2 && path[0] == package->path[0] && path[1] == name)
            return std::optional<image::RgbImage>(TRY(project::decode_member_image(project, i, limits::thumbnail_image)));
    }
    return std::optional<image::RgbImage>{};
}

}  // namespace korvel_vuve::raster

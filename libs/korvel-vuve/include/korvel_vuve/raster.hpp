#pragma once
// The description of a raster sheet's tile set, `tileset.xml` inside a sheet package: its
// format and tile size, its pages, and for one page the paper size and the published
// resolutions with their pixel extents; and the records of a raster sheet page once its
// resolutions are reconciled with the tiles really present.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve {

// One published resolution of a page; a page's list is sorted by DPI, highest first.
struct SourceResolution {
    std::uint64_t index = 0;  // position of its Level element, which tiles name
    double dpi = 0;
    std::uint32_t width = 0;   // floor(paper width × dpi)
    std::uint32_t height = 0;  // floor(paper height × dpi)
    bool operator==(const SourceResolution&) const = default;
};

// One 512-by-512 source tile of a sheet: the source resolution index, then column and row.
struct RasterTileAddress {
    std::uint64_t level = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    auto operator<=>(const RasterTileAddress&) const = default;
};

struct TilesetPage {
    double paper_width = 0;   // inches
    double paper_height = 0;  // inches
    std::vector<SourceResolution> levels;
    bool operator==(const TilesetPage&) const = default;
};

// A sheet's paper as its layout or its container publishes it, in metres.
struct PhysicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// The reconciled resolutions of one raster sheet page, shared with everyone who shows it.
struct RasterLevels {
    std::vector<SourceResolution> levels;  // highest DPI first; pixel extents as reconciled
    // The paper size checked against the finest level, or why it could not be used.
    std::variant<PhysicalSize, std::string> physical_size = std::string();
    std::uint64_t page = 1;  // one-based
    std::uint64_t identity = 0;  // 256 × package member index + page − 1
    bool operator==(const RasterLevels&) const = default;

    const PhysicalSize* physical() const { return std::get_if<PhysicalSize>(&physical_size); }
    const std::string* physical_note() const { return std::get_if<std::string>(&physical_size); }
};

namespace raster {

// Every tile of a page, by level, column and row, each a direct PNG member of the source.
using TileTable = std::map<RasterTileAddress, BxpkMember>;

}  // namespace raster

// One reconciled raster sheet page: its levels, its package member and every tile.
struct RasterSheet {
    std::shared_ptr<const RasterLevels> levels;
    std::size_t package = 0;
    raster::TileTable tiles;
};

namespace raster {

namespace limits {
inline constexpr std::size_t pages = 256;
inline constexpr std::size_t levels = 128;
// What the image decoder may spend on one source tile; its encoded size is also the read budget.
inline constexpr image::DecodeLimits tile_image{
    .max_encoded_bytes = 2'097'152,
    .max_decoded_bytes = 1'048'576,
    .decoder_memory_bytes = 2'097'152,
    .max_side = 512,
    .max_pixels = 262'144,
};
// A page's thumbnail is held to what any picture stored in a project may be.
inline constexpr image::DecodeLimits thumbnail_image = image::limits::embedded;
}  // namespace limits

// Page `page` (one-based) of the tile set described by `bytes`, the whole tileset.xml.
VuveResult<TilesetPage> read_tileset_xml(std::string_view bytes, std::uint64_t page);
// The root and page checks shared by both readers: the `Page` elements, in order.
VuveResult<std::vector<xml::Node>> read_tileset_pages(xml::Node root);
// The number of pages the tile set declares (1 to 256).
VuveResult<std::uint64_t> read_tileset_document(std::string_view bytes);
inline VuveResult<std::uint64_t> read_tileset_document(std::span<const std::uint8_t> bytes) {
    return read_tileset_document(korvel_base::bytes::as_text(bytes));
}

}  // namespace raster
}  // namespace korvel_vuve

#pragma once
// One exported page: the page object with its uncompressed raster content (one placed image per
// 512-pixel tile), an optional compressed vector layer for marks with one graphics state per
// opacity, and the tile images themselves.
//
// For each page the caller writes the page first and then every tile image in row-major order
// before reserving any other number: the page names its images by the numbers they will get.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "korvel_content/sheet_pdf/object_table.hpp"
#include "korvel_content/sheet_raster.hpp"

namespace korvel_content::sheet_pdf {

struct VectorPoint {
    float x = 0, y = 0;  // millimetres from the page's top-left corner, y downwards
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Stroke {
    std::vector<VectorPoint> points;
    float width = 0;  // millimetres, 0 or more
    Rgba colour;
    bool closed = false;
};

struct Fill {
    std::vector<std::vector<VectorPoint>> rings;  // filled with the non-zero winding rule
    Rgba colour;
};

using VectorItem = std::variant<Stroke, Fill>;

struct VectorContent {
    std::vector<std::uint8_t> compressed;  // zlib format
    std::vector<std::uint8_t> alphas;      // every alpha byte the stream selects, ascending
};

// Page object `page_number` (reserved by the caller) with its content streams; `annotations`
// go under "Annots" in the given order. Empty `vectors` means no vector layer.
OutputResult<void> write_page(const sheet_raster::PageGeometry& geometry, ObjectTable& table,
                              std::int32_t page_number, std::span<const std::int32_t> annotations,
                              std::span<const VectorItem> vectors);

// Reserves the next number for the tile and appends it as a compressed RGB image.
OutputResult<void> write_image(ObjectTable& table, const sheet_raster::ExportTile& tile);

// The vector layer drawn in millimetres over a page `page_height_pt` points high.
OutputResult<VectorContent> write_vector_content(std::span<const VectorItem> items, double page_height_pt);

}  // namespace korvel_content::sheet_pdf

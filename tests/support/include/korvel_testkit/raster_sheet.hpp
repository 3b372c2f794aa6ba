#pragma once
// Whole projects of raster sheets with real PNG tiles, in both storage forms: BXPK packages (a
// sheet package of tileset.xml, "{level}_{page}_{column}_{row}.png" tiles and thumbnails, with
// the sheet's layout XML beside it) and BXCN containers (an item with its MTD resolutions and one
// "TL" tile index stream per level). Tiles cover each level's raster in 512-pixel cells, the last
// column and row shortened. A sheet's layout can place one drawing (its whole page) in a model of
// the project, and the models can be given as whole specs (a real SDA payload among them).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace korvel_testkit::raster_sheet {

struct Level {
    double dpi = 100;
    // The raster the tiles really cover; default: floor(paper × dpi), as declared.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> raster;
};

struct Sheet {
    std::string title = "Plan";
    double paper_width = 10;  // inches
    double paper_height = 6;
    std::vector<Level> levels = {{100}, {50}};  // in document order: a tile's level is its position
    std::size_t pages = 1;                      // BXPK only: every page gets the same tiles
    bool thumbnails = true;                     // BXPK only: thumb_{page}_.png of 8 × 6 pixels
    // The layout's paper size in metres as written; default: the paper size.
    std::optional<std::string> layout_width;
    std::optional<std::string> layout_height;
    // Tiles by their BXPK name ("0_1_1_0.png", also for BXCN): left out, or written as these bytes.
    std::set<std::string> omit;
    std::map<std::string, Bytes> replace;
    // BXPK only: further members of the sheet package.
    std::vector<std::pair<std::string, Bytes>> extra_members;
    // When set, every tile and thumbnail is this one RGB colour instead of a drawing.
    std::optional<std::array<std::uint8_t, 3>> flat;
    // When set (and not `flat`), every tile and thumbnail shows the left half of its raster (the
    // columns below half its width, rounded down) in the first colour and the rest in the second.
    std::optional<std::array<std::array<std::uint8_t, 3>, 2>> halves;
    // BXPK only: the titles of the groups the sheet lies in, outermost first. Consecutive sheets
    // that share a leading part of their paths share those groups.
    std::vector<std::string> groups;
    // BXPK only: the layout member's text, given the sheet's GUID and its paper width and height
    // as written; default: a plain layout of the sheet.
    std::function<std::string(const std::string& id, const std::string& width, const std::string& height)> layout;
};

// An RGB tile of a drawing: white paper with lines, shaded by `seed`.
Bytes tile_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 0);
// An RGB picture of one colour.
Bytes flat_png(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> colour);

// The sheets in order, then `models` 3D models (not readable as sheets).
Bytes bxpk_project(const std::vector<Sheet>& sheets, std::size_t models = 0);
// The sheets in order, then one model per spec; `before_hyper_document` goes into index.xml
// before its hyper document (a ProjectInfo with the published place).
Bytes bxpk_project(const std::vector<Sheet>& sheets, const std::vector<vuve::ModelSpec>& models,
                   const std::string& before_hyper_document = {});
Bytes bxcn_project(const std::vector<Sheet>& sheets, std::size_t models = 0);

// One section drawing whose frame is its sheet's whole page, placed in the model (z up) as the
// rectangle around `centre` with the half extents `half_right` (the paper's x, left to right) and
// `half_up` (its y, bottom to top). The two must be perpendicular and in the page's proportions.
// Seen from the side `half_right` × `half_up` points to, the page reads as printed.
struct PlacedDrawing {
    std::string name = "Section A";
    std::array<double, 3> centre{0, 0, 0};
    std::array<double, 3> half_right{1, 0, 0};
    std::array<double, 3> half_up{0, 0, 1};
};
// The layout text of a sheet holding that drawing, for `Sheet::layout`: its frame box is the page
// "0;0;W;H" (the layout's width and height as written); its transformation scales paper units to
// model units by s = (W / 2) / |half_right|; the geometry's matrix has the columns half_right,
// half_up, their unit normal and the translation `centre`, with its cut plane at depth 0.
std::function<std::string(const std::string& id, const std::string& width, const std::string& height)>
placed_drawing_layout(PlacedDrawing drawing);

// The pixel size of each level's raster.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rasters(const Sheet& sheet);

}  // namespace korvel_testkit::raster_sheet

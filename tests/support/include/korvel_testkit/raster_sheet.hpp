#pragma once
// Whole projects of raster sheets with real PNG tiles, in both storage forms: BXPK packages (a
// sheet package of tileset.xml, "{level}_{page}_{column}_{row}.png" tiles and thumbnails, with
// the sheet's layout XML beside it) and BXCN containers (an item with its MTD resolutions and one
// "TL" tile index stream per level). Tiles cover each level's raster in 512-pixel cells, the last
// column and row shortened.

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
Bytes bxcn_project(const std::vector<Sheet>& sheets, std::size_t models = 0);

// The pixel size of each level's raster.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rasters(const Sheet& sheet);

}  // namespace korvel_testkit::raster_sheet

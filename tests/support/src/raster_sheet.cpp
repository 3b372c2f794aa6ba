/*
 * Builds whole test projects from a list of sheets, in either of two container formats. Both
 * project builders draw their tiles through the same visitor, which works out each level's pixel
 * size, cuts it into tiles and applies the sheet's omissions and replacements, so a sheet yields
 * the same first-page tile images in both formats. Paper sizes are in inches and become pixels
 * through a level's dpi, and metres in the layout XML. The layout callback made here plugs into a
 * sheet and is run while its project is being built.
 */
#include "korvel_testkit/raster_sheet.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "korvel_base/vecmath.hpp"
#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace korvel_testkit::raster_sheet {

namespace {

// The tileset text below spells out 512 as well, so the two have to change together.
constexpr std::uint32_t tile_side = 512;

// Seventeen significant digits let a double survive the trip through text unchanged; 0.1 is
// written as 0.10000000000000001.
std::string number_text(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Level, page, column, row: "0_1_2_3.png" is column 2, row 3 of page 1 at level 0. The same name
// is the key looked up in a sheet's omit and replace, so changing the pattern also changes what
// tests must put there.
std::string tile_name(std::size_t level, std::size_t page, std::uint32_t column, std::uint32_t row) {
    return std::to_string(level) + "_" + std::to_string(page) + "_" + std::to_string(column) + "_" + std::to_string(row) +
           ".png";
}

// The part of a raster `raster_width` wide from column `left` on, `width` × `height` pixels,
// painted in the sheet's two halves.
Bytes halves_png(std::uint32_t left, std::uint32_t width, std::uint32_t height, std::uint32_t raster_width,
                 const std::array<std::array<std::uint8_t, 3>, 2>& colours) {
    png::Picture picture{.width = width, .height = height, .colour_type = png::colour::rgb, .bit_depth = 8};
    picture.samples.reserve(std::size_t{width} * height * 3);
    // The split is measured in raster columns, not tile columns, so it stays in place across
    // tiles. With a raster 1200 wide it falls at 600, and the tile starting at 512 has 88 columns
    // of the first colour. An odd width gives the extra column to the second half.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint8_t c : colours[left + x < raster_width / 2 ? 0 : 1]) picture.samples.push_back(c);
    return png::write(picture);
}

// Each tile of level `level`, page `page`, as (column, row, bytes), unless left out.
template <class Visit>
void each_tile(const Sheet& sheet, std::size_t level, std::size_t page, Visit visit) {
    const auto [width, height] = rasters(sheet).at(level);
    // Widening to 64 bits keeps the product from wrapping for sizes near the 32-bit limit, which
    // would keep the loop from ending. A raster with a zero side has no tiles.
    for (std::uint32_t row = 0; std::uint64_t{row} * tile_side < height; ++row)
        for (std::uint32_t column = 0; std::uint64_t{column} * tile_side < width; ++column) {
            const std::string name = tile_name(level, page, column, row);
            // Omission is tested first, so a name that is in both omit and replace is left out.
            if (sheet.omit.contains(name)) continue;
            const auto replaced = sheet.replace.find(name);
            if (replaced != sheet.replace.end()) {
                visit(column, row, replaced->second);
                continue;
            }
            // Tiles on the right and bottom edges are cut to what remains: a width of 1200 gives
            // columns of 512, 512 and 176 pixels.
            const std::uint32_t w = std::min(tile_side, width - column * tile_side);
            const std::uint32_t h = std::min(tile_side, height - row * tile_side);
            // A flat colour wins over halves. With neither, the seed varies with the tile's place
            // so that neighbours differ: level 1, column 2, row 1 gives 7 + 6 + 1 = 14.
            if (sheet.flat)
                visit(column, row, flat_png(w, h, *sheet.flat));
            else if (sheet.halves)
                visit(column, row, halves_png(column * tile_side, w, h, width, *sheet.halves));
            else
                visit(column, row, tile_png(w, h, static_cast<std::uint32_t>(level * 7 + column * 3 + row)));
        }
}

std::string tileset_of(const Sheet& sheet) {
    std::string out =
        "<?xml version=\"1.0\"?>\n<Tileset vuveFile_FormatVersion=\"1.0\" tileWidth=\"512\" tileHeight=\"512\">\n"
        "<PageList>\n";
    for (std::size_t p = 0; p < sheet.pages; ++p) {
        out += "<Page width=\"" + number_text(sheet.paper_width) + "\" height=\"" + number_text(sheet.paper_height) +
               "\"><LevelList>";
        // Only the dpi is written. A level whose raster is set explicitly therefore has tiles that
        // need not match the size a reader derives from paper and dpi.
        for (const Level& level : sheet.levels) out += "<Level dpi=\"" + number_text(level.dpi) + "\"/>";
        out += "</LevelList></Page>\n";
    }
    return out + "</PageList>\n</Tileset>\n";
}

}  // namespace

// Draws a grid over a pale background, both fixed by the seed, so equal arguments give equal
// pixels. The seed shifts the lines and tints the background: seed 14 puts the first vertical line
// at x = 47 and gives the background 241, 227, 253.
Bytes tile_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    png::Picture picture{.width = width, .height = height, .colour_type = png::colour::rgb, .bit_depth = 8};
    picture.samples.reserve(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool line = (x + seed) % 61 == 0 || (y + seed) % 47 == 0;
            for (std::uint32_t c = 0; c < 3; ++c)
                picture.samples.push_back(line ? static_cast<std::uint16_t>(30 + c * 20)
                                               : static_cast<std::uint16_t>(255 - (seed * (c + 1)) % 40));
        }
    return png::write(picture);
}

Bytes flat_png(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> colour) {
    png::Picture picture{.width = width, .height = height, .colour_type = png::colour::rgb, .bit_depth = 8};
    picture.samples.reserve(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        for (std::uint8_t c : colour) picture.samples.push_back(c);
    return png::write(picture);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> rasters(const Sheet& sheet) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const Level& level : sheet.levels)
        out.push_back(level.raster.value_or(std::pair{static_cast<std::uint32_t>(std::floor(sheet.paper_width * level.dpi)),
                                                      static_cast<std::uint32_t>(std::floor(sheet.paper_height * level.dpi))}));
    return out;
}

Bytes bxpk_project(const std::vector<Sheet>& sheets, std::size_t models) {
    std::vector<vuve::ModelSpec> specs;
    for (std::size_t m = 0; m < models; ++m) specs.push_back({.title = "Model " + std::to_string(m + 1)});
    return bxpk_project(sheets, specs);
}

Bytes bxpk_project(const std::vector<Sheet>& sheets, const std::vector<vuve::ModelSpec>& models,
                   std::string_view project_info) {
    vuve::ProjectBuilder project;
    project.index().before_hyper_document = std::string(project_info);
    // The folders open at this moment, outermost first. Each sheet closes and opens just enough to
    // get from the previous path to its own: from {A, B} to {A, C} the shared part is A, so B is
    // closed and C opened.
    std::vector<std::string> open_groups;
    for (const Sheet& sheet : sheets) {
        std::size_t shared = 0;
        while (shared < open_groups.size() && shared < sheet.groups.size() && open_groups[shared] == sheet.groups[shared])
            ++shared;
        for (; open_groups.size() > shared; open_groups.pop_back()) project.close_folder();
        // The body runs before the push, so both read the same index: the first group not yet
        // open.
        for (; open_groups.size() < sheet.groups.size(); open_groups.push_back(sheet.groups[open_groups.size()]))
            project.open_folder(sheet.groups[open_groups.size()]);
        // Layout and package are switched off here; both members are added below under the id this
        // call returns.
        const std::string id = project.add_sheet(
            {.title = sheet.title, .pages = sheet.pages, .layout = false, .package = false, .preview = true});
        vuve::LayoutXml layout;
        layout.id = id;
        layout.pages = std::to_string(sheet.pages);
        // Inches to metres, so 8.5 becomes about 0.2159. A text given by the sheet is used as it
        // stands, and a custom layout callback receives the same two texts.
        layout.width = sheet.layout_width.value_or(number_text(sheet.paper_width * 0.0254));
        layout.height = sheet.layout_height.value_or(number_text(sheet.paper_height * 0.0254));
        layout.name = sheet.title;
        project.members().add(id + ".xml", sheet.layout ? sheet.layout(id, layout.width, layout.height) : layout.text());

        bxpk::BxpkBuilder package;
        package.add("tileset.xml", tileset_of(sheet));
        package.add("signature.txt", "signed");
        // Pages count from 1 in member names, while levels, columns and rows count from 0.
        for (std::size_t page = 1; page <= sheet.pages; ++page) {
            if (sheet.thumbnails)
                package.add("thumb_" + std::to_string(page) + "_.png", sheet.flat     ? flat_png(8, 6, *sheet.flat)
                                                                      : sheet.halves ? halves_png(0, 8, 6, 8, *sheet.halves)
                                                                                     : tile_png(8, 6, 99));
            for (std::size_t level = 0; level < sheet.levels.size(); ++level)
                each_tile(sheet, level, page, [&](std::uint32_t column, std::uint32_t row, const Bytes& bytes) {
                    package.add(tile_name(level, page, column, row), bytes);
                });
        }
        for (const auto& [name, bytes] : sheet.extra_members) package.add(name, bytes);
        project.members().add(id + ".bxp", package.build());
    }
    // Folders left open by the last sheet are closed before the models are added, which puts the
    // models outside the sheets' folders.
    for (; !open_groups.empty(); open_groups.pop_back()) project.close_folder();
    for (const vuve::ModelSpec& model : models) project.add_model(model);
    return project.build();
}

// Makes a layout callback that places one section drawing over the full sheet. The drawing's half
// vectors must be neither zero nor parallel, because their lengths and the length of their cross
// product are divisors.
std::function<std::string(const std::string&, const std::string&, const std::string&)>
placed_drawing_layout(PlacedDrawing drawing) {
    // The closure owns its copy of the drawing, so it can outlive the caller's and serve several
    // sheets.
    return [drawing = std::move(drawing)](const std::string& id, const std::string& width, const std::string& height) {
        const auto& a = drawing.half_right;
        const auto& b = drawing.half_up;
        const std::array<double, 3> cross = korvel_base::vecmath::cross(a, b);
        const double norm = std::hypot(std::hypot(cross[0], cross[1]), cross[2]);
        // Sheet units per model unit: half the sheet's width shows the length of half_right. A
        // width of 0.4 and a length of 4 give 0.05, used for both axes. The width must be numeric
        // text, or std::stod throws.
        const double s = std::stod(width) / 2 / std::hypot(std::hypot(a[0], a[1]), a[2]);
        layout::Drawing placed;
        placed.id = vuve::guid_text(0xD001);
        placed.name = drawing.name;
        placed.frame = layout::FramePoly{.box = "0;0;" + width + ";" + height};
        const std::string scale = number_text(s);
        placed.transformation = layout::Transformation{{scale + ",0,0,0", "0," + scale + ",0,0", "0,0,1,0"}};
        placed.views[0].transformation = layout::Transformation{};
        layout::Geometry geometry{.type = "Section", .cut_plane_z = "0"};
        geometry.rows.clear();
        // Written row by row, the matrix has half_right, half_up, the unit normal and the centre
        // as its columns, so (1, 1, 0) maps to the centre plus both half vectors.
        for (std::size_t i = 0; i < 3; ++i)
            geometry.rows.push_back(number_text(a[i]) + "," + number_text(b[i]) + "," + number_text(cross[i] / norm) + "," +
                                    number_text(drawing.centre[i]));
        geometry.rows.push_back("0,0,0,1");
        placed.views[0].geometry = std::move(geometry);
        layout::Layout sheet;
        sheet.id = id;
        sheet.width = width;
        sheet.height = height;
        sheet.drawings = {std::move(placed)};
        return sheet.text();
    };
}

Bytes bxcn_project(const std::vector<Sheet>& sheets, std::size_t models) {
    bxcn::BxcnBuilder container;
    std::uint64_t next_id = 0;
    // A running number in the last eight bytes, in the host's byte order, with the rest zero.
    // Sheets and models draw from one counter, so their ids differ: two sheets and a model get 1,
    // 2 and 3.
    const auto next_guid = [&] {
        ++next_id;
        bxcn::Guid id{};
        std::memcpy(id.data() + 8, &next_id, sizeof next_id);
        return id;
    };
    for (const Sheet& sheet : sheets) {
        bxcn::MtdBuilder metadata;
        metadata.title(sheet.title, "");
        std::vector<double> dpis;
        for (const Level& level : sheet.levels) dpis.push_back(level.dpi);
        metadata.sheet(sheet.paper_width, sheet.paper_height, dpis);
        bxcn::ItemSpec item{.id = next_guid()};
        item.members.push_back({.tag = "MTD", .bytes = metadata.build()});
        for (std::size_t level = 0; level < sheet.levels.size(); ++level) {
            std::vector<bxcn::TileEntry> entries;
            // Just page 1 is stored here, whatever the sheet's page count, so omit and replace
            // names need page 1 to have an effect. A level with all its tiles omitted still gets
            // its member.
            each_tile(sheet, level, 1, [&](std::uint32_t column, std::uint32_t row, const Bytes& bytes) {
                entries.push_back({.x = column, .y = row, .bytes = bytes});
            });
            item.members.push_back({.tag = "TL" + std::to_string(level), .bytes = bxcn::tile_index_stream(entries)});
        }
        container.add_item(item);
    }
    for (std::size_t m = 0; m < models; ++m) {
        bxcn::MtdBuilder metadata;
        metadata.title("Model " + std::to_string(m + 1), "");
        bxcn::ItemSpec item{.id = next_guid()};
        item.members.push_back({.tag = "MTD", .bytes = metadata.build()});
        item.members.push_back({.tag = "3DM", .bytes = ascii("ADS.model data")});
        container.add_item(item);
    }
    return container.finish();
}

}  // namespace korvel_testkit::raster_sheet

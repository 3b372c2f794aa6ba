/*
 * Writes a page as a grid of raster tiles with an optional compressed vector layer on top, and
 * writes the tile images themselves. write_page names the images before they exist, by counting on
 * from the table's next number. The caller must therefore follow it with one write_image call per
 * tile, row by row from the top left, and reserve nothing else in between. Opacity states used by
 * the vector layer are collected while it is drawn and then listed in the page's resources.
 */
#include "korvel_content/sheet_pdf/page.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "korvel_base/bytes.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_base/result.hpp"
#include "sheet_pdf/deflate.hpp"

namespace korvel_content::sheet_pdf {

using korvel_base::fail;

namespace {

// Millimetres to points as a 32-bit float (72 / 25.4).
constexpr float points_per_mm = static_cast<float>(72.0 / 25.4);

std::string numbered(char prefix, std::int64_t number) { return prefix + std::to_string(number); }

Dict opacity_state(std::uint8_t alpha) {
    Dict state;
    state.add("Type", name("ExtGState")).add("ca", byte_fraction(alpha)).add("CA", byte_fraction(alpha));
    return state;
}

// The raster layer: every tile placed from its own pixel edges, so that neighbouring tiles share
// the value of their common edge and rounding never accumulates across the page.
OutputResult<std::string> raster_content(const sheet_raster::PageGeometry& g, std::int64_t first_image) {
    Content content;
    const auto w_px = static_cast<std::int64_t>(g.width);
    const auto h_px = static_cast<std::int64_t>(g.height);
    const double w = static_cast<double>(g.width), h = static_cast<double>(g.height);
    std::int64_t image = first_image;
    for (std::int64_t r = 0; r < g.rows; ++r) {
        const std::int64_t top = r * sheet_raster::tile_edge;
        const std::int64_t bottom = top + std::min<std::int64_t>(sheet_raster::tile_edge, h_px - top);
        for (std::int64_t c = 0; c < g.columns; ++c, ++image) {
            const std::int64_t left = c * sheet_raster::tile_edge;
            const std::int64_t right = left + std::min<std::int64_t>(sheet_raster::tile_edge, w_px - left);
            // Pixel rows count down from the top while PDF y runs up from the bottom. With a
            // tile_edge of 100 and a page 250 pixels and 125 points high, the first row gets y =
            // 75 and height 50, and the last, only 50 pixels high, gets y = 0 and height 25.
            const double y = static_cast<double>(h_px - bottom) * g.height_pt / h;
            const double height = static_cast<double>(h_px - top) * g.height_pt / h - y;
            const double x = static_cast<double>(left) * g.width_pt / w;
            const double width = static_cast<double>(right) * g.width_pt / w - x;
            const std::string tile = numbered('T', image);
            // An image fills the unit square, so the matrix holds its size and position. Without q
            // and Q the matrices of successive tiles would multiply.
            content.op("q")
                .op({width, 0, 0, height, x, y}, "cm")
                .op({Content::Operand::name(tile)}, "Do")
                .op("Q");
        }
    }
    return std::move(content).finish();
}

void append_path(Content& content, const std::vector<VectorPoint>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) content.op({points[i].x, points[i].y}, i == 0 ? "m" : "l");
}

}  // namespace

OutputResult<VectorContent> write_vector_content(std::span<const VectorItem> items, double page_height_pt) {
    Content content;
    // The matrix lets items be given in millimetres with y running down from the top of the page:
    // y = 0 lands at page_height_pt and y = 25.4 lies 72 points below it. Stroke widths are scaled
    // by it too.
    content.op("q")
        .op({points_per_mm, 0, 0, -points_per_mm, 0, page_height_pt}, "cm")
        .op({1}, "J")
        .op({1}, "j");
    std::set<std::uint8_t> alphas;
    std::optional<std::uint8_t> previous;
    for (const auto& item : items) {
        const Rgba colour = std::visit([](const auto& i) { return i.colour; }, item);
        // A state is selected only when the alpha changes, while the set keeps each value once.
        // Alphas 255, 255, 128, 255 select A255, A128 and A255 and return 128 and 255.
        if (!previous || *previous != colour.a) {
            alphas.insert(colour.a);
            const std::string state = numbered('A', colour.a);
            content.op({Content::Operand::name(state)}, "gs");
        }
        previous = colour.a;
        std::visit(korvel_base::Overloaded{
                       [&](const Fill& fill) {
                           content.op({byte_fraction(colour.r), byte_fraction(colour.g), byte_fraction(colour.b)}, "rg");
                           // All rings go into one path with a single fill. Under PDF's nonzero
                           // winding rule, an inner ring running the opposite way cuts a hole,
                           // which separate fills could not do.
                           for (const auto& ring : fill.rings) {
                               append_path(content, ring);
                               content.op("h");
                           }
                           content.op("f");
                       },
                       [&](const Stroke& stroke) {
                           content.op({byte_fraction(colour.r), byte_fraction(colour.g), byte_fraction(colour.b)}, "RG");
                           content.line_width(stroke.width);
                           append_path(content, stroke.points);
                           // A lone point becomes a zero-length line, which round caps draw as a dot.
                           if (stroke.points.size() == 1) content.op({stroke.points[0].x, stroke.points[0].y}, "l");
                           // Closing needs at least three points; with two it would only retrace
                           // the same line.
                           if (stroke.points.size() >= 3 && stroke.closed) content.op("h");
                           content.op("S");
                       },
                   },
                   item);
    }
    content.op("Q");
    const std::string text = TRY(std::move(content).finish());
    VectorContent result;
    result.compressed = TRY(deflate(korvel_base::bytes::of_text(text)));
    result.alphas.assign(alphas.begin(), alphas.end());
    return result;
}

OutputResult<void> write_page(const sheet_raster::PageGeometry& geometry, ObjectTable& table,
                              std::int32_t page_number, std::span<const std::int32_t> annotations,
                              std::span<const VectorItem> vectors) {
    const std::int32_t raster = TRY(reference(table));
    std::int32_t vector = 0;
    VectorContent layer;
    if (!vectors.empty()) {
        vector = TRY(reference(table));
        layer = TRY(write_vector_content(vectors, geometry.height_pt));
    }
    // Must be read after the content streams are reserved and before anything else is. If the next
    // number is 12 on entry and there are vectors, the raster stream is 12, the vector stream 13,
    // and six tiles become T14 to T19.
    const std::int64_t first_image = table.next_number();
    const std::int64_t tiles = std::int64_t{geometry.columns} * geometry.rows;

    Dict page;
    page.add("Type", name("Page"))
        .add("Parent", Ref{2})
        .add("MediaBox", Array{0, 0, static_cast<float>(geometry.width_pt), static_cast<float>(geometry.height_pt)});
    if (vector != 0) page.add("Contents", Array{Ref{raster}, Ref{vector}});
    else page.add("Contents", Ref{raster});
    if (!annotations.empty()) {
        Array annots;
        for (std::int32_t n : annotations) annots.push(Ref{n});
        page.add("Annots", std::move(annots));
    }
    Dict images;
    for (std::int64_t i = 0; i < tiles; ++i) {
        // Counted in 64 bits so that a number beyond the 32-bit range is reported instead of
        // overflowing.
        const std::int64_t number = first_image + i;
        if (number > std::numeric_limits<std::int32_t>::max())
            return fail(OutputError::integer_conversion(ConversionFault::TooLarge));
        images.add(numbered('T', number), Ref{static_cast<std::int32_t>(number)});
    }
    Dict resources;
    resources.add("XObject", std::move(images));
    if (vector != 0) {
        Dict states;
        // The names must be the ones write_vector_content selected; both sides form them from the
        // alpha value.
        for (std::uint8_t a : layer.alphas) states.add(numbered('A', a), opacity_state(a));
        resources.add("ExtGState", std::move(states));
    }
    page.add("Resources", std::move(resources));

    const std::string raster_text = TRY(raster_content(geometry, first_image));
    // page_number comes from the caller and must be reserved but unwritten. The raster text is
    // complete by now, so a failure in building it leaves no page object behind.
    TRY(table.append(page_number, page));
    TRY(table.append_stream(raster, Dict{}, korvel_base::bytes::of_text(raster_text)));
    if (vector != 0) {
        Dict filter;
        filter.add("Filter", name("FlateDecode"));
        TRY(table.append_stream(vector, filter, layer.compressed));
    }
    return {};
}

OutputResult<void> write_image(ObjectTable& table, const sheet_raster::ExportTile& tile) {
    constexpr std::uint32_t largest = std::numeric_limits<std::int32_t>::max();
    if (tile.width > largest || tile.height > largest)
        return fail(OutputError::integer_conversion(ConversionFault::TooLarge));
    // Compressing comes before reserving, so a failure here uses up no number. The pixels must be
    // rows of 8-bit red, green and blue without padding, as the dictionary below declares.
    const auto compressed = TRY(deflate(tile.pixels));
    const std::int32_t number = TRY(reference(table));
    Dict image;
    image.add("Type", name("XObject"))
        .add("Subtype", name("Image"))
        .add("Width", tile.width)
        .add("Height", tile.height)
        .add("BitsPerComponent", 8)
        .add("Interpolate", false)
        .add("ColorSpace", name("DeviceRGB"))
        .add("Filter", name("FlateDecode"));
    return table.append_stream(number, image, compressed);
}

}  // namespace korvel_content::sheet_pdf

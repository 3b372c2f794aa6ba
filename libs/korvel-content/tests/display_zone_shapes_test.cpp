/*
 * Turns areas into link annotations of a two-page PDF and checks the shape each area gets, the
 * object numbers, the destinations and styles, and the outcome of a cancellation or a failed
 * write. The write helper sends the areas through the object table and the link resolver into
 * memory and parses the finished bytes, so most checks look at the file itself. Expected paths
 * come from the PDF library's own drawing routine, which leaves the choice of shape and its bounds
 * as the thing tested. The expected numbers hold only because the two pages are reserved first, as
 * objects 1 and 2.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "korvel_content/display/zone_shapes.hpp"
#include "sheet_pdf_fixtures.hpp"

namespace display_zone_shapes_test {
namespace {

using namespace sheet_pdf_fixtures;
namespace display = korvel_content::display;
namespace walker = korvel_testkit::pdf;

constexpr double m = 0.0254 / 72;  // one point in metres
constexpr double page_w = 600, page_h = 400;

display::AreaPoint pt(double x_points, double y_points) { return {x_points * m, y_points * m}; }

display::ExportArea outline_area(std::vector<display::AreaPoint> points, std::uint64_t page = 1) {
    display::ExportArea area;
    area.outline = std::move(points);
    area.page = page;
    return area;
}

// Carries a proper outline of 100 to 200 by 100 to 150 besides the marker point, so an unusable
// marker has a shape to fall back on.
display::ExportArea marker_area(double x, double y) {
    auto area = outline_area({pt(100, 100), pt(200, 100), pt(200, 150), pt(100, 150)});
    area.kind = display::area_kind::marker;
    area.marker = pt(x, y);
    return area;
}

struct Written {
    std::vector<std::int32_t> annotations;
    walker::Document doc;
};

// Writes the areas for a page of an export of two pages (objects 1 and 2), then the pages, and
// walks the finished file.
Written write(std::vector<display::ExportArea> areas, pdf::LinkStyle style = pdf::export_link_style()) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    // Reserves numbers 1 and 2 for the pages, whose bodies are appended later. It has to come
    // before write_zone_shapes, which takes the next free numbers, and it must agree with the list
    // given to the resolver, where page index 0 is object 1.
    pdf::reference(table), pdf::reference(table);
    pdf::LinkResolver resolver({1, 2}, style);
    auto annotations = display::write_zone_shapes(page_w, page_h, std::move(areas), resolver, table, [] { return false; });
    EXPECT_TRUE(annotations) << annotations.error();
    for (std::int32_t page : {1, 2}) EXPECT_TRUE(table.append(page, pdf::Dict{}));
    EXPECT_TRUE(resolver.resolve(table, 0, page_w, page_h));
    EXPECT_TRUE(resolver.resolve(table, 1, page_w, page_h));
    EXPECT_TRUE(std::move(table).finish());
    return {annotations ? *annotations : std::vector<std::int32_t>{}, walker::walk(sink.bytes())};
}

// Uses the default style's corner radius, so the result fits only files written with that radius.
std::string expected_path(const pdf::LinkShape& shape) {
    pdf::Content content;
    pdf::append_link_shape(content, shape, shape.max_x - shape.min_x, shape.max_y - shape.min_y,
                           pdf::export_link_style().corner_radius);
    return *std::move(content).finish();
}

pdf::LinkShape box(pdf::LinkShapeKind kind, float x0, float y0, float x1, float y1, std::vector<pdf::LinkPoint> points = {}) {
    return pdf::LinkShape{std::move(points), x0, y0, x1, y1, kind};
}

TEST(DisplayZoneShapes, ShapeChoice) {
    using K = pdf::LinkShapeKind;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string_view name;
        display::ExportArea area;
        std::optional<pdf::LinkShape> shape;  // none: the area is left out
    };
    // Corners 0.009 off still make a rectangle, bounded by the outermost values (99.991 at the
    // bottom), while 0.02 off makes a polygon. A marker's circle has a radius of 6 points, 294 to
    // 306 around 300, and shrinks to the distance to the nearest edge: 3 at x = 3. At a distance
    // of 1 or 0 the outline is used instead. Areas with a non-finite outline point, no height,
    // fewer than three points or a page index outside the export are left out.
    const Case cases[] = {
        {"corners in any order, just under 0.01 off", outline_area({pt(200, 150), pt(100, 99.991), pt(199.991, 100), pt(100.009, 150)}),
         box(K::RoundedRectangle, 100, 99.991f, 200, 150)},
        {"0.02 off is a polygon", outline_area({pt(100, 100), pt(200, 100), pt(200, 150), pt(100.02, 150)}),
         box(K::Polygon, 100, 100, 200, 150, {{100, 100}, {200, 100}, {200, 150}, {100.02f, 150}})},
        {"triangle", outline_area({pt(10, 10), pt(50, 10), pt(30, 40)}),
         box(K::Polygon, 10, 10, 50, 40, {{10, 10}, {50, 10}, {30, 40}})},
        {"clamped to the page", outline_area({pt(-10, -10), pt(700, -10), pt(700, 500), pt(-10, 500)}),
         box(K::RoundedRectangle, 0, 0, 600, 400)},
        {"marker", marker_area(300, 200), box(K::Circle, 294, 194, 306, 206)},
        {"marker near the edge shrinks", marker_area(3, 200), box(K::Circle, 0, 197, 6, 203)},
        {"marker at the corner: outline", marker_area(0, 0), box(K::RoundedRectangle, 100, 100, 200, 150)},
        {"marker 1 point from the edge: outline", marker_area(300, 399), box(K::RoundedRectangle, 100, 100, 200, 150)},
        {"marker not finite: outline", marker_area(nan, 10), box(K::RoundedRectangle, 100, 100, 200, 150)},
        {"a point not finite", outline_area({pt(10, 10), pt(50, 10), {nan, 0}}), std::nullopt},
        {"an infinite point", outline_area({pt(10, 10), pt(50, 10), {std::numeric_limits<double>::infinity(), 0}}),
         std::nullopt},
        {"collapsed to a line", outline_area({pt(10, 10), pt(50, 10), pt(30, 10)}), std::nullopt},
        {"two points", outline_area({pt(10, 10), pt(50, 40)}), std::nullopt},
        {"leads outside the export", outline_area({pt(10, 10), pt(50, 10), pt(30, 40)}, 2), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto written = write({c.area});
        ASSERT_EQ(written.annotations.size(), c.shape ? 1u : 0u) << c.name;
        if (!c.shape) {
            EXPECT_EQ(written.doc.objects.size(), 2u) << c.name << ": nothing written";
            continue;
        }
        const auto& annotation = written.doc.object(written.annotations[0]).value;
        const auto& rect = annotation.at("Rect").array();
        const float bounds[] = {c.shape->min_x, c.shape->min_y, c.shape->max_x, c.shape->max_y};
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(static_cast<float>(rect[i].number()), bounds[i]) << c.name << " " << i;
        // Expected only for shapes with four points, so the triangle must lack it just as
        // rectangles and circles do.
        EXPECT_EQ(annotation.find("QuadPoints") != nullptr, c.shape->points.size() == 4) << c.name;
        const auto& form = written.doc.object(annotation.at("AP").at("N").ref());
        // W and n make the path the clipping area without painting it, so what is drawn afterwards
        // stays inside the shape.
        EXPECT_TRUE(text_of(*form.stream).starts_with(expected_path(*c.shape) + "\nW\nn\n")) << c.name;
    }
}

TEST(DisplayZoneShapes, NumberingTargetsAndStyles) {
    pdf::LinkStyle style = pdf::export_link_style();
    // Alpha is given out of 255 and written as a fraction: 51 / 255 = 0.2 and 102 / 255 = 0.4.
    style.normal_alpha = 51, style.pointer_alpha = 102;
    style.outline_width = 1, style.circle_width = 1.5f, style.pointer_width = 2;
    auto linked = outline_area({pt(100, 100), pt(200, 100), pt(200, 150), pt(100, 150)}, 1);
    linked.linked = true;
    linked.target = {0, 0, 50 * m, 50 * m};
    auto marker = marker_area(300, 200);
    marker.page = 0;
    display::ExportArea end;
    end.kind = display::area_kind::end;
    // The same triangle is accepted in the shape cases, so only the end entry before it can be the
    // reason it is missing.
    const auto dropped = outline_area({pt(10, 10), pt(50, 10), pt(30, 40)});

    const auto written = write({linked, marker, end, dropped}, style);
    // Objects 1 and 2 are the pages; the linked area takes 3 (action) to 8 (annotation), the marker
    // 9 to 13; the area after the end entry is dropped.
    EXPECT_EQ(written.annotations, (std::vector<std::int32_t>{8, 13}));
    // The linked area's objects in order: action 3, normal state 4 and form 5, pointer state 6 and
    // form 7, annotation 8.
    const auto& first = written.doc.object(8).value;
    EXPECT_EQ(first.at("A").ref().number, 3);
    EXPECT_EQ(first.at("AP").at("N").ref().number, 5);
    EXPECT_EQ(first.at("AP").at("R").ref().number, 7);
    const auto& goto_page = written.doc.object(3).value.at("D").array();
    EXPECT_EQ(goto_page[0].ref().number, 2);
    EXPECT_EQ(goto_page[1].name(), "FitR");
    EXPECT_FLOAT_EQ(written.doc.object(4).value.at("ca").number(), 0.2f);
    EXPECT_FLOAT_EQ(written.doc.object(6).value.at("ca").number(), 0.4f);
    // Strokes are written at twice the style's width because the clip hides the outer half: 1
    // becomes 2, the pointer's 2 becomes 4 and the circle's 1.5 becomes 3.
    EXPECT_NE(text_of(*written.doc.object(5).stream).find("\n2 w\n"), std::string::npos);
    EXPECT_NE(text_of(*written.doc.object(7).stream).find("\n4 w\n"), std::string::npos);

    // An area that is not linked to a target rectangle keeps its destination in the annotation and
    // needs no action object, so it takes five numbers instead of six.
    const auto& second = written.doc.object(13).value;
    const auto& dest = second.at("Dest").array();
    EXPECT_EQ(dest[0].ref().number, 1);
    EXPECT_EQ(dest[1].name(), "Fit");
    EXPECT_NE(text_of(*written.doc.object(10).stream).find("\n3 w\n"), std::string::npos) << "circle width";
    EXPECT_EQ(written.doc.objects.size(), 13u);
}

TEST(DisplayZoneShapes, CancelAndWriteFailures) {
    const auto area = outline_area({pt(10, 10), pt(50, 10), pt(30, 40)});
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    pdf::reference(table), pdf::reference(table);
    pdf::LinkResolver resolver({1, 2}, pdf::export_link_style());
    int asked = 0;
    // The check is asked once for each area before it is written. The second answer stops the run,
    // so just one area took its five numbers, 3 to 7, and 8 is next.
    auto cancelled = display::write_zone_shapes(page_w, page_h, {area, area, area}, resolver, table,
                                                [&] { return ++asked == 2; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "PDF export canceled");
    EXPECT_EQ(table.next_number(), 8) << "the first area was written before the check said stop";

    FailingSink failing(3);  // header, the first state, the first form; the second state fails
    auto failing_table = *pdf::ObjectTable::begin(failing);
    // Reserving numbers writes nothing, so these two calls do not use up the writes the sink
    // allows.
    pdf::reference(failing_table), pdf::reference(failing_table);
    auto refused = display::write_zone_shapes(page_w, page_h, {area}, resolver, failing_table, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Cannot write PDF: No space left on device (os error 28)");
}

}  // namespace
}  // namespace display_zone_shapes_test

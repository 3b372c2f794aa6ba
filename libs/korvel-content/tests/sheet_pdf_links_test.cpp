/*
 * Checks how links get into the PDF: the outline path of a shape, the annotation and its
 * appearance form, the choice of destination, and the actions that wait for their target page.
 * Small results are compared as exact text, while whole files are finished and read back with the
 * walker. Tests that write objects start a table on a memory sink of their own, so numbers begin
 * at 1 and the expected references can be written out. The resolver's test also keeps its calling
 * order: reserve page and action numbers, queue the actions, resolve page by page, then fill the
 * reserved pages before the table is finished.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "korvel_content/sheet_pdf/links.hpp"
#include "sheet_pdf_fixtures.hpp"

namespace sheet_pdf_links_test {
namespace {

using namespace sheet_pdf_fixtures;
namespace walker = korvel_testkit::pdf;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// The box starts at (10, 20) instead of the origin, so an expected path that begins near 0 also
// proves that the corner was subtracted.
pdf::LinkShape rectangle(float w, float h) {
    pdf::LinkShape s;
    s.kind = pdf::LinkShapeKind::RoundedRectangle;
    s.min_x = 10, s.min_y = 20, s.max_x = 10 + w, s.max_y = 20 + h;
    return s;
}

// Gives the path operators alone, without a file around them. Width and height come from the box,
// as they are separate arguments of append_link_shape.
std::string path_of(const pdf::LinkShape& shape, float radius) {
    pdf::Content content;
    pdf::append_link_shape(content, shape, shape.max_x - shape.min_x, shape.max_y - shape.min_y, radius);
    return *std::move(content).finish();
}

TEST(SheetPdfLinks, ShapePaths) {
    pdf::LinkShape circle;
    circle.kind = pdf::LinkShapeKind::Circle;
    circle.max_x = 20, circle.max_y = 999;  // the height is not used
    // The radius is half the width, 10, and each quarter is one curve whose control points lie
    // 0.5522848 of the radius from its ends: 10 + 5.522848 = 15.522848.
    EXPECT_EQ(path_of(circle, 0),
              "20 10 m\n20 15.522848 15.522848 20 10 20 c\n4.4771523 20 0 15.522848 0 10 c\n"
              "0 4.4771523 4.4771523 0 10 0 c\n15.522848 0 20 4.4771523 20 10 c\nh");

    // With radius 5 the control points lie 5 × (1 − 0.5522848) = 2.2385762 from the box's edges.
    // Straight sides run between the curves, here from 5 to 35 along the first one.
    EXPECT_EQ(path_of(rectangle(40, 20), 5),
              "5 0 m\n35 0 l\n37.761425 0 40 2.2385762 40 5 c\n40 15 l\n40 17.761423 37.761425 20 35 20 c\n"
              "5 20 l\n2.2385762 20 0 17.761423 0 15 c\n0 5 l\n0 2.2385762 2.2385762 0 5 0 c\nh");
    // A radius beyond half the smaller side, or one that is not a number, is the largest that
    // fits; a negative one is none.
    const std::string fitted = path_of(rectangle(40, 20), 10);
    EXPECT_EQ(path_of(rectangle(40, 20), 50), fitted);
    EXPECT_EQ(path_of(rectangle(40, 20), nan_f), fitted);
    // The corner curves are still written with radius 0, with all their points on the corner, so
    // the sequence of operators stays the same.
    EXPECT_TRUE(path_of(rectangle(40, 20), -3).starts_with("0 0 m\n40 0 l\n40 0 40 0 40 0 c\n"));

    pdf::LinkShape polygon;
    // Points are moved by the box's minimum, so (16, 38) becomes (4, 8). The radius of 5 has no
    // effect on a polygon.
    polygon.points = {{12, 30}, {20, 30}, {16, 38}};
    polygon.min_x = 12, polygon.min_y = 30, polygon.max_x = 20, polygon.max_y = 38;
    EXPECT_EQ(path_of(polygon, 5), "0 0 m\n8 0 l\n4 8 l\nh");
}

TEST(SheetPdfLinks, AnnotationEntries) {
    struct Case {
        std::string_view name;
        bool via_action;
        std::size_t quad_points;
    };
    for (const Case c : {Case{"page, three quad points", false, 3}, Case{"action, four quad points", true, 4},
                         Case{"page, five quad points", false, 5}}) {
        pdf::MemorySink sink;
        auto table = *pdf::ObjectTable::begin(sink);
        // In order: the rectangle, whether the target is an action, the target's object number,
        // the quad points, and the normal and rollover appearances. Objects 7, 8 and 9 need not
        // exist, since this table is never finished.
        pdf::LinkAnnotation link{1.5f, 2, 30, 40, c.via_action, 7, {}, 8, 9};
        for (std::size_t i = 0; i < c.quad_points; ++i) link.quad_points.push_back({float(i), float(i) + 0.5f});
        const std::int32_t n = *pdf::write_link(table, link);
        EXPECT_EQ(n, 1);
        const std::string expected_target =
            c.via_action ? "\n  /A 7 0 R" : "\n  /Dest [7 0 R /Fit]";
        // Only exactly four points make a /QuadPoints entry. With three or five the entry is left
        // out and the link is still written.
        const std::string quad = c.quad_points == 4 ? "\n  /QuadPoints [0 0.5 1 1.5 2 2.5 3 3.5]" : "";
        // The first 15 bytes are the file header in front of object 1.
        EXPECT_EQ(std::string(sink.text()).substr(15),
                  "1 0 obj\n<<\n  /Type /Annot\n  /Subtype /Link\n  /F 0\n  /Rect [1.5 2 30 40]\n  /Border [0 0 0]" +
                      expected_target + quad + "\n  /AP <<\n    /N 8 0 R\n    /R 9 0 R\n  >>\n>>\nendobj\n\n")
            << c.name;
    }
}

TEST(SheetPdfLinks, AppearanceFormWithCornerMark) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    pdf::LinkStyle style = pdf::export_link_style();
    style.corner_radius = 4;
    style.corner_mark = 6;
    style.red = 255, style.green = 0, style.blue = 51;
    // The fill's opacity is a byte: 51 / 255 gives the 0.2 found in the graphics state, and blue
    // 51 becomes 0.2 in the same way. The state is object 1, so the form that refers to it is
    // object 2.
    const std::int32_t form = *pdf::write_link_appearance(table, rectangle(30, 12), style, 51, 0.75f);
    EXPECT_EQ(form, 2);
    ASSERT_TRUE(std::move(table).finish());
    const auto doc = walker::walk(sink.bytes());
    EXPECT_EQ(doc.object(1).keys(), (std::vector<std::string>{"Type", "ca"}));
    EXPECT_FLOAT_EQ(doc.object(1).value.at("ca").number(), 0.2f);
    const auto& f = doc.object(2).value;
    EXPECT_EQ(doc.object(2).keys(), (std::vector<std::string>{"Length", "Type", "Subtype", "BBox", "Resources"}));
    EXPECT_EQ(f.at("Subtype").name(), "Form");
    const auto& bbox = f.at("BBox").array();
    EXPECT_EQ(bbox[2].number(), 30);
    EXPECT_EQ(bbox[3].number(), 12);
    EXPECT_EQ(f.at("Resources").at("ExtGState").at("Fill").ref().number, 1);
    const std::string path = path_of(rectangle(30, 12), 4);
    // The path is used three times: as clip, fill and stroke. The clip hides the outer half of the
    // stroke, so 0.75 is written as 1.5. Opacity applies only between q and Q, which leaves stroke
    // and mark opaque. The mark begins 6 before the corner, at 30 − 6 = 24, and follows the
    // rounding of radius 4 from 26 to (30, 8).
    EXPECT_EQ(text_of(*doc.object(2).stream),
              path + "\nW\nn\n1 0 0.2 rg\n1 0 0.2 RG\n1.5 w\nq\n/Fill gs\n" + path + "\nf\nQ\n" + path +
                  "\nS\n24 12 m\n26 12 l\n28.209139 12 30 10.209139 30 8 c\n30 6 l\nh\nf");
}

TEST(SheetPdfLinks, CornerMarkOnlyOnRoundedRectanglesLargeEnough) {
    struct Case {
        std::string_view name;
        pdf::LinkShapeKind kind;
        float w, h;
        bool mark;
    };
    // The mark is 6 long, so both sides must be at least 12. The circle and the polygon are large
    // enough and still get none, because the kind decides first.
    const Case cases[] = {
        {"exactly twice the mark", pdf::LinkShapeKind::RoundedRectangle, 12, 12, true},
        {"too narrow", pdf::LinkShapeKind::RoundedRectangle, 11.9f, 40, false},
        {"too low", pdf::LinkShapeKind::RoundedRectangle, 40, 11.9f, false},
        {"circle", pdf::LinkShapeKind::Circle, 40, 40, false},
        {"polygon", pdf::LinkShapeKind::Polygon, 40, 40, false},
    };
    for (const auto& c : cases) {
        pdf::MemorySink sink;
        auto table = *pdf::ObjectTable::begin(sink);
        pdf::LinkShape shape = rectangle(c.w, c.h);
        shape.kind = c.kind;
        if (c.kind == pdf::LinkShapeKind::Polygon) shape.points = {{10, 20}, {50, 20}, {50, 60}};
        pdf::LinkStyle style = pdf::export_link_style();
        style.corner_mark = 6;
        ASSERT_TRUE(pdf::write_link_appearance(table, shape, style, 10, 1));
        const std::string content(sink.text());
        // A form with the mark ends by filling that closed path, one without it ends with the
        // stroke, so the last operators tell them apart.
        EXPECT_EQ(content.find("\nh\nf\nendstream") != std::string::npos, c.mark) << c.name;
    }
    // A negative stroke width is refused, not written.
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    auto refused = pdf::write_link_appearance(table, rectangle(20, 20), pdf::export_link_style(), 10, -1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "line width must be positive");
}

TEST(SheetPdfLinks, Destinations) {
    // A page of 1000 × 500 points; rectangles in metres (1 point = 0.0254 / 72 m).
    constexpr double m = 0.0254 / 72;
    struct Case {
        std::string_view name;
        pdf::TargetRect rect;
        std::optional<std::array<float, 4>> fit;
    };
    // The margin comes from the rectangle before it is cut: the second case is 250 × 200 points, 2
    // % of 200 is 4, and 400 − 4 = 396. The 90 % limit is measured without the margin, so 449 of
    // 500 points keeps its rectangle although the margin takes it to 457.98.
    const Case cases[] = {
        {"small: 2 % of the smaller side around it", {100 * m, 100 * m, 300 * m, 200 * m},
         std::array<float, 4>{98, 98, 302, 202}},
        {"cut to the page", {-50 * m, 400 * m, 200 * m, 600 * m}, std::array<float, 4>{0, 396, 204, 500}},
        {"just under 90 %", {0, 0, 1000 * m, 449 * m}, std::array<float, 4>{0, 0, 1000, 457.98f}},
        {"90 % of the page", {0, 0, 1000 * m, 450 * m}, std::nullopt},
        {"whole page and more", {-1, -1, 1, 1}, std::nullopt},
        {"empty", {100 * m, 100 * m, 100 * m, 200 * m}, std::nullopt},
        {"reversed", {300 * m, 100 * m, 100 * m, 200 * m}, std::nullopt},
        {"entirely beside the page", {1100 * m, 100 * m, 1200 * m, 200 * m}, std::nullopt},
        {"beside in both directions", {-300 * m, -300 * m, -100 * m, -100 * m}, std::nullopt},
        {"not a number", {nan_d, 0, 1 * m, 1 * m}, std::nullopt},
        {"infinite", {0, 0, std::numeric_limits<double>::infinity(), 1 * m}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto d = pdf::destination_for(c.rect, 1000, 500);
        // An absent rectangle means the whole page. The presence is asserted first, because the
        // loop below reads through both optionals.
        ASSERT_EQ(d.fit_rect.has_value(), c.fit.has_value()) << c.name;
        if (!c.fit) continue;
        // The values go from metres to points and are compared as floats, hence a tolerance
        // instead of equality.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR((*d.fit_rect)[i], (*c.fit)[i], 1e-3) << c.name << " value " << i;
    }
}

TEST(SheetPdfLinks, ResolverWritesActionsOnceTheirPageIsKnown) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pdf::reference(table));  // pages 1, 2, 3
    pdf::LinkResolver resolver({1, 2, 3}, pdf::export_link_style());
    constexpr double m = 0.0254 / 72;
    const pdf::TargetRect small{10 * m, 10 * m, 20 * m, 20 * m};
    // On page 0: one action to page 0 itself, one to page 2, one to page 1.
    const std::int32_t to_self = *pdf::reference(table), to_last = *pdf::reference(table), to_next = *pdf::reference(table);
    // An entry holds the target page's index from 0, the reserved number of the action and the
    // target rectangle in metres.
    resolver.queue({0, to_self, small});
    resolver.queue({2, to_last, {0, 0, 1, 1}});
    resolver.queue({1, to_next, small});
    // The step for page 0 writes only the action that leads there. The other two stay in the order
    // in which they were queued.
    ASSERT_TRUE(resolver.resolve(table, 0, 100, 100));
    ASSERT_EQ(resolver.pending().size(), 2u);
    EXPECT_EQ(resolver.pending()[0].action, to_last);
    EXPECT_EQ(resolver.pending()[1].action, to_next);

    // A page index outside the export records nothing and keeps every entry.
    ASSERT_TRUE(resolver.resolve(table, 7, 100, 100));
    EXPECT_EQ(resolver.pending().size(), 2u);

    ASSERT_TRUE(resolver.resolve(table, 1, 100, 100));
    ASSERT_EQ(resolver.pending().size(), 1u);
    // An action on page 2 back to page 0 is written in page 2's own step.
    const std::int32_t back = *pdf::reference(table);
    resolver.queue({0, back, small});
    // Page 0 had its step long ago, but its size was kept, so this one call writes both the
    // waiting action to page 2 and the new one back to page 0.
    ASSERT_TRUE(resolver.resolve(table, 2, 200, 300));
    EXPECT_TRUE(resolver.pending().empty());
    // The page numbers were only reserved so far. Each gets an empty dictionary so that the
    // finished file has an object for every number.
    for (std::int32_t page = 1; page <= 3; ++page) ASSERT_TRUE(table.append(page, pdf::Dict{}));
    ASSERT_TRUE(std::move(table).finish());

    const auto doc = walker::walk(sink.bytes());
    auto destination = [&](std::int32_t action) {
        const auto& a = doc.object(action).value;
        EXPECT_EQ(a.at("Type").name(), "Action");
        EXPECT_EQ(a.at("S").name(), "GoTo");
        return a.at("D").array();
    };
    EXPECT_EQ(destination(to_self)[0].ref().number, 1);
    EXPECT_EQ(destination(to_self)[1].name(), "FitR");
    // The rectangle is 10 points on each side, so the margin is 0.2 and the left edge moves from
    // 10 to 9.8.
    EXPECT_EQ(destination(to_self)[2].number(), 9.8);
    EXPECT_EQ(destination(to_next)[0].ref().number, 2);
    EXPECT_EQ(destination(to_last)[0].ref().number, 3);
    EXPECT_EQ(destination(to_last)[1].name(), "Fit");
    EXPECT_EQ(destination(to_last).size(), 2u);
    EXPECT_EQ(destination(back)[0].ref().number, 1);

    // A failed write ends the step with the table's error.
    pdf::LinkResolver failing({1}, pdf::export_link_style());
    // Number 999 was never reserved, so the table refuses to write the action and its message
    // comes back through resolve unchanged.
    failing.queue({0, 999, small});
    auto refused = failing.resolve(table, 0, 10, 10);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "PDF object was not reserved");
}

TEST(SheetPdfLinks, LinkFromHelper) {
    auto none = pdf::link_from_helper(0, 0, 10, 10, std::nullopt, 0.001, 1);
    // A link without a target page is refused with a message, whatever its rectangle.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "PDF link destination is not a page of this file");

    // 0.5 mm per point on a page 0.4 m high: left 100, top 50, right 300, bottom 150 points.
    auto link = pdf::link_from_helper(100, 50, 300, 150, 4u, 0.0005, 0.4);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target_first, 4u);
    // The targets form a range whose end is not included, so page 4 alone is 4 to 5.
    EXPECT_EQ(link->target_end, 5u);
    ASSERT_EQ(link->outline.size(), 4u);
    // The helper measures y down from the top of the page and the outline measures it up from the
    // bottom: 0.4 − 150 × 0.0005 = 0.325 for the lower edge and 0.4 − 50 × 0.0005 = 0.375 for the
    // upper one. The corners start at the lower left and go round counter-clockwise.
    const std::pair<double, double> corners[] = {{0.05, 0.325}, {0.15, 0.325}, {0.15, 0.375}, {0.05, 0.375}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(link->outline[i].x, corners[i].first) << i;
        EXPECT_DOUBLE_EQ(link->outline[i].y, corners[i].second) << i;
    }
    EXPECT_DOUBLE_EQ(link->centre.x, 0.1);
    EXPECT_DOUBLE_EQ(link->centre.y, 0.35);
    EXPECT_TRUE(link->closed);

    // Mid-points of huge values do not overflow.
    const float big = std::numeric_limits<float>::max();
    // Adding the two edges in metres would give about 3e308, beyond the largest double of about
    // 1.8e308, so the centre must be found without that sum. The box has no width or height here
    // and is still accepted.
    auto far = pdf::link_from_helper(big, 0, big, 0, 0u, 4.4e269, 0);  // about 1.5e308 metres
    ASSERT_TRUE(far);
    EXPECT_TRUE(std::isfinite(far->centre.x));
    EXPECT_DOUBLE_EQ(far->centre.x, double{big} * 4.4e269);
}

}  // namespace
}  // namespace sheet_pdf_links_test

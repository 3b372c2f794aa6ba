// The UI layer's filled outlines and dashes, and the sheet item marks drawn with them.
#include "ui/sheet/sheet_marks.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ui_frames.hpp"

namespace sheet_marks_test {
namespace {

namespace marks = ui::sheet_marks;
using marks::SheetItemState;
using namespace ui_test;

// Checks ear clipping and colour mixing by arithmetic, and painted output by reading back the
// shapes a frame recorded rather than pixels. A test runs a frame through Frames, picks one kind
// of shape out of the context's list with shapes_of, and compares points, widths, radii and
// colours. That list holds the latest frame only, so a result needed later is copied out before
// the next run. area_of is the shoelace sum with its sign dropped: both windings measure alike and
// a collinear triangle measures 0, which the triangulation checks rely on.
double area_of(const std::vector<Vec2>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec2 u = p[i], v = p[(i + 1) % p.size()];
        a += double(u.x) * v.y - double(v.x) * u.y;
    }
    return std::fabs(a) / 2;
}

// The triangles are index triples into p. Their areas are added unsigned, so an overlap or a
// triangle outside the outline raises the sum and a gap lowers it; comparing with area_of(p) is
// the coverage check.
double triangles_area(const std::vector<Vec2>& p, const std::vector<std::array<std::uint32_t, 3>>& t) {
    double a = 0;
    for (const auto& k : t) a += area_of({p[k[0]], p[k[1]], p[k[2]]});
    return a;
}

// A simple outline of n points splits into n - 2 triangles, which gives the expected counts: the
// square's 4 points make 2, the L's 6 make 4 and the comb's 12 make 10.
TEST(EarClip, CoversConvexAndConcaveOutlinesOfEitherWinding) {
    struct Case {
        const char* name;
        std::vector<Vec2> outline;
        std::size_t triangles;
    };
    const std::vector<Vec2> ell{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
    std::vector<Vec2> ell_clockwise(ell.rbegin(), ell.rend());
    // A comb: the ears between the teeth are the concave test.
    const std::vector<Vec2> comb{{0, 0}, {9, 0}, {9, 9}, {7, 9}, {7, 3}, {5, 3}, {5, 9}, {3, 9}, {3, 3}, {1, 3}, {1, 9}, {0, 9}};
    const Case cases[] = {
        {"square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 2},
        {"L counter-clockwise on screen", ell, 4},
        {"L the other way", ell_clockwise, 4},
        {"comb", comb, 10},
        {"a repeated and a collinear point add no empty triangle", {{0, 0}, {2, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, 0},
    };
    for (const auto& c : cases) {
        const auto t = ear_clip(c.outline);
        // A count of 0 in the table means unchecked. For the outline with repeated points only the
        // area of 16 and the absence of empty triangles are required.
        if (c.triangles) EXPECT_EQ(t.size(), c.triangles) << c.name;
        for (const auto& k : t) EXPECT_GT(area_of({c.outline[k[0]], c.outline[k[1]], c.outline[k[2]]}), 0) << c.name;
        EXPECT_NEAR(triangles_area(c.outline, t), area_of(c.outline), 1e-6) << c.name;
    }
    EXPECT_TRUE(ear_clip(std::vector<Vec2>{{0, 0}, {1, 1}}).empty());
    EXPECT_TRUE(ear_clip(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 2}}).empty());
    EXPECT_TRUE(ear_clip(std::vector<Vec2>{{0, 0}, {NAN, 1}, {2, 2}}).empty());
}

std::vector<Shape> shapes_of(Frames& f, Shape::Kind kind) {
    std::vector<Shape> out;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == kind) out.push_back(s);
    return out;
}

TEST(PainterShapes, DashesRunOnAcrossCornersAndPolygonsAreRecorded) {
    Frames f;
    const Stroke stroke{1, Colour::rgb(1, 2, 3)};
    // 5 on and 3 off repeat every 8 points: the dashes cover 0 to 5 and 8 to 13, and a third would
    // start at 16, exactly the line's end, so there is none.
    f.run([&](Ui& ui) { ui.painter().dashed({{0, 0}, {16, 0}}, stroke, 5, 3, false); });
    auto dashes = shapes_of(f, Shape::Path);
    ASSERT_EQ(dashes.size(), 2u);
    EXPECT_EQ(dashes[0].points, (std::vector<Vec2>{{0, 0}, {5, 0}}));
    EXPECT_EQ(dashes[1].points, (std::vector<Vec2>{{8, 0}, {13, 0}}));

    // A closed 10 by 10 square: 40 points of outline give five dashes, the second turning the
    // first corner.
    f.run([&](Ui& ui) { ui.painter().dashed({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, stroke, 5, 3, true); });
    dashes = shapes_of(f, Shape::Path);
    ASSERT_EQ(dashes.size(), 5u);
    // This dash covers 8 to 13 along the outline: 2 points are left on the first side and 3 go
    // onto the next, with the corner kept as a middle point.
    EXPECT_EQ(dashes[1].points, (std::vector<Vec2>{{8, 0}, {10, 0}, {10, 3}}));
    for (const auto& d : dashes) EXPECT_EQ(d.colour, stroke.colour);

    f.run([&](Ui& ui) { ui.painter().polygon({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}, Colour::rgb(9, 9, 9), stroke); });
    const auto polygons = shapes_of(f, Shape::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].points.size(), 6u);
    EXPECT_EQ(polygons[0].colour, Colour::rgb(9, 9, 9));
    EXPECT_EQ(polygons[0].stroke_colour, stroke.colour);
    EXPECT_EQ(polygons[0].rect, Rect::from_min_size({0, 0}, {10, 10}));
}

TEST(SheetMarks, OverwhiteMixesWithWhiteAtTheLeastOpacity) {
    EXPECT_EQ(marks::overwhite(marks::teal, 0), marks::Rgba{});
    const auto opaque = marks::overwhite(marks::teal, 255);
    EXPECT_EQ(opaque.a, 255);
    EXPECT_NEAR(opaque.r, marks::teal.r, 3);
    EXPECT_NEAR(opaque.g, marks::teal.g, 1);
    EXPECT_NEAR(opaque.b, marks::teal.b, 1);
    // Painted over white (in linear light) it shows the mix it stands for.
    auto lin = [](double c) { c /= 255; return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    for (auto [colour, k] : {std::pair{marks::grey, 31}, {marks::teal, 41}, {marks::teal, 82}, {marks::grey, 51}}) {
        const auto o = marks::overwhite(colour, static_cast<std::uint8_t>(k));
        const double a = o.a / 255.0;
        const std::uint8_t in[3] = {colour.r, colour.g, colour.b}, out[3] = {o.r, o.g, o.b};
        for (int i = 0; i < 3; ++i) {
            // k weighs the colour against white on the sRGB byte scale, and the rounded byte is
            // then linearised. A channel of 0 at k = 51 gives 255 - 255 * 51 / 255 = 204, about
            // 0.604 in linear light.
            const double target = lin(std::round(255.0 - (255.0 - in[i]) * k / 255.0));
            // White is 1 in linear light, so its share of the blend is simply 1 - a. The output
            // channels are multiplied by a here, so they must not be premultiplied already.
            EXPECT_NEAR(lin(out[i]) * a + (1 - a), target, 0.01) << k << " channel " << i;
        }
    }
}

// Holds what one draw needs, including the element table that an item's indices refer to, so
// elements must be filled before draw is called. Each draw paints one item in a frame of its own,
// and the shapes read afterwards belong to that item and state alone.
struct Marks {
    Frames f;
    Rect visible = Rect::from_min_size({0, 0}, {800, 600});
    marks::CanvasMapping mapping{Rect::from_min_size({0, 0}, {800, 600}), {800, 600}};  // one point per pixel
    std::vector<marks::MarkElement> elements;
    void draw(const marks::SheetItem& item, SheetItemState state) {
        f.run([&](Ui& ui) { marks::draw_item(ui, ui.painter(), visible, mapping, elements, item, state); });
    }
    std::vector<Shape> of(Shape::Kind kind) { return shapes_of(f, kind); }
};

marks::SheetItem own(std::vector<Vec2> outline) {
    marks::SheetItem item;
    item.kind = 2;
    item.outline = std::move(outline);
    return item;
}

std::vector<Vec2> box(float x, float y, float w, float h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

TEST(SheetMarks, RectanglesAndGeneralOutlines) {
    EXPECT_TRUE(marks::is_rectangle(box(10, 10, 40, 40)));
    // Corners 0.4 off the axes still pass and the 0.6 below does not, so the limit lies between
    // them. A fifth point on a side also disqualifies an outline, although it covers the same
    // rectangle.
    EXPECT_TRUE(marks::is_rectangle(std::vector<Vec2>{{10, 10}, {50.4f, 10}, {50, 50}, {10.4f, 50}}));
    EXPECT_FALSE(marks::is_rectangle(std::vector<Vec2>{{10, 10}, {50, 10.6f}, {50, 50}, {10, 50}}));
    EXPECT_FALSE(marks::is_rectangle(std::vector<Vec2>{{10, 10}, {50, 10}, {50, 50}, {30, 50}, {10, 50}}));

    // The corner mark on element rectangles of at least 20 by 20 points only.
    for (auto [w, h, mark] : {std::tuple{40.0f, 40.0f, true}, {19.0f, 40.0f, false}, {40.0f, 19.0f, false}}) {
        Marks m;
        // The element has a target, so its item is not dashed and the only Path that can appear is
        // the corner mark.
        m.elements = {{5, box(100, 100, w, h)}};
        marks::SheetItem item;
        item.kind = -1;
        item.elements = {0};
        m.draw(item, SheetItemState::Normal);
        const auto paths = m.of(Shape::Path);
        EXPECT_EQ(paths.size(), mark ? 1u : 0u) << w << "x" << h;
        if (mark && !paths.empty())
            EXPECT_EQ(paths[0].points, (std::vector<Vec2>{{100 + w - 10, 100}, {100 + w - 2, 102}, {100 + w, 110}}));
    }

    // Pressed: a rectangle gets its ring 3 points out with radius 5; corners off by 0.6 make a
    // general outline, ringed on its bounding box with radius 3 and filled as a polygon.
    Marks m;
    m.draw(own(box(100, 100, 40, 40)), SheetItemState::Pressed);
    auto strokes = m.of(Shape::RectStroke);
    ASSERT_GE(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].rect, Rect::from_min_size({97, 97}, {46, 46}));
    EXPECT_EQ(strokes[0].radius, 5);
    EXPECT_EQ(strokes[0].width, 4);
    EXPECT_EQ(strokes[0].colour, Colour::rgb(255, 255, 255));
    EXPECT_EQ(strokes[1].width, 2);
    EXPECT_TRUE(m.of(Shape::Polygon).empty());

    m.draw(own({{100, 100}, {140, 100.6f}, {140, 140}, {100, 140}}), SheetItemState::Pressed);
    strokes = m.of(Shape::RectStroke);
    ASSERT_GE(strokes.size(), 2u);
    // The box still spans 100 to 140 both ways, because the corner moved by 0.6 lies within it.
    // Unlike the rectangle's ring, this one is not set 3 points out.
    EXPECT_EQ(strokes[0].rect, Rect::from_min_size({100, 100}, {40, 40}));
    EXPECT_EQ(strokes[0].radius, 3);
    const auto polygons = m.of(Shape::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].stroke_colour, marks::paint_colour(marks::teal));
    EXPECT_EQ(polygons[0].width, 2);

    // An item outside the visible canvas is skipped.
    m.draw(own(box(900, 700, 40, 40)), SheetItemState::Pressed);
    EXPECT_TRUE(m.f.ctx->shapes().empty());
}

TEST(SheetMarks, ElementItemsWithoutATargetAreGreyAndDashedInEveryState) {
    for (auto state : {SheetItemState::Normal, SheetItemState::Hovered, SheetItemState::Pressed}) {
        Marks m;
        m.elements = {{-1, box(100, 100, 40, 40)}, {-1, {{300, 300}, {360, 300}, {330, 350}}}};
        marks::SheetItem item;
        item.kind = -1;
        item.elements = {0, 1, 7};  // 7 does not exist
        m.draw(item, state);
        const auto dashes = m.of(Shape::Path);
        // The outlines are 160 and about 177 points long, enough for more than ten dashes.
        // Asserting this first keeps the colour checks on paths from passing on an empty list.
        ASSERT_GT(dashes.size(), 10u) << int(state);
        for (const auto& s : m.f.ctx->shapes()) {
            EXPECT_NE(s.colour, marks::paint_colour(marks::teal)) << int(state);
            if (s.kind == Shape::Path) EXPECT_EQ(s.colour, marks::paint_colour(marks::grey));
        }
        // No solid outline: the fills carry no stroke.
        for (const auto& p : m.of(Shape::Polygon)) EXPECT_EQ(p.width, 0);
    }
    // One element with a target makes the whole item available.
    Marks m;
    // The first element has no target of its own, yet it gets a corner mark too: availability is
    // decided for the item, not for each element.
    m.elements = {{-1, box(100, 100, 40, 40)}, {3, box(200, 100, 40, 40)}};
    marks::SheetItem item;
    item.kind = -1;
    item.elements = {0, 1};
    m.draw(item, SheetItemState::Normal);
    EXPECT_EQ(m.of(Shape::Path).size(), 2u);  // the two corner marks, no dashes
}

TEST(SheetMarks, PointItemsAndTheirCountBadge) {
    struct Case {
        std::size_t count;
        bool badge;
    };
    for (const auto& c : {Case{1, false}, Case{12, true}}) {
        Marks m;
        m.elements.assign(c.count, {4, {}});
        marks::SheetItem item;
        item.kind = -1;
        item.is_point = true;
        item.point = {400, 300};
        for (std::size_t i = 0; i < c.count; ++i) item.elements.push_back(i);
        m.draw(item, SheetItemState::Normal);
        const auto discs = m.of(Shape::Circle);
        ASSERT_EQ(discs.size(), 1u);
        EXPECT_EQ(discs[0].radius, 30);
        bool shown = false;
        float text_width = 0;
        // Other text may be drawn as well, so the badge is recognised by text equal to the count.
        // For a single element no text reading "1" may appear.
        for (const auto& s : m.of(Shape::Text))
            if (s.text == std::to_string(c.count)) {
                shown = true;
                text_width = s.rect.width();
                EXPECT_EQ(s.format.size, 11);
                // The badge is centred on the disc's rim, up and to the right at 45 degrees: 30 *
                // cos 45° = 21.2132, hence 400 + 21.2132 and 300 - 21.2132.
                EXPECT_NEAR(s.rect.center().x, 421.2132f, 0.01f);
                EXPECT_NEAR(s.rect.center().y, 278.7868f, 0.01f);
            }
        EXPECT_EQ(shown, c.badge) << c.count;
        if (c.badge) {
            const auto badges = m.of(Shape::RectFilled);
            ASSERT_EQ(badges.size(), 1u);
            EXPECT_FLOAT_EQ(badges[0].rect.width(), std::max(text_width + 10, 18.0f));
            EXPECT_FLOAT_EQ(badges[0].rect.center().x, 421.2132f);
            EXPECT_FLOAT_EQ(badges[0].rect.height(), 18);
        }
    }
}

}  // namespace

namespace {

TEST(SheetMarks, NarrowCountTextGivesTheSmallestBadge) {
    // "7" at 11 points is narrower than 8 points: the badge keeps its 18-point width.
    Frames f;
    f.run([&](Ui& ui) { marks::count_badge(ui, ui.painter(), {100, 100}, 7, false); });
    const auto badges = shapes_of(f, Shape::RectFilled);
    ASSERT_EQ(badges.size(), 1u);
    const auto text = shapes_of(f, Shape::Text);
    ASSERT_EQ(text.size(), 1u);
    // Guards the premise of the test: 8 + 10 = 18, so up to this text width the minimum decides
    // the size. A wider font stops the test here instead of showing up as a wrong rectangle.
    ASSERT_LE(text[0].rect.width(), 8);
    EXPECT_EQ(badges[0].rect, Rect::from_min_size({91, 91}, {18, 18}));
    EXPECT_EQ(badges[0].colour, marks::paint_colour(marks::teal));
}

}  // namespace

namespace {

TEST(PainterShapes, AConcaveFillReachesTheRenderersMesh) {
    Frames f;
    f.ctx->set_renderer(true);
    const std::vector<Vec2> ell{{10, 10}, {110, 10}, {110, 50}, {50, 50}, {50, 110}, {10, 110}};
    // Runs a whole frame and counts the indices of all its meshes, whatever else they hold. Only
    // the fill colour differs between the two calls, so subtracting one count from the other
    // leaves the polygon's fill.
    auto indices = [&](bool fill) {
        const FullOutput out = f.run([&](Ui& ui) { ui.painter().polygon(ell, fill ? Colour::rgb(200, 0, 0) : transparent, Stroke{}); });
        std::size_t n = 0;
        for (const auto& mesh : out.meshes) n += mesh.indices.size();
        return n;
    };
    const std::size_t without = indices(false);
    const std::size_t with = indices(true);
    EXPECT_EQ(with - without, 4u * 3u);  // four triangles
}

}  // namespace
}  // namespace sheet_marks_test

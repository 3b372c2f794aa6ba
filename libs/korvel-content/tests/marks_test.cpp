#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "korvel_content/marks.hpp"

namespace marks_test {
namespace {

namespace marks = korvel_content::marks;
namespace raster = korvel_content::marks::raster;
using marks::Point;

constexpr marks::Colour black = marks::rgba(0, 0, 0);
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A white RGB picture with the canvas over it.
struct Picture {
    std::uint64_t width, height;
    std::vector<std::uint8_t> pixels;
    Picture(std::uint64_t w, std::uint64_t h) : width(w), height(h), pixels(w * h * 3, 255) {}
    raster::MarkCanvas canvas(float scale = 1, float row_offset = 0) {
        auto c = raster::check_canvas(pixels, width, height, raster::PixelFormat::Rgb, scale, scale, row_offset);
        EXPECT_TRUE(c) << c.error();
        return *c;
    }
    std::uint8_t red(std::uint64_t x, std::uint64_t y) const { return pixels[(y * width + x) * 3]; }
    bool untouched() const {
        return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v == 255; });
    }
};

marks::MarkList list_of(std::vector<marks::Mark> items) {
    marks::MarkList list;
    for (auto& m : items) EXPECT_TRUE(marks::add_mark(list, std::move(m)));
    return list;
}

marks::Area rectangle(float x0, float y0, float x1, float y1, marks::Colour colour = black) {
    return marks::Area{{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, colour};
}

TEST(Marks, StrokesAndTheirRefusals) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        float width;
        const char* error;  // nullptr: accepted
        std::uint64_t points_after;
    };
    const float subnormal = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {"width 0", {{1, 1}}, 0, "Mark stroke width must be positive", 0},
        {"negative width", {{1, 1}}, -1, "Mark stroke width must be positive", 0},
        {"infinite width", {{1, 1}}, infinity, "Mark stroke width must be positive", 0},
        {"width not a number", {{1, 1}}, nan, "Mark stroke width must be positive", 0},
        {"subnormal width", {{1, 1}, {2, 2}}, subnormal, nullptr, 2},
        {"no points", {}, 1, nullptr, 0},
        {"a point not finite", {{1, 1}, {nan, 2}}, 1, "Mark coordinates must be finite", 0},
        {"an infinite point", {{infinity, 1}}, 1, "Mark coordinates must be finite", 0},
    };
    for (const auto& c : cases) {
        marks::MarkList list;
        auto added = marks::add_stroke(list, c.points, c.width, black, false);
        if (c.error) {
            ASSERT_FALSE(added) << c.name;
            EXPECT_EQ(added.error(), c.error) << c.name;
        } else {
            EXPECT_TRUE(added) << c.name;
        }
        EXPECT_EQ(list.points(), c.points_after) << c.name;
        EXPECT_EQ(list.marks().size(), c.points_after ? 1u : 0u) << c.name;
    }
}

TEST(Marks, PointLimitOfAList) {
    marks::MarkList list;
    ASSERT_TRUE(marks::add_stroke(list, std::vector<Point>(1'999'999, Point{1, 1}), 1, black, false));
    ASSERT_TRUE(marks::add_stroke(list, {{2, 2}}, 1, black, false));
    EXPECT_EQ(list.points(), 2'000'000u);
    auto refused = marks::add_mark(list, rectangle(0, 0, 1, 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Too many measurement marks to export");
    EXPECT_EQ(list.marks().size(), 2u);
    EXPECT_EQ(list.points(), 2'000'000u);
}

TEST(Marks, RoundedRectangleOutline) {
    const auto outline = marks::rounded_rect_outline({0, 0}, {20, 10}, 8);  // radius cut to 5
    ASSERT_EQ(outline.size(), 28u);
    const Point expected[] = {{20, 5}, {15, 0}, {5, 0}, {0, 5}, {0, 5}, {5, 10}, {15, 10}, {20, 5}};
    // The first and last point of each quarter arc, in order round the outline.
    for (int quarter = 0; quarter < 4; ++quarter) {
        const Point& first = outline[static_cast<std::size_t>(quarter * 7)];
        const Point& last = outline[static_cast<std::size_t>(quarter * 7 + 6)];
        EXPECT_NEAR(first.x, expected[quarter * 2].x, 1e-4) << quarter;
        EXPECT_NEAR(first.y, expected[quarter * 2].y, 1e-4) << quarter;
        EXPECT_NEAR(last.x, expected[quarter * 2 + 1].x, 1e-4) << quarter;
        EXPECT_NEAR(last.y, expected[quarter * 2 + 1].y, 1e-4) << quarter;
    }
    // A negative radius gives sharp corners.
    const auto sharp = marks::rounded_rect_outline({0, 0}, {4, 4}, -1);
    EXPECT_EQ(sharp[0], (Point{4, 0}));
    EXPECT_EQ(sharp[7], (Point{0, 0}));
    EXPECT_EQ(sharp[27], (Point{4, 4}));
}

TEST(Marks, CanvasChecks) {
    std::vector<std::uint8_t> buffer(400);
    struct Case {
        const char* name;
        std::size_t length;
        std::uint64_t width, height;
        raster::PixelFormat format;
        float scale_x, scale_y, row_offset;
        const char* error;
    };
    const auto rgb = raster::PixelFormat::Rgb, rgba = raster::PixelFormat::Rgba;
    const Case cases[] = {
        {"10 by 10 RGB in 300 bytes", 300, 10, 10, rgb, 1, 1, 0, nullptr},
        {"299 bytes", 299, 10, 10, rgb, 1, 1, 0, "Mark canvas does not match its pixel buffer"},
        {"301 bytes", 301, 10, 10, rgb, 1, 1, 0, "Mark canvas does not match its pixel buffer"},
        {"10 by 10 RGBA in 400 bytes", 400, 10, 10, rgba, 1, 1, 0, nullptr},
        {"size overflows", 300, std::uint64_t{1} << 62, 8, rgb, 1, 1, 0,
         "Mark canvas does not match its pixel buffer"},
        {"negative row offset", 300, 10, 10, rgb, 1, 1, -512, nullptr},
        {"scale 0", 300, 10, 10, rgb, 0, 1, 0, "Mark canvas scale must be positive"},
        {"negative scale", 300, 10, 10, rgb, 1, -2, 0, "Mark canvas scale must be positive"},
        {"scale not a number", 300, 10, 10, rgb, nan, 1, 0, "Mark canvas scale must be positive"},
        {"infinite row offset", 300, 10, 10, rgb, 1, 1, infinity, "Mark canvas scale must be positive"},
    };
    for (const auto& c : cases) {
        auto canvas = raster::check_canvas(std::span(buffer).first(c.length), c.width, c.height, c.format, c.scale_x,
                                           c.scale_y, c.row_offset);
        if (c.error) {
            ASSERT_FALSE(canvas) << c.name;
            EXPECT_EQ(canvas.error(), c.error) << c.name;
        } else {
            ASSERT_TRUE(canvas) << c.name;
            EXPECT_EQ(canvas->column_offset, 0) << c.name;
        }
    }
}

TEST(MarksRaster, AreaCoverageIsExact) {
    Picture picture(8, 8);
    // One whole pixel, half of another, and a ring inside a ring running the other way.
    marks::Area holed{{{{1, 4}, {7, 4}, {7, 7}, {1, 7}}, {{3, 5}, {3, 6}, {5, 6}, {5, 5}}}, black};
    raster::rasterize(list_of({rectangle(2, 1, 3, 2), rectangle(5, 1, 5.5f, 2), holed}), picture.canvas());
    EXPECT_EQ(picture.red(2, 1), 0);
    EXPECT_EQ(picture.red(5, 1), 128);  // 127.5 rounded to nearest
    EXPECT_EQ(picture.red(1, 1), 255);
    EXPECT_EQ(picture.red(3, 1), 255);
    EXPECT_EQ(picture.red(6, 1), 255);
    EXPECT_EQ(picture.red(2, 4), 0);
    EXPECT_EQ(picture.red(3, 5), 255);  // the hole
    EXPECT_EQ(picture.red(4, 5), 255);
    EXPECT_EQ(picture.red(5, 5), 0);
    EXPECT_EQ(picture.red(0, 4), 255);
    // Opacity scales the coverage, and what stays below 1/512 paints nothing.
    Picture faint(4, 4);
    raster::rasterize(list_of({rectangle(0, 0, 1, 1, marks::rgba(0, 0, 0, 128)),
                               rectangle(2, 0, 2.1f, 1, marks::rgba(0, 0, 0, 4))}),
                      faint.canvas());
    EXPECT_EQ(faint.red(0, 0), 127);  // 255 − 255 · 128/255
    EXPECT_EQ(faint.red(2, 0), 255);
}

TEST(MarksRaster, CoverageAddsUpToTheArea) {
    // Slanted edges crossing many cells in a row and many rows in a cell: the paint summed over
    // the picture gives the polygon's area, to the rounding of each pixel.
    const std::vector<std::vector<Point>> shapes = {
        {{1.3f, 2.7f}, {37.9f, 5.1f}, {12.2f, 29.6f}},
        {{3.5f, 3.5f}, {4.25f, 36.2f}, {38.0f, 35.9f}, {30.1f, 1.2f}},
        {{20, 0.5f}, {39.5f, 20}, {20, 39.5f}, {0.5f, 20}},
        {{2.2f, 10.01f}, {38.7f, 10.02f}, {38.7f, 10.9f}},  // long and thin, almost flat
    };
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        Picture picture(40, 40);
        raster::rasterize(list_of({marks::Area{{shapes[i]}, black}}), picture.canvas());
        double painted = 0;
        for (std::uint64_t y = 0; y < 40; ++y)
            for (std::uint64_t x = 0; x < 40; ++x) painted += (255.0 - picture.red(x, y)) / 255.0;
        double area = 0;
        const auto& s = shapes[i];
        for (std::size_t k = 0; k < s.size(); ++k) {
            const auto& a = s[k];
            const auto& b = s[(k + 1) % s.size()];
            area += (static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y) / 2;
        }
        EXPECT_NEAR(painted, std::abs(area), 0.1 + std::abs(area) * 0.002) << i;
    }
}

TEST(MarksRaster, RoundDotOfTheStrokeWidth) {
    Picture picture(24, 24);
    raster::rasterize(list_of({marks::Stroke{{{10, 10}}, 6, black, false}}), picture.canvas());
    // Across the centre row and down a centre column the dot spans 6 pixels, 7 to 12.
    for (std::uint64_t i = 7; i <= 12; ++i) {
        EXPECT_LT(picture.red(i, 9), 255) << i;
        EXPECT_LT(picture.red(9, i), 255) << i;
    }
    EXPECT_EQ(picture.red(6, 9), 255);
    EXPECT_EQ(picture.red(13, 9), 255);
    EXPECT_EQ(picture.red(9, 6), 255);
    EXPECT_EQ(picture.red(9, 13), 255);
    EXPECT_EQ(picture.red(9, 9), 0);
    // Twice the scale, twice the dot.
    Picture doubled(48, 48);
    raster::rasterize(list_of({marks::Stroke{{{10, 10}}, 6, black, false}}), doubled.canvas(2));
    EXPECT_LT(doubled.red(14, 19), 255);
    EXPECT_EQ(doubled.red(13, 19), 255);
    EXPECT_LT(doubled.red(25, 19), 255);
    EXPECT_EQ(doubled.red(26, 19), 255);
}

// The end dot of a measurement drawn into a quarter-size cut-out: its window's left column is
// the canvas's, and one of its edges, interpolated, ends a rounding error left of it.
TEST(MarksRaster, ADotAtTheCanvasCornerStaysInItsWindow) {
    Picture picture(250, 150);
    raster::rasterize(list_of({marks::Stroke{{{0.381000012f, 0.381000012f}}, 0.899999976f, black, false}}),
                      picture.canvas(0.984251976f));
    EXPECT_LT(picture.red(0, 0), 255);
    EXPECT_EQ(picture.red(2, 2), 255);
}

TEST(MarksRaster, ClosedSquareNeverPaintsTwice) {
    Picture picture(20, 20);
    const marks::Colour half = marks::rgba(0, 0, 0, 128);
    raster::rasterize(list_of({marks::Stroke{{{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 2, half, true}}),
                      picture.canvas());
    // Where the discs, segment bodies and the closing segment overlap, no pixel is darker than one
    // covered once.
    for (std::uint64_t y = 0; y < 20; ++y)
        for (std::uint64_t x = 0; x < 20; ++x) EXPECT_GE(picture.red(x, y), 127) << x << "," << y;
    for (auto [x, y] : {std::pair{10, 4}, {5, 5}, {4, 10}, {14, 14}, {15, 10}, {10, 15}})
        EXPECT_EQ(picture.red(x, y), 127) << x << "," << y;
    // The corners are round: the pixel off each outer corner stays clear, where a mitred corner
    // would cover it.
    for (auto [x, y] : {std::pair{3, 3}, {16, 3}, {3, 16}, {16, 16}}) EXPECT_EQ(picture.red(x, y), 255) << x << "," << y;
    EXPECT_GT(picture.red(4, 4), 127);
    // The inside of the square stays clear.
    EXPECT_EQ(picture.red(10, 10), 255);
}

TEST(MarksRaster, StripsOffsetsAndOutsideMarks) {
    // On a strip 512 rows down the picture, a mark at y = 100 is off the strip; one at y = 515
    // lands on row 3.
    Picture strip(10, 10);
    raster::rasterize(list_of({rectangle(2, 100, 4, 102)}), strip.canvas(1, 512));
    EXPECT_TRUE(strip.untouched());
    raster::rasterize(list_of({rectangle(2, 515, 4, 516)}), strip.canvas(1, 512));
    EXPECT_EQ(strip.red(2, 3), 0);
    EXPECT_EQ(strip.red(2, 2), 255);

    Picture outside(10, 10);
    raster::rasterize(list_of({rectangle(-30, -30, -20, -20), rectangle(20, 2, 30, 3),
                               marks::Stroke{{{-50, 5}, {-40, 5}}, 2, black, false}}),
                      outside.canvas());
    EXPECT_TRUE(outside.untouched());

    // A mark crossing the canvas edge covers exactly its part inside; the column offset moves it.
    Picture edge(10, 10);
    auto canvas = edge.canvas();
    canvas.column_offset = 4;
    raster::rasterize(list_of({rectangle(-5, 1, 5.5f, 2)}), canvas);
    EXPECT_EQ(edge.red(0, 1), 0);
    EXPECT_EQ(edge.red(1, 1), 128);
    EXPECT_EQ(edge.red(2, 1), 255);

    // An RGBA canvas raises the fourth byte by the opacity.
    std::vector<std::uint8_t> rgba(4 * 4 * 4, 0);
    auto transparent = raster::check_canvas(rgba, 4, 4, raster::PixelFormat::Rgba, 1, 1, 0);
    ASSERT_TRUE(transparent);
    raster::rasterize(list_of({rectangle(1, 1, 2, 2, marks::rgba(200, 100, 50, 255))}), *transparent);
    const std::uint8_t* p = &rgba[(1 * 4 + 1) * 4];
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), (std::vector<std::uint8_t>{200, 100, 50, 255}));
    EXPECT_EQ(rgba[3], 0);
}

TEST(MarksRaster, CircleOutlines) {
    std::vector<std::vector<Point>> out;
    const Point centres[] = {{10, 20}, {0, 0}};
    raster::circle_outline(centres, 2, 4, out);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 4u);
    EXPECT_NEAR(out[0][0].x, 12, 1e-5);
    EXPECT_NEAR(out[0][0].y, 20, 1e-5);
    EXPECT_NEAR(out[0][1].x, 10, 1e-5);  // y points down: the second point lies above
    EXPECT_NEAR(out[0][1].y, 18, 1e-5);
    EXPECT_NEAR(out[1][2].x, -2, 1e-5);
    for (std::uint16_t segments : {0, 1, 2, 3}) {
        out.clear();
        raster::circle_outline(std::span(centres, 1), 1, segments, out);
        EXPECT_EQ(out[0].size(), 3u) << segments;
    }
}

}  // namespace
}  // namespace marks_test

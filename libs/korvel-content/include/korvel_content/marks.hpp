#pragma once
// Marks: the vector drawings laid over sheet pixels (measurement lines, their label boxes,
// cut-out frames), and the rasteriser that paints a list of them into an 8-bit RGB or RGBA
// buffer with exact-area anti-aliasing.
//
// A mark is a stroke (a polyline with round caps and joins) or an area (rings filled with the
// non-zero rule, so a ring running the other way round cuts a hole). Coordinates are in the
// caller's sheet units; a canvas maps them onto its pixels with a scale per axis and offsets, so
// that one list can be painted into horizontal strips of a taller picture.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel_content::marks {

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// Red in bits 0 to 7, green 8 to 15, blue 16 to 23, opacity 24 to 31 (255 opaque).
using Colour = std::uint32_t;

constexpr Colour rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return Colour{r} | Colour{g} << 8 | Colour{b} << 16 | Colour{a} << 24;
}

struct Stroke {
    std::vector<Point> points;
    float width = 0;  // sheet units
    Colour colour = 0;
    bool closed = false;  // the last point joins the first
    bool operator==(const Stroke&) const = default;
};

struct Area {
    std::vector<std::vector<Point>> rings;  // each closed implicitly
    Colour colour = 0;
    bool operator==(const Area&) const = default;
};

using Mark = std::variant<Stroke, Area>;

namespace limits {
// Points over all marks of one list; it bounds the work of one export.
inline constexpr std::uint64_t points = 2'000'000;
}  // namespace limits

namespace texts {
inline constexpr std::string_view width_not_positive = "Mark stroke width must be positive";
inline constexpr std::string_view not_finite = "Mark coordinates must be finite";
inline constexpr std::string_view too_many_points = "Too many measurement marks to export";
inline constexpr std::string_view canvas_mismatch = "Mark canvas does not match its pixel buffer";
inline constexpr std::string_view scale_not_positive = "Mark canvas scale must be positive";
}  // namespace texts

// The marks in drawing order with the number of points they hold.
class MarkList {
public:
    const std::vector<Mark>& marks() const { return marks_; }
    std::uint64_t points() const { return points_; }
    bool empty() const { return marks_.empty(); }

private:
    friend std::expected<void, std::string> add_mark(MarkList& list, Mark mark);
    std::vector<Mark> marks_;
    std::uint64_t points_ = 0;
};

// Appends a mark whose coordinates are all finite while the list stays within its point limit;
// a refusal leaves the list as it was.
std::expected<void, std::string> add_mark(MarkList& list, Mark mark);

// Appends a stroke; a width that is not a positive finite number is refused, and an empty point
// list adds nothing.
std::expected<void, std::string> add_stroke(MarkList& list, std::vector<Point> points, float width, Colour colour,
                                            bool closed);

// The closed 28-point outline of a rectangle with rounded corners (label boxes): four quarter
// arcs of 7 points, starting on the right edge below the top-right corner and running across
// the top, down the left, along the bottom and back up the right (y grows downwards). The radius
// is at most half of either side.
std::vector<Point> rounded_rect_outline(Point min, Point max, float radius);

namespace raster {

enum class PixelFormat : std::uint8_t { Rgb, Rgba };

// A pixel buffer borrowed for painting. A sheet point (x, y) lands on pixel coordinates
// (x · scale_x − column_offset, y · scale_y − row_offset); pixel (c, r) covers [c, c+1] × [r, r+1].
struct MarkCanvas {
    std::span<std::uint8_t> pixels;
    std::uint64_t width = 0, height = 0;
    PixelFormat format = PixelFormat::Rgb;
    float scale_x = 1, scale_y = 1;
    float row_offset = 0;
    float column_offset = 0;
};

// A canvas over `pixels`, whose length must be exactly width × height × 3 (or 4), with positive
// finite scales and a finite row offset. The column offset starts at 0.
std::expected<MarkCanvas, std::string> check_canvas(std::span<std::uint8_t> pixels, std::uint64_t width,
                                                    std::uint64_t height, PixelFormat format, float scale_x,
                                                    float scale_y, float row_offset);

// Paints every mark in list order over what the buffer holds. Pieces of one mark never paint a
// pixel twice: where they overlap, coverage saturates.
void rasterize(const MarkList& list, const MarkCanvas& canvas);

// For each centre, in order, one closed polygon of max(segments, 3) points around it, point k at
// (x + r·cos(2πk/n), y − r·sin(2πk/n)).
void circle_outline(std::span<const Point> centres, float radius, std::uint16_t segments,
                    std::vector<std::vector<Point>>& out);

}  // namespace raster

}  // namespace korvel_content::marks

// The marks rasteriser. Every mark becomes closed polygons in canvas pixels (an area its rings;
// a stroke a disc at each point and a widened quadrilateral along each segment, all running the
// same way round), whose edges deposit their exact signed area into an accumulation buffer band
// by band; a running sum along a row then gives each pixel's covered area. Taking the absolute
// value and saturating at 1 is what lets overlapping pieces of one stroke paint once.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "korvel_base/overloaded.hpp"
#include "korvel_content/marks.hpp"

namespace korvel_content::marks::raster {

namespace {

constexpr float two_pi = 6.2831855f;
// Segments not longer than this have no direction to widen along.
constexpr float shortest_segment = 1.1920929e-7f;
constexpr float least_opacity = 1.0f / 512.0f;
constexpr std::uint64_t band_rows = 64;
constexpr std::uint32_t fewest_disc_points = 8, most_disc_points = 64;

std::size_t bytes_per_pixel(PixelFormat format) { return format == PixelFormat::Rgba ? 4 : 3; }

// Point k of a circle around `centre`; the y axis points down, so the outline turns the other
// way on screen than the angle does.
Point on_circle(const Point& centre, float radius, const Point& unit) {
    return {centre.x + radius * unit.x, centre.y - radius * unit.y};
}

// cos and sin of 2πk/n, as every circle here uses them.
std::vector<Point> unit_circle(std::uint32_t n) {
    std::vector<Point> out(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const float angle = two_pi * static_cast<float>(k) / static_cast<float>(n);
        out[k] = {std::cos(angle), std::sin(angle)};
    }
    return out;
}

// Coverage of one band of a mark's pixel window: `width` + 2 cells per row. An edge deposits,
// in each row it crosses, the differences of the area it covers to its right, so that the
// running sum of a row's cells is each pixel's signed covered area.
class Band {
public:
    Band(std::uint64_t width, std::uint64_t rows)
        : width_(width), stride_(width + 2), cells_(static_cast<std::size_t>(stride_ * rows), 0.0f) {}

    void reset(std::uint64_t rows) {
        rows_ = rows;
        std::fill(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(stride_ * rows), 0.0f);
    }

    // The edge from (x0, y0) to (x1, y1) in band coordinates: x from the window's left column,
    // y from the band's top row.
    void edge(double x0, double y0, double x1, double y1) {
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
        if (y0 == y1) return;
        const double dir = y1 > y0 ? 1.0 : -1.0;
        if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
        const double rows = static_cast<double>(rows_);
        if (y1 <= 0 || y0 >= rows) return;
        const auto x_at = [&](double y) { return x0 + (x1 - x0) * ((y - y0) / (y1 - y0)); };
        const double ya = std::max(y0, 0.0), yb = std::min(y1, rows);
        const double xa = ya == y0 ? x0 : x_at(ya), xb = yb == y1 ? x1 : x_at(yb);
        split_columns(xa, ya, xb, yb, dir);
    }

    // The pixels of row `row` of the band: coverage per column from the left.
    template <class Paint>
    void paint_row(std::uint64_t row, Paint&& paint) const {
        const float* cells = &cells_[static_cast<std::size_t>(row * stride_)];
        float sum = 0;
        for (std::uint64_t c = 0; c < width_; ++c) {
            sum += cells[c];
            paint(c, std::min(std::abs(sum), 1.0f));
        }
    }

private:
    // Splits the piece where it leaves the window's columns. What lies left of the window covers
    // every pixel of its rows fully, as a vertical edge on the left border would; what lies right
    // of it covers none of them.
    void split_columns(double xa, double ya, double xb, double yb, double dir) {
        const double w = static_cast<double>(width_);
        double cuts[4] = {0, 1, 1, 1};
        int count = 1;
        for (double border : {0.0, w})
            if ((xa - border) * (xb - border) < 0) cuts[count++] = (border - xa) / (xb - xa);
        if (count == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
        cuts[count] = 1;
        for (int i = 0; i < count; ++i) {
            const double t0 = cuts[i], t1 = cuts[i + 1];
            if (!(t1 > t0)) continue;
            const double mid = xa + (xb - xa) * (t0 + t1) / 2;
            if (mid >= w) continue;
            double px0 = xa + (xb - xa) * t0, px1 = xa + (xb - xa) * t1;
            const double py0 = ya + (yb - ya) * t0, py1 = t1 == 1 ? yb : ya + (yb - ya) * t1;
            if (mid <= 0) px0 = px1 = 0;
            piece(std::clamp(px0, 0.0, w), py0, std::clamp(px1, 0.0, w), py1, dir);
        }
    }

    // A piece inside the window's columns, going down from (xa, ya) to (xb, yb).
    void piece(double xa, double ya, double xb, double yb, double dir) {
        const auto first = static_cast<std::uint64_t>(std::floor(ya));
        const auto end = std::min(static_cast<std::uint64_t>(std::ceil(yb)), rows_);
        const double slope = (xb - xa) / (yb - ya);
        for (std::uint64_t row = first; row < end; ++row) {
            const double top = std::max(ya, static_cast<double>(row));
            const double bottom = std::min(yb, static_cast<double>(row + 1));
            if (!(bottom > top)) continue;
            deposit(row, xa + slope * (top - ya), xa + slope * (bottom - ya), dir * (bottom - top));
        }
    }

    // The part of an edge inside one row, from x = xs to x = xe over a height whose signed size
    // is `d`. Pixel c then gets d times the share of the row strip [c, c+1] that lies right of
    // the edge, averaged over the edge's height; cells hold the differences between pixels.
    void deposit(std::uint64_t row, double xs, double xe, double d) {
        float* cells = &cells_[static_cast<std::size_t>(row * stride_)];
        // The piece lies within the window's columns; interpolating along it can still step a
        // rounding error past a border (-7e-18 for an end on the left one), which must not
        // reach a cell outside the row.
        const double w = static_cast<double>(width_);
        const double xl = std::clamp(std::min(xs, xe), 0.0, w), xr = std::clamp(std::max(xs, xe), 0.0, w);
        const auto c0 = static_cast<std::uint64_t>(std::floor(xl));
        const auto c1 = static_cast<std::uint64_t>(std::ceil(xr));
        if (c0 >= c1) {
            cells[c0] += static_cast<float>(d);
            return;
        }
        const double span = xr - xl;
        double before = 0;
        for (std::uint64_t c = c0; c < c1; ++c) {
            const double right = static_cast<double>(c + 1);
            double covered;
            if (span == 0) {
                covered = std::clamp(right - xl, 0.0, 1.0);
            } else {
                // The integral over the edge's x range of clamp(right − x, 0, 1): full where x
                // lies a whole pixel left of `right`, a ramp within the last pixel.
                const double full = std::max(0.0, std::min(xr, right - 1) - xl);
                const double u1 = std::max(xl, right - 1), u2 = std::min(xr, right);
                const double ramp = u2 > u1 ? ((right - u1) * (right - u1) - (right - u2) * (right - u2)) / 2 : 0;
                covered = (full + ramp) / span;
            }
            const double area = d * covered;
            cells[c] += static_cast<float>(area - before);
            before = area;
        }
        cells[c1] += static_cast<float>(d - before);
    }

    std::uint64_t width_;
    std::uint64_t stride_;
    std::uint64_t rows_ = 0;
    std::vector<float> cells_;
};

struct Bounds {
    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    bool any = false;
    void add(std::span<const Point> points) {
        for (const Point& p : points) {
            min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
        }
        any = any || !points.empty();
    }
};

// A window bound: rounded, a bound that is not finite taken as 0, kept within 0 and `limit`.
std::uint64_t window_bound(float value, std::uint64_t limit) {
    if (!std::isfinite(value) || value <= 0) return 0;
    if (value >= static_cast<float>(limit)) return limit;
    return std::min(static_cast<std::uint64_t>(value), limit);
}

struct Window {
    std::uint64_t col0 = 0, col1 = 0, row0 = 0, row1 = 0;
    bool empty() const { return col0 >= col1 || row0 >= row1; }
};

// The pixels the mark can touch: its bounds widened by the half width, and by the discs' radius
// (which scales with the mean of the two scales, so it can reach further than the half width
// along the smaller one), with one pixel of margin.
Window window_of(const Bounds& b, const MarkCanvas& canvas, float half_width, float disc_radius) {
    const float left = std::min((b.min_x - half_width) * canvas.scale_x, b.min_x * canvas.scale_x - disc_radius);
    const float right = std::max((b.max_x + half_width) * canvas.scale_x, b.max_x * canvas.scale_x + disc_radius);
    const float top = std::min((b.min_y - half_width) * canvas.scale_y, b.min_y * canvas.scale_y - disc_radius);
    const float bottom = std::max((b.max_y + half_width) * canvas.scale_y, b.max_y * canvas.scale_y + disc_radius);
    Window w;
    w.col0 = window_bound(std::floor(left - canvas.column_offset - 1), canvas.width);
    w.col1 = window_bound(std::ceil(right - canvas.column_offset + 1), canvas.width);
    w.row0 = window_bound(std::floor(top - canvas.row_offset - 1), canvas.height);
    w.row1 = window_bound(std::ceil(bottom - canvas.row_offset + 1), canvas.height);
    return w;
}

Point to_canvas(const Point& p, const MarkCanvas& canvas) {
    return {p.x * canvas.scale_x - canvas.column_offset, p.y * canvas.scale_y - canvas.row_offset};
}

// The polygon's edges, closed from the last point to the first, moved by (−dx, −dy).
void polygon_edges(Band& band, std::span<const Point> points, double dx, double dy) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % points.size()];
        band.edge(a.x - dx, a.y - dy, b.x - dx, b.y - dy);
    }
}

// A stroke in canvas pixels: its points, and discs of radius `radius` with `circle` points.
struct StrokeShape {
    std::vector<Point> points;
    float radius = 0;
    std::vector<Point> circle;
    bool closed = false;
};

void stroke_edges(Band& band, const StrokeShape& s, double dx, double dy, double band_top, double band_bottom) {
    const float r = s.radius;
    Point disc[most_disc_points];
    const std::size_t n = s.circle.size();
    for (const Point& p : s.points) {
        if (p.y + r < band_top || p.y - r > band_bottom) continue;
        for (std::size_t k = 0; k < n; ++k) disc[k] = on_circle(p, r, s.circle[k]);
        polygon_edges(band, std::span(disc, n), dx, dy);
    }
    const std::size_t count = s.points.size();
    const std::size_t segments = s.closed && count > 2 ? count : count - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const Point& a = s.points[i];
        const Point& b = s.points[(i + 1) % count];
        if (std::max(a.y, b.y) + r < band_top || std::min(a.y, b.y) - r > band_bottom) continue;
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float length = std::hypot(ex, ey);
        if (!(length > shortest_segment)) continue;
        // The normal (−ey, ex) puts the corners in the same turning sense as the discs, whatever
        // the segment's direction.
        const float nx = -ey / length * r, ny = ex / length * r;
        const Point quad[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
        polygon_edges(band, quad, dx, dy);
    }
}

void blend(std::uint8_t* pixel, Colour colour, float opacity, PixelFormat format) {
    const auto mix = [&](std::uint8_t old, std::uint8_t mark) {
        const float value = std::round(static_cast<float>(old) + (static_cast<float>(mark) - old) * opacity);
        return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
    };
    pixel[0] = mix(pixel[0], static_cast<std::uint8_t>(colour));
    pixel[1] = mix(pixel[1], static_cast<std::uint8_t>(colour >> 8));
    pixel[2] = mix(pixel[2], static_cast<std::uint8_t>(colour >> 16));
    if (format == PixelFormat::Rgba) pixel[3] = mix(pixel[3], 255);
}

void paint_mark(const Mark& mark, const MarkCanvas& canvas) {
    Bounds bounds;
    float half_width = 0;
    std::optional<StrokeShape> stroke;
    const Area* area = std::get_if<Area>(&mark);
    Colour colour = 0;
    if (area) {
        for (const auto& ring : area->rings) bounds.add(ring);
        colour = area->colour;
    } else {
        const auto& s = std::get<Stroke>(mark);
        bounds.add(s.points);
        half_width = s.width / 2;
        colour = s.colour;
        stroke.emplace();
        stroke->radius = (canvas.scale_x + canvas.scale_y) * s.width / 4;
        if (!std::isfinite(stroke->radius)) return;
        const float sides = std::ceil(2 * stroke->radius);
        stroke->circle = unit_circle(static_cast<std::uint32_t>(
            std::clamp(sides, static_cast<float>(fewest_disc_points), static_cast<float>(most_disc_points))));
        stroke->closed = s.closed;
        stroke->points.reserve(s.points.size());
        for (const Point& p : s.points) stroke->points.push_back(to_canvas(p, canvas));
    }
    if (!bounds.any) return;
    const Window window = window_of(bounds, canvas, half_width, stroke ? stroke->radius : 0);
    if (window.empty()) return;

    const float opacity_scale = static_cast<float>(colour >> 24) / 255.0f;
    const std::size_t bpp = bytes_per_pixel(canvas.format);
    const std::uint64_t width = window.col1 - window.col0;
    Band band(width, std::min(band_rows, window.row1 - window.row0));
    std::vector<Point> mapped;
    for (std::uint64_t top = window.row0; top < window.row1; top += band_rows) {
        const std::uint64_t rows = std::min(band_rows, window.row1 - top);
        band.reset(rows);
        const double dx = static_cast<double>(window.col0), dy = static_cast<double>(top);
        if (stroke) {
            stroke_edges(band, *stroke, dx, dy, dy, dy + static_cast<double>(rows));
        } else {
            for (const auto& ring : area->rings) {
                mapped.clear();
                for (const Point& p : ring) mapped.push_back(to_canvas(p, canvas));
                if (!mapped.empty()) polygon_edges(band, mapped, dx, dy);
            }
        }
        for (std::uint64_t r = 0; r < rows; ++r) {
            std::uint8_t* line = canvas.pixels.data() + ((top + r) * canvas.width + window.col0) * bpp;
            band.paint_row(r, [&](std::uint64_t c, float coverage) {
                const float opacity = coverage * opacity_scale;
                if (opacity >= least_opacity) blend(line + c * bpp, colour, opacity, canvas.format);
            });
        }
    }
}

}  // namespace

std::expected<MarkCanvas, std::string> check_canvas(std::span<std::uint8_t> pixels, std::uint64_t width,
                                                    std::uint64_t height, PixelFormat format, float scale_x,
                                                    float scale_y, float row_offset) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(width, height, &bytes) || __builtin_mul_overflow(bytes, bytes_per_pixel(format), &bytes) ||
        bytes != pixels.size())
        return std::unexpected(std::string(texts::canvas_mismatch));
    if (!std::isfinite(scale_x) || !std::isfinite(scale_y) || !std::isfinite(row_offset) || !(scale_x > 0) ||
        !(scale_y > 0))
        return std::unexpected(std::string(texts::scale_not_positive));
    return MarkCanvas{pixels, width, height, format, scale_x, scale_y, row_offset, 0};
}

void rasterize(const MarkList& list, const MarkCanvas& canvas) {
    for (const Mark& mark : list.marks()) {
        // A window too large for an accumulation buffer leaves this mark unpainted; painting
        // has no failure to report.
        try {
            paint_mark(mark, canvas);
        } catch (const std::bad_alloc&) {
        }
    }
}

void circle_outline(std::span<const Point> centres, float radius, std::uint16_t segments,
                    std::vector<std::vector<Point>>& out) {
    const std::vector<Point> circle = unit_circle(std::max<std::uint32_t>(segments, 3));
    for (const Point& c : centres) {
        std::vector<Point>& polygon = out.emplace_back();
        polygon.reserve(circle.size());
        for (const Point& u : circle) polygon.push_back(on_circle(c, radius, u));
    }
}

}  // namespace korvel_content::marks::raster

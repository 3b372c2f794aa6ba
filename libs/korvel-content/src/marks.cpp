/*
 * Checks marks and adds them to a list, refusing coordinates that are not finite and marks that
 * would exceed the point limit. add_stroke tests the width and then goes through add_mark, where
 * the points are checked and counted. rounded_rect_outline adds nothing: it computes points that a
 * caller can use for a mark.
 */
#include "korvel_content/marks.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_base/overloaded.hpp"

namespace korvel_content::marks {

namespace {

// An area counts the points of all its rings together.
std::uint64_t point_count(const Mark& mark) {
    return std::visit(korvel_base::Overloaded{
                          [](const Stroke& s) { return std::uint64_t{s.points.size()}; },
                          [](const Area& a) {
                              std::uint64_t n = 0;
                              for (const auto& ring : a.rings) n += ring.size();
                              return n;
                          },
                      },
                      mark);
}

bool all_finite(std::span<const Point> points) {
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

bool finite(const Mark& mark) {
    return std::visit(korvel_base::Overloaded{
                          [](const Stroke& s) { return all_finite(s.points); },
                          [](const Area& a) {
                              return std::all_of(a.rings.begin(), a.rings.end(),
                                                 [](const auto& ring) { return all_finite(ring); });
                          },
                      },
                      mark);
}

}  // namespace

// A refused mark leaves the list as it was, because both tests come before the first change.
std::expected<void, std::string> add_mark(MarkList& list, Mark mark) {
    if (!finite(mark)) return std::unexpected(std::string(texts::not_finite));
    const std::uint64_t added = point_count(mark);
    // The first test keeps the subtraction from wrapping. With a limit of 100 and 90 points held,
    // 10 more pass and 11 are refused.
    if (added > limits::points || list.points_ > limits::points - added)
        return std::unexpected(std::string(texts::too_many_points));
    list.marks_.push_back(std::move(mark));
    list.points_ += added;
    return {};
}

std::expected<void, std::string> add_stroke(MarkList& list, std::vector<Point> points, float width, Colour colour,
                                            bool closed) {
    // The width is tested before the points, so a bad width is an error even for an empty stroke.
    // An empty stroke with a good width succeeds and adds nothing.
    if (!std::isfinite(width) || !(width > 0)) return std::unexpected(std::string(texts::width_not_positive));
    if (points.empty()) return {};
    return add_mark(list, Stroke{std::move(points), width, colour, closed});
}

std::vector<Point> rounded_rect_outline(Point a, Point b, float radius) {
    // The radius shrinks to half the shorter side: a 10 by 4 rectangle with radius 5 gets 2. If a
    // is not the corner with the smaller coordinates, it becomes 0.
    const float r = std::max(0.0f, std::min({radius, (b.x - a.x) / 2, (b.y - a.y) / 2}));
    const Point centres[4] = {{b.x - r, a.y + r}, {a.x + r, a.y + r}, {a.x + r, b.y - r}, {b.x - r, b.y - r}};
    constexpr float radians_per_degree = 3.14159265358979f / 180.0f;
    std::vector<Point> out;
    // Four quarters of seven points, 15 degrees apart. The first point is not repeated at the end,
    // so the shape has to be closed by whoever draws it.
    out.reserve(28);
    for (int quarter = 0; quarter < 4; ++quarter)
        for (int step = 0; step <= 6; ++step) {
            const float angle = static_cast<float>(quarter * 90 + step * 15) * radians_per_degree;
            // Subtracting the sine takes the first quarter from the b.x edge to the a.y edge,
            // which matches the order of the centres.
            out.push_back({centres[quarter].x + r * std::cos(angle), centres[quarter].y - r * std::sin(angle)});
        }
    return out;
}

}  // namespace korvel_content::marks

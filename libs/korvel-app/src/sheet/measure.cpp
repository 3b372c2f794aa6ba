#include "korvel_app/sheet/measure.hpp"

#include <cmath>

namespace korvel_app::sheet::measure {

namespace {
inline constexpr float degenerate_area = 0x1p-22f;
}

Point polygon_centroid(std::span<const Point> points) {
    const std::size_t n = points.size();
    if (n == 0) return {0, 0};
    auto cross = [&](std::size_t i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        return a[0] * b[1] - b[0] * a[1];
    };
    float area = -0.0f;
    for (std::size_t i = 0; i < n; ++i) area += cross(i);
    if (std::fabs(area) < degenerate_area) {
        float x = -0.0f, y = -0.0f;
        for (const Point& p : points) {
            x += p[0];
            y += p[1];
        }
        const auto count = static_cast<float>(n);
        return {x / count, y / count};
    }
    float x = -0.0f, y = -0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        const float c = cross(i);
        x += (a[0] + b[0]) * c;
        y += (a[1] + b[1]) * c;
    }
    const float divisor = 3 * area;
    return {x / divisor, y / divisor};
}

}  // namespace korvel_app::sheet::measure

#include "korvel_app/model/scene.hpp"

#include <cmath>

#include "korvel_app/model/drawing.hpp"

namespace korvel_app::model {

namespace scene {

namespace {

constexpr double renderer_limit = 1e12;
// Half the largest double: below it the sum of two bounds cannot overflow.
constexpr double half_max = 8.988465674311579e307;

double midpoint(double a, double b) {
    if (std::fabs(a) <= half_max && std::fabs(b) <= half_max) return (a + b) * 0.5;
    return a * 0.5 + b * 0.5;
}

}  // namespace

std::expected<float, std::string> renderer_coordinate(double value) {
    if (!std::isfinite(value) || std::fabs(value) > renderer_limit) return std::unexpected(std::string(renderer_range_text));
    return static_cast<float>(value);
}

Point centre(const Bounds& bounds) {
    return {midpoint(bounds.min[0], bounds.max[0]), midpoint(bounds.min[1], bounds.max[1]),
            midpoint(bounds.min[2], bounds.max[2])};
}

std::optional<std::array<float, 3>> to_renderer_frame(const Point& point, const Point& centre) {
    const std::array<double, 3> frame{point[0] - centre[0], point[2] - centre[2], centre[1] - point[1]};
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = renderer_coordinate(frame[i]);
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    return out;
}

std::optional<RendererPlane> plane_in_scene(const Scene& scene, const Plane& plane) {
    auto converted = drawing::plane_in_renderer_frame(plane, centre(scene.bounds));
    if (!converted) return std::nullopt;
    return *converted;
}

std::expected<Scene, std::string> build(const ResidentGeometry&, const std::function<bool()>&) {
    return std::unexpected(std::string(build_unavailable_text));
}

}  // namespace scene

namespace sky_visibility {

std::expected<std::shared_ptr<const void>, std::string> compute(const scene::Scene&, const std::function<bool()>&) {
    return std::shared_ptr<const void>();
}

}  // namespace sky_visibility

}  // namespace korvel_app::model

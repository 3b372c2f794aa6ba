/*
 * Moves double-precision model points into the renderer's single-precision axes and answers
 * geometric questions about finished batches. A point is taken relative to a centre first and
 * narrowed to float afterwards, with a range check in between. Triangle queries go through one
 * index lookup that covers meshes with and without an index list, so the transform code need not
 * know the difference. Nothing here keeps state, and failure comes back as an error text, an empty
 * optional or a null pointer.
 */
#include "korvel_app/model/scene.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_app/model/drawing.hpp"
#include "korvel_base/result.hpp"

namespace korvel_app::model {

namespace scene {

namespace {

constexpr double renderer_limit = 1e12;
// Half the largest double: below it the sum of two bounds cannot overflow.
constexpr double half_max = 8.988465674311579e307;

double midpoint(double a, double b) {
    // Halving the sum is the normal form; halving first is for sums that could overflow. For
    // 1.5e308 and 1.7e308 the sum would be infinite, while 0.75e308 + 0.85e308 gives 1.6e308.
    if (std::fabs(a) <= half_max && std::fabs(b) <= half_max) return (a + b) * 0.5;
    return a * 0.5 + b * 0.5;
}

}  // namespace

std::expected<float, std::string> renderer_coordinate(double value) {
    // The check has to precede the cast, since converting a double outside float's range is
    // undefined. Exactly 1e12 still passes.
    if (!std::isfinite(value) || std::fabs(value) > renderer_limit) return std::unexpected(std::string(renderer_range_text));
    return static_cast<float>(value);
}

Point centre(const Bounds& bounds) {
    return {midpoint(bounds.min[0], bounds.max[0]), midpoint(bounds.min[1], bounds.max[1]),
            midpoint(bounds.min[2], bounds.max[2])};
}

std::expected<std::array<float, 3>, std::string> renderer_offset(const Point& a, const Point& b) {
    // Model (x, y, z) becomes renderer (x, z, -y), hence the swapped operands in the last term.
    // Subtracting as doubles keeps detail far from the origin: 5000000.25 - 5000000 gives 0.25,
    // but floats near five million are 0.5 apart.
    return std::array<float, 3>{TRY(renderer_coordinate(a[0] - b[0])), TRY(renderer_coordinate(a[2] - b[2])),
                                TRY(renderer_coordinate(b[1] - a[1]))};
}

std::optional<std::array<float, 3>> to_renderer_frame(const Point& point, const Point& centre) {
    auto offset = renderer_offset(point, centre);
    if (!offset) return std::nullopt;
    return *offset;
}

std::optional<RendererPlane> plane_in_scene(const Scene& scene, const Plane& plane) {
    // The centre of the scene's bounds is also the origin build_batches places meshes against, so
    // plane and geometry line up.
    auto converted = drawing::plane_in_renderer_frame(plane, centre(scene.bounds));
    if (!converted) return std::nullopt;
    return *converted;
}

std::optional<RendererPlane> plane_or_default(const Scene& scene) {
    if (scene.section) return scene.section->plane;
    return scene.section_plane;
}

bool instance_lookup(const std::set<ModelGuid>& identities, const ModelGuid& identity) {
    return identities.contains(identity);
}

std::optional<std::array<std::uint64_t, 3>> triangle_indices(const SceneBatch& batch, std::uint64_t n) {
    if (!batch.mesh) return std::nullopt;
    std::uint64_t first = 0;
    // A wrapped product would turn a huge n into a small index and name the wrong triangle.
    if (__builtin_mul_overflow(n, std::uint64_t{3}, &first)) return std::nullopt;
    const auto& indices = batch.mesh->indices;
    if (!indices.empty()) {
        // Testing first against the size keeps the unsigned subtraction from wrapping. With 7
        // indices, n = 2 gives first = 6 and one index left, so it is refused.
        if (first > indices.size() || indices.size() - first < 3) return std::nullopt;
        return std::array<std::uint64_t, 3>{indices[first], indices[first + 1], indices[first + 2]};
    }
    const std::uint64_t count = batch.mesh->positions.size();
    if (first > UINT64_MAX - 2 || !(first + 2 < count)) return std::nullopt;
    return std::array<std::uint64_t, 3>{first, first + 1, first + 2};
}

std::optional<std::array<std::array<float, 3>, 3>> world_triangle(const SceneBatch& batch, std::uint64_t n) {
    const auto indices = triangle_indices(batch, n);
    if (!indices) return std::nullopt;
    const auto& positions = batch.mesh->positions;
    const auto& m = batch.transform;
    std::array<std::array<float, 3>, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        // triangle_indices checks the place in the index list, not the vertex numbers stored
        // there.
        if ((*indices)[c] >= positions.size()) return std::nullopt;
        const auto& p = positions[(*indices)[c]];
        // The transform is three rows of four, with the translation last in each row.
        for (std::size_t r = 0; r < 3; ++r)
            out[c][r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
    }
    return out;
}

std::uint64_t triangle_count(const SceneBatch& batch) {
    if (!batch.mesh) return 0;
    return (batch.mesh->indices.empty() ? batch.mesh->positions.size() : batch.mesh->indices.size()) / 3;
}

std::uint64_t mesh_bytes(const SceneMesh& mesh) {
    return 12 * mesh.positions.capacity() + 12 * mesh.normals.capacity() + 8 * mesh.texture_coordinates.capacity() +
           4 * mesh.indices.capacity();
}

std::expected<Point, std::string> definition_centre(const std::vector<std::array<double, 3>>& positions) {
    // Without positions there is no centre; saying so here keeps a later renderer-range failure
    // from blaming the model's size.
    if (positions.empty()) return std::unexpected(std::string(nonfinite_position_text));
    Point low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : positions)
        for (std::size_t i = 0; i < 3; ++i) {
            // std::min and std::max would silently pass over a NaN here, so it is refused
            // explicitly.
            if (!std::isfinite(p[i])) return std::unexpected(std::string(nonfinite_position_text));
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    return Point{midpoint(low[0], high[0]), midpoint(low[1], high[1]), midpoint(low[2], high[2])};
}

std::expected<std::vector<InstanceBounds>, std::string> instance_bounds(const std::vector<SceneBatch>& batches,
                                                                        const std::function<bool()>& is_cancelled) {
    std::vector<InstanceBounds> out;
    out.reserve(batches.size());
    for (const SceneBatch& batch : batches) {
        if (is_cancelled()) return std::unexpected(std::string(preparation_canceled_text));
        // Lows come first, then highs, both inverted. A batch without a mesh keeps this empty box,
        // so entry i still belongs to batch i.
        InstanceBounds box{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        const auto& m = batch.transform;
        if (batch.mesh)
            for (const auto& p : batch.mesh->positions)
                for (std::size_t r = 0; r < 3; ++r) {
                    const float placed = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
                    // Just this axis is skipped; the vertex's other coordinates still widen the
                    // box.
                    if (std::isnan(placed)) continue;
                    box[r] = std::min<double>(box[r], placed);
                    box[3 + r] = std::max<double>(box[3 + r], placed);
                }
        out.push_back(box);
    }
    return out;
}

// The pointer refers into zones.outlines and lives no longer than that entry.
const OutlinePoints* zone_outline(const SceneZones& zones, const ModelGuid& definition, const PartIdentity& part) {
    const auto found = zones.outlines.find({definition, part});
    return found == zones.outlines.end() ? nullptr : &found->second;
}

}  // namespace scene

}  // namespace korvel_app::model

#include "korvel_app/model/normals.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "korvel_base/result.hpp"

namespace korvel_app::model::normals {

namespace {

// Grows a full buffer by doubling, so that the allocator's refusal is seen here rather than as an
// exception out of push_back.
template <class T>
std::expected<void, std::string> make_room(std::vector<T>& buffer) {
    if (buffer.size() < buffer.capacity()) return {};
    try {
        buffer.reserve(std::max<std::size_t>(4, buffer.size() * 2));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

}  // namespace

std::expected<std::uint32_t, std::string> next_vertex_index(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(std::string(index_conversion_text));
    return static_cast<std::uint32_t>(count);
}

std::expected<std::uint32_t, std::string> push_vertex(MeshBuffers& mesh, const std::array<float, 3>& position,
                                                      const std::array<float, 3>& normal,
                                                      const std::optional<std::array<float, 2>>& texture_coordinate) {
    const auto index = TRY(next_vertex_index(mesh.positions.size()));
    TRY(make_room(mesh.positions));
    TRY(make_room(mesh.normals));
    if (texture_coordinate) TRY(make_room(mesh.texture_coordinates));
    mesh.positions.push_back(position);
    mesh.normals.push_back(normal);
    if (texture_coordinate) mesh.texture_coordinates.push_back(*texture_coordinate);
    return index;
}

std::expected<void, std::string> prepare_by_material(MeshBuffers& mesh, std::span<const MaterialRange> ranges,
                                                     std::uint64_t total, const PrepareSpan& prepare) {
    if (ranges.empty()) return prepare(mesh, 0, total, std::nullopt);
    std::uint64_t end = 0;
    for (const MaterialRange& range : ranges) {
        std::uint64_t range_end = 0;
        if (range.first < end || __builtin_add_overflow(range.first, range.count, &range_end) || range_end > total)
            return std::unexpected(std::string(invalid_range_text));
        TRY(prepare(mesh, end, range.first, std::nullopt));
        TRY(prepare(mesh, range.first, range_end, range.material));
        end = range_end;
    }
    return prepare(mesh, end, total, std::nullopt);
}

}  // namespace korvel_app::model::normals

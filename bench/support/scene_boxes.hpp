#pragma once
// The boxes the benchmarks build their generated scenes and collision worlds from, and the
// identities they give them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "korvel_app/model/scene.hpp"

namespace bench_boxes {

// A box of half-extents `half` centred on the origin: six faces of (grid + 1)² vertices with the
// face's outward normal, two triangles a grid cell.
inline std::shared_ptr<korvel_app::model::scene::SceneMesh> box(const std::array<float, 3>& half, std::size_t grid) {
    auto mesh = std::make_shared<korvel_app::model::scene::SceneMesh>();
    const std::size_t side = grid + 1;
    mesh->positions.reserve(6 * side * side);
    mesh->normals.reserve(6 * side * side);
    mesh->indices.reserve(6 * grid * grid * 6);
    for (std::size_t axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            const std::size_t u = (axis + 1) % 3, v = (axis + 2) % 3;
            const auto first = static_cast<std::uint32_t>(mesh->positions.size());
            for (std::size_t j = 0; j < side; ++j)
                for (std::size_t i = 0; i < side; ++i) {
                    std::array<float, 3> p{};
                    p[axis] = sign * half[axis];
                    p[u] = (2.0f * static_cast<float>(i) / static_cast<float>(grid) - 1.0f) * half[u];
                    p[v] = (2.0f * static_cast<float>(j) / static_cast<float>(grid) - 1.0f) * half[v];
                    std::array<float, 3> n{};
                    n[axis] = sign;
                    mesh->positions.push_back(p);
                    mesh->normals.push_back(n);
                }
            for (std::size_t j = 0; j < grid; ++j)
                for (std::size_t i = 0; i < grid; ++i) {
                    const auto a = first + static_cast<std::uint32_t>(j * side + i);
                    const auto b = a + 1, c = a + static_cast<std::uint32_t>(side), d = c + 1;
                    // Counter-clockwise seen from outside.
                    if (sign > 0) mesh->indices.insert(mesh->indices.end(), {a, b, d, a, d, c});
                    else mesh->indices.insert(mesh->indices.end(), {a, d, b, a, c, d});
                }
        }
    return mesh;
}

// Appends a closed box from `lo` to `hi` as eight corners and twelve triangles, counter-clockwise
// seen from outside, without normals.
inline void add_box(korvel_app::model::scene::SceneMesh& mesh, std::array<float, 3> lo, std::array<float, 3> hi) {
    const std::array<float, 3> c[8] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
                                       {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 5, 4}, {0, 1, 5},
                              {1, 6, 5}, {1, 2, 6}, {2, 7, 6}, {2, 3, 7}, {3, 4, 7}, {3, 0, 4}};
    const auto first = static_cast<std::uint32_t>(mesh.positions.size());
    for (const auto& corner : c) mesh.positions.push_back(corner);
    for (const auto& f : faces)
        for (int k = 0; k < 3; ++k) mesh.indices.push_back(first + static_cast<std::uint32_t>(f[k]));
}

// An identity of `kind` (its first byte) numbered `n`.
inline korvel_app::model::scene::ModelGuid guid(std::uint32_t n, std::uint8_t kind) {
    korvel_app::model::scene::ModelGuid g;
    g.bytes.fill(0);
    g.bytes[0] = kind;
    std::memcpy(g.bytes.data() + 4, &n, sizeof n);
    return g;
}

}  // namespace bench_boxes

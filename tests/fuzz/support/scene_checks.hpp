#pragma once
// The renderer scene's promises, checked by the model fuzz targets after a scene is built: at
// most 65,536 batches, indices inside their meshes, one normal per position, renderer values that
// are finite and at most 1e12 in magnitude, and a lease of exactly the scene's measured bytes.

#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/model/scene_memory.hpp"

namespace korvel_fuzz {

inline bool renderer_value(float v) { return std::isfinite(v) && std::fabs(v) <= 1e12f; }

inline void check_scene(const korvel_app::model::scene::Scene& scene) {
    FUZZ_CHECK(scene.instances && scene.instances->size() <= korvel_app::model::scene::limits::batches);
    for (const auto& batch : *scene.instances) {
        FUZZ_CHECK(batch.mesh != nullptr);
        const auto& mesh = *batch.mesh;
        FUZZ_CHECK(mesh.normals.size() == mesh.positions.size());
        FUZZ_CHECK(mesh.texture_coordinates.empty() || mesh.texture_coordinates.size() == mesh.positions.size());
        FUZZ_CHECK(mesh.indices.size() % 3 == 0);
        for (const std::uint32_t index : mesh.indices) FUZZ_CHECK(index < mesh.positions.size());
        for (const auto& p : mesh.positions)
            for (const float v : p) FUZZ_CHECK(renderer_value(v));
        for (const auto& n : mesh.normals)
            for (const float v : n) FUZZ_CHECK(renderer_value(v));
        for (const float v : batch.transform) FUZZ_CHECK(renderer_value(v));
    }
    FUZZ_CHECK(renderer_value(scene.scale) && scene.scale >= 0.01f);
    FUZZ_CHECK(scene.lease && scene.lease->host_bytes() == *korvel_app::model::scene_memory::measure(scene));
}

}  // namespace korvel_fuzz

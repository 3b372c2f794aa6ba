#pragma once
// The section upload (`model::section::upload::sync`): every frame it classifies each model batch
// against the scene's section plane (kept whole, hidden, or clipped in the shader), dresses it
// with its standard or section material, keeps the section materials' glazing inputs current,
// applies the hidden-source mask and the zone switch, and hands the batches of the elements the
// plane really cuts to the winding-count draws.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/world.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/section/material.hpp"
#include "korvel_render/model/section/upload_count.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::section::upload {

namespace surface {
using SourceSurface = model::upload::SourceSurface;
}

inline constexpr std::string_view trace_target = "korvel_render::model::section::upload";

enum class CutClass : std::uint8_t { Standard = 0, Hidden = 1, ShaderClipped = 2 };

using Plane = std::array<float, 4>;

// A batch's axis-aligned box in its local space (the engine's bounds of its mesh).
struct Aabb {
    std::array<float, 3> centre{};
    std::array<float, 3> half{};
    bool operator==(const Aabb&) const = default;
};

// The plane test: without bounds `ShaderClipped`; with a transform M (local to world) the plane
// is taken into local space as Mᵀ·plane (not renormalised); d = plane · centre, r = the box's
// reach along the plane; with t = (|d| + r + 1)·2⁻¹⁸, d − r > t is `Standard`, d + r < −t is
// `Hidden`, anything else (NaN included) `ShaderClipped`.
CutClass classify_against_plane(const Plane& plane, const std::optional<Aabb>& bounds,
                                const std::optional<engine::Matrix>& transform);

// The glazing reflection's daylight tint at a sun altitude in degrees: night (0.13, 0.17, 0.24)
// below −8°, white from 25° up.
std::array<float, 3> daylight_tint(float altitude);

// The planar reflection's chosen plane and capture, when there are both.
struct Mirror {
    Plane plane{0, 0, 0, 0};
    engine::Handle<engine::Image> image;
};

// The world bounds of a member scene mesh: smallest and largest corner; none without a finite vertex.
using WorldBounds = std::optional<std::pair<std::array<float, 3>, std::array<float, 3>>>;
WorldBounds member_bounds(const korvel_app::model::scene::SceneBatch& member);

struct MaterialKey {
    engine::Handle<engine::StandardMaterial> standard;
    bool glazing = false;
    auto operator<=>(const MaterialKey&) const = default;
};

struct Caches {
    std::map<MemberIndex, WorldBounds> member_bounds;
};

struct SectionUploadState {
    std::optional<Plane> plane;
    std::map<MaterialKey, engine::Handle<SectionMaterial>> materials;
    Caches caches;
    std::vector<std::uint8_t> hidden;
    std::shared_ptr<const bridge::Scene> scene;
    std::uint32_t batches = 0;
    bool zones_visible = false;
    bool sky_available = false;
};

// What one run did, for the trace and for checks.
struct RunSummary {
    bool dressed = false;  // passed the change test
    std::uint64_t standard = 0, hidden = 0, shader_clipped = 0;
    std::uint64_t redressed = 0;  // batches re-dressed this run
    std::string trace;            // "Cut batches: ..."; empty when the run ended at the change test
};

// The section plane the scene asks for: its active section's, else its default one.
std::optional<Plane> current_plane(const bridge::Scene* scene);

struct Stores {
    engine::Assets<engine::StandardMaterial>& standard;
    SectionMaterials& sections;
    engine::Assets<engine::Mesh>& meshes;
};

// Resource: the winding count's side of the upload, once the count draws are installed.
struct CountSide {
    std::shared_ptr<CountDraws> side;
};

// One run over every batch (every entity with a `SourceSurface`). `count` is the winding count's
// side (none: no count draws are made); `mirror` the planar reflection's plane and capture.
RunSummary sync(const bridge::ModelBridge& bridge, Stores stores, engine::World& world, SectionUploadState& state,
                CountDraws* count, const std::optional<Mirror>& mirror);

}  // namespace korvel_render::model::section::upload

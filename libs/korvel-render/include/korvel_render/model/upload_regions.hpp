#pragma once
// Regional grouping: small opaque meshes placed by translation alone are merged into one draw per
// 16-unit cell of space and per material. The grouping is shared by the merged draws, the
// regional highlight and the section surfaces, which address the member meshes through it.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_app/model/scene.hpp"
#include "korvel_content/reservation.hpp"

namespace korvel_render::model::upload::regions {

// The grouped mesh indices of one scene; immutable once built.
struct RegionalSources {
    std::vector<std::uint64_t> members;                            // scene mesh indices, grouped
    std::vector<std::pair<std::uint64_t, std::uint64_t>> groups;   // [start, end) into `members`, in upload order
    korvel_content::reservation::Lease lease;                      // accounts for the two lists
};

// Component of a merged draw: the members it stands for.
struct Regional {
    std::shared_ptr<const RegionalSources> sources;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// ---- Building the grouping -----------------------------------------------------------------------

namespace limits {
inline constexpr std::uint64_t least_meshes = 2;
inline constexpr std::uint64_t most_meshes = 65'536;
inline constexpr std::uint64_t members = 64;      // meshes a group holds at most
inline constexpr std::uint64_t vertices = 4'096;  // and vertices
inline constexpr std::uint64_t indices = 12'288;  // and indices
inline constexpr double cell = 16.0;              // edge of a cell of space
inline constexpr std::uint64_t entry_bytes = 192; // host bytes asked per scene mesh while grouping
inline constexpr std::uint64_t base_bytes = 1'024;
}  // namespace limits

namespace texts {
inline constexpr std::string_view vertex_overflow = "Regional vertex offset overflow";
}

// One scene mesh as the grouping sorts and walks it.
struct GroupingEntry {
    std::uint8_t kind = 2;              // 0 default material, 1 a material index, 2 not mergeable
    bool coordinates = false;           // the geometry has texture coordinates
    std::uint16_t vertices = 0;         // the geometry's vertex and index counts (kinds 0 and 1)
    std::uint16_t indices = 0;
    std::uint32_t source_index = 0;     // 0 beyond the scene's list
    std::uint64_t material = 0;         // the material index (kind 1)
    std::array<double, 3> cell{};       // ⌊minimum ÷ 16⌋ per axis
    std::uint64_t mesh = 0;             // index in the scene's mesh list
};

// Whether scene mesh `mesh` may be merged: placed by translation alone, not a zone, at most 4,096
// vertices with one normal each and 1 to 12,288 indices, opaque (alpha at least 1 and, textured
// with coordinates, a texture with neither alpha flag), its box inside one cell on every axis, and
// its geometry used by no other mesh (`shared`).
bool mergeable(const korvel_app::model::scene::Scene& scene, std::size_t mesh, bool shared);

// One entry per scene mesh, in scene order; the scene must have one regional record per mesh.
std::vector<GroupingEntry> grouping_entries(const korvel_app::model::scene::Scene& scene);

// The grouping's order: unmergeable entries first by mesh, then by cell (x, y, z, each compared
// as its 64-bit pattern), kind, material, coordinates flag, source index and mesh.
bool sorts_before(const GroupingEntry& a, const GroupingEntry& b);

// The regional grouping of a scene of 2 to 65,536 meshes with one regional record each, its
// memory admitted from `ledger` before any list is made. None when a precondition fails, the
// budget refuses, every group would hold one mesh, or the lease cannot be settled.
std::shared_ptr<const RegionalSources> build_regional_sources(const korvel_app::model::scene::Scene& scene,
                                                              const korvel_content::reservation::ResourceLedger& ledger);

// The one mesh of a group: each member's positions moved by its translation, normals as they are,
// texture coordinates when any member has them (zero for one without), indices raised by the
// vertices written before. Its bytes (vertices × 32 + indices × 4) are admitted first; the
// refusal is the failure, as is "Regional vertex offset overflow".
struct MergedMesh {
    korvel_app::model::scene::SceneMesh mesh;
    korvel_content::reservation::Lease lease;
};
std::expected<MergedMesh, std::string> build_merged_mesh(const RegionalSources& sources,
                                                         std::pair<std::uint64_t, std::uint64_t> range,
                                                         const korvel_app::model::scene::Scene& scene,
                                                         const korvel_content::reservation::ResourceLedger& ledger);

}  // namespace korvel_render::model::upload::regions

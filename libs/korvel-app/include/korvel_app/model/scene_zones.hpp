#pragma once
// The zones of a model scene: the outlines of the rooms' volumes (from the source's edge lists,
// or the boundary and crease edges of their triangles), the reduction of the zone identities to
// those present among the batches, and the memory they take.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvel_app/model/scene.hpp"

namespace korvel_app::model::scene_zones {

using scene::ModelGuid;
using scene::OutlinePoints;

inline constexpr std::string_view overflow_text = "Zone outline allocation overflow";
inline constexpr std::string_view canceled_text = "Zone outline preparation canceled";
inline constexpr std::string_view invalid_vertex_text = "Invalid Zone outline vertex";

// An edge of a zone's triangles: its two points ordered by their bit patterns, with the first
// face normal seen, whether another face folds against it and whether another face shares it.
using EdgePoints = std::array<std::array<double, 3>, 2>;
struct EdgeFaces {
    std::array<double, 3> normal{};
    bool crease = false;
    bool shared = false;
};
struct EdgeOrder {
    bool operator()(const EdgePoints& a, const EdgePoints& b) const;
};
using EdgeMap = std::map<EdgePoints, EdgeFaces, EdgeOrder>;

// The points of every unshared or creased edge in key order, relative to `centre`; a range
// failure stops the walk and lands in `failure`.
OutlinePoints collect_edge_outline(EdgeMap edges, const std::array<double, 3>& centre,
                                   std::optional<std::string>& failure);
// The points of each index pair in order, relative to `centre`; an index outside the positions
// stops with the invalid-vertex text in `failure`.
OutlinePoints collect_pair_outline(const std::vector<std::array<double, 3>>& positions,
                                   const std::array<double, 3>& centre,
                                   const std::vector<std::array<std::uint32_t, 2>>& pairs,
                                   std::optional<std::string>& failure);

// The definitions placed by a placement whose identity is a zone identity.
std::set<std::uint64_t> collect_zone_definitions(const std::vector<korvel_vuve::model::ModelInstance>& placements,
                                                 const std::set<ModelGuid>& zones);
// The batch element identities that are in `identities`.
std::set<ModelGuid> collect_present_identities(const std::vector<scene::SceneBatch>& batches,
                                               const std::set<ModelGuid>& identities);

// The bytes the zone outlines may take; 0 without rooms.
std::expected<std::uint64_t, std::string> estimate(const korvel_vuve::model::ResidentModel& model);

// The outlines of the model's zone definitions, keyed by (definition identity, part identity).
std::expected<std::map<scene::ZoneOutlineKey, OutlinePoints>, std::string> build_outlines(
    const korvel_vuve::model::ResidentModel& model, const std::function<bool()>& is_cancelled);

// Keeps the zone identities that batches carry and sets the all-zones flag.
void retain_present(scene::SceneZones& zones, const std::vector<scene::SceneBatch>& batches);

// The outline of a zone batch: only the first mesh of its definition carries it.
const OutlinePoints* outline_for(const scene::SceneZones& zones, const scene::SceneBatch& batch);

// The bytes the zones hold.
std::expected<std::uint64_t, std::string> memory_bytes(const scene::SceneZones& zones);

}  // namespace korvel_app::model::scene_zones

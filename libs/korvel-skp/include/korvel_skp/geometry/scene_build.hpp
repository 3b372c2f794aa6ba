#pragma once
// A .skp file becomes one scene: the file read within its budget, the model decoded and
// prepared behind a fault guard, then materials and textures, meshes with stable ids, the
// placement walk (an explicit stack: world transforms, elements, layer and hidden-instance
// visibility groups, bounds), sheared placements baked into copies and the element table.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/error.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/prepare/hierarchy.hpp"
#include "korvel_skp/scene.hpp"
#include "korvel_skp/source.hpp"
#include "korvel_skp/zip.hpp"

namespace korvel_skp::geometry {

namespace limits {
inline constexpr std::uint64_t cancel_every_nodes = 4096;
}  // namespace limits

namespace texts {
inline constexpr std::string_view loose_edges = "SketchUp loose edges and curves are not shown";
inline constexpr std::string_view grey_colour = "SketchUp material color is not finite; using neutral gray";
inline constexpr std::string_view geometry = "SketchUp geometry: ";
}  // namespace texts

// What the guarded reading hands the scene build: the hierarchy and everything else the scene
// carries from the decoded model, which is dropped before the scene is assembled.
struct SkpPreparedModel {
    prepare::hierarchy::SkpHierarchy hierarchy;
    SkpVisibility visibility;  // the layer list and the saved scenes' visibility
    std::expected<ViewCamera, std::string> camera = std::unexpected(std::string());
    SkpGeoBlock geo;
    std::vector<std::string> warnings;
    std::array<std::uint8_t, 10> decoded_settings{};
    std::vector<SkpSceneEnvironment> environments;
    std::vector<SkpSavedView> saved_views;
    std::vector<SkpScenePlane> planes;
};

// The decoded model prepared for the scene; no fault of the decoder or of the preparation
// escapes (it becomes "SketchUp reader stopped unexpectedly: …").
std::expected<SkpPreparedModel, SkpFailure> read_model_guarded(const SkpHeader& header, const SkpBudgets& budgets,
                                                               const SkpCancel& cancel);

// The parts of the prepared model that come straight from the decoded model (everything but the
// hierarchy).
SkpPreparedModel prepare_from_decoded(const decode::DecodedModel& model);

// Everything after the reading: materials, meshes, the placement walk, sheared copies and the
// element table.
std::expected<SkpScene, SkpFailure> assemble_scene(SkpPreparedModel prepared, const SkpBudgets& budgets, const SkpCancel& cancel);

std::expected<SkpScene, SkpFailure> build_scene(const SkpSource& source, const SkpBudgets& budgets, const SkpCancel& cancel);

// Visibility groups: group 0 is the empty group; equal (layers, hidden) pairs share an index.
struct VisibilityBuilder {
    std::vector<SkpVisibilityGroup> groups;
    std::map<std::pair<std::vector<std::uint64_t>, std::vector<std::pair<std::uint8_t, std::uint64_t>>>, std::uint32_t> known;
    std::array<std::set<std::uint64_t>, 2> hidden;
};
VisibilityBuilder new_visibility_builder();
std::uint32_t intern_visibility_group(VisibilityBuilder& builder, const std::vector<std::uint64_t>& layers,
                                      const std::vector<std::pair<std::uint8_t, std::uint64_t>>& hidden);
void note_hidden_instance(VisibilityBuilder& builder, std::uint8_t kind, std::uint64_t persistent_id);
void install_visibility(SkpVisibility& visibility, VisibilityBuilder&& builder);

}  // namespace korvel_skp::geometry

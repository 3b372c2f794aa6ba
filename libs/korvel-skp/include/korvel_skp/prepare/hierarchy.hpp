#pragma once
// The decoded model as the tree the scene build walks: a root node, one node per included
// component instance down through the definitions, group nodes for faces on a layer or faces
// that saved scenes can hide, the meshes those nodes name (one per definition, effective
// material and face group, shared by every node that needs it), the prepared materials, the
// texture images and whether loose edges were met. Nesting (256), expanded instances, nodes
// and placements are bounded before and while the tree is made.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvel_skp/appearance.hpp"
#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/error.hpp"
#include "korvel_skp/geometry/meshes.hpp"
#include "korvel_skp/scene.hpp"
#include "korvel_skp/source.hpp"

namespace korvel_skp::prepare::hierarchy {

namespace limits {
inline constexpr std::uint64_t nesting = 256;
inline constexpr std::uint64_t expanded_instances = 50'000'000;
}  // namespace limits

// How saved scenes may hide a node: kind 0 a face group ("hidden geometry"), kind 1 an instance
// ("hidden objects").
struct SkpVisibilityTag {
    std::uint8_t kind = 0;
    std::uint64_t persistent_id = 0;
    bool hidden = false;
    std::strong_ordering operator<=>(const SkpVisibilityTag& other) const;
    bool operator==(const SkpVisibilityTag&) const = default;
};

struct GroupLayer {
    std::string name;
    std::int64_t number = 0;
    auto operator<=>(const GroupLayer&) const = default;
};

// The faces of a definition that form one mesh: by layer (none: the definition's own layer),
// then by visibility.
struct SkpGroupKey {
    std::optional<GroupLayer> layer;
    std::optional<SkpVisibilityTag> visibility;
    auto operator<=>(const SkpGroupKey&) const = default;
};

struct SkpNode {
    std::optional<std::uint64_t> definition;
    std::optional<SkpVisibilityTag> visibility;
    std::string name;
    std::string definition_name;
    std::string layer;
    std::string guid;
    std::vector<SkpNode> children;
    std::optional<std::string> material_name;
    std::optional<std::string> mesh;
    Transform transform = identity_transform;  // translation in metres
    std::map<std::string, std::string> attributes;
    AttributeDictionaries dictionaries;
    bool geometry_group = false;
    bool nameless = false;
};

// A definition's mesh, made once: metres and unit normals at single precision (the scene widens
// them), and texture coordinates as (u, 1 - v), triangles and face runs as the scene takes them.
// Each primitive's triangles count from its own first vertex; the face runs count from the
// mesh's first triangle.
using Float3 = std::array<float, 3>;
struct SkpMeshLists {
    std::vector<Float3> positions;
    std::vector<Float3> normals;  // one per position
    std::vector<std::array<float, 2>> uvs;  // one per position
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<SkpFaceRun> face_runs;
};

// One material's part of a definition's mesh: its stretches of the lists.
struct SkpPrimitive {
    std::uint64_t first_vertex = 0;
    std::uint64_t vertex_count = 0;
    std::uint64_t first_triangle = 0;
    std::uint64_t triangle_count = 0;
    std::uint64_t material = 0;
};

struct SkpPreparedDefinition {
    std::uint64_t scope = 0;  // 1 a component definition, 0 the model's root
    std::int64_t number = 0;
    std::string mesh_name;
    std::string definition_name;
    std::string label;
    SkpMeshLists lists;
    std::vector<SkpPrimitive> primitives;
};

struct SkpPreparedMaterial {
    std::optional<std::uint64_t> texture;
    std::array<double, 4> color{};
    std::optional<float> roughness;
    std::optional<float> metalness;
    std::optional<float> third;
    bool double_sided = false;
};

struct SkpHierarchy {
    SkpNode root;
    std::vector<SkpPreparedDefinition> definitions;
    std::vector<SkpPreparedMaterial> materials;
    std::vector<SkpTextureImage> textures;
    bool loose_edges = false;
};

struct HierarchyContext {
    SkpCancel cancel;
    std::uint64_t vertices = 16'777'216;
    std::uint64_t placements = 1'000'000;
    std::uint64_t placement_nodes = 1'000'000;
    // The most threads the meshes may be built on, the caller's included (`SkpBudgets::threads`):
    // 1 builds each where the walk first needs it, on the caller's thread; 0 lets the call choose.
    std::uint32_t threads = 0;
};

struct SceneFilter {
    std::set<std::uint64_t> hidden_ids;
    bool any_hidden_geometry = false;
    bool any_hidden_objects = false;
};

using Faces = std::vector<const decode::DecodedFace*>;
using GroupMap = std::map<SkpGroupKey, Faces>;  // each group's faces in number order, as the meshes take them
using Scoped = std::pair<std::uint64_t, std::int64_t>;  // (scope, definition number)
using MeshCacheKey = std::tuple<std::uint64_t, std::int64_t, std::optional<std::uint64_t>, SkpGroupKey>;

// Hashes of the working state's keys: the caches are asked once per placement.
struct ScopedHash {
    std::size_t operator()(const Scoped& s) const noexcept;
};
struct MeshCacheHash {
    std::size_t operator()(const MeshCacheKey& k) const noexcept;
};

// The validation pass: (expanded count, depth) of a list, or the first limit it breaks.
struct Expansion {
    std::uint64_t count = 0;
    std::uint64_t depth = 0;
};

// What one call of `build_hierarchy` knows of a component definition, found once for each
// placement: the definition, its face groups once made, whether its edges were examined, the
// validation pass's result and whether that pass is inside it, and the meshes of its own faces
// (the empty group key) by material, the first few of them (the others are in `mesh_cache`).
struct DefinitionState {
    static constexpr std::size_t own_meshes_kept = 8;
    const decode::DefinitionRecord* record = nullptr;
    const GroupMap* groups = nullptr;
    bool edges_examined = false;
    bool on_path = false;
    std::optional<Expansion> expansion;
    std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::size_t>>> own_meshes;
};

// The meshes made ahead of the walk on several threads, which the walk takes in its place (defined
// where they are made).
struct PlannedMeshes;

// The working state of one call of `build_hierarchy`.
struct HierarchyBuilder {
    const decode::DecodedModel& model;
    std::vector<SkpPreparedDefinition> definitions;
    std::vector<SkpPreparedMaterial> materials;
    bool loose_edges = false;
    SkpTextureTable textures;
    geometry::VertexTable vertex_table;
    std::map<geometry::SkpMeshKey, std::uint64_t> material_index;
    std::unordered_map<Scoped, GroupMap, ScopedHash> group_cache;  // entries stay where they are
    std::unordered_map<MeshCacheKey, std::optional<std::size_t>, MeshCacheHash> mesh_cache;
    std::unordered_set<Scoped, ScopedHash> edges_examined;
    std::unordered_map<std::uint64_t, std::size_t> definition_index;  // number: place in `states`
    std::vector<DefinitionState> states;
    SceneFilter filter;
    Rgba front_colour{136, 136, 136, 255};
    Rgba back_colour{136, 136, 136, 255};
    std::uint64_t placements = 0;
    std::uint64_t placement_nodes = 0;
    std::uint64_t vertices = 0;
    SkpCancel cancel;
    // The meshes made ahead, when they were: `place_mesh` takes a mesh from here before it builds one.
    PlannedMeshes* planned = nullptr;
};

using Result = std::expected<void, SkpErrorPtr>;

std::expected<SkpHierarchy, SkpErrorPtr> build_hierarchy(const decode::DecodedModel& model, const HierarchyContext& context);

// The validation pass's path: how many definitions it is inside (each marks itself on the path
// and keeps its result in its state).
struct ExpansionMemo {
    std::uint64_t depth = 0;
};
std::expected<Expansion, SkpErrorPtr> expand_instances(HierarchyBuilder& builder, const std::vector<decode::InstanceRecord>& list,
                                                       bool top_level, std::uint64_t limit, ExpansionMemo& memo);
std::expected<std::vector<SkpNode>, SkpErrorPtr> expand_placements(HierarchyBuilder& builder,
                                                                   const std::vector<decode::InstanceRecord>& list,
                                                                   const std::string& inherited_layer,
                                                                   std::optional<std::uint64_t> inherited_material, bool top_level);
// `state` is the component definition's (none for the root): its caches are asked first.
Result add_group_nodes(HierarchyBuilder& builder, const decode::DefinitionRecord& definition, Scoped scoped,
                       std::optional<std::uint64_t> material, std::vector<SkpNode>& nodes, DefinitionState* state = nullptr);
std::expected<const GroupMap*, SkpErrorPtr> group_faces(HierarchyBuilder& builder, const decode::DefinitionRecord& definition,
                                                        Scoped scoped, DefinitionState* state = nullptr);
std::expected<std::optional<std::string>, SkpErrorPtr> place_mesh(HierarchyBuilder& builder, const decode::DefinitionRecord& definition,
                                                                  Scoped scoped, std::optional<std::uint64_t> material,
                                                                  const SkpGroupKey& key, DefinitionState* state = nullptr);
std::expected<std::optional<std::string>, SkpErrorPtr> take_placement(HierarchyBuilder& builder, std::size_t index);
Result detect_loose_edges(HierarchyBuilder& builder, const decode::DefinitionRecord& definition, Scoped scoped,
                          DefinitionState* state = nullptr);
SkpHierarchy finish_hierarchy(HierarchyBuilder& builder, SkpNode root);

// "Some(12):None" for definition 12 without material; the root with material 3 is "None:Some(3)".
std::string definition_label(std::optional<std::int64_t> definition, std::optional<std::uint64_t> material);

// A readable label from the instance's other dictionaries (not "SU_InstanceSet" or
// "dynamic_attributes"): the first non-empty "name", "label" or "code", dictionaries in name order.
std::optional<std::string> attribute_label(const decode::InstanceRecord& instance);
// The instance's layer: the default for an empty reference, the named layer for a layer number
// (the default when there is none), the text itself when it is not a number.
std::string layer_name(const decode::DecodedModel& model, const decode::InstanceRecord& instance, const std::string& default_name);
// "Group" or "Component", digits, "#", one or more digits: the names the editor makes up.
bool is_generated_name(std::string_view name);

}  // namespace korvel_skp::prepare::hierarchy

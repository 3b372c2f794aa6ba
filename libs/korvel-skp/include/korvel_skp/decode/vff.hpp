#pragma once
// The walkers that turn the record trees of a packaged model into decoded content: entities
// (vertices, edges, faces, guides, arcs, planes, instances), definitions, the layer and material
// name tables, the model's dictionaries, cameras and scenes.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/decode/vff/records.hpp"

namespace korvel_skp::decode::vff {

// A checked run of records, read in place.
using Nodes = RecordRun;

// The first record of a type in depth-first pre-order, or nothing.
std::optional<VffNode> find_first(Nodes nodes, std::uint16_t type);
std::optional<VffNode> find_first(Nodes nodes, std::string_view tag);
void collect_tagged(Nodes nodes, std::uint16_t type, std::vector<VffNode>& out);

// A payload of 1 to 8 bytes as a number; nothing for an empty one; more fails ("varint exceeds
// 64 bits", Overflow).
DecodeResult<std::optional<std::uint64_t>> integer_payload(Bytes payload);
// Its failure.
[[gnu::cold]] DecodeError integer_overflow();
// The identifier of a record from its 1500 > 1502 or 1502 children, searched depth first.
DecodeResult<std::optional<std::uint64_t>> entity_id(const VffNode& record);

// The little-endian number of 0 to 8 bytes at `at`, the common widths in one load.
[[gnu::always_inline]] inline std::uint64_t number_at(const std::uint8_t* at, std::uint64_t n) {
    switch (n) {
    case 1: return at[0];
    case 2: return korvel_base::bytes::le16(Bytes(at, 2), 0);
    case 4: return korvel_base::bytes::le32(Bytes(at, 4), 0);
    case 8: return korvel_base::bytes::le64(Bytes(at, 8), 0);
    default: return korvel_base::bytes::le_uint(Bytes(at, n));
    }
}

[[gnu::always_inline]] inline DecodeResult<std::optional<std::uint64_t>> integer_payload(Bytes payload) {
    if (payload.empty()) return std::optional<std::uint64_t>{};
    if (payload.size() > 8) [[unlikely]]
        return std::unexpected(integer_overflow());
    return std::optional<std::uint64_t>(number_at(payload.data(), payload.size()));
}

DecodeResult<void> walk_entities(Nodes records, EntitySet& set);
DecodeResult<void> read_face(const VffNode& record, EntitySet& set);
DecodeResult<std::optional<EdgeUse>> read_edge_use(Bytes payload);
struct Display {
    std::string layer_ref_text;
    bool flag2003 = false;
};
DecodeResult<Display> read_display(Nodes children);
std::optional<std::array<double, 9>> read_frame(Bytes payload, std::uint16_t type);

// Each walks a tree, its root included.
DecodeResult<void> walk_definitions(const VffNode& tree, std::map<std::uint64_t, DefinitionRecord>& definitions);
DecodeResult<void> walk_layers(const VffNode& tree, std::map<std::uint64_t, std::string>& layer_names,
                               std::map<std::string, bool>& layer_flags);
DecodeResult<void> walk_material_names(const VffNode& tree, std::map<std::uint64_t, std::string>& material_names);
// The tables the three walks above fill, and the first 519 record in pre-order (left as it is
// once set), read from one tree in a single pass over the tree's own record and `marks`: the
// records below it of `table_types`, as the tree's check gave them. A failure is the one the
// three walks, run one after another, would report.
extern const records::TypeSet table_types;
struct TableTargets {
    std::map<std::uint64_t, std::string>& layer_names;
    std::map<std::string, bool>& layer_flags;
    std::map<std::uint64_t, std::string>& material_names;
    std::map<std::uint64_t, DefinitionRecord>& definitions;
    std::optional<VffNode> first_scene;
};
DecodeResult<void> walk_tables(const VffNode& tree, std::span<const std::uint8_t* const> marks, TableTargets& targets);
void read_model_dictionaries(const VffNode& record, AttributeDictionaries& dictionaries);

struct SceneCamera {
    std::optional<Point3> eye, target, up;
    double field_of_view = 35.0;
    double extent = 0;
    bool orthographic = false;
};
SceneCamera read_camera(Bytes payload);
// The scenes of the model's 519 record, in file order.
std::vector<ScenePage> read_scenes(const VffNode* record);
// A scene's id list: items of one length byte (1 to 8) and that many little-endian bytes.
std::vector<std::uint64_t> read_id_list(Bytes payload);

}  // namespace korvel_skp::decode::vff

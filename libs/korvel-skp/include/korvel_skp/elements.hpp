#pragma once
// Elements of a SketchUp model: the stable id of each (from its guid, or hashed), the catalogue
// of their texts and attribute groups with the number of placements of their definition, kept
// within fixed text budgets; and the camera of a saved view.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/prepare/hierarchy.hpp"
#include "korvel_skp/scene.hpp"

namespace korvel_skp::elements {

namespace limits {
inline constexpr std::size_t group_entries = 256;
inline constexpr std::size_t value_bytes = 4096;
inline constexpr std::uint64_t attribute_bytes = 8'388'608;
}  // namespace limits

namespace texts {
inline constexpr std::string_view no_camera = "SketchUp view has no saved camera";
inline constexpr std::string_view no_direction = "SketchUp saved view has no usable direction";
}  // namespace texts

// The 16 bytes a guid spells (dashes and braces skipped, 32 hexadecimal digits), else the
// hashed id "guid" over the text.
SkpId element_guid(std::string_view guid);
// FNV-1a over 128 bits: the label, one 0 byte, then the parts one after the other.
SkpId hash_id(std::string_view label, std::span<const std::span<const std::uint8_t>> parts);

inline ElementKey key_of(const SkpId& id) { return id.bytes(); }

// The elements of one scene while it is built.
struct ElementCatalogue {
    std::uint64_t attribute_bytes = 0;
    bool truncated = false;
    std::map<ElementKey, ElementRecord> elements;
    std::map<std::uint64_t, std::uint64_t> placements_per_definition;
    std::map<ElementKey, std::uint64_t> definition_of;
};

// Registers the node under `id` unless an element of that id is known already.
void read_elements(ElementCatalogue& catalogue, const SkpId& id, const prepare::hierarchy::SkpNode& node, bool root);

// The finished table: every element's placement count from its definition's count (at least
// 1); the counting maps are released.
SkpElements count_placements(ElementCatalogue&& catalogue);

// The camera of a saved view in metres with a unit direction, or why there is none.
std::expected<ViewCamera, std::string_view> saved_view_camera(const std::optional<decode::ModelCamera>& camera);

}  // namespace korvel_skp::elements

#pragma once
// Objects of the older format turned into the decoded model's records (the same records packaged
// models give), the assembly of an entity list into an entity set, and the road that decodes an
// older file as a whole.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvel_skp/decode/legacy/types.hpp"
#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"

namespace korvel_skp::decode::legacy {

// What the converters read besides the object: the archive's slots, and the model's table of
// material names, which the faces' materials are entered into.
struct Conversion {
    const LegacyArchive& archive;
    std::map<std::uint64_t, std::string>& material_names;
    // The last two face materials entered by this conversion and their references: what a slot
    // holds, and so a material's name, does not change while the archive is converted, so that
    // entering one again would change nothing.
    struct Entered {
        std::uint32_t material = 0;
        std::optional<std::uint64_t> reference;
    };
    mutable std::array<std::optional<Entered>, 2> entered{};
};

// The decimal text of a layer number; 0 gives the empty text.
std::string decimal_i32(std::int32_t value);
// The vertex slot of an edge end (nothing when negative); its point joins `vertices` when the
// archive holds one under it.
std::optional<std::uint64_t> resolve_vertex(EntitySet& set, const LegacyArchive& archive, std::int64_t slot);

void assemble_edge(EntitySet& set, std::int64_t slot, const LegacyObject& edge, const LegacyArchive& archive);
DecodedFace assemble_face(EntitySet& set, const LegacyObject& face, const Conversion& conversion);
// An image or a component instance; `id` is left absent and `offset` 0 for the caller.
InstanceRecord assemble_instance(const LegacyObject& object, const LegacyArchive& archive);
LinearDimension assemble_dimension(const LegacyObject& object, const LegacyArchive& archive);
AttributeDictionaries attribute_dictionaries(std::optional<std::uint64_t> container, const LegacyArchive& archive);
MaterialRecord assemble_material(const LegacyObject& object, const LegacyArchive& archive);

// Converts one entity list into `set` by each object's kind, asking `cancel` before every entry.
DecodeResult<void> assemble_entities(EntitySet& set, const std::vector<ObjectRef>& entities, const Conversion& conversion,
                                     const std::function<bool()>& cancel);

namespace texts {
inline constexpr std::string_view major_out_of_range = "Legacy major version out of range";
inline constexpr std::string_view walk_failed = "legacy .skp parse failed";
inline constexpr std::string_view assembly_failed = "legacy document assembly failed";
}  // namespace texts

// The road of an older file: the archive walked, its records converted, its pages read or
// recovered. Only the budget's cancel check is used.
std::expected<DecodedModel, SkpErrorPtr> decode_legacy(const SkpHeader& header, zip::ExtractionBudget& budget);

}  // namespace korvel_skp::decode::legacy

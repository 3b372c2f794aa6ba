#pragma once
// The project's answers about its 3D model occurrences: the member of a model's metadata
// package, the GUIDs of the element documents in it, and one element's properties.

#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/metadata/properties.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::project {

namespace limits {
inline constexpr std::size_t element_guids = 1'000'000;
inline constexpr std::size_t element_scan_poll = 4'096;
inline constexpr std::uint64_t element_document_bytes = 65'536;
}  // namespace limits

// The member index of the model's metadata package: Missing "Missing model occurrence",
// Unsupported "Not a model occurrence", or "Model metadata unavailable or ambiguous" (Missing
// when the model names no package, Ambiguous when it names several). The file is checked first.
VuveResult<std::size_t> model_metadata_index(const VuveProject& project, std::uint64_t row);

// The member index of the model's metadata package when its element documents can be listed: the
// failures of `model_metadata_index`, the catalog's Unsupported "model MDP does not have the
// expected BXPK signature; payload not validated" for a member that is no package, or the problem
// the container kept on a package it could not read (such as ResourceLimit "BXPK index resource
// limit exceeded"); the last two name the package's member.
VuveResult<std::size_t> element_package(const VuveProject& project, std::uint64_t row);
// The last two of these failures for the member of a metadata package; none when its documents
// can be listed.
std::optional<VuveError> unlisted_package(const BxpkMember& package);

// The GUIDs of the element documents directly in the model's package, in member order; at most
// 1,000,000, after which the list is marked incomplete. A package whose documents cannot be
// listed fails as `element_package` does.
struct ElementGuids {
    std::vector<Guid> guids;
    bool complete = true;
    bool operator==(const ElementGuids&) const = default;
};
VuveResult<ElementGuids> element_metadata_guids(const VuveProject& project, std::uint64_t row,
                                                const CancelProbe& cancel);

// The properties of `element` from its document in the model's package (found through
// `element_package`); failures after the document is found name its member.
VuveResult<metadata::ElementProperties> read_element_metadata(const VuveProject& project, std::uint64_t row,
                                                              const Guid& element, const CancelProbe& cancel);

}  // namespace korvel_vuve::project

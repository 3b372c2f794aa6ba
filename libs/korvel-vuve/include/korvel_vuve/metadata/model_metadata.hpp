#pragma once
// The metadata documents of published 3D models. Every model has a nested package of small XML
// documents (its `mdp` member), one per published item, named after the item's GUID with the
// extension .xml: the model's own document (view settings, publication fields, environment,
// bounds, home camera) and one per element. This module finds such a document for a GUID, with
// a per-project index of each package built once, reads a model's own document and its
// publication fields, and finds which models publish an element.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/metadata/layouts.hpp"
#include "korvel_vuve/metadata/publication.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/project/models.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

namespace limits {
inline constexpr std::uint64_t occurrence_metadata_bytes = 1'048'576;
inline constexpr std::size_t renovation_filter_chars = 1'024;
}  // namespace limits

using GuidMemberIndex = VuveProject::GuidMemberIndex;

// The GUID a metadata member is named after: a name whose first "." begins the ending ".xml" (in
// any letter case) and whose stem is a GUID in text form; none for any other name.
std::optional<Guid> metadata_member_guid(std::string_view name);

// The members whose path is `prefix` followed by one segment named after a GUID, by GUID in
// member order. Never fails; other members are skipped.
GuidMemberIndex model_metadata_index(std::span<const BxpkMember> members, std::span<const std::string> prefix);

// The index of the folder `folder` kept in `cache` under `key`, built on the first request.
const GuidMemberIndex& xml_members_by_guid(VuveProject::MetadataFolders& cache, std::optional<std::size_t> key,
                                           std::span<const BxpkMember> members, std::span<const std::string> folder);

// The member of `package` (an `mdp` member's index, or the top level when none) named after
// `guid`: Missing "Missing model metadata XML for GUID", Ambiguous "Ambiguous model metadata XML
// for GUID" when several are, the GUID in lower case.
VuveResult<std::size_t> model_metadata(const VuveDocument& document, std::optional<std::size_t> package,
                                       const Guid& guid);

// The member index of the 3D model's metadata package.
inline VuveResult<std::size_t> model_package_member(const VuveDocument& document, std::uint64_t occurrence) {
    return project::model_metadata_index(document, occurrence);
}

// A model's own metadata document, read under 1 MiB, with its member's path.
struct OccurrenceMetadata {
    source::Bytes bytes;
    std::vector<std::string> path;
    bool operator==(const OccurrenceMetadata&) const = default;
};
VuveResult<OccurrenceMetadata> occurrence_metadata(const VuveDocument& document, std::uint64_t occurrence);

// The member holding the model's own metadata: in its package, or at the top level when the
// model names none.
VuveResult<std::size_t> publication_member(const VuveDocument& document, std::uint64_t occurrence);

// The publishing indices of the 3D models whose package holds a document for `element`, in
// catalog order, and the failures of the models skipped because their packages' documents cannot
// be listed (`project::element_package`), one per such model in catalog order. A model where the
// element is ambiguous is skipped; the ambiguity is reported only when no model has the element
// and none was skipped, and Missing when besides no model was ambiguous. With a model skipped,
// the list may be empty: the element may be published where it could not be looked for.
struct ElementModels {
    std::vector<std::uint64_t> models;
    std::vector<VuveError> unavailable;
    bool operator==(const ElementModels&) const = default;
};
VuveResult<ElementModels> find_element_models(const VuveDocument& document, const Guid& element,
                                                           const CancelProbe& cancel);

// A model's publication fields: from its own metadata document in a package, from the legacy
// model's "Metadata.xml" in a bare legacy file; a container's binary fields are refused.
VuveResult<Publication> read_publication_entries(const VuveDocument& document, std::uint64_t occurrence);

// The view settings of an occurrence: a sheet's layout gives its summary (name, number,
// revision and drawing scales), a model only its renovation filter; the rest stays absent.
struct ViewSettings {
    std::optional<std::string> renovation_filter;  // at most 1,024 characters
    SheetSummary sheet;
    bool operator==(const ViewSettings&) const = default;
};
VuveResult<ViewSettings> read_view_settings(const VuveDocument& document, std::uint64_t occurrence);

// `renovationFilter`, trimmed; empty, missing or longer than 1,024 characters gives none.
std::optional<std::string> renovation_filter(xml::Node element);

// The failure with its path replaced by `path`.
VuveError attach_member_path(VuveError failure, const std::vector<std::string>& path);

}  // namespace korvel_vuve::metadata

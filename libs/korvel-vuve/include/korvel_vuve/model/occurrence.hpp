#pragma once
// A 3D model occurrence as the model loaders see it: the project opened for model work, the
// member that holds the occurrence's geometry as the catalog chose it, the surroundings its
// metadata document publishes (home view, background, sun) and the rooms and element classes of
// its element metadata documents.
//
// Every operation takes the project and a zero-based publishing index. A project is used by one
// thread at a time: the metadata readers fill its lookup caches in place.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/metadata/model_descriptor.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/model/resident.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::model {

namespace limits {
// The element metadata scan: documents above this are skipped, and all read together stay within
// the budget.
inline constexpr std::uint64_t element_document_bytes = 65'536;
inline constexpr std::uint64_t element_scan_bytes = 67'108'864;  // 64 MiB
}  // namespace limits

inline constexpr std::string_view scan_canceled_text = "Element metadata scan canceled";
inline constexpr std::string_view environment_unavailable_prefix = "Environment unavailable: ";
// The model note of a model loaded without its element metadata, before the failure's text.
inline constexpr std::string_view element_metadata_unavailable_prefix = "Element metadata unavailable: ";

// Recognises the source by its bytes and reads its catalog; the project then owns the source.
VuveResult<VuveProject> open_project(std::shared_ptr<const source::ByteSource> source);

// Where an occurrence's geometry is stored.
struct ModelSource {
    bool legacy = false;  // the legacy model file, else SDA geometry
    const BxpkMember* member = nullptr;
};

// Asks the probe first (Cancelled "Model loading canceled") and checks the file; then the entry
// at `occurrence` must be a 3D model whose geometry choice names one member.
VuveResult<ModelSource> find_occurrence(const VuveDocument& document, std::uint64_t occurrence,
                                        const CancelProbe& cancel);

// What an occurrence is shown in: its environment record, its home view, and why it has none.
struct OccurrenceEnvironment {
    metadata::PublishedEnvironment environment;
    std::optional<metadata::HomeCamera> home_view;
    std::optional<std::string> note;
    bool operator==(const OccurrenceEnvironment&) const = default;
};

// The home view and background of the occurrence's metadata document, tolerating every problem
// but a cancelled, unreadable or changed file; a legacy model without a published background
// takes the one of its settings.
VuveResult<OccurrenceEnvironment> occurrence_environment(const VuveProject& project, std::uint64_t occurrence,
                                                         const CancelProbe& cancel);
VuveResult<metadata::PublishedEnvironment> occurrence_background(const VuveProject& project, std::uint64_t occurrence);
VuveResult<metadata::HomeCamera> occurrence_home_view(const VuveProject& project, std::uint64_t occurrence);

// The occurrence's metadata document as a tree, with the bytes it borrows and its member path.
struct MetadataDocument {
    source::Bytes bytes;
    std::vector<std::string> path;
    xml::Document tree;
};
VuveResult<MetadataDocument> occurrence_metadata_document(const VuveProject& project, std::uint64_t occurrence);

// The element metadata documents of a model's package: the rooms, and the other classes.
struct ElementMetadata {
    std::set<ModelGuid> rooms;
    // 0 windows and doors, 1 curtain walls, 2 other walls and ceilings; a later document for the
    // same element replaces the class of an earlier one.
    std::map<ModelGuid, std::uint8_t> classes;
    // Why the package's documents could not be read, when they could not (the collections are
    // then empty).
    std::optional<VuveError> unavailable;
    bool operator==(const ElementMetadata&) const = default;
};

// Reads the direct members of the model's package named by a GUID with the extension xml, each at
// most 64 KiB and all together at most 64 MiB. A model without one package gives nothing; a
// package whose documents cannot be listed (`project::unlisted_package`) gives nothing but that
// failure as `unavailable`. A document that cannot be used is skipped; a cancelled, unreadable or
// changed file fails the scan.
VuveResult<ElementMetadata> scan_element_metadata(const VuveProject& project, std::uint64_t occurrence,
                                                  const CancelProbe& cancel);

// The note of a model loaded without its element metadata: the prefix, the failure's member path
// with its names joined by "/" and ": ", then its message, as the content layer writes failures.
std::string element_metadata_unavailable_note(const VuveError& failure);

}  // namespace korvel_vuve::model

#pragma once
// The publication document of a published 3D model: the converter that wrote it, the authoring
// application's version, whether navigation is restricted, and the model's stories; and the
// check of which producer metadata schema a document follows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/metadata/stories.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

namespace limits {
inline constexpr std::size_t publication_field_bytes = 4'096;
}  // namespace limits

// A publisher item's `vuveFile_FormatVersion`, compared exactly.
enum class PublisherItemVersion : std::uint8_t { Unversioned, V1_0, V1_1, V2_0 };

// Absent gives Unversioned; "1.0", "1.1" and "2.0" their versions; anything else Unsupported
// "unsupported PublisherItem XML version".
VuveResult<PublisherItemVersion> publisher_item_version(std::optional<std::string_view> value);

struct ProducerMetadataSchema {
    enum class Kind : std::uint8_t { FormatVersioned, PublisherItemVersioned, LegacyVersionOne };
    enum class FormatVersion : std::uint8_t { V1_0, V1_1 };
    Kind kind = Kind::FormatVersioned;
    FormatVersion format_version = FormatVersion::V1_0;                 // FormatVersioned
    PublisherItemVersion item_version = PublisherItemVersion::Unversioned;  // PublisherItemVersioned
    bool operator==(const ProducerMetadataSchema&) const = default;
};

// The schema of a producer metadata document by its root: `Metadata` with format version 1.0 or
// 1.1, a versioned `PublisherItem`, or the legacy `vuve_metadata` of version 1; any other root,
// a namespaced one, or a conflicting legacy version is refused (Unsupported).
VuveResult<ProducerMetadataSchema> producer_schema(xml::Node root);
inline VuveResult<ProducerMetadataSchema> producer_metadata_schema(xml::Node root) { return producer_schema(root); }

struct Publication {
    std::vector<Story> stories;  // empty without `Stories`
    std::optional<std::string> converter_version;
    std::optional<std::string> authoring_version;
    std::optional<bool> restricted_navigation;
    bool operator==(const Publication&) const = default;
};

namespace publication {

// Reads a `PublisherItem` or `vuve_metadata` document; the first failure ends the reading (no
// path: the caller adds the member's).
VuveResult<Publication> read_publication(std::string_view bytes);

// The child named `name` without namespace, none, or Ambiguous "Ambiguous published NAME".
VuveResult<std::optional<xml::Node>> optional_child(xml::Node parent, std::string_view name);

// The texts of the element's text children joined (comments and processing instructions
// skipped), at most 4,096 bytes; an element child is Malformed.
VuveResult<std::string> scalar_text(xml::Node element);

}  // namespace publication
}  // namespace korvel_vuve::metadata

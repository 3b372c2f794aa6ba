/*
 * Decides which metadata schema an XML root follows and reads the publication fields of the roots
 * that carry them. `producer_schema` chooses by root name and version attributes, and
 * `read_publication` calls it as a gate before touching any field. The fields then go through
 * `optional_child`, which allows at most one element of a name, and mostly through `scalar_text`,
 * which bounds the text. Apart from the story list, whose reader returns no error here, the first
 * bad field ends the read.
 */
#include "korvel_vuve/metadata/publication.hpp"

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"

namespace korvel_vuve::metadata {

namespace {

// The number is spelled out here, while the checks use `limits::publication_field_bytes`; change
// the two together.
constexpr std::string_view field_limit_text = "Publication field exceeds 4096 UTF-8 bytes";
constexpr std::string_view format_version_text = "unsupported vuveFile_FormatVersion: need 1.0 or 1.1";
constexpr std::string_view format_attribute = "vuveFile_FormatVersion";

// An absent attribute equals neither string and so is refused like an unknown version. `kind` is
// left at the schema's default.
VuveResult<ProducerMetadataSchema> format_versioned(xml::Node root) {
    const auto value = xml::attribute(root, format_attribute);
    ProducerMetadataSchema schema;
    if (value == "1.0") {
        schema.format_version = ProducerMetadataSchema::FormatVersion::V1_0;
    } else if (value == "1.1") {
        schema.format_version = ProducerMetadataSchema::FormatVersion::V1_1;
    } else {
        return fail(VuveErrorKind::Unsupported, std::string(format_version_text));
    }
    return schema;
}

}  // namespace

// Here a missing version is valid and means unversioned, and "2.0" is accepted as well;
// `format_versioned` allows neither.
VuveResult<PublisherItemVersion> publisher_item_version(std::optional<std::string_view> value) {
    if (!value) return PublisherItemVersion::Unversioned;
    if (*value == "1.0") return PublisherItemVersion::V1_0;
    if (*value == "1.1") return PublisherItemVersion::V1_1;
    if (*value == "2.0") return PublisherItemVersion::V2_0;
    return fail(VuveErrorKind::Unsupported, "unsupported PublisherItem XML version");
}

VuveResult<ProducerMetadataSchema> producer_schema(xml::Node root) {
    // Has to come before the name test, because `local_name` leaves out the prefix and a prefixed
    // root would pass as a plain one.
    if (root.has_namespace() || !root.prefix().empty())
        return fail(VuveErrorKind::Unsupported, "Unsupported namespaced producer metadata root");
    const std::string_view name = root.local_name();
    if (name == "Metadata") return format_versioned(root);
    if (name == "PublisherItem") {
        ProducerMetadataSchema schema{.kind = ProducerMetadataSchema::Kind::PublisherItemVersioned};
        schema.item_version = TRY(publisher_item_version(xml::attribute(root, format_attribute)));
        return schema;
    }
    if (name == "vuve_metadata") {
        // This root has three outcomes. `version="1"` without the format attribute is the legacy
        // schema; any other `version`, or "1" together with the format attribute, is refused; with
        // no `version` the format attribute decides, as for `Metadata`.
        const auto version = xml::attribute(root, "version");
        if (version == "1" && !xml::attribute(root, format_attribute))
            return ProducerMetadataSchema{.kind = ProducerMetadataSchema::Kind::LegacyVersionOne};
        if (version) return fail(VuveErrorKind::Unsupported, "Unsupported or conflicting legacy metadata schema");
        return format_versioned(root);
    }
    return fail(VuveErrorKind::Unsupported, "Unsupported producer metadata XML root");
}

namespace publication {

// Absence is a success with an empty optional, so the outer result reports nothing but duplicates.
VuveResult<std::optional<xml::Node>> optional_child(xml::Node parent, std::string_view name) {
    const auto found = xml::children_named(parent, name);
    if (found.size() > 1) return fail(VuveErrorKind::Ambiguous, "Ambiguous published " + std::string(name));
    if (found.empty()) return std::optional<xml::Node>{};
    return std::optional<xml::Node>{found.front()};
}

// Child elements are refused before any text is joined. Other non-text nodes are skipped, so "12",
// a comment and "3" give "123". The text is returned untrimmed.
VuveResult<std::string> scalar_text(xml::Node element) {
    for (xml::Node child : element.children())
        if (child.is_element()) return fail(VuveErrorKind::Malformed, "Expected scalar publication field");
    std::string text;
    for (xml::Node child : element.children()) {
        if (!child.is_text()) continue;
        // `text` never grows past the limit, so the subtraction can't wrap. With a limit of 4096
        // and 4000 bytes held, a piece of 96 still fits and one of 97 is refused before it is
        // appended.
        if (child.value().size() > limits::publication_field_bytes - text.size())
            return fail(VuveErrorKind::ResourceLimit, std::string(field_limit_text));
        text += child.value();
    }
    return text;
}

VuveResult<Publication> read_publication(std::string_view bytes) {
    auto document = xml::parse_document(bytes, xml::limits::publication);
    if (!document) return fail(document.error().kind, std::move(document.error().message));
    const xml::Node root = document->root_element();
    // `producer_schema` also accepts `Metadata`, which is no publication root, so the names are
    // tested here first.
    if (root.local_name() != "PublisherItem" && root.local_name() != "vuve_metadata")
        return fail(VuveErrorKind::Unsupported, "Expected PublisherItem or vuve_metadata publication root");
    // Called for its refusal alone; the schema it returns is dropped.
    TRY(producer_schema(root));

    Publication out;
    if (const auto restricted = TRY(optional_child(root, "RestrictedNavigation"))) {
        const std::string text = TRY(scalar_text(*restricted));
        // `value` is a view into `text`, which therefore has to stay alive through the comparison.
        const std::string_view value = korvel_base::unicode::trim(text);
        if (value != "0" && value != "1") return fail(VuveErrorKind::Malformed, "RestrictedNavigation must be 0 or 1");
        out.restricted_navigation = value == "1";
    }
    if (const auto converter = TRY(optional_child(root, "Converter")))
        if (const auto version = xml::attribute(*converter, "version")) {
            // An attribute doesn't pass through `scalar_text`, so the same byte limit is applied
            // here by hand.
            if (version->size() > limits::publication_field_bytes)
                return fail(VuveErrorKind::ResourceLimit, std::string(field_limit_text));
            out.converter_version = std::string(*version);
        }
    if (const auto authoring = TRY(optional_child(root, "ACVersion"))) out.authoring_version = TRY(scalar_text(*authoring));
    if (const auto stories = TRY(optional_child(root, "Stories"))) out.stories = read_story_list(*stories);
    return out;
}

}  // namespace publication
}  // namespace korvel_vuve::metadata

/*
 * Turns a `PublisherItem` document into a sheet descriptor, from bytes or from a root already
 * parsed. Root name and format version are checked before the layout or view node is looked up,
 * and the first failure is returned.
 */
#include "korvel_vuve/metadata/publisher_item.hpp"

#include <string>

#include "korvel_base/result.hpp"

namespace korvel_vuve::metadata {

VuveResult<SheetDescriptor> parse_publisher_item(std::string_view bytes, const Guid& member_identity) {
    const auto document = TRY(xml::parse_document(bytes, xml::limits::standard));
    return read_publisher_item(document.root_element(), member_identity);
}

VuveResult<SheetDescriptor> read_publisher_item(xml::Node root, const Guid& member_identity) {
    if (!xml::is_named(root, "PublisherItem")) return fail(VuveErrorKind::Unsupported, "Need PublisherItem XML root");
    if (auto version = catalog::check_format_version(root); !version)
        return fail(VuveErrorKind::Unsupported, std::move(version.error()));
    const auto element = TRY(catalog::pages::layout_or_view_node(root));
    // The field reader gives a plain message without a kind, so it is wrapped as `Malformed` here.
    auto descriptor = catalog::pages::sheet_descriptor_fields(root, element, member_identity);
    if (!descriptor) return fail(VuveErrorKind::Malformed, std::move(descriptor.error()));
    return std::move(*descriptor);
}

}  // namespace korvel_vuve::metadata

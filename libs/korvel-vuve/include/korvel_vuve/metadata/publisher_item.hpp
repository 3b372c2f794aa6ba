#pragma once
// The descriptor document of a published item (root `PublisherItem`): its identity, page count,
// name, number and paper size in metres.

#include <string_view>

#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

// Parses the document under the standard XML limits and reads its descriptor; `member_identity`
// is the GUID of the package member that holds it, which the descriptor's id must equal.
VuveResult<SheetDescriptor> parse_publisher_item(std::string_view bytes, const Guid& member_identity);

// The descriptor of an already parsed document: Unsupported "Need PublisherItem XML root" or
// the format version's refusal, the Layout or View lookup's failure, or Malformed with the
// field that is wrong.
VuveResult<SheetDescriptor> read_publisher_item(xml::Node root, const Guid& member_identity);

}  // namespace korvel_vuve::metadata

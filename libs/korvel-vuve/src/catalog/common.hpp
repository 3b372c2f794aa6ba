#pragma once
// Helpers shared by the catalog's readers.

#include <optional>
#include <string>
#include <string_view>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::catalog::detail {

// A failure about index.xml, at the given element.
VuveError at_index(VuveErrorKind kind, std::string message, std::optional<ByteSpan> span = std::nullopt,
                   VuveErrorRole role = VuveErrorRole::None);

// Text of nothing but blanks, tabs, carriage returns and line feeds.
bool is_blank(std::string_view text);
// Comments, processing instructions and blank text between entries.
bool is_ignored(xml::Node node);

}  // namespace korvel_vuve::catalog::detail

#pragma once
// Helpers shared by the catalog's readers.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_vuve/catalog.hpp"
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

// Whether a package's own member of this name is one the catalog looks for in a sheet package:
// its tileset.xml or a thumb_N_.png thumbnail.
bool looked_for_in_package(std::string_view own_name);
// Hands the build every member of `package` (a member index) that looked_for_in_package names,
// with its member index, in member order, so that the build need not look through the package.
void note_package_members(BuildContext& context, std::size_t package,
                          std::vector<std::pair<std::string_view, std::size_t>> named);

// The reading of member `member` among readings made before the build (in ascending member
// order), taken out for the build to use; none when it was not read before.
template <class Reading>
std::optional<Reading> take_read_before(std::vector<std::pair<std::size_t, Reading>>& read, std::size_t member) {
    const auto found = std::lower_bound(read.begin(), read.end(), member,
                                        [](const auto& reading, std::size_t i) { return reading.first < i; });
    if (found == read.end() || found->first != member) return std::nullopt;
    return std::move(found->second);
}

}  // namespace korvel_vuve::catalog::detail

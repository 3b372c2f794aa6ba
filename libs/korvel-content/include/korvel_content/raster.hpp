#pragma once
// Which raster a sheet occurrence is drawn from. A VUVe sheet page names its raster tile set by
// its package member; the catalog found none, one or several candidates for it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_vuve/bxcn.hpp"

namespace korvel_content::raster {

// The raster sources of occurrence `index`: the members found for its package. Not a sheet:
// Unsupported "publishing entry is not a 2D sheet"; a sheet whose reading met a problem other
// than a missing or ambiguous member: that problem with its own kind.
ContentResult<std::vector<std::size_t>> sheet_source(const korvel_vuve::OpenedSource& opened, std::uint64_t index);

// The member of the sheet's one raster, for an occurrence asked for as `requested`: Unsupported
// unless a sheet is asked for and the occurrence is one; Missing without a raster; Ambiguous
// with several.
std::expected<std::size_t, ContentErrorKind> sheet_raster_choice(lib::CatalogItem::Kind requested,
                                                                 const korvel_vuve::OpenedSource& opened,
                                                                 std::uint64_t index);

}  // namespace korvel_content::raster

#pragma once
// The walk that the sheet link and sheet element readings share: the sheet entry and its layout
// document found and checked, the document parsed and its descriptor read, then each drawing of
// the layout handed to the reading's own reader.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/metadata/placement.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/xml/document.hpp"
#include "korvel_vuve/xml/stream.hpp"

namespace korvel_vuve::metadata::detail {

struct SheetWalk {
    enum class Reading : std::uint8_t { Links, Elements };
    Reading reading;
    xml::stream::SelectionProfile profile;
    xml::Limits limits;
    std::string_view cancelled_text;
    std::string_view multipage_text;
};

// Reads drawing `index` of the layout; a failure ends the walk.
using DrawingReader = std::function<VuveResult<void>(xml::Node drawing, std::uint64_t index, PaperSize paper)>;

// Walks the drawings of the sheet at `row`; afterwards every diagnostic gets the layout member's
// path. `paper` is the sheet's paper once its descriptor is read.
VuveResult<void> walk_sheet_drawings(const VuveProject& project, std::uint64_t row, const SheetWalk& walk,
                                     const CancelProbe& cancel, const DrawingReader& read_drawing,
                                     std::vector<VuveError>& diagnostics, PaperSize& paper);

// The placement of a drawing whose records stand in its one view, or none with the issue
// recorded: Ambiguous `several_views` when it has more than one view, else the placement's own
// failure.
std::optional<DrawingPlacement> single_view_placement(xml::Node drawing, std::size_t views, std::uint64_t index,
                                                      PaperSize paper, std::string_view several_views,
                                                      std::vector<VuveError>& issues);

}  // namespace korvel_vuve::metadata::detail

#pragma once
// Where sheet links lead: the index, built once per project, from every published target
// identity (a view point, a drawing or a layout, by GUID) to the sheets and drawings that show
// it, and the project's cache that holds the index or the failure of building it.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/metadata/placement.hpp"

namespace korvel_vuve::metadata::sheet_links {

// What a link leads to; the values are stored and ordered by.
enum class SheetLinkTarget : std::uint8_t { ViewPoint = 0, Drawing = 1, Layout = 2 };

// Ordered by kind, then by the GUID's bytes from the first.
struct TargetKey {
    SheetLinkTarget kind = SheetLinkTarget::ViewPoint;
    Guid guid;
    auto operator<=>(const TargetKey&) const = default;
    bool operator==(const TargetKey&) const = default;
};

// The drawing of a layout that publishes a target.
struct TargetDrawing {
    std::uint64_t number = 0;  // among the layout's drawings, from 0
    std::optional<Guid> id;
    std::optional<std::string> name;  // trimmed, at most 256 characters
    // The drawing's frame, or why it could not be read ("Drawing N: ..." with its kind).
    VuveResult<DrawingFrame> frame = DrawingFrame{};
    // The size of the layout's page that the frame lies on, in the frame's units (metres): what
    // a link's preview outlines the frame against before the target sheet has been read.
    PaperSize page_size;
    bool operator==(const TargetDrawing&) const = default;
};

// One place that publishes a target: a sheet page, and the drawing on it unless the target is
// the layout itself or several drawings of the layout claim it.
struct LinkTarget {
    std::uint64_t sheet = 0;  // publishing index
    std::uint64_t page = 1;
    std::optional<TargetDrawing> drawing;
    bool operator==(const LinkTarget&) const = default;
};

// The places of one target (at most 64), or the kind with which the first sheet that could have
// shown it was refused.
using TargetEntry = std::variant<std::vector<LinkTarget>, VuveErrorKind>;

struct LinkTargetIndex {
    std::map<TargetKey, TargetEntry> targets;
    // Layouts and sheets the scan could not inspect, in the order met.
    std::vector<VuveError> diagnostics;
    bool operator==(const LinkTargetIndex&) const = default;
};

// A project's link targets: not built yet, built, or the failure that building them gave, which
// every later request gets again. Transient failures (cancellation, input, a changed file) are
// never stored.
struct LinkTargetCache {
    std::optional<VuveResult<LinkTargetIndex>> state;
};

}  // namespace korvel_vuve::metadata::sheet_links

#pragma once
// Sheet links: the rectangles of a layout that lead to a view point, a drawing or another
// layout. The links of each drawing are read in the drawing's coordinates and placed on the
// sheet; problems with one link or one drawing become issues, and only the sheet-wide limit of
// typed links ends a reading. A sheet's links are then resolved against the project's index of
// published targets, which is built on the first sheet that has a link and kept.

#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/metadata/link_targets.hpp"
#include "korvel_vuve/metadata/placement.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata::sheet_links {

namespace limits {
inline constexpr std::uint32_t typed_links = 4'096;  // per source sheet
inline constexpr std::uint64_t layout_bytes = 33'554'432;
inline constexpr std::uint64_t scan_bytes = 134'217'728;
inline constexpr std::size_t target_keys = 65'536;
inline constexpr std::size_t targets_per_key = 64;
inline constexpr std::size_t drawing_name_chars = 256;
}  // namespace limits

namespace texts {
inline constexpr std::string_view cancelled = "Sheet link reading canceled";
inline constexpr std::string_view not_published = "Target was not published as a sheet";
inline constexpr std::string_view no_sheet_page = "Target occurrence has no uniquely addressable sheet page";
inline constexpr std::string_view unchecked = "Some published sheet identities could not be checked for this target";
inline constexpr std::string_view too_large = "Sheet link metadata exceeds 32 MiB per layout";
inline constexpr std::string_view key_limit = "Target identity limit exceeded";
}  // namespace texts

enum class SourceMarker : std::uint8_t { Unspecified = 0, Hidden = 1, Shown = 2 };

// One usable link of a sheet.
struct SheetLink {
    SourceMarker source_marker = SourceMarker::Unspecified;  // Shown: the marker stands at the anchor
    // Why the link leads nowhere; empty once it is resolved to its targets.
    std::optional<VuveError> unresolved = vuve_error(VuveErrorKind::Missing, std::string(texts::not_published));
    std::vector<LinkTarget> targets;
    std::vector<Point> outline;  // the visible link area on the sheet, counter-clockwise
    std::uint64_t drawing = 0;   // among the layout's drawings, from 0
    Point anchor;                // the image of the link box's centre
    bool ies = false;            // subtype "IES"
    SheetLinkTarget target_kind = SheetLinkTarget::ViewPoint;
    Guid target;
    bool operator==(const SheetLink&) const = default;
};

// The links of one sheet page in drawing order, then document order, with the issues met.
struct SheetLinks {
    std::uint64_t sheet = 0;  // publishing index
    std::uint64_t page = 1;
    std::vector<SheetLink> links;
    std::vector<VuveError> diagnostics;
    PaperSize paper;  // the sheet's, which the links are placed on
    bool operator==(const SheetLinks&) const = default;
};

// Counts `element` when it is a typed link (its `type` exactly "ViewPoint", "Drawing" or
// "Layout"), taking one unit of the allowance; the answer is the new count and whether counting
// stops, which it does once the allowance is spent.
struct TypedLinkCount {
    std::uint32_t count;
    bool stop;
};
TypedLinkCount count_typed_link(std::uint32_t& allowance, std::uint32_t count, xml::Node element);

// Success for a layout document of at most 32 MiB; WorkLimit "Sheet link metadata exceeds 32 MiB
// per layout" otherwise.
VuveResult<void> check_layout_size(std::uint64_t bytes);

// The link's shape (no child, only box, guid, type, subtype and sourceMarker) and its box placed.
VuveResult<PlacedBox> check_link_shape(xml::Node link, const DrawingPlacement& placement);

// Reads the links of drawing `index` into `links`. `typed_links` is the sheet's running count;
// the only failure is WorkLimit "More than 4096 typed links on the source sheet".
VuveResult<void> read_links(xml::Node drawing, std::uint64_t index, SheetLinks& links, PaperSize paper,
                            std::uint32_t& typed_links);

// Looks the link's key up: its places, Missing "Target was not published as a sheet" (Unsupported
// "Some published sheet identities could not be checked for this target" when the scan could not
// inspect every layout), or the refusal kind stored for it with "Target occurrence has no uniquely
// addressable sheet page".
VuveResult<std::vector<LinkTarget>> lookup_target(const LinkTargetIndex& index, const TargetKey& key);

// Stores the lookup's answer in the link: its places, or why it is unresolved.
void resolve_target(SheetLink& link, const LinkTargetIndex& index);

// Whether the sheet at `row` can carry targets, given its layout's declared page count: success,
// or the kind of its refusal (Unsupported for a multipage sheet, the sheet entry's failure,
// Missing or Ambiguous package, Missing unconfirmed page count).
std::expected<void, VuveErrorKind> sheet_target_status(const VuveProject& project, std::uint64_t row,
                                                       std::uint32_t pages);

// Every published target of the project, from the layout of every first-page sheet, within a
// 128 MiB budget of layout bytes and 65,536 identities.
VuveResult<LinkTargetIndex> scan_link_targets(const VuveProject& project, const CancelProbe& cancel);

// The sheet's links, unresolved, with their issues (each naming the layout member).
VuveResult<SheetLinks> read_sheet_links(const VuveProject& project, std::uint64_t row, std::uint64_t page,
                                        const CancelProbe& cancel);

// The sheet's links resolved against the project's targets, which are built here on first need.
VuveResult<SheetLinks> read_link_records(const VuveProject& project, std::uint64_t row, const CancelProbe& cancel);

}  // namespace korvel_vuve::metadata::sheet_links

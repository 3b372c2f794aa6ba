#pragma once
// The drawings placed on a sheet: the sheet's published item descriptor and layout text with one
// entry per `Drawing` of its `Layout` (identity, name, view point, byte range and geometry,
// which carries its own failure), and the check of a drawing's geometry for callers that carry
// failures as text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/metadata/drawing_geometry.hpp"
#include "korvel_vuve/metadata/layouts.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/xml/document.hpp"
#include "korvel_vuve/xml/stream.hpp"

namespace korvel_vuve::metadata {

inline constexpr std::string_view untitled_drawing = "Untitled drawing";

// The `Drawing` children of a `Layout` element (whatever their namespace), in document order:
// their position is the drawing number every sheet reader uses.
std::vector<xml::Node> layout_drawings(xml::Node layout);

struct DrawingEntry {
    // The drawing's geometry record, or why it could not be read.
    VuveResult<LayoutDrawingGeometry> placement = LayoutDrawingGeometry{};
    std::string name;
    std::uint64_t index = 0;
    ByteSpan range;
    std::optional<Guid> id;
    std::optional<Guid> view_point;
    bool operator==(const DrawingEntry&) const = default;
};

// The drawing's geometry record with its failure kept inside (the placement of a drawing entry).
VuveResult<LayoutDrawingGeometry> read_drawing_placement(xml::Node drawing);

// The entries of every drawing of `layout`. A range supplied for a drawing's position stands for
// the element's own range in the parsed text. Never fails.
std::vector<DrawingEntry> read_drawing_entries(xml::Node layout, std::span<const xml::stream::DrawingRange> ranges = {});

struct SheetDrawing {
    SheetDescriptor item;
    std::string layout_text;
    std::vector<DrawingEntry> drawings;  // empty for a direct View
    std::uint64_t entry = 0;
    std::size_t layout_member = 0;
    std::uint64_t layout_length = 0;
    bool operator==(const SheetDrawing&) const = default;
};

// The drawings of the sheet at `row`, between two checks of the source and two cancellation
// checks ("Drawing loading canceled").
VuveResult<SheetDrawing> read_drawing(const VuveProject& project, std::uint64_t row, const CancelProbe& cancel);

// A parse failure of a layout text with its kind and message only (no path, no span).
VuveError xml_failure(VuveError parse_failure);

// `check_drawing_geometry` for callers that carry failures as text: the placement, or the
// failure in its diagnostic text form.
std::expected<DrawingModelPlacement, std::string> drawing_geometry_read(const DrawingGeometry& record, double page_width,
                                                                        double page_height, bool has_level, double level);

// The only child of that name without namespace: Missing or Ambiguous with the name otherwise.
VuveResult<xml::Node> single_child_lookup(xml::Node element, std::string_view name);

}  // namespace korvel_vuve::metadata

#pragma once
// The element records of a sheet: labels of one element, element links to one or more elements,
// and zones (rooms and areas) with their stamp and properties, read per placed drawing in the
// drawing's coordinates and placed on the sheet. Faults of one record or one drawing become
// issues; only the sheet-wide work limits and cancellation end a reading.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/metadata/layouts.hpp"
#include "korvel_vuve/metadata/placement.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata::sheet_elements {

namespace limits {
inline constexpr std::uint64_t records = 16'384;      // zones, labels and element links per sheet
inline constexpr std::uint64_t references = 131'072;  // Property and Elem elements per sheet
inline constexpr std::uint64_t cancel_interval = 256;  // records between cancellation checks
inline constexpr std::size_t text_chars = 256;
inline constexpr std::size_t value_chars = 1'024;
}  // namespace limits

inline constexpr std::string_view cancelled_text = "Sheet element reading canceled";

struct ZoneProperty {
    std::optional<std::string> name;
    std::optional<std::string> value;
    bool operator==(const ZoneProperty&) const = default;
};

struct SheetLabel {
    PlacedBox box;  // always visible
    std::optional<PlacedBox> element_box;
    std::uint64_t drawing = 0;
    Guid element;
    bool operator==(const SheetLabel&) const = default;
};

struct SheetElementLink {
    PlacedBox box;  // always visible
    std::vector<Guid> elements;  // distinct, in document order, at least one
    std::uint64_t drawing = 0;
    bool operator==(const SheetElementLink&) const = default;
};

struct SheetZone {
    std::vector<ZoneProperty> properties;
    std::optional<std::string> name;
    std::optional<std::string> number;
    std::optional<std::string> category;
    std::optional<PlacedBox> box;    // at least one of box and stamp is present
    std::optional<PlacedBox> stamp;
    std::uint64_t drawing = 0;
    std::optional<Guid> element;
    bool operator==(const SheetZone&) const = default;
};

// The records of one sheet in reading order, with the issues met.
struct SheetElements {
    std::vector<SheetLabel> labels;
    std::vector<SheetElementLink> element_links;
    std::vector<SheetZone> zones;
    std::vector<VuveError> diagnostics;
    PaperSize paper;  // the sheet's, which the records are placed on
    bool operator==(const SheetElements&) const = default;
};

// The sheet's running counts against its limits.
struct SheetElementCounts {
    std::uint64_t records = 0;
    std::uint64_t references = 0;
};

// Reads the records of drawing `index` into `elements`. Fails with WorkLimit when a sheet-wide
// limit is passed and with Cancelled "Sheet element reading canceled".
VuveResult<void> read_elements(xml::Node drawing, std::uint64_t index, SheetElements& elements, PaperSize paper,
                               SheetElementCounts& counts, const CancelProbe& cancel);

// The element's `box` placed with the label: Missing "Missing {label} box" without one.
VuveResult<PlacedBox> read_box(const DrawingPlacement& placement, xml::Node element, std::string_view label);

}  // namespace korvel_vuve::metadata::sheet_elements

namespace korvel_vuve::metadata {

// The element records of the sheet at `row`, with their issues (each naming the layout member).
VuveResult<sheet_elements::SheetElements> read_sheet_element_geometry(const VuveProject& project, std::uint64_t row,
                                                                      const CancelProbe& cancel);

// What the sheet at `row` says about itself: its identity and the summary of its layout.
struct SheetMetadata {
    std::uint64_t sheet = 0;
    Guid identity;
    SheetSummary summary;
    bool operator==(const SheetMetadata&) const = default;
};
VuveResult<SheetMetadata> read_sheet_elements(const VuveProject& project, std::uint64_t row, const CancelProbe& cancel);

}  // namespace korvel_vuve::metadata

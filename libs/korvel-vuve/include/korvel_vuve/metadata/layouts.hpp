#pragma once
// What a published sheet says about itself beyond its links and elements: its name, number and
// revision and the scale of its drawings (declared in their settings and derived from their
// transformations); and the geometry record of one published drawing, which ties its frame on
// the paper to the model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/metadata/drawing_geometry.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

// The drawings disagree.
struct MixedScale {
    bool operator==(const MixedScale&) const = default;
};

// Absent, a whole 1:N, a fractional 1:x, or mixed.
using SheetScale = std::variant<std::monostate, std::uint32_t, double, MixedScale>;
// Absent, a whole 1:N (1 to 1,000,000), or mixed.
using DeclaredScale = std::variant<std::monostate, std::uint32_t, MixedScale>;

struct SheetSummary {
    std::optional<std::string> name;
    std::optional<std::string> number;
    std::optional<std::string> revision;
    SheetScale scale;
    DeclaredScale declared_scale;
    bool operator==(const SheetSummary&) const = default;
};

// A drawing's geometry record with its floor (also known as `read_drawing_placement`'s record).
struct LayoutDrawingGeometry {
    DrawingGeometry geometry;
    std::optional<std::int32_t> floor;
    bool operator==(const LayoutDrawingGeometry&) const = default;
};

// The summary of a sheet's item document, parsed with the publication limits: Ambiguous
// "Ambiguous sheet Layout/View" when it has both, the empty summary when it has neither.
VuveResult<SheetSummary> read_layouts(std::string_view document);

// The geometry record of a `Drawing` element.
VuveResult<LayoutDrawingGeometry> read_drawing_geometry(xml::Node drawing);

// The drawing's scale: its transformation must be a uniform positive scale in the plane and its
// view's the identity.
VuveResult<double> layout_drawing_scale(xml::Node drawing, xml::Node view);

// One number by the coordinate rule; Missing with the attribute's name when it is absent.
VuveResult<double> number_attribute(xml::Node element, std::string_view name);

// The child with that local name when there is exactly one.
std::optional<xml::Node> only_child(xml::Node element, std::string_view name);

// None, the one child with that local name, or several.
struct SingleChild {
    std::optional<xml::Node> node;
    bool several = false;
};
SingleChild single_child(xml::Node element, std::string_view name);

// Trimmed; empty or longer than 1,024 characters counts as absent (a longer text is not cut).
std::optional<std::string> summary_text(std::optional<std::string_view> value);

}  // namespace korvel_vuve::metadata

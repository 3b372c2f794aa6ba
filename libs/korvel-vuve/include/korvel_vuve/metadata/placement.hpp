#pragma once
// What the sheet readers share about a drawing placed on a layout: its unique children, its
// visible frame and its transformation, the map that places boxes given in the drawing's own
// coordinates on the sheet (clipped to the frame), the checks of an element's attributes and
// content, GUID attributes, and the issue a drawing's reader records instead of failing.
//
// Sheet coordinates have x to the right and y upwards, in the units of the sheet's paper size.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// The paper of a sheet, from its published item descriptor.
struct PaperSize {
    double width = 0;
    double height = 0;
    bool operator==(const PaperSize&) const = default;
};

// The part of a drawing that is visible on the sheet, in sheet coordinates.
struct DrawingFrame {
    Point min;
    Point max;
    bool operator==(const DrawingFrame&) const = default;
};

// Three rows of four values, read row by row.
struct DrawingTransformation {
    std::array<std::array<double, 4>, 3> m{};
    bool operator==(const DrawingTransformation&) const = default;
};

// The affine map from drawing to sheet coordinates, x' = a·x + b·y + c and y' = d·x + e·y + f
// stored as the rows (a, b, 0, c) and (d, e, 0, f), and the frame clamped to the paper.
struct DrawingPlacement {
    std::array<std::array<double, 4>, 2> map{};
    DrawingFrame clamped;
    Point apply(Point p) const {
        return {map[0][0] * p.x + map[0][1] * p.y + map[0][3], map[1][0] * p.x + map[1][1] * p.y + map[1][3]};
    }
};

// A box placed on the sheet: its visible outline, counter-clockwise, at least three points, or
// empty when nothing of it is visible; and the image of the box's centre.
struct PlacedBox {
    std::vector<Point> outline;
    Point anchor;
    bool visible() const { return !outline.empty(); }
    bool operator==(const PlacedBox&) const = default;
};

// The one child element whose local name is `name`, a namespace prefix or not: Missing when
// there is none, Ambiguous when there are several, the message being the name.
VuveResult<xml::Node> unique_child(xml::Node element, std::string_view name);

// The drawing's `FramePoly` box (also known as `read_drawing_frame`).
VuveResult<DrawingFrame> drawing_frame(xml::Node drawing);

// The drawing's `Transformation`/`Matrix` with its three `Row` texts.
VuveResult<DrawingTransformation> drawing_transformation(xml::Node drawing);

// The frame and the transformation, which must be planar and invertible, as the map that places
// boxes on a sheet of that paper.
VuveResult<DrawingPlacement> drawing_placement(xml::Node drawing, PaperSize paper);

// Places the box text "x1;y1;x2;y2" with the placement and clips it to the clamped frame; the
// label names the box's owner in the messages ("Link", "Zone stamp", ...).
VuveResult<PlacedBox> place_box(const DrawingPlacement& placement, std::string_view box_text, std::string_view label);

// Every attribute without a namespace is one of `attributes`, and every child element is a
// plain `child` (or there is none): else Unsupported "Unsupported {name} attributes or content".
VuveResult<void> check_element_content(xml::Node element, std::initializer_list<std::string_view> attributes,
                                       std::optional<std::string_view> child);

// Absent, or the attribute's GUID, which must be in text form and not all zeros: else
// Malformed "{element} {attribute} must be a nonzero GUID".
VuveResult<std::optional<Guid>> guid_attribute(xml::Node element, std::string_view attribute);

// Appends the failure as the issue "Drawing {index}: {message}", with its kind and range.
void push_drawing_issue(std::vector<VuveError>& issues, std::uint64_t drawing_index, VuveError error);

}  // namespace korvel_vuve::metadata

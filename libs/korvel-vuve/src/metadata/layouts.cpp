/*
 * Reads a sheet's summary (revision, name, number and scales) from its layout document, and the
 * full placement geometry of a single drawing. The summary is lenient: once the document parses,
 * only a root with both a Layout and a View fails, and other unusable values just leave their
 * field absent. The geometry is strict, and what it cannot represent becomes an error. Both take
 * the page scale from the drawing's transformation, but the summary accepts a rotated drawing
 * where the geometry refuses it.
 */
#include "korvel_vuve/metadata/layouts.hpp"

#include <cmath>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/metadata/drawings.hpp"
#include "korvel_vuve/metadata/placement.hpp"
#include "korvel_vuve/raster/coordinates.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::metadata {

namespace {

// Upper bound for declared and derived scales alike, read as the n in 1:n.
constexpr std::uint32_t max_scale = 1'000'000;
constexpr std::size_t summary_chars = 1'024;

// Wider than is_geometry_kind: a Detail or an interior elevation counts towards the sheet's scale,
// though read_drawing_geometry refuses it. The interior elevation is matched in both spellings.
bool is_layout_drawing_kind(std::string_view type) {
    for (std::string_view kind : {"Story", "Detail", "Section", "Elevation", "InteriorElevation", "Interior Elevation"})
        if (type == kind) return true;
    return false;
}

bool is_geometry_kind(std::string_view type) { return type == "Elevation" || type == "Section" || type == "Story"; }

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. A two-byte
// "é" therefore counts as one.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// One drawing's scale, or none when it is unusable.
using DrawingScale = std::variant<std::uint32_t, double>;

double value_of(const DrawingScale& scale) {
    return std::holds_alternative<std::uint32_t>(scale) ? std::get<std::uint32_t>(scale) : std::get<double>(scale);
}

// Two whole scales must be equal, so 2000 and 2001 differ even though they are only 0.05% apart.
// Once a fraction is involved, 0.1% of the first scale is allowed. The division is defined because
// geometric_scale yields no value below 1.
bool same_scale(const DrawingScale& first, const DrawingScale& later) {
    if (std::holds_alternative<std::uint32_t>(first) && std::holds_alternative<std::uint32_t>(later))
        return std::get<std::uint32_t>(first) == std::get<std::uint32_t>(later);
    return std::fabs(value_of(later) / value_of(first) - 1) <= 0.001;
}

// The scale derived from the drawing's transformation: a uniform scale s without skew, read as
// the whole 1:round(1/s) when close enough, else as the fraction 1:(1/s).
std::optional<DrawingScale> geometric_scale(xml::Node drawing, std::optional<std::uint32_t> declared) {
    const auto transformation = drawing_transformation(drawing);
    if (!transformation) {
        // The declared scale stands in only when the transformation is missing. One that is
        // present but unreadable makes the drawing unusable.
        if (transformation.error().kind == VuveErrorKind::Missing && declared) return DrawingScale{*declared};
        return std::nullopt;
    }
    const auto& m = transformation->m;
    // Nothing may tie the page plane to depth, and depth itself must keep factor 1. The offsets
    // m[0][3] and m[1][3] are not tested, since moving a drawing does not change its scale.
    if (std::fabs(m[0][2]) > 1e-12 || std::fabs(m[1][2]) > 1e-12 || std::fabs(m[2][0]) > 1e-12 ||
        std::fabs(m[2][1]) > 1e-12 || std::fabs(m[2][2] - 1) > 1e-12 || std::fabs(m[2][3]) > 1e-12)
        return std::nullopt;
    // The lengths of the first two columns are the scales along each axis; equal lengths and a
    // zero dot product rule out stretch and skew but let rotation through. A quarter turn at 0.01
    // has columns (0, 0.01) and (-0.01, 0), so s and t are both 0.01 and the scale is 1:100.
    // Writing !(s > 0) also rejects NaN.
    const double s = std::hypot(m[0][0], m[1][0]);
    const double t = std::hypot(m[0][1], m[1][1]);
    if (!(s > 0) || std::fabs(s - t) > 1e-6 * s || std::fabs(m[0][0] * m[0][1] + m[1][0] * m[1][1]) > 1e-6 * s * t)
        return std::nullopt;
    const double inverse = 1 / s;
    const double r = std::round(inverse);
    // Either tolerance is enough: an absolute one for factors stored with few decimals, or 0.1%
    // relative. For s = 0.00333 the inverse is about 300.3, r is 300, and 1/300 is some 3.3e-6
    // away, so the scale is 300.
    if (r >= 1 && r <= max_scale && (std::fabs(s - 1 / r) <= 6e-6 || std::fabs(s * r - 1) <= 0.001))
        return DrawingScale{static_cast<std::uint32_t>(r)};
    // Reached when no whole number is close: s = 0.4 gives 2.5. An enlargement such as s = 2 has
    // inverse 0.5 and ends with no scale.
    if (inverse >= 1 && inverse <= max_scale) return DrawingScale{inverse};
    return std::nullopt;
}

// A missing or repeated Settings, text that is not a number, 0 and values above max_scale all
// count as undeclared.
std::optional<std::uint32_t> declared_scale(xml::Node view) {
    const auto settings = only_child(view, "Settings");
    if (!settings) return std::nullopt;
    const auto text = xml::attribute(*settings, "scale");
    if (!text) return std::nullopt;
    const auto n = xml::parse_integer<std::uint32_t>(*text);
    if (!n || *n < 1 || *n > max_scale) return std::nullopt;
    return *n;
}

// The scales of a layout's drawings, over those taken into account.
void read_scales(xml::Node layout, SheetSummary& summary) {
    std::optional<DrawingScale> first_scale;
    // Derived and declared scales are tallied apart, so a drawing that spoils one can still count
    // for the other. The summary is written only after the loop, which is why an early return
    // leaves both absent.
    bool scale_mixed = false, some_unusable = false;
    std::optional<std::uint32_t> first_declared;
    bool declared_mixed = false, some_undeclared = false;
    bool taken = false;

    for (xml::Node drawing : layout_drawings(layout)) {
        const SingleChild view = single_child(drawing, "View");
        if (view.several) return;  // both scales stay absent
        // Skipped drawings, here and in the two tests below, do not count as unusable or
        // undeclared; they have no say in the result.
        if (!view.node) continue;
        const SingleChild geometry = single_child(*view.node, "Geometry");
        if (geometry.several) return;
        if (!geometry.node) continue;
        if (!is_layout_drawing_kind(xml::attribute(*geometry.node, "type").value_or(""))) continue;
        taken = true;

        const auto declared = declared_scale(*view.node);
        if (!declared) {
            some_undeclared = true;
        } else if (!first_declared) {
            first_declared = declared;
        } else if (*first_declared != *declared) {
            declared_mixed = true;
        }

        const auto scale = geometric_scale(drawing, declared);
        if (!scale) {
            some_unusable = true;
        } else if (!first_scale) {
            // The first usable scale is the reference for the later ones, and it is the value
            // reported when they agree.
            first_scale = scale;
        } else if (!same_scale(*first_scale, *scale)) {
            scale_mixed = true;
        }
    }
    if (!taken) return;
    // One unusable drawing withholds the scale altogether, even when the others already disagree.
    // Scales 50 and 50 give 50, 50 and 100 give MixedScale, and 50 beside an unusable drawing
    // gives nothing.
    if (first_scale && !some_unusable) {
        if (scale_mixed) {
            summary.scale = MixedScale{};
        } else if (std::holds_alternative<std::uint32_t>(*first_scale)) {
            summary.scale = std::get<std::uint32_t>(*first_scale);
        } else {
            summary.scale = std::get<double>(*first_scale);
        }
    }
    if (first_declared && !some_undeclared) {
        if (declared_mixed) {
            summary.declared_scale = MixedScale{};
        } else {
            summary.declared_scale = *first_declared;
        }
    }
}

// A revision counts only if its Issue has text other than white space. As only_child gives none
// for repeats, a list with two Revision elements reports no revision.
std::optional<std::string> revision_of(xml::Node root) {
    const auto list = only_child(root, "RevisionList");
    if (!list) return std::nullopt;
    const auto revision = only_child(*list, "Revision");
    if (!revision) return std::nullopt;
    const auto issue = only_child(*revision, "Issue");
    if (!issue) return std::nullopt;
    const auto text = xml::element_text(*issue);
    if (!text || korvel_base::unicode::trim(*text).empty()) return std::nullopt;
    return summary_text(xml::attribute(*revision, "revID"));
}

// The tolerance is absolute, which suits its use here against 0 and 1.
bool near(double value, double wanted) { return std::fabs(value - wanted) <= 1e-12; }

}  // namespace

VuveResult<SheetSummary> read_layouts(std::string_view document) {
    const xml::Document parsed = TRY(xml::parse_document(document, xml::limits::publication));
    const xml::Node root = parsed.root_element();
    const auto layout = only_child(root, "Layout");
    const auto view = only_child(root, "View");
    // only_child also gives none for a repeated element, so this fails only when exactly one
    // Layout and exactly one View are present.
    if (layout && view) return fail(VuveErrorKind::Ambiguous, "Ambiguous sheet Layout/View");
    SheetSummary summary;
    // A root with neither element is not an error; the caller gets an empty summary.
    if (!layout && !view) return summary;
    summary.revision = revision_of(root);
    // Scales come from a Layout only. For a View they stay absent, while name and number are read
    // from either.
    if (layout) read_scales(*layout, summary);
    const xml::Node sheet = layout ? *layout : *view;
    summary.name = summary_text(xml::attribute(sheet, "name"));
    summary.number = summary_text(xml::attribute(sheet, "number"));
    return summary;
}

// Reads the parts in order and stops at the first failure, so a returned geometry is complete
// except for the optional cut plane and floor.
VuveResult<LayoutDrawingGeometry> read_drawing_geometry(xml::Node drawing) {
    const xml::Node view = TRY(unique_child(drawing, "View"));
    const xml::Node geometry = TRY(unique_child(view, "Geometry"));
    const std::string_view kind = xml::attribute(geometry, "type").value_or("");
    if (!is_geometry_kind(kind)) return fail(VuveErrorKind::Unsupported, "Drawing geometry profile not supported");

    LayoutDrawingGeometry out;
    out.geometry.kind = std::string(kind);
    const xml::Node matrix = TRY(unique_child(geometry, "Matrix"));
    const auto rows = xml::children_named(matrix, "Row", xml::NamespaceRule::Ignored);
    if (rows.size() != 4) return fail(VuveErrorKind::Malformed, "Drawing geometry needs four rows");
    for (std::size_t i = 0; i < 4; ++i) {
        const auto row = TRY(raster::drawing_coordinates(xml::element_text(rows[i]).value_or(""), ','));
        // The matrix is stored flat, row after row: row i starts at element 4 * i, so the last row
        // is elements 12 to 15, which are tested next.
        std::copy(row.begin(), row.end(), out.geometry.matrix.begin() + 4 * i);
    }
    const auto& m = out.geometry.matrix;
    // The last row must be 0 0 0 1, which leaves an affine matrix without perspective.
    if (!near(m[12], 0) || !near(m[13], 0) || !near(m[14], 0) || !near(m[15], 1))
        return fail(VuveErrorKind::Unsupported, "Projective drawing placement unsupported");

    const DrawingFrame frame = TRY(drawing_frame(drawing));
    out.geometry.frame = {frame.min.x, frame.min.y, frame.max.x, frame.max.y};

    const xml::Node inset = TRY(unique_child(geometry, "Inset"));
    DrawingInsets& insets = out.geometry.insets;
    insets.left = TRY(number_attribute(inset, "left"));
    insets.bottom = TRY(number_attribute(inset, "bottom"));
    insets.right = TRY(number_attribute(inset, "right"));
    insets.top = TRY(number_attribute(inset, "top"));
    // Each inset lies from 0 up to but not including 1, and opposite insets must sum to less than
    // 1 so that some of the drawing remains. Left 0.4 with right 0.5 passes; 0.5 with 0.5 does
    // not. The negated comparisons also catch NaN.
    for (double v : {insets.left, insets.bottom, insets.right, insets.top})
        if (!(v >= 0 && v < 1)) return fail(VuveErrorKind::Unsupported, "Invalid drawing inset");
    if (!(insets.left + insets.right < 1) || !(insets.bottom + insets.top < 1))
        return fail(VuveErrorKind::Unsupported, "Invalid drawing inset");

    // The cut plane is optional, so presence is tested first; calling unique_child straight away
    // would turn its absence into a failure.
    if (!xml::children_named(geometry, "CutPlane", xml::NamespaceRule::Ignored).empty()) {
        const xml::Node cut_plane = TRY(unique_child(geometry, "CutPlane"));
        out.geometry.cut_plane = TRY(number_attribute(cut_plane, "z"));
    }
    if (const auto floor = xml::attribute(view, "floor")) {
        const auto value = xml::parse_integer<std::int32_t>(*floor);
        if (!value) return fail(VuveErrorKind::Malformed, "Invalid drawing floor");
        out.floor = *value;
    }
    out.geometry.scale = TRY(layout_drawing_scale(drawing, view));
    return out;
}

// Returns the page factor itself, 0.01 where the summary reports 1:100. A first factor above zero
// and a matching second one rule out reflection, and the page offset is not tested.
VuveResult<double> layout_drawing_scale(xml::Node drawing, xml::Node view) {
    const DrawingTransformation placed = TRY(drawing_transformation(drawing));
    const auto& m = placed.m;
    bool uniform = m[0][0] > 0 && std::fabs(m[0][0] - m[1][1]) <= 1e-6 * m[0][0] && near(m[2][2], 1);
    for (double v : {m[0][1], m[0][2], m[1][0], m[1][2], m[2][0], m[2][1], m[2][3]}) uniform = uniform && near(v, 0);
    if (!uniform) return fail(VuveErrorKind::Unsupported, "Rotated, reflected or skewed layout drawing unsupported");

    // Only the drawing's factor is returned, so a scale, turn or shift in the view's own
    // transformation would be lost; it must be the identity, offsets included.
    const DrawingTransformation own = TRY(drawing_transformation(view));
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            if (!near(own.m[i][j], i == j ? 1 : 0))
                return fail(VuveErrorKind::Unsupported, "Nonidentity drawing view transformation unsupported");
    return m[0][0];
}

VuveResult<double> number_attribute(xml::Node element, std::string_view name) {
    const auto value = xml::attribute(element, name);
    if (!value) return fail(VuveErrorKind::Missing, std::string(name));
    return raster::drawing_coordinate(*value);
}

// Folds "none" and "several" into one empty result. read_scales calls single_child directly
// because it treats the two differently.
std::optional<xml::Node> only_child(xml::Node element, std::string_view name) {
    const SingleChild child = single_child(element, name);
    if (child.several) return std::nullopt;
    return child.node;
}

// Matches on the local name, whatever the namespace, and stops at the second match. The node is
// emptied when several is set, so the two are never set together.
SingleChild single_child(xml::Node element, std::string_view name) {
    SingleChild out;
    for (xml::Node child : element.children()) {
        if (!child.is_element() || child.local_name() != name) continue;
        if (out.node) return {std::nullopt, true};
        out.node = child;
    }
    return out;
}

// Overlong text is dropped, not cut: after trimming, 1,024 characters are kept and 1,025 give no
// value. The limit counts characters, not bytes.
std::optional<std::string> summary_text(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    const std::string_view trimmed = korvel_base::unicode::trim(*value);
    if (trimmed.empty() || char_count(trimmed) > summary_chars) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace korvel_vuve::metadata

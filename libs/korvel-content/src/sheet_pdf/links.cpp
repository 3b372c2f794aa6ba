/*
 * Writes the PDF objects behind a clickable link and converts a link read from a PDF into page
 * coordinates. An appearance consists of an opacity state and a form that refers to it; the form's
 * number is what an annotation takes as its normal or pointer form. A link leads straight to a
 * page or to an action, whose view depends on the target page's size. LinkResolver therefore holds
 * actions back until that size has been reported.
 */
#include "korvel_content/sheet_pdf/links.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_content::sheet_pdf {

using korvel_base::fail;

namespace {

constexpr double fit_margin = 0.02;                       // of the rectangle's smaller side
// A target that shows at least this share of the page's area opens the whole page instead of a
// zoomed view.
constexpr double whole_page_share = 0.9;
// Control-point distances of Bézier quarter circles: 4/3·(√2 − 1) of the radius for the circle,
// and its complement for the rounded corners, which are drawn from the corner inwards.
constexpr float circle_kappa = 0.5522848f;
constexpr float corner_kappa = 0.44771522f;

// The largest radius up to `radius` that fits the rectangle; a radius that is not a number
// fits as far as it can.
float clamped_radius(float radius, float width, float height) {
    // Half the shorter side is the limit, so that neighbouring corner curves never overlap: in a
    // 10 by 4 rectangle a radius of 3 becomes 2, and a negative radius becomes 0.
    const float fit = std::min(width / 2, height / 2);
    if (std::isnan(radius)) return fit;
    return std::max(0.0f, std::min(radius, fit));
}

// Adding first is more exact for tiny values but overflows for huge ones: with a and b both
// 1.2e308 the sum would be infinite, while adding the halves gives 1.2e308.
double midpoint(double a, double b) {
    constexpr double half_max = std::numeric_limits<double>::max() / 2;
    if (std::abs(a) <= half_max && std::abs(b) <= half_max) return (a + b) / 2;
    return a / 2 + b / 2;
}

}  // namespace

OutputResult<std::int32_t> write_link(ObjectTable& table, const LinkAnnotation& link) {
    const std::int32_t number = TRY(reference(table));
    Dict annotation;
    annotation.add("Type", name("Annot"))
        .add("Subtype", name("Link"))
        .add("F", 0)
        .add("Rect", Array{link.x1, link.y1, link.x2, link.y2})
        .add("Border", Array{0, 0, 0});
    // The target is an action object in the first case and a page object in the second; PDF does
    // not allow a link to carry both A and Dest.
    if (link.via_action) annotation.add("A", Ref{link.target});
    else annotation.add("Dest", Array{Ref{link.target}, name("Fit")});
    if (link.quad_points.size() == 4) {
        Array quad;
        for (const auto& p : link.quad_points) quad.push(p.x).push(p.y);
        annotation.add("QuadPoints", std::move(quad));
    }
    Dict appearances;
    appearances.add("N", Ref{link.normal_form}).add("R", Ref{link.pointer_form});
    annotation.add("AP", std::move(appearances));
    TRY(table.append(number, annotation));
    return number;
}

// Appends one closed path, placed with its lower left corner at the origin to match the form's
// BBox. It paints nothing itself, and the clipping or painting operator that follows uses the path
// up, so each further use needs another call.
void append_link_shape(Content& content, const LinkShape& shape, float w, float h, float corner_radius) {
    switch (shape.kind) {
    case LinkShapeKind::Circle: {
        const float c = w / 2;
        const float k = circle_kappa * c;
        content.op({2 * c, c}, "m")
            .op({2 * c, c + k, c + k, 2 * c, c, 2 * c}, "c")
            .op({c - k, 2 * c, 0, c + k, 0, c}, "c")
            .op({0, c - k, c - k, 0, c, 0}, "c")
            .op({c + k, 0, 2 * c, c - k, 2 * c, c}, "c");
        break;
    }
    case LinkShapeKind::RoundedRectangle: {
        const float x = clamped_radius(corner_radius, w, h);
        // Measured from the corner inwards: for 20 by 10 with radius 4, k is about 1.79 and the
        // lower right curve runs from (16, 0) to (20, 4) with control points (18.21, 0) and (20,
        // 1.79).
        const float k = corner_kappa * x;
        content.op({x, 0}, "m")
            .op({w - x, 0}, "l")
            .op({w - k, 0, w, k, w, x}, "c")
            .op({w, h - x}, "l")
            .op({w, h - k, w - k, h, w - x, h}, "c")
            .op({x, h}, "l")
            .op({k, h, 0, h - k, 0, h - x}, "c")
            .op({0, x}, "l")
            .op({0, k, k, 0, x, 0}, "c");
        break;
    }
    case LinkShapeKind::Polygon:
        for (std::size_t i = 0; i < shape.points.size(); ++i)
            content.op({shape.points[i].x - shape.min_x, shape.points[i].y - shape.min_y}, i == 0 ? "m" : "l");
        break;
    }
    content.op("h");
}

OutputResult<std::int32_t> write_fill_opacity(ObjectTable& table, std::uint8_t alpha) {
    const std::int32_t number = TRY(reference(table));
    Dict state;
    state.add("Type", name("ExtGState")).add("ca", byte_fraction(alpha));
    TRY(table.append(number, state));
    return number;
}

OutputResult<std::int32_t> write_appearance_form(ObjectTable& table, std::string_view content, float width,
                                                 float height, std::int32_t state) {
    const std::int32_t number = TRY(reference(table));
    Dict states;
    // The content's gs operator looks the state up by this name, so it must match the one used in
    // write_link_appearance.
    states.add("Fill", Ref{state});
    Dict resources;
    resources.add("ExtGState", std::move(states));
    Dict form;
    form.add("Type", name("XObject"))
        .add("Subtype", name("Form"))
        .add("BBox", Array{0, 0, width, height})
        .add("Resources", std::move(resources));
    TRY(table.append_stream(number, form, korvel_base::bytes::of_text(content)));
    return number;
}

OutputResult<std::int32_t> write_link_appearance(ObjectTable& table, const LinkShape& shape, const LinkStyle& style,
                                                 std::uint8_t fill_alpha, float stroke_width) {
    const float w = shape.max_x - shape.min_x;
    const float h = shape.max_y - shape.min_y;
    const std::int32_t state = TRY(write_fill_opacity(table, fill_alpha));
    const float r = byte_fraction(style.red), g = byte_fraction(style.green), b = byte_fraction(style.blue);

    Content content;
    // The shape clips everything after it, so the stroke drawn at twice the width shows its inner
    // half only: the visible border is as wide as the stroke width.
    append_link_shape(content, shape, w, h, style.corner_radius);
    // Colours and line width are set before q and so outlast the Q that follows the fill. The
    // opacity state is set inside the pair and ends with it, which keeps the corner mark opaque.
    content.op("W").op("n").op({r, g, b}, "rg").op({r, g, b}, "RG").line_width(2 * stroke_width).op("q");
    content.op({Content::Operand::name("Fill")}, "gs");
    append_link_shape(content, shape, w, h, style.corner_radius);
    content.op("f").op("Q");
    append_link_shape(content, shape, w, h, style.corner_radius);
    content.op("S");

    const float mark = style.corner_mark;
    // The mark may take up at most half of each side. For 20 by 10 with mark 5 and radius 4 it
    // runs from (15, 10) to (16, 10), round the upper right corner to (20, 6), down to (20, 5) and
    // straight back.
    if (shape.kind == LinkShapeKind::RoundedRectangle && w >= 2 * mark && h >= 2 * mark) {
        const float x = clamped_radius(style.corner_radius, w, h);
        content.op({w - mark, h}, "m")
            .op({w - x, h}, "l")
            .op({w - corner_kappa * x, h, w, h - corner_kappa * x, w, h - x}, "c")
            .op({w, h - mark}, "l")
            .op("h")
            .op("f");
    }
    const std::string text = TRY(std::move(content).finish());
    return write_appearance_form(table, text, w, h, state);
}

// The number must be reserved and still unwritten, or append refuses it. The fit_rect values go
// out unchanged, so they must already be in FitR's order: left, bottom, right, top.
OutputResult<void> write_action(ObjectTable& table, std::int32_t number, std::int32_t target_page,
                                const Destination& destination) {
    Array where{Ref{target_page}};
    if (destination.fit_rect) {
        where.push(name("FitR"));
        for (float v : *destination.fit_rect) where.push(v);
    } else {
        where.push(name("Fit"));
    }
    Dict action;
    action.add("Type", name("Action")).add("S", name("GoTo")).add("D", std::move(where));
    return table.append(number, action);
}

// An empty result makes write_action show the whole page. On a page of 600 by 800 points, a target
// from (100, 100) to (300, 200) covers 20000 of 480000 square points, so it stays a zoom; the
// margin is 0.02 · 100 = 2 and the result 98, 98, 302, 202.
Destination destination_for(const TargetRect& rect, double w, double h) {
    const double x1 = rect.x1 * points_per_metre, y1 = rect.y1 * points_per_metre;
    const double x2 = rect.x2 * points_per_metre, y2 = rect.y2 * points_per_metre;
    const bool finite = std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
    // Finiteness needs its own test because comparisons with NaN are false and would let such a
    // rectangle pass.
    if (!finite || x1 >= x2 || y1 >= y2) return {};
    // A rectangle beside the page in one direction shows nothing, whatever the other says.
    const double visible_w = std::min(x2, w) - std::max(x1, 0.0);
    const double visible_h = std::min(y2, h) - std::max(y1, 0.0);
    if (visible_w <= 0 || visible_h <= 0 || visible_w * visible_h >= whole_page_share * w * h) return {};
    const double m = fit_margin * std::min(x2 - x1, y2 - y1);
    return Destination{std::array<float, 4>{static_cast<float>(std::max(x1 - m, 0.0)),
                                            static_cast<float>(std::max(y1 - m, 0.0)),
                                            static_cast<float>(std::min(x2 + m, w)),
                                            static_cast<float>(std::min(y2 + m, h))}};
}

// The length of sizes_ comes from pages_, which must therefore be initialised first.
LinkResolver::LinkResolver(std::vector<std::int32_t> pages, const LinkStyle& style)
    : pages_(std::move(pages)), sizes_(pages_.size()), style_(style) {}

// Records the size of one page, then writes each pending action whose target size is known by now;
// the others wait for a later call. An index outside the page list records nothing, and an action
// with such a target stays pending instead of failing.
OutputResult<void> LinkResolver::resolve(ObjectTable& table, std::uint64_t page, double width_pt, double height_pt) {
    if (page < sizes_.size()) sizes_[page] = PageSize{width_pt, height_pt};
    std::vector<PendingAction> pending = std::move(pending_);
    pending_.clear();
    std::vector<PendingAction> kept;
    for (const auto& entry : pending) {
        const bool known = entry.target_page < pages_.size() && entry.target_page < sizes_.size() &&
                           sizes_[entry.target_page].has_value();
        if (!known) {
            kept.push_back(entry);
            continue;
        }
        const PageSize size = *sizes_[entry.target_page];
        TRY(write_action(table, entry.action, pages_[entry.target_page],
                         destination_for(entry.rect, size.width, size.height)));
    }
    pending_ = std::move(kept);
    return {};
}

std::expected<SheetLink, std::string> link_from_helper(float left, float top, float right, float bottom,
                                                       std::optional<std::uint32_t> target_page,
                                                       double s, double page_height_m) {
    if (!target_page) return std::unexpected(std::string("PDF link destination is not a page of this file"));
    const double x_left = left * s, x_right = right * s;
    // Input y runs down from the top of the page, output y up from its bottom: with s = 0.001, a
    // height of 0.3, top 100 and bottom 150, the edges become 0.2 and 0.15.
    const double y_top = page_height_m - top * s, y_bottom = page_height_m - bottom * s;
    SheetLink link;
    link.target_first = *target_page;
    // The end is exclusive. Widening before the addition keeps it above the start even for page
    // 4294967295, where 32-bit arithmetic would wrap to 0.
    link.target_end = std::uint64_t{*target_page} + 1;
    link.outline = {{x_left, y_bottom}, {x_right, y_bottom}, {x_right, y_top}, {x_left, y_top}};
    link.centre = {midpoint(x_left, x_right), midpoint(y_top, y_bottom)};
    link.closed = true;
    return link;
}

}  // namespace korvel_content::sheet_pdf

#pragma once
// Clickable links of an exported set: a link annotation with two drawn appearances (normal and
// under the pointer), leading either to a whole page of the file or, through a GoTo action, to a
// rectangle of the target page. An action that zooms needs its target page's size, so it waits
// in the LinkResolver until that page has been written.
//
// The objects of one link come in this order: the action (when it zooms), the normal graphics
// state, the normal form, the pointer graphics state, the pointer form, the annotation.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_content/sheet_pdf/object_table.hpp"
#include "korvel_content/sheet_pdf/serialise.hpp"

namespace korvel_content::sheet_pdf {

// Sheet metres to PDF points (72 / 0.0254).
inline constexpr double points_per_metre = 2834.645669291339;

// How links are drawn; fixed for a whole export.
struct LinkStyle {
    float marker_half_size = 0;       // half the side of a circular marker, points
    float corner_radius = 0;          // of rounded-rectangle links, points
    float corner_mark = 0;            // size of the filled corner mark, points
    float outline_width = 0;          // normal stroke of rectangles and polygons, points
    float circle_width = 0;           // normal stroke of circles, points
    float pointer_width = 0;          // stroke under the pointer, points
    std::uint8_t red = 0, green = 0, blue = 0;
    std::uint8_t normal_alpha = 0;    // fill opacity of the normal appearance
    std::uint8_t pointer_alpha = 0;   // fill opacity under the pointer
};

// The style of links in exported sets: the accent colour, light fills that darken under the
// pointer, strokes of about one point and a small mark in the upper right corner.
namespace link_style {
inline constexpr float marker_half_size = 6.0f;
inline constexpr float corner_radius = 3.0f;
inline constexpr float corner_mark = 6.0f;
inline constexpr float outline_width = 1.0f;
inline constexpr float circle_width = 1.25f;
inline constexpr float pointer_width = 1.5f;
inline constexpr std::uint8_t accent_red = 0x03, accent_green = 0x6E, accent_blue = 0x78;
inline constexpr std::uint8_t normal_alpha = 0x1A;   // 10 %
inline constexpr std::uint8_t pointer_alpha = 0x40;  // 25 %
}  // namespace link_style

constexpr LinkStyle export_link_style() {
    return LinkStyle{link_style::marker_half_size, link_style::corner_radius, link_style::corner_mark,
                     link_style::outline_width,    link_style::circle_width,  link_style::pointer_width,
                     link_style::accent_red,       link_style::accent_green,  link_style::accent_blue,
                     link_style::normal_alpha,     link_style::pointer_alpha};
}

struct LinkPoint {
    float x = 0, y = 0;  // page points, y upwards
};

enum class LinkShapeKind : std::uint8_t { Circle = 0, RoundedRectangle = 1, Polygon = 2 };

// The outline of one link in page points.
struct LinkShape {
    std::vector<LinkPoint> points;  // polygons only
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    LinkShapeKind kind = LinkShapeKind::Polygon;
};

struct LinkAnnotation {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool via_action = false;   // target names a GoTo action, else a page shown whole
    std::int32_t target = 0;
    std::vector<LinkPoint> quad_points;  // written only when there are exactly four
    std::int32_t normal_form = 0, pointer_form = 0;
};

// A target rectangle in metres on the target page.
struct TargetRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct PendingAction {
    std::uint64_t target_page = 0;  // index within the export
    std::int32_t action = 0;        // reserved number
    TargetRect rect;
};

// Where a GoTo action leads on its page: the whole page, or a rectangle in points.
struct Destination {
    std::optional<std::array<float, 4>> fit_rect;  // left, bottom, right, top
};

// Reserves the annotation's number, appends it and gives the number.
OutputResult<std::int32_t> write_link(ObjectTable& table, const LinkAnnotation& link);

// One appearance of one link: a fill-opacity state and a form clipped to the shape; gives the
// form's number.
OutputResult<std::int32_t> write_link_appearance(ObjectTable& table, const LinkShape& shape, const LinkStyle& style,
                                                 std::uint8_t fill_alpha, float stroke_width);

// The outline path of `shape` in a form of `width` × `height` points whose origin is the shape's
// minimum corner.
void append_link_shape(Content& content, const LinkShape& shape, float width, float height, float corner_radius);

OutputResult<std::int32_t> write_fill_opacity(ObjectTable& table, std::uint8_t alpha);
OutputResult<std::int32_t> write_appearance_form(ObjectTable& table, std::string_view content, float width,
                                                 float height, std::int32_t state);
// Appends the GoTo action under `number`, reserved earlier.
OutputResult<void> write_action(ObjectTable& table, std::int32_t number, std::int32_t target_page,
                                const Destination& destination);

class LinkResolver {
public:
    LinkResolver(std::vector<std::int32_t> pages, const LinkStyle& style);

    // Queues an action; its target page index must be a page of this export.
    void queue(PendingAction action) { pending_.push_back(action); }

    // Records that `page` (its index) was written with the given size in points and writes every
    // pending action whose target page is now known.
    OutputResult<void> resolve(ObjectTable& table, std::uint64_t page, double width_pt, double height_pt);

    const std::vector<std::int32_t>& pages() const { return pages_; }
    const LinkStyle& style() const { return style_; }
    const std::vector<PendingAction>& pending() const { return pending_; }

private:
    struct PageSize {
        double width = 0, height = 0;
    };
    std::vector<std::int32_t> pages_;
    std::vector<std::optional<PageSize>> sizes_;
    std::vector<PendingAction> pending_;
    LinkStyle style_;
};

// The destination of an action whose target rectangle is given in metres on a page of
// `width_pt` × `height_pt` points: the rectangle with a 2 % margin cut to the page, or the whole
// page when the rectangle is unusable, off the page or covers 90 % of it.
Destination destination_for(const TargetRect& rect, double width_pt, double height_pt);

// A link of a PDF sheet, in metres with y upwards.
struct SheetLinkPoint {
    double x = 0, y = 0;
};
struct SheetLink {
    std::uint64_t target_first = 0, target_end = 0;  // the target pages as an index range
    std::vector<SheetLinkPoint> outline;
    SheetLinkPoint centre;
    bool closed = false;
};

// A link reported by the page helper (a rectangle in points from the page's top-left, y
// downwards, and the target page when it leads to a page of the same document) as a sheet link;
// `metres_per_point` scales it and `page_height_m` turns the y axis upwards.
std::expected<SheetLink, std::string> link_from_helper(float left, float top, float right, float bottom,
                                                       std::optional<std::uint32_t> target_page,
                                                       double metres_per_point, double page_height_m);

}  // namespace korvel_content::sheet_pdf

/*
 * Works out a frame's rectangles and paints it. frame_around grows content by the inner margin and
 * stroke, frame_outer then adds the outer margin, and frame_content_region goes inwards through
 * all three at once. They share one normalised stroke width so that the results agree.
 */
#include "korvel_ui/helpers.hpp"

namespace ui::detail {

namespace {
float stroke_width(const Frame& frame) { return frame.stroke.normalised().width; }
}  // namespace

tk::Rect frame_content_region(const tk::Ui& ui, const Frame& f) {
    const tk::Rect a = ui.available();
    const float s = stroke_width(f);
    // An outer margin of 2, a stroke of 1 and an inner margin of 4 move each side in by 7.
    return {{a.min.x + f.outer_margin.left + s + f.inner_margin.left, a.min.y + f.outer_margin.top + s + f.inner_margin.top},
            {a.max.x - f.outer_margin.right - s - f.inner_margin.right, a.max.y - f.outer_margin.bottom - s - f.inner_margin.bottom}};
}

tk::Rect frame_around(tk::Rect c, const Frame& f) {
    const float s = stroke_width(f);
    return {{c.min.x - f.inner_margin.left - s, c.min.y - f.inner_margin.top - s}, {c.max.x + f.inner_margin.right + s, c.max.y + f.inner_margin.bottom + s}};
}

tk::Rect frame_outer(tk::Rect r, const Frame& f) {
    return {{r.min.x - f.outer_margin.left, r.min.y - f.outer_margin.top}, {r.max.x + f.outer_margin.right, r.max.y + f.outer_margin.bottom}};
}

void paint_frame(const tk::Painter& p, tk::Rect rect, const Frame& f) {
    // The shadow goes first so that the frame covers it.
    if (f.shadow.colour.a > 0) p.shadow(rect, f.radius.radius(), f.shadow);
    p.rect(rect, f.radius.radius(), f.fill, f.stroke, tk::StrokeKind::Inside);
}

}  // namespace ui::detail
